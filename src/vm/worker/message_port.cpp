/*
 * Moves messages between endpoints that may live on different threads, and gives script a hub
 * object of native functions that name an endpoint by number. A post writes the value into its
 * byte form on the sender's thread, appends it to the target's queue and posts a delivery task to
 * the target's context; that task calls the hub's script function `deliver`, and messages leave
 * the queue through `take`. `registry_lock` guards the maps shared by the threads, while each
 * endpoint's own lock guards its queue and state flags. No function here holds both locks at once.
 * An endpoint that changes thread goes through `detach` on the old one and `adopt` on the new one,
 * keeping its queue and its peer.
 */
#include "vm/worker/message_port.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/WasmModule.h>
#include <wtf/text/SymbolImpl.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "engine/script_execution_context.h"
#include "vm/event_loop.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"
#include "vm/worker/web_worker.h"
#include "vm/worker/worker_object.h"
#include "web/web_globals.h"

namespace kiv::message_clone {

// Runs when the last holder of the message's extras lets go. Whoever takes a port or a descriptor
// out has to leave a null pointer or a negative number in its slot, or it is closed here while in
// use.
Extras::~Extras()
{
    // Ports in a message nobody read are closed, and so are their peers.
    for (auto& endpoint : ports)
        if (endpoint)
            message_port::close(*endpoint);
    for (int descriptor : descriptors)
        if (descriptor >= 0)
            ::close(descriptor);
}

}  // namespace kiv::message_clone

namespace kiv::message_port {

namespace {

// The global object's lazy value slot of the hub.
constexpr unsigned hub_slot = lazy_value::message_port_hub;

// Guards `endpoints`, `channels` and `watches`. It is not recursive and `close` takes it, so
// `close` must not be called with it held.
std::mutex registry_lock;
// Script holds plain numbers, so this reference is what keeps an endpoint alive between calls.
// `close` and `detach` remove the entry, after which the number finds nothing.
std::unordered_map<uint64_t, RefPtr<Endpoint>> endpoints;
// Broadcast endpoints by channel name, for all threads of the process. A name whose last endpoint
// closes is erased with its list.
std::unordered_map<std::string, std::vector<RefPtr<Endpoint>>> channels;
// Numbers are not reused. They reach script as doubles, which hold integers exactly up to 2^53.
std::atomic<uint64_t> next_id { 1 };

// Closes the endpoints of a context when it goes away.
class ContextWatch final : public ContextDestructionObserver {
public:
    explicit ContextWatch(uint32_t id) : m_id(id) {}
    void contextDestroyed() override;

private:
    uint32_t m_id;
};

// At most one watch for a context, however many endpoints it has; the entry goes when the context
// is destroyed.
std::unordered_map<uint32_t, ContextWatch*> watches;

// Collects the context's endpoints under the lock and closes them after releasing it: `close`
// takes the same lock and erases from the map walked here.
void ContextWatch::contextDestroyed()
{
    std::vector<RefPtr<Endpoint>> owned;
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        watches.erase(m_id);
        for (auto& [id, endpoint] : endpoints)
            if (endpoint->context_id == m_id)
                owned.push_back(endpoint);
    }
    for (auto& endpoint : owned)
        close(*endpoint);
    // `adopt` made the watch with `new` and no one else deletes it. This has to stay the last
    // statement, since `m_id` is gone afterwards.
    delete this;
}

uint32_t context_of(Host::GlobalObject* global)
{
    ScriptExecutionContext* context = global->scriptExecutionContext();
    return context ? context->identifier() : 0;
}

// Registers `endpoint` and watches its context (on the context's own thread).
void adopt(Host::GlobalObject* global, Endpoint& endpoint)
{
    ScriptExecutionContext* context = global->scriptExecutionContext();
    uint32_t id = context ? context->identifier() : 0;
    // A new number for each thread the endpoint lives in: the object it left behind no longer
    // reaches it.
    uint64_t number = next_id.fetch_add(1);
    {
        std::lock_guard<std::mutex> guard(endpoint.lock);
        endpoint.id = number;
        endpoint.context_id = id;
        // An endpoint that arrives on a new thread has to be started again there. A delivery task
        // still waiting in the old context does no harm to the queue: `run_delivery` sees another
        // context's number and returns.
        endpoint.attached = false;
        endpoint.scheduled = false;
    }
    std::lock_guard<std::mutex> guard(registry_lock);
    endpoints[number] = &endpoint;
    // Without a context the endpoint is registered under context 0, for which `claim_delivery`
    // posts nothing, so its messages stay in the queue.
    if (context && !watches.count(id)) {
        auto* watch = new ContextWatch(id);
        watches[id] = watch;
        context->addObserver(*watch);
    }
}

// The reference is taken under the lock, so the endpoint outlives a `close` on another thread that
// erases it right after. Null for a number that was closed or has moved to another thread.
RefPtr<Endpoint> find(uint64_t id)
{
    std::lock_guard<std::mutex> guard(registry_lock);
    auto found = endpoints.find(id);
    return found == endpoints.end() ? nullptr : found->second;
}

void run_delivery(const RefPtr<Endpoint>& endpoint, ScriptExecutionContext& context);

// Posts one delivery task to `context_id`; a refused post leaves nothing scheduled.
void post_delivery(const RefPtr<Endpoint>& endpoint, uint32_t context_id)
{
    // The task holds its own reference, so the endpoint exists when it runs even if it was closed
    // meanwhile. Call this without the endpoint's lock, which a refused post takes below.
    bool posted = ScriptExecutionContext::queueTaskById(context_id, [endpoint](ScriptExecutionContext& context) { run_delivery(endpoint, context); });
    if (!posted) {
        std::lock_guard<std::mutex> guard(endpoint->lock);
        // Left set, the flag would make `claim_delivery` refuse every later message, as if a task
        // were still on its way.
        endpoint->scheduled = false;
    }
}

// Under the endpoint's lock: whether a delivery task should be posted now, and where.
uint32_t claim_delivery(Endpoint& endpoint)
{
    // A port not started yet keeps what was queued for it when its peer closed: its close waits
    // until it is started and has heard them.
    bool wanted = endpoint.attached ? !endpoint.queue.empty() || endpoint.peer_closed : endpoint.peer_closed && endpoint.queue.empty();
    // `scheduled` folds many messages into one task: of three queued before the task runs, the
    // first sets the flag and gets the context's number, the other two get 0. An endpoint between
    // threads has context 0 and just collects messages.
    if (!wanted || endpoint.scheduled || !endpoint.context_id || endpoint.closed)
        return 0;
    endpoint.scheduled = true;
    return endpoint.context_id;
}

// Runs on the sender's thread. A target that closed in the meantime discards the message without
// telling the sender.
void enqueue(const RefPtr<Endpoint>& target, message_clone::Message&& message)
{
    uint32_t context_id = 0;
    // Declared outside the locked block so that a refused message is destroyed after the lock is
    // released. Destroying it can close the ports inside it, which takes `registry_lock` and the
    // locks of other endpoints.
    message_clone::Message dropped;
    {
        std::lock_guard<std::mutex> guard(target->lock);
        if (target->closed) {
            dropped = std::move(message);
        } else {
            target->queue.push_back(std::move(message));
            context_id = claim_delivery(*target);
        }
    }
    if (context_id)
        post_delivery(target, context_id);
}

// Looks at the hub without making it: the empty value means that no hub exists yet or that nothing
// is stored under `name`. It reads the object's own stored value, so no script runs; callers test
// for empty before they use the result.
JSC::JSValue hub_value(Host::GlobalObject* global, const char* name)
{
    JSC::JSCell* hub = global->lazyValueIfMade(hub_slot);
    if (!hub || !hub->isObject())
        return JSC::JSValue();
    JSC::VM& vm = global->vm();
    return JSC::asObject(hub)->getDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)));
}

// On the receiving thread: node:worker_threads takes the queued messages one by one, with the
// microtasks drained after each (a listener that awaits the next message hears it). At most what
// was queued when the task began, and at least 1000, before the loop's other work gets a turn.
void run_delivery(const RefPtr<Endpoint>& endpoint, ScriptExecutionContext& context)
{
    size_t count;
    uint64_t id;
    {
        std::lock_guard<std::mutex> guard(endpoint->lock);
        // Cleared before any message is taken, so one that arrives from here on can claim a task
        // of its own. Clearing it after the loop could lose a message queued just after the last
        // take.
        endpoint->scheduled = false;
        // The endpoint moved to another context or was closed after this task was posted.
        if (endpoint->context_id != context.identifier() || endpoint->closed)
            return;
        count = endpoint->queue.size();
        id = endpoint->id;
    }
    auto* global = JSC::jsDynamicCast<Host::GlobalObject*>(context.globalObject());
    VirtualMachine* machine = global ? global->virtualMachine() : nullptr;
    if (!machine || machine->is_shutting_down)
        return;
    JSC::VM& vm = global->vm();
    JSC::JSLockHolder lock(vm);
    // A thread that is being stopped must not enter script again.
    if (vm.hasPendingTerminationException() || vm.hasTerminationRequest())
        return;
    JSC::JSValue deliver = hub_value(global, "deliver");
    if (!deliver || !deliver.isCallable())
        return;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(static_cast<double>(id)));
    auto call_data = JSC::getCallData(deliver);
    EventLoop* loop = machine->event_loop;
    // With 3 messages queued the budget is 1000 calls, with 2500 it is 2500. The loop normally
    // ends sooner, at the first result of `deliver` that is not true.
    size_t budget = std::max<size_t>(count, 1000);
    while (budget--) {
        JSC::JSValue more;
        {
            auto scope = DECLARE_CATCH_SCOPE(vm);
            more = JSC::call(global, deliver, call_data, JSC::jsUndefined(), arguments);
            if (JSC::Exception* exception = scope.exception()) {
                // A worker being stopped: the rest stays queued and goes with it.
                if (vm.isTerminationException(exception))
                    return;
                // A throwing listener does not hold back the messages behind it: the error is
                // reported and the loop goes on as if `deliver` had returned true.
                scope.clearException();
                global->reportUncaughtException(exception->value());
                more = JSC::jsBoolean(true);
            }
        }
        // The next ticks and microtasks run after each message.
        if (loop->drain_microtasks() || vm.hasPendingTerminationException() || vm.hasTerminationRequest() || !more.isTrue())
            return;
    }
    // Out of budget with messages left: another task, after the loop's other work.
    uint32_t context_id;
    {
        std::lock_guard<std::mutex> guard(endpoint->lock);
        // A message that came in during the loop may have posted a task already; `scheduled` is
        // then set, this gives 0 and no second task is posted.
        context_id = claim_delivery(*endpoint);
    }
    if (context_id)
        post_delivery(endpoint, context_id);
}

// Null for an argument that is not a number and for a number no longer registered. The hub
// functions treat both as a closed port.
RefPtr<Endpoint> argument_endpoint(JSC::CallFrame* frame)
{
    JSC::JSValue id = frame->argument(0);
    if (!id.isNumber())
        return nullptr;
    return find(static_cast<uint64_t>(id.asNumber()));
}

Host::GlobalObject* host_of(JSC::JSGlobalObject* lexical) { return Host::defaultGlobalObject(lexical); }

RefPtr<Endpoint> create_endpoint(Host::GlobalObject* global)
{
    auto endpoint = adoptRef(*new Endpoint());
    adopt(global, endpoint.get());
    return endpoint;
}

// Makes two joined endpoints, both in the caller's context until one is transferred, and returns
// their numbers. The first channel of a process with no other endpoints gives [1, 2].
JSC_DEFINE_HOST_FUNCTION(hubChannel, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = host_of(lexical);
    RefPtr<Endpoint> first = create_endpoint(global);
    RefPtr<Endpoint> second = create_endpoint(global);
    // The two ends hold references to each other, a cycle that would keep both alive for good;
    // `close` breaks it by clearing `peer` on both sides.
    first->peer = second;
    second->peer = first;
    JSC::MarkedArgumentBuffer ids;
    ids.append(JSC::jsNumber(static_cast<double>(first->id)));
    ids.append(JSC::jsNumber(static_cast<double>(second->id)));
    return JSC::JSValue::encode(JSC::constructArray(lexical, static_cast<JSC::ArrayAllocationProfile*>(nullptr), ids));
}

JSC_DEFINE_HOST_FUNCTION(hubBroadcast, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String name = frame->argument(0).toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    RefPtr<Endpoint> endpoint = create_endpoint(host_of(lexical));
    endpoint->broadcast = true;
    endpoint->name = name.utf8().data();
    // A broadcast endpoint needs no `start`: the first message queued for it posts a delivery
    // task.
    endpoint->attached = true;
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        // Added last, because from this moment other threads can find the endpoint and read its
        // name and flags.
        channels[endpoint->name].push_back(endpoint);
    }
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(endpoint->id)));
}

// post(id, value, transfer): false when the port is closed (nothing sent).
JSC_DEFINE_HOST_FUNCTION(hubPost, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = host_of(lexical);
    RefPtr<Endpoint> endpoint = argument_endpoint(frame);
    JSC::JSValue transfer = frame->argument(2);
    // This check has to come before the message is written, since `serialize_message` detaches the
    // listed ports. Neither the sending port nor its peer may travel in the list.
    if (endpoint && transfer.isObject() && JSC::isJSArray(transfer)) {
        auto* array = JSC::jsCast<JSC::JSArray*>(transfer);
        for (unsigned i = 0; i < array->length(); ++i) {
            JSC::JSValue item = array->getIndex(lexical, i);
            RETURN_IF_EXCEPTION(scope, {});
            RefPtr<Endpoint> listed = endpoint_of(global, item);
            if (listed && (listed == endpoint || listed == endpoint->peer)) {
                scope.release();
                message_clone::throw_data_clone_error(lexical, "Transfer list contains source port");
                return {};
            }
        }
    }
    // Written even when the port is closed, so a value that cannot be cloned still throws and the
    // transfer list still takes effect. The closed port is reported only afterwards, by returning
    // false.
    message_clone::Message message;
    if (!message_clone::serialize_message(lexical, bridge::encode(frame->argument(1)), bridge::encode(transfer), message_clone::Context::other_thread, message))
        return {};
    if (!endpoint)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    if (endpoint->broadcast) {
        // The list is copied so that `enqueue` runs without `registry_lock`; a refused message may
        // close ports, and `close` needs that lock. Three endpoints on one name give two copies,
        // as the sender does not hear itself.
        std::vector<RefPtr<Endpoint>> targets;
        {
            std::lock_guard<std::mutex> guard(registry_lock);
            auto found = channels.find(endpoint->name);
            if (found != channels.end())
                targets = found->second;
        }
        for (auto& target : targets)
            if (target != endpoint)
                enqueue(target, message_clone::copy_for_receiver(message));
        return JSC::JSValue::encode(JSC::jsBoolean(true));
    }
    // The peer is read under the lock because closing the other end clears it from another thread.
    // The reference taken here keeps the peer valid if that happens next; `enqueue` then drops the
    // message, and the result is still true.
    RefPtr<Endpoint> peer;
    {
        std::lock_guard<std::mutex> guard(endpoint->lock);
        if (!endpoint->closed)
            peer = endpoint->peer;
    }
    if (!peer)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    enqueue(peer, std::move(message));
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

JSC_DEFINE_HOST_FUNCTION(hubStart, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    RefPtr<Endpoint> endpoint = argument_endpoint(frame);
    if (!endpoint)
        return JSC::JSValue::encode(JSC::jsUndefined());
    uint32_t context_id;
    {
        std::lock_guard<std::mutex> guard(endpoint->lock);
        // Messages queued before the start get their first task from the claim below, and so does
        // a peer's close that was waiting behind them. Starting twice is harmless: with a task
        // already on its way nothing more is posted.
        endpoint->attached = true;
        context_id = claim_delivery(*endpoint);
    }
    if (context_id)
        post_delivery(endpoint, context_id);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// take(id): [true, value] for the oldest message ([true, value, ports] when it moved ports),
// [false, error] when it cannot be read, undefined when none is queued, null when none is queued
// and the port is closed.
JSC_DEFINE_HOST_FUNCTION(hubTake, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    RefPtr<Endpoint> endpoint = argument_endpoint(frame);
    if (!endpoint)
        return JSC::JSValue::encode(JSC::jsNull());
    message_clone::Message message;
    {
        std::lock_guard<std::mutex> guard(endpoint->lock);
        // The queue is looked at before the closed flags, so what a peer sent before it closed is
        // still handed out, and null comes after the last message.
        if (endpoint->queue.empty())
            return JSC::JSValue::encode(endpoint->closed || endpoint->peer_closed ? JSC::jsNull() : JSC::jsUndefined());
        // Moved out under the lock and read after its release, because reading runs engine code
        // and may register the ports that came with the message.
        message = std::move(endpoint->queue.front());
        endpoint->queue.pop_front();
    }
    auto scope = DECLARE_CATCH_SCOPE(vm);
    EncodedJSValue ports = bridge::encode(JSC::jsUndefined());
    EncodedJSValue value = message_clone::deserialize_message(lexical, message, &ports);
    JSC::MarkedArgumentBuffer pair;
    if (!value) {
        JSC::Exception* exception = scope.exception();
        // A termination is passed on as it stands, with no result pair, so that the thread can
        // stop.
        if (!exception || vm.isTerminationException(exception))
            return {};
        // The unreadable message has already left the queue, so the next `take` goes on with the
        // one behind it.
        scope.clearException();
        pair.append(JSC::jsBoolean(false));
        pair.append(exception->value());
    } else {
        pair.append(JSC::jsBoolean(true));
        pair.append(bridge::decode(value));
        // The array has a third element just when ports moved, so its length tells the two cases
        // apart.
        if (bridge::decode(ports).isObject())
            pair.append(bridge::decode(ports));
    }
    return JSC::JSValue::encode(JSC::constructArray(lexical, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair));
}

JSC_DEFINE_HOST_FUNCTION(hubClose, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    // The local reference matters: `close` erases the registry's entry and then goes on using the
    // endpoint.
    if (RefPtr<Endpoint> endpoint = argument_endpoint(frame))
        close(*endpoint);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// listenerVersion(port), nodeListeners(port): see web::plain_node_listeners.
JSC_DEFINE_HOST_FUNCTION(hubListenerVersion, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    return JSC::JSValue::encode(JSC::jsNumber(web::listener_version(frame->argument(0))));
}

JSC_DEFINE_HOST_FUNCTION(hubNodeListeners, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return JSC::JSValue::encode(web::plain_node_listeners(lexical, frame->argument(0), "message"_s));
}

// The thread's loop stays alive while a port or channel asks for it.
JSC_DEFINE_HOST_FUNCTION(hubLoopRef, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    // Acts on the VM of the calling thread. Earlier calls are not remembered, so a repeated
    // argument is passed on to the loop again, unlike in `parentPortRef`, which ignores a repeat.
    VirtualMachine* machine = VirtualMachine::get();
    if (SocketLoop* loop = machine ? machine->event_loop_handle : nullptr) {
        if (frame->argument(0).toBoolean(nullptr))
            loop->ref();
        else
            loop->unref();
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Whether the global scope has "message" listeners and whether the parent port is referenced, for
// the VM of this thread (a reload starts again from a listening-free, referenced port).
struct GlobalListening {
    VirtualMachine* machine = nullptr;
    bool listening = false;
    bool referenced = true;
};
// One for each thread, so it needs no lock.
thread_local GlobalListening global_listening;

GlobalListening& global_listening_of(VirtualMachine* machine)
{
    // A different machine on the same thread means a new start: both flags go back to their
    // defaults, not listening and referenced.
    if (global_listening.machine != machine)
        global_listening = GlobalListening {machine};
    return global_listening;
}

// The caller must have checked that the machine has an event loop. The wakeup makes a waiting loop
// look again at whether it should stay alive.
void hold_loop(VirtualMachine* machine, bool on)
{
    if (on)
        machine->event_loop->ref_concurrently();
    else
        machine->event_loop->unref_concurrently();
    machine->event_loop->wakeup();
}

// parentPort.ref() / unref(): whether the global scope's listeners keep the thread alive.
JSC_DEFINE_HOST_FUNCTION(hubParentPortRef, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    VirtualMachine* machine = VirtualMachine::get();
    if (!machine || !machine->event_loop)
        return JSC::JSValue::encode(JSC::jsUndefined());
    GlobalListening& state = global_listening_of(machine);
    const bool referenced = frame->argument(0).toBoolean(nullptr);
    // The loop is held while the scope both listens and is referenced, so it is touched here only
    // if that pair changes. With listeners present, a first unref() lets go and a second does
    // nothing; without listeners the flag is just remembered for `global_listeners_changed`.
    if (state.referenced != referenced) {
        state.referenced = referenced;
        if (state.listening)
            hold_loop(machine, referenced);
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// On a worker made by node:worker_threads: [workerData, environment data] as its parent gave
// them (once); null elsewhere.
JSC_DEFINE_HOST_FUNCTION(hubTakeStartData, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = host_of(lexical);
    VirtualMachine* machine = global ? global->virtualMachine() : nullptr;
    auto* worker = machine ? static_cast<WebWorker*>(machine->worker) : nullptr;
    if (!worker || !worker->has_start_data)
        return JSC::JSValue::encode(JSC::jsNull());
    // Cleared before reading: the message can be read once, and after a failed read the next call
    // gives null instead of trying again.
    worker->has_start_data = false;
    message_clone::Message data = std::move(worker->start_data);
    EncodedJSValue value = message_clone::deserialize_message(lexical, data);
    // Empty when the data could not be read, with the exception pending for the caller.
    return value ? static_cast<JSC::EncodedJSValue>(value) : JSC::encodedJSValue();
}

void put_function(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, const char* name, unsigned length, JSC::NativeFunction function)
{
    JSC::Identifier id = JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name));
    object->putDirect(vm, id, JSC::JSFunction::create(vm, global, length, id.string(), function, JSC::ImplementationVisibility::Public));
}

}  // namespace

// To be called when the answer changes, not on every listener added: the old value is not
// compared, so two calls with true would ref the loop twice.
void global_listeners_changed(Host::GlobalObject* global, bool listening)
{
    VirtualMachine* machine = global->virtualMachine();
    if (!machine || !machine->event_loop)
        return;
    GlobalListening& state = global_listening_of(machine);
    state.listening = listening;
    // While the port is unreferenced the change is just recorded; a later ref() takes the hold if
    // there are listeners by then.
    if (state.referenced)
        hold_loop(machine, listening);
    // A worker whose entry waits past its first await for a listener it adds later still gets the
    // messages the parent sent before.
    if (listening && machine->worker)
        if (WorkerObject* worker = static_cast<WebWorker*>(machine->worker)->cpp_worker)
            worker->listener_appeared(*machine);
}

// Works in three steps with one lock at a time: marks the endpoint closed, takes it out of the
// registry, then tells the peer. Both ends may therefore close at once on two threads without
// waiting for each other. A second call returns at once. The caller must hold a reference, because
// the registry's may be the last one otherwise.
void close(Endpoint& endpoint)
{
    RefPtr<Endpoint> peer;
    // Emptied into a local so that the unread messages are destroyed on return, with no lock held.
    // Ports inside them are closed then, which enters this function again for other endpoints.
    std::deque<message_clone::Message> dropped;
    uint64_t id;
    {
        std::lock_guard<std::mutex> guard(endpoint.lock);
        if (endpoint.closed)
            return;
        id = endpoint.id;
        // From here on `enqueue` refuses messages, so nothing can slip into the queue after it has
        // been emptied.
        endpoint.closed = true;
        endpoint.attached = false;
        peer = std::exchange(endpoint.peer, nullptr);
        dropped.swap(endpoint.queue);
    }
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        endpoints.erase(id);
        if (endpoint.broadcast) {
            auto found = channels.find(endpoint.name);
            if (found != channels.end()) {
                std::erase_if(found->second, [&](const RefPtr<Endpoint>& item) { return item.get() == &endpoint; });
                if (found->second.empty())
                    channels.erase(found);
            }
        }
    }
    if (peer) {
        uint32_t context_id = 0;
        {
            std::lock_guard<std::mutex> guard(peer->lock);
            if (!peer->closed) {
                // The peer is not closed here: it keeps its queue, and its delivery task leads
                // `take` to null once that is empty. If it was not started and still has messages,
                // the claim gives 0 and the news waits for `start`.
                peer->peer_closed = true;
                peer->peer = nullptr;
                context_id = claim_delivery(*peer);
            }
        }
        if (context_id)
            post_delivery(peer, context_id);
    }
}

// Takes the endpoint off this thread without closing it. Queue and peer stay, so messages sent
// while it travels pile up until `make_port` adopts it elsewhere. The caller must hold a
// reference, as the registry's is dropped here.
void detach(Host::GlobalObject* global, Endpoint& endpoint)
{
    uint64_t id;
    {
        std::lock_guard<std::mutex> guard(endpoint.lock);
        // Context 0 keeps `claim_delivery` from posting tasks while the endpoint belongs to no
        // thread.
        endpoint.context_id = 0;
        endpoint.attached = false;
        endpoint.scheduled = false;
        id = endpoint.id;
    }
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        endpoints.erase(id);
    }
    JSC::JSValue told = global ? hub_value(global, "detached") : JSC::JSValue();
    if (told && told.isCallable()) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::MarkedArgumentBuffer arguments;
        // This is the number the endpoint had on this thread; `adopt` gives it a new one where it
        // arrives.
        arguments.append(JSC::jsNumber(static_cast<double>(id)));
        JSC::call(global, told, JSC::getCallData(told), JSC::jsUndefined(), arguments);
        // An error thrown by the script function must not stop the transfer, so it is dropped; a
        // termination stays pending.
        if (scope.exception() && !vm.isTerminationException(scope.exception()))
            scope.clearException();
    }
}

namespace {

// A port object carries its number under the private name of the hub's `portId` symbol, and
// reading it runs no getter. The empty value means that the object is not a port of this global,
// or that no hub was made.
JSC::JSValue port_number(Host::GlobalObject* global, JSC::JSValue value)
{
    if (!value.isObject())
        return JSC::JSValue();
    JSC::JSValue key = hub_value(global, "portId");
    if (!key || !key.isSymbol())
        return JSC::JSValue();
    JSC::VM& vm = global->vm();
    JSC::JSValue id = JSC::asObject(value)->getDirect(vm, JSC::Identifier::fromUid(JSC::asSymbol(key)->privateName()));
    return id && id.isNumber() ? id : JSC::JSValue();
}

}  // namespace

RefPtr<Endpoint> endpoint_of(Host::GlobalObject* global, JSC::JSValue value)
{
    JSC::JSValue id = port_number(global, value);
    return id ? find(static_cast<uint64_t>(id.asNumber())) : nullptr;
}

// Still true for a port that was closed or has moved away, as the object keeps its number, while
// `endpoint_of` gives null for it. The two together tell a dead port from an object that is no
// port.
bool is_port(Host::GlobalObject* global, JSC::JSValue value) { return !!port_number(global, value); }

// Undefined when no maker could be had; the empty value with an exception pending when loading or
// calling it threw.
JSC::JSValue make_message_event(Host::GlobalObject* global, const char* type, JSC::JSValue data, JSC::JSValue ports)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue factory = global->lazyValue(lazy_value::message_event_factory);
    RETURN_IF_EXCEPTION(scope, {});
    if (!factory.isCallable())
        return JSC::jsUndefined();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, WTF::String::fromLatin1(type)));
    arguments.append(data);
    arguments.append(ports);
    RELEASE_AND_RETURN(scope, JSC::call(global, factory, JSC::getCallData(factory), JSC::jsUndefined(), arguments));
}

// Makes the script object for an endpoint that has arrived on this thread. If no factory can be
// had the endpoint is closed, so that its peer hears of it instead of sending into a queue no one
// reads.
JSC::JSValue make_port(Host::GlobalObject* global, RefPtr<Endpoint> endpoint)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Has to come first: it gives the endpoint the new number that the factory receives below.
    adopt(global, *endpoint);
    JSC::JSValue factory = hub_value(global, "makePort");
    if (!factory || !factory.isCallable()) {
        // node:worker_threads makes the port objects; loading it (through the global MessagePort's
        // lazy value) installs the factory.
        global->lazyValue(lazy_value::message_port);
        if (scope.exception()) [[unlikely]] {
            close(*endpoint);
            return {};
        }
        factory = hub_value(global, "makePort");
    }
    if (!factory || !factory.isCallable()) {
        close(*endpoint);
        return JSC::jsUndefined();
    }
    JSC::MarkedArgumentBuffer arguments;
    {
        std::lock_guard<std::mutex> guard(endpoint->lock);
        arguments.append(JSC::jsNumber(static_cast<double>(endpoint->id)));
    }
    JSC::JSValue port = JSC::call(global, factory, JSC::getCallData(factory), JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, {});
    // A peer that closed while this end travelled still says so.
    uint32_t context_id;
    {
        std::lock_guard<std::mutex> guard(endpoint->lock);
        // `adopt` cleared `attached`, so unless the factory started the port, queued messages wait
        // for `start` and this posts a task just for a closed peer with an empty queue.
        context_id = claim_delivery(*endpoint);
    }
    if (context_id)
        post_delivery(endpoint, context_id);
    return port;
}

// Turns the second argument of a postMessage-like call into a new array of objects. It accepts
// nothing, an array, another iterable, or an options object with a `transfer` member. For [buffer,
// 1] the strict form throws a TypeError, while the other returns [buffer].
JSC::JSValue transfer_list(JSC::JSGlobalObject* global, JSC::JSValue argument, bool strict)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, {});
    if (argument.isUndefinedOrNull())
        return list;
    if (!argument.isObject()) {
        if (strict)
            JSC::throwTypeError(global, scope, "Type error"_s);
        return strict ? JSC::JSValue() : JSC::JSValue(list);
    }
    // False also when it threw, so callers check the scope before they trust the answer.
    auto iterable = [&](JSC::JSValue value) -> bool {
        JSC::JSValue method = value.get(global, vm.propertyNames->iteratorSymbol);
        RETURN_IF_EXCEPTION(scope, false);
        if (method.isUndefinedOrNull())
            return false;
        if (!method.isCallable()) {
            JSC::throwTypeError(global, scope, "Symbol.iterator property should be callable"_s);
            return false;
        }
        return true;
    };
    // Plain arrays are read as they stand (an array made by built-in code must not run a
    // program's replaced iterator).
    auto copy_array = [&](JSC::JSValue value) {
        auto* array = JSC::jsCast<JSC::JSArray*>(value);
        // The length is read again on each pass, because fetching an item can run a getter that
        // changes the array.
        for (unsigned i = 0; i < array->length(); ++i) {
            JSC::JSValue item = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, void());
            // postMessage's list holds objects only; the constructor's leaves anything else out.
            if (!item.isObject() && strict) {
                JSC::throwTypeError(global, scope, "Type error"_s);
                return;
            }
            if (item.isObject())
                list->push(global, item);
            RETURN_IF_EXCEPTION(scope, void());
        }
    };
    if (JSC::isJSArray(argument)) {
        copy_array(argument);
        RETURN_IF_EXCEPTION(scope, {});
        return list;
    }
    JSC::JSValue sequence = argument;
    bool is_sequence = iterable(argument);
    RETURN_IF_EXCEPTION(scope, {});
    // Being iterable is tested first, so an iterable object that also has a `transfer` member is
    // read as the list itself.
    if (!is_sequence) {
        JSC::JSObject* options = JSC::asObject(argument);
        bool present = options->hasProperty(global, JSC::Identifier::fromString(vm, "transfer"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (!present)
            return list;
        sequence = options->get(global, JSC::Identifier::fromString(vm, "transfer"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (JSC::isJSArray(sequence)) {
            copy_array(sequence);
            RETURN_IF_EXCEPTION(scope, {});
            return list;
        }
        bool ok = sequence.isObject() && iterable(sequence);
        RETURN_IF_EXCEPTION(scope, {});
        // When strict, { transfer: undefined } and { transfer: 5 } throw, while { transfer: null }
        // gives an empty list, as does an object without the member. When not strict, all of them
        // give an empty list.
        if (!ok) {
            if (strict && !sequence.isUndefinedOrNull()) {
                JSC::throwTypeError(global, scope, "Value is not a sequence"_s);
                return {};
            }
            if (strict && sequence.isUndefined()) {
                JSC::throwTypeError(global, scope, "Value is not a sequence"_s);
                return {};
            }
            return list;
        }
    }
    JSC::forEachInIterable(global, sequence, [&](JSC::VM& inner_vm, JSC::JSGlobalObject* inner, JSC::JSValue item) {
        if (!item.isObject() && strict) {
            auto inner_scope = DECLARE_THROW_SCOPE(inner_vm);
            JSC::throwTypeError(inner, inner_scope, "Type error"_s);
            return;
        }
        if (item.isObject())
            list->push(inner, item);
    });
    RETURN_IF_EXCEPTION(scope, {});
    return list;
}

// Makes the hub on first use; `hub_value` is the way to look without making it.
JSC::JSValue hub(Host::GlobalObject* global) { return global->lazyValue(hub_slot); }

void register_hub()
{
    // The static's initializer runs once for the process, even if several threads come here
    // together.
    static const bool registered = [] {
        // node:worker_threads holds the MessageEvent class; loading it installs the maker. A load
        // that throws leaves the maker unmade; an object that cannot be called stands for a module
        // that loaded without one.
        Host::register_lazy_value(lazy_value::message_event_factory, [](Host::GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
            // Loading comes before the lookup, because the module stores `messageEvent` on the hub
            // as it loads.
            if (!global->lazyValue(lazy_value::message_event))
                return nullptr;
            JSC::JSValue factory = hub_value(global, "messageEvent");
            if (factory && factory.isCallable())
                return factory.asCell();
            return JSC::constructEmptyObject(global);
        });
        Host::register_lazy_value(hub_slot, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            // No prototype, so a lookup on the hub cannot fall through to properties a program put
            // on Object.prototype. The native functions go in here; script adds `deliver`,
            // `detached`, `makePort` and `messageEvent`, which the code above calls back.
            JSC::JSObject* object = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
            put_function(vm, global, object, "channel", 0, hubChannel);
            put_function(vm, global, object, "broadcast", 1, hubBroadcast);
            put_function(vm, global, object, "post", 3, hubPost);
            put_function(vm, global, object, "start", 1, hubStart);
            put_function(vm, global, object, "take", 1, hubTake);
            put_function(vm, global, object, "close", 1, hubClose);
            put_function(vm, global, object, "loopRef", 1, hubLoopRef);
            put_function(vm, global, object, "parentPortRef", 1, hubParentPortRef);
            put_function(vm, global, object, "listenerVersion", 1, hubListenerVersion);
            put_function(vm, global, object, "nodeListeners", 1, hubNodeListeners);
            put_function(vm, global, object, "takeStartData", 0, hubTakeStartData);
            // A new private symbol for each hub, and so for each global: an object marked as a
            // port by one global's hub is not taken for a port in another.
            Ref<WTF::PrivateSymbolImpl> uid = WTF::PrivateSymbolImpl::create(*WTF::String("MessagePort"_s).impl());
            object->putDirect(vm, JSC::Identifier::fromString(vm, "portId"_s), JSC::Symbol::create(vm, uid.get()));
            return object;
        });
        return true;
    }();
    (void)registered;
}

}  // namespace kiv::message_port
