/*
 * Joins the two ends of a JavaScript Worker: the object the parent script holds and the global
 * functions inside the worker thread. The constructor turns script options into
 * WebWorker::CreateOptions and starts a WebWorker; afterwards the threads exchange messages
 * through two mutex-guarded queues and tasks posted to each other's event loop. Messages and
 * errors cross as serialized bytes and are decoded on the receiving thread. The script handles in
 * m_listeners belong to the parent thread. The object is reference counted: one reference for the
 * wrapper, one for the worker thread, and tasks posted to the parent carry their own or, for the
 * exit, the worker's.
 */
#include "vm/worker/worker_object.h"

#include <algorithm>
#include <unordered_map>

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/HeapSnapshotBuilder.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "engine/script_execution_context.h"
#include "vm/event_loop.h"
#include "vm/loop/managed_task.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"
#include "vm/worker/message_port.h"
#include "vm/worker/web_worker.h"
#include "vm/worker/worker.generated.h"
#include "web/web_globals.h"

namespace kiv {

namespace {

// At least this many messages go in one drain before other tasks get a turn.
constexpr size_t drain_budget = 1000;

JSC::Identifier ident(JSC::VM& vm, const char* name) { return JSC::Identifier::fromString(vm, WTF::String::fromUTF8(name)); }

// Posts `callback(context)` to another thread's loop.
void post(EventLoop* loop, void* context, ManagedTask::Callback callback)
{
    // The context travels as a bare pointer. Ownership is up to the callback, which here either
    // wraps it in a unique_ptr or gives back the reference taken before posting.
    ManagedTask* task = ManagedTask::create(context, callback);
    loop->enqueue_task_concurrent(ConcurrentTask::create(task->task()));
}

// True on a thread whose VM is gone or going: posted work only gives back its references there.
bool receiver_gone()
{
    // Looks up the calling thread's VM, so it must be called inside the posted callback on the
    // receiving thread; on the sending thread it would answer for the wrong VM.
    VirtualMachine* vm = VirtualMachine::get();
    return !vm || vm->is_shutting_down || !vm->global;
}

void throw_named_error(JSC::JSGlobalObject* global, const char* name, const WTF::String& message)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A plain Error with its own non-enumerable `name`, so script can test `error.name`.
    JSC::JSObject* error = JSC::createError(global, message);
    error->putDirect(vm, vm.propertyNames->name, JSC::jsString(vm, WTF::String::fromUTF8(name)), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    JSC::throwException(global, scope, error);
}

// Fires `event` at `target` with the thread's loop entered, so the promise jobs its listeners
// queue run once they return.
void fire(Host::GlobalObject* global, JSC::JSObject* target, JSC::JSObject* event)
{
    // enter and exit must stay paired around the dispatch, because the queued promise jobs depend
    // on the exit.
    EventLoop* loop = global->virtualMachine()->event_loop;
    loop->enter();
    web::dispatch_trusted_event(global, target, event);
    loop->exit();
}

JSC::JSObject* event_target_of(EncodedJSValue wrapper)
{
    // The target sits in a cached slot of the wrapper, filled by the constructor. Until then the
    // lookup yields nothing and callers get null.
    JSC::JSValue target = bridge::decode(Worker__eventTargetGetCachedValue(wrapper));
    return target && target.isObject() ? JSC::asObject(target) : nullptr;
}

// The close event: a CloseEvent (the WebSocket module's class), or a plain Event with the same
// fields when that cannot be made. Null once execution is being terminated.
JSC::JSObject* make_close_event(Host::GlobalObject* global, int32_t code)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The code is cut to 16 bits, so an exit code of 1 stays 1 while -1 is reported as 65535.
    // `reason` and `wasClean` look at the uncut code, so 65536 shows as 0 yet is not clean.
    JSC::JSValue number = JSC::jsNumber(code & 0xffff);
    JSC::JSValue reason = JSC::jsString(vm, code ? WTF::String("Worker exited abnormally"_s) : WTF::String("Worker terminated normally"_s));
    JSC::JSValue clean = JSC::jsBoolean(code == 0);
    JSC::JSObject* init = JSC::constructEmptyObject(global);
    init->putDirect(vm, ident(vm, "code"), number);
    init->putDirect(vm, ident(vm, "reason"), reason);
    init->putDirect(vm, ident(vm, "wasClean"), clean);
    // Fetching the lazy class can itself throw, which is why the exception is checked before the
    // constructor is used.
    JSC::JSValue constructor = global->lazyValue(lazy_value::close_event_class);
    if (!scope.exception() && constructor && constructor.isConstructor()) {
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(JSC::jsString(vm, WTF::String("close"_s)));
        arguments.append(init);
        // A constructor that throws or gives back a non-object falls through to the plain event
        // below.
        JSC::JSValue event = JSC::construct(global, constructor, JSC::getConstructData(constructor), arguments);
        if (!scope.exception() && event.isObject())
            return JSC::asObject(event);
    }
    // A termination must stay pending so that the thread unwinds. Other exceptions are dropped,
    // since the plain event replaces what failed.
    if (vm.hasPendingTerminationException())
        return nullptr;
    scope.clearException();
    JSC::JSObject* event = web::create_event(global, "close"_s);
    event->putDirect(vm, ident(vm, "code"), number);
    event->putDirect(vm, ident(vm, "reason"), reason);
    event->putDirect(vm, ident(vm, "wasClean"), clean);
    return event;
}

// Runs as the nextTick callback, with the worker as its first argument. `emit` is looked up at
// that moment; if it is missing or not callable the announcement is silently skipped, and an
// exception from a listener passes on to the caller.
JSC_DEFINE_HOST_FUNCTION(emitWorkerEvent, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    JSC::JSValue process = global ? global->lazyValue(lazy_value::process_object) : nullptr;
    RETURN_IF_EXCEPTION(scope, {});
    if (!process || !process.isObject())
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue emit = JSC::asObject(process)->get(lexical, ident(vm, "emit"));
    RETURN_IF_EXCEPTION(scope, {});
    if (!emit.isCallable())
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, WTF::String("worker"_s)));
    arguments.append(frame->argument(0));
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::call(lexical, emit, JSC::getCallData(emit), process, arguments)));
}

// A new Worker is announced with the process's "worker" event on the next tick, as node does;
// node:worker_threads announces its own worker objects.
void announce_worker(Host::GlobalObject* global, JSC::JSValue worker)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue process = global->lazyValue(lazy_value::process_object);
    // Each script-visible lookup is followed by an exception check, because a getter on `process`
    // may throw and the next step must not run with an exception pending.
    if (!scope.exception() && process && process.isObject()) {
        JSC::JSValue tick = JSC::asObject(process)->get(global, ident(vm, "nextTick"));
        if (!scope.exception() && tick.isCallable()) {
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(JSC::JSFunction::create(vm, global, 1, "emitWorkerEvent"_s, emitWorkerEvent, JSC::ImplementationVisibility::Private));
            arguments.append(worker);
            JSC::call(global, tick, JSC::getCallData(tick), process, arguments);
        }
    }
    // An exception here must not make `new Worker` fail, as the worker has been created by now. It
    // is reported as uncaught instead, while a termination is left pending.
    if (JSC::Exception* exception = scope.exception(); exception && !vm.isTerminationException(exception)) {
        scope.clearException();
        global->reportUncaughtException(exception->value());
    }
}

// The event target acting for a Worker object (web/), for EventTarget's methods on it.
JSC::JSObject* resolve_worker_target(JSC::JSValue value)
{
    // Worker__fromJS filters first, so the cached slot is read just on real Worker wrappers; other
    // values give null.
    EncodedJSValue wrapper = bridge::encode(value);
    return Worker__fromJS(wrapper) ? event_target_of(wrapper) : nullptr;
}

}  // namespace

// Held until the close event: the wrapper and its event target stay alive while the worker runs.
struct WorkerObject::Listeners {
    // A strong handle to the wrapper from an object the wrapper leads to: the collector cannot
    // break this loop, so Listeners has to be deleted explicitly, as on_exit_on_parent does.
    JSC::Strong<JSC::JSObject> wrapper;
    JSC::Strong<JSC::JSObject> target;
    // getHeapSnapshot promises waiting for the worker's answer, by request number.
    std::unordered_map<uint32_t, JSC::Strong<JSC::JSPromise>> snapshots;
    // Incremented before use, so the first request is number 1.
    uint32_t next_snapshot = 0;
};

JSC::JSObject* WorkerObject::parent_constructor(JSC::JSGlobalObject* global)
{
    return web::event_target_constructor(Host::defaultGlobalObject(global));
}

// ---------------------------------------------------------------------------------------------
// Parent side.

HostCallResult WorkerObject::constructor(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    VirtualMachine* parent = global ? global->virtualMachine() : nullptr;
    if (!parent) {
        throwTypeError(lexical, scope, "Worker needs the runtime's global object"_s);
        return HostCallResult::thrown();
    }
    if (frame->argumentCount() < 1) {
        throwTypeError(lexical, scope, "Not enough arguments"_s);
        return HostCallResult::thrown();
    }
    // The Web Worker takes its argument as a string, an object's own conversion included;
    // node:worker_threads refuses what is neither a string nor a URL before it gets here.
    WebWorker::CreateOptions options;
    // The conversion may run script (`toString`), so it can throw. The same holds for the property
    // reads below, which is why each is followed by a check before its value is used.
    WTF::String specifier = frame->argument(0).toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    options.specifier = specifier.utf8().data();

    JSC::JSValue given = frame->argument(1);
    // A second argument that is not an object is ignored, and the defaults of CreateOptions stay.
    if (given.isObject()) {
        JSC::JSObject* object = JSC::asObject(given);
        JSC::JSValue name = object->get(lexical, ident(vm, "name"));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        if (!name.isUndefined()) {
            WTF::String text = name.toWTFString(lexical);
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            options.name = text.utf8().data();
        }
        // The option is stored inverted: `ref: false` sets unref to true. When it is left out, the
        // default is untouched, whereas a plain toBoolean would turn undefined into unref.
        JSC::JSValue keep = object->get(lexical, ident(vm, "ref"));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        if (!keep.isUndefined())
            options.unref = !keep.toBoolean(lexical);
        JSC::JSValue smol = object->get(lexical, ident(vm, "smol"));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        options.mini_mode = smol.toBoolean(lexical);
        // Appends the array's items, as strings, to `out`. Returns false with an exception
        // pending, or true for a list that was read or is absent. `present` is set just for a real
        // array, so `execArgv: []` can be told from no `execArgv` at all.
        auto read_list = [&](const char* key, std::vector<std::string>& out, bool& present) -> bool {
            JSC::JSValue list = object->get(lexical, ident(vm, key));
            RETURN_IF_EXCEPTION(scope, false);
            if (list.isUndefinedOrNull())
                return true;
            if (!JSC::isArray(lexical, list)) {
                // isArray itself throws for a revoked Proxy. That exception has to win over the
                // TypeError raised next.
                RETURN_IF_EXCEPTION(scope, false);
                throwTypeError(lexical, scope, makeString("The \""_s, WTF::String::fromUTF8(key), "\" option must be an array"_s));
                return false;
            }
            present = true;
            JSC::JSObject* array = JSC::asObject(list);
            // The length is read once. If converting an item shortens the array, the missing items
            // read as undefined and arrive as the text "undefined".
            uint64_t length = array->get(lexical, vm.propertyNames->length).toLength(lexical);
            RETURN_IF_EXCEPTION(scope, false);
            for (uint64_t i = 0; i < length; ++i) {
                JSC::JSValue item = array->get(lexical, static_cast<uint32_t>(i));
                RETURN_IF_EXCEPTION(scope, false);
                WTF::String text = item.toWTFString(lexical);
                RETURN_IF_EXCEPTION(scope, false);
                out.emplace_back(text.utf8().data());
            }
            return true;
        };
        // For `argv` and `preload` an empty list means the same as none, so their flag is thrown
        // away.
        bool ignored = false;
        if (!read_list("argv", options.argv, ignored) || !read_list("execArgv", options.exec_argv, options.has_exec_argv)
            || !read_list("nodeOptions", options.node_options, options.has_node_options))
            return HostCallResult::thrown();
        // `preload`: one specifier or a list of them.
        JSC::JSValue preload = object->get(lexical, ident(vm, "preload"));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        // Strings are handled first because read_list refuses what is not an array; null and
        // undefined go through it as an absent list.
        if (preload.isString()) {
            WTF::String text = preload.toWTFString(lexical);
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            options.preloads.emplace_back(text.utf8().data());
        } else if (!read_list("preload", options.preloads, ignored)) {
            return HostCallResult::thrown();
        }
        // `resourceLimits`: the old generation's size bounds the heap (the engine's one heap is
        // reported as the old space).
        JSC::JSValue limits = object->get(lexical, ident(vm, "resourceLimits"));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        if (limits.isObject()) {
            // Yields 0 for anything but a positive number: the string "256", NaN and negative
            // values set no limit. An exception from the read also ends as 0 and is caught by the
            // check after the call.
            auto megabytes = [&](const char* key) -> double {
                JSC::JSValue value = JSC::asObject(limits)->get(lexical, ident(vm, key));
                return value.isNumber() && value.asNumber() > 0 ? value.asNumber() : 0;
            };
            double old_generation = megabytes("maxOldGenerationSizeMb");
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            // 256 becomes 268435456 bytes. The upper bound keeps Infinity and huge values out of
            // the conversion to an integer, where they would not fit.
            if (old_generation > 0 && old_generation < 1e9)
                options.heap_limit_bytes = static_cast<uint64_t>(old_generation * 1024 * 1024);
        }
        JSC::JSValue eval = object->get(lexical, ident(vm, "eval"));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        options.eval_mode = eval.toBoolean(lexical);
        // `env`: the worker's own variables (string values); otherwise the parent's are copied.
        JSC::JSValue env = object->get(lexical, ident(vm, "env"));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        if (env.isObject()) {
            JSC::JSObject* variables = JSC::asObject(env);
            // Takes the object's own enumerable string keys; symbols and inherited properties are
            // left out.
            JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
            variables->getOwnPropertyNames(variables, lexical, names, JSC::DontEnumPropertiesMode::Exclude);
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            // Made before the loop so that `env: {}` gives the worker an empty environment, which
            // differs from the unset optional that stands for a copy of the parent's.
            options.env.emplace();
            for (const auto& name : names) {
                // Values are converted the way script does it, so a number 1 arrives as "1" and
                // undefined as "undefined".
                JSC::JSValue value = variables->get(lexical, name);
                RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
                WTF::String text = value.toWTFString(lexical);
                RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
                options.env->emplace_back(name.string().string().utf8().data(), text.utf8().data());
            }
        }
    }
    // node:worker_threads passes its environment data as a third argument: the worker's binding
    // gets it together with `workerData`, as one clone made now.
    if (frame->argumentCount() >= 3) {
        // A missing `workerData` still takes the first slot, as undefined, so the pair keeps its
        // fixed order: data first, environment data second.
        JSC::JSValue data = given.isObject() ? JSC::asObject(given)->get(lexical, ident(vm, "workerData")) : JSC::jsUndefined();
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        JSC::MarkedArgumentBuffer pair;
        pair.append(data);
        pair.append(frame->argument(2));
        JSC::JSArray* start = JSC::constructArray(lexical, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        // Ports (and buffers) in `transferList` travel with the data.
        JSC::JSValue listed = given.isObject() ? JSC::asObject(given)->get(lexical, ident(vm, "transferList")) : JSC::jsUndefined();
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        JSC::JSValue transfer = message_port::transfer_list(lexical, listed, false);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        // Serialized on the parent thread before the worker exists, so changes the script makes to
        // these objects later do not reach the worker. A value that cannot be cloned makes the
        // constructor throw.
        if (!message_clone::serialize_message(lexical, bridge::encode(start), bridge::encode(transfer), message_clone::Context::other_thread, options.start_data))
            return HostCallResult::thrown();
        options.has_start_data = true;
    }

    if (!options.eval_mode && options.specifier.starts_with("file://")) {
        std::string_view rest = std::string_view(options.specifier).substr(7);
        if (!(rest.starts_with("/") || rest.starts_with("localhost/"))) {
            throwTypeError(lexical, scope, makeString("Invalid file URL: \""_s, specifier, '"'));
            return HostCallResult::thrown();
        }
    }

    // Whatever can throw while reading options has been done by now. The returns above therefore
    // have nothing to free, and a new option that may throw belongs above this line.
    auto* native = new WorkerObject();
    // The same id goes to the worker's execution context through the options below, and
    // get_thread_id derives the script's thread id from it.
    native->worker_context_id = ScriptExecutionContext::reserveFreshIdentifier();
    native->m_parent_loop = parent->event_loop;
    native->m_parent_global = global;
    native->m_listeners = new Listeners();
    // From here on the wrapper cannot be collected, even if the script drops it, until Listeners
    // is deleted.
    native->m_listeners->wrapper.set(vm, JSC::asObject(bridge::decode(wrapper)));
    JSC::JSObject* target = web::create_event_target_for(global, JSC::asObject(bridge::decode(wrapper)));
    native->m_listeners->target.set(vm, target);
    // Stored on the wrapper so that event_target_of can find the target from the script object
    // alone, as the `on<type>` accessors and resolve_worker_target do.
    Worker__eventTargetSetCachedValue(wrapper, global, bridge::encode(target));
    options.execution_context_id = native->worker_context_id;
    // The worker thread's reference, given back with the close event.
    native->retain();
    // The reference above is taken before create, so the count already covers the worker when
    // anything create sets going comes to an end.
    std::string error_message;
    WebWorker* record = WebWorker::create(parent, native, std::move(options), error_message);
    // With no worker there will be no exit task to clean up. Listeners goes first, which unpins
    // the wrapper; then the worker's reference and the wrapper's own are given back, and the
    // second release deletes the object. `impl` is still null, so release leaves WebWorker alone.
    if (!record) {
        native->state.store(static_cast<uint8_t>(State::terminated));
        delete std::exchange(native->m_listeners, nullptr);
        native->release();
        native->release();
        throwTypeError(lexical, scope, WTF::String::fromUTF8(error_message.c_str()));
        return HostCallResult::thrown();
    }
    native->impl = record;
    // Three arguments mark a call from node:worker_threads, which does its own announcing;
    // announcing here as well would emit the event twice.
    if (frame->argumentCount() < 3)
        announce_worker(global, bridge::decode(wrapper));
    return HostCallResult::ok_pointer(native);
}

void WorkerObject::release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes writes from other threads visible before the deletion, which
    // may happen on either thread.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Listeners are parent-thread handles: gone with the close event or the finalizer.
    delete m_listeners;
    if (impl)
        WebWorker::release(impl);
    delete this;
}

void WorkerObject::finalize()
{
    // The handles go now, whatever references remain: posted tasks may keep the object itself
    // alive longer, and they test m_listeners for null before using it.
    delete std::exchange(m_listeners, nullptr);
    release();
}

HostCallResult WorkerObject::post_message(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    // Only the final state refuses. While the state is closing, as in a close listener, the call
    // still succeeds, but its message stays in the queue because the drain is scheduled only in
    // the running state.
    if (state.load() == static_cast<uint8_t>(State::terminated)) {
        throw_named_error(global, "InvalidStateError", "Worker has been terminated"_s);
        return HostCallResult::thrown();
    }
    if (frame->argumentCount() == 0) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::JSObject* error = JSC::createTypeError(global, "Not enough arguments"_s);
        error->putDirect(vm, ident(vm, "code"), JSC::jsString(vm, WTF::String("ERR_MISSING_ARGS"_s)));
        JSC::throwException(global, scope, error);
        return HostCallResult::thrown();
    }
    // An empty value means an exception is pending, not that the list was empty.
    JSC::JSValue transfer = message_port::transfer_list(global, frame->argument(1), true);
    if (!transfer)
        return HostCallResult::thrown();
    // Serialized before the lock is taken: cloning can run script getters, and one that called
    // postMessage again would block on the same mutex.
    message_clone::Message bytes;
    if (!message_clone::serialize_message(global, bridge::encode(frame->argument(0)), bridge::encode(transfer), message_clone::Context::other_thread, bytes))
        return HostCallResult::thrown();
    bool schedule = false;
    {
        // The push and the look at the state share one lock with mark_running. A message is thus
        // either queued before the worker counts as running, and picked up by
        // run_pending_messages, or it sees the running state and schedules a drain.
        std::lock_guard<std::mutex> guard(m_to_worker_lock);
        m_to_worker.push_back(std::move(bytes));
        // One scheduled drain takes whatever is queued when it runs, so ten quick posts need one
        // task.
        if (state.load() == static_cast<uint8_t>(State::running) && !m_to_worker_drain_scheduled) {
            m_to_worker_drain_scheduled = true;
            schedule = true;
        }
    }
    if (schedule) {
        // Posting happens after the lock is released. The task takes no reference of its own: it
        // relies on the one the worker thread holds until dispatch_exit, and leaves the object
        // untouched when that thread's VM is going.
        bool posted = impl->with_vm([this](VirtualMachine* worker_vm) {
            post(worker_vm->event_loop, this, [](void* self) {
                if (VirtualMachine* vm = VirtualMachine::get(); vm && !receiver_gone())
                    static_cast<WorkerObject*>(self)->drain_to_worker(*vm);
                return HandlerResult::success;
            });
        });
        // The drain was not posted, so the flag is taken back; left set, it would stop
        // claim_pending_messages and later posts from scheduling one.
        if (!posted) {
            std::lock_guard<std::mutex> guard(m_to_worker_lock);
            m_to_worker_drain_scheduled = false;
        }
    }
    return HostCallResult::ok(js_value::undefined);
}

EncodedJSValue WorkerObject::terminate(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    // exchange makes repeated calls harmless: the first one sends the request, the rest find the
    // flag set. The drains and event tasks on the parent read the same flag and drop what arrives
    // after it.
    if (terminate_requested.exchange(1))
        return js_value::undefined;
    if (impl)
        impl->request_terminate();
    return js_value::undefined;
}

void WorkerObject::set_keep_alive(bool keep)
{
    // The comparison relies on the order of State's values. From closing on, on_exit_on_parent
    // alone gives back the loop reference, so ref() and unref() must no longer touch it.
    uint8_t now = state.load();
    if (terminate_requested.load() || now >= static_cast<uint8_t>(State::closing) || !impl)
        return;
    SocketLoop* loop = impl->parent->event_loop_handle;
    // keep_alive_active records whether this worker holds a reference on the parent's loop, so
    // calling ref() twice takes one and unref() twice gives back one. When the parent is itself a
    // worker, unref() leaves the reference in place.
    if (keep && !impl->keep_alive_active) {
        impl->keep_alive_active = true;
        if (loop)
            loop->ref();
    } else if (!keep && impl->keep_alive_active && !impl->parent_is_worker) {
        impl->keep_alive_active = false;
        if (loop)
            loop->unref();
    }
}

EncodedJSValue WorkerObject::ref(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    set_keep_alive(true);
    return js_value::undefined;
}

EncodedJSValue WorkerObject::unref(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    set_keep_alive(false);
    return js_value::undefined;
}

EncodedJSValue WorkerObject::get_thread_id(JSC::JSGlobalObject*)
{
    // Script sees -1 as soon as the state is closing, so already inside a close listener.
    if (state.load() >= static_cast<uint8_t>(State::closing))
        return js_value::from_int32(-1);
    // Thread ids run one below context ids: context 2 is thread 1.
    return js_value::from_int32(static_cast<int32_t>(worker_context_id - 1));
}

// The `on<type>` handlers live on the event target, in the order of its listeners.
#define KIV_WORKER_HANDLER(NAME)                                                                  \
    EncodedJSValue WorkerObject::get_on##NAME(JSC::JSGlobalObject*, EncodedJSValue wrapper)       \
    {                                                                                             \
        JSC::JSObject* target = event_target_of(wrapper);                                         \
        return target ? web::target_handler(target, #NAME ""_s) : js_value::null;                 \
    }                                                                                             \
    bool WorkerObject::set_on##NAME(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value) \
    {                                                                                             \
        if (JSC::JSObject* target = event_target_of(wrapper)) {                                   \
            JSC::JSValue handler = bridge::decode(value);                                         \
            web::set_target_handler(global, target, #NAME ""_s, bridge::encode(handler.isCallable() ? handler : JSC::jsNull())); \
        }                                                                                         \
        return true;                                                                              \
    }
// Each use defines one getter and setter pair. Assigning something that is not callable stores
// null and so clears the handler; without a target the getter gives null and the setter does
// nothing but still reports success. The empty literal after #NAME lets the _s suffix apply to the
// stringified name.
KIV_WORKER_HANDLER(message)
KIV_WORKER_HANDLER(error)
KIV_WORKER_HANDLER(messageerror)
#undef KIV_WORKER_HANDLER

void WorkerObject::dispatch_on_parent(JSC::JSObject* event)
{
    // A null m_listeners means the close event has been sent or the wrapper is finalized; the
    // event is then dropped.
    if (m_listeners)
        fire(m_parent_global, m_listeners->target.get(), event);
}

bool WorkerObject::has_listeners(const WTF::String& type)
{
    return m_listeners && web::target_has_listeners(m_listeners->target.get(), type);
}

HostCallResult WorkerObject::get_heap_snapshot(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue options = frame->argument(0);
    if (!options.isUndefined()) {
        if (!options.isObject()) {
            Host::throwInvalidArgTypeError(scope, lexical, "options"_s, "object"_s, options);
            return HostCallResult::thrown();
        }
        // undefined, true and false pass; a value such as 1 or "yes" throws before a promise is
        // made.
        for (const char* name : { "exposeInternals", "exposeNumericValues" }) {
            JSC::JSValue flag = JSC::asObject(options)->get(lexical, ident(vm, name));
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            if (!flag.isUndefined() && !flag.isBoolean()) {
                Host::throwInvalidArgTypeError(scope, lexical, makeString("options."_s, WTF::String::fromLatin1(name)), "boolean"_s, flag);
                return HostCallResult::thrown();
            }
        }
    }
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    auto* promise = JSC::JSPromise::create(vm, global->promiseStructure());
    bool sent = false;
    // `started` is set by dispatch_online, so a worker that is still starting counts as not
    // running here. Together the tests leave just the span between coming online and the first
    // sign of its end.
    if (started.load(std::memory_order_acquire) && state.load(std::memory_order_acquire) < static_cast<uint8_t>(State::closing) && !terminate_requested.load() && m_listeners && impl) {
        uint32_t request = ++m_listeners->next_snapshot;
        // Registered before the request is sent, so the promise is rooted and can be found by
        // number whenever the answer comes back.
        m_listeners->snapshots[request].set(vm, promise);
        struct SnapshotRequest {
            WorkerObject* self;
            uint32_t request;
        };
        // The request carries a reference of its own, given back by the task on the worker thread
        // or, if nothing was posted, below.
        retain();
        auto* task = new SnapshotRequest { this, request };
        sent = impl->with_vm([&](VirtualMachine* worker_vm) {
            post(worker_vm->event_loop, task, [](void* context) {
                std::unique_ptr<SnapshotRequest> task(static_cast<SnapshotRequest*>(context));
                // On a thread that is shutting down no snapshot is made. The promise stays in the
                // map and is rejected by reject_heap_snapshots when the exit reaches the parent.
                if (!receiver_gone())
                    task->self->send_heap_snapshot(task->request);
                task->self->release();
                return HandlerResult::success;
            });
        });
        // The callback did not run, so nobody else owns the task or its reference, and the entry
        // must go because no answer will come for it.
        if (!sent) {
            delete task;
            release();
            m_listeners->snapshots.erase(request);
        }
    }
    // Covers both a worker that was not running and one that went away while the request was being
    // sent. The call still returns a promise, so callers see a rejection and not a throw.
    if (!sent)
        promise->reject(global, createErrorWithCode(vm, global, ErrorCode::ERR_WORKER_NOT_RUNNING, "Worker instance not running"_s));
    return HostCallResult::ok(bridge::encode(promise));
}

// Worker thread: the snapshot of this thread's heap, handed to the parent for `request`.
void WorkerObject::send_heap_snapshot(uint32_t request)
{
    VirtualMachine* worker_vm = VirtualMachine::get();
    JSC::VM& vm = worker_vm->global->vm();
    WTF::String json;
    {
        // The heap may be walked only while this thread holds the VM's lock. The braces release it
        // before the answer is posted.
        JSC::JSLockHolder lock(vm);
        // The full kind: each answer is a whole snapshot, not one that builds on an earlier request.
        JSC::HeapSnapshotBuilder builder(vm.ensureHeapProfiler(), JSC::HeapSnapshotBuilder::SnapshotType::GCDebuggingSnapshot);
        builder.buildSnapshot();
        json = builder.json();
    }
    struct SnapshotAnswer {
        WorkerObject* self;
        uint32_t request;
        WTF::String json;
    };
    retain();
    // WTF strings are not shareable between threads, as their reference count is not atomic;
    // isolatedCopy gives the parent a buffer of its own.
    auto* answer = new SnapshotAnswer { this, request, json.isolatedCopy() };
    post(m_parent_loop, answer, [](void* context) {
        std::unique_ptr<SnapshotAnswer> answer(static_cast<SnapshotAnswer*>(context));
        WorkerObject* self = answer->self;
        // If the worker's exit was handled first, the promise has been rejected and Listeners
        // deleted, so a late answer finds nothing and just releases its reference.
        if (!receiver_gone() && self->m_listeners) {
            auto found = self->m_listeners->snapshots.find(answer->request);
            if (found != self->m_listeners->snapshots.end()) {
                Host::GlobalObject* global = self->m_parent_global;
                JSC::VM& vm = global->vm();
                // Moved into a local strong handle before the entry is erased; otherwise nothing
                // would root the promise while the string for it is allocated.
                JSC::Strong<JSC::JSPromise> promise = std::move(found->second);
                self->m_listeners->snapshots.erase(found);
                EventLoop* loop = global->virtualMachine()->event_loop;
                // Entering the loop lets the promise's reactions run at the exit, as fire does for
                // listeners.
                loop->enter();
                promise->resolve(global, JSC::jsString(vm, answer->json));
                loop->exit();
            }
        }
        self->release();
        return HandlerResult::success;
    });
}

void WorkerObject::reject_heap_snapshots(Host::GlobalObject* global)
{
    if (!m_listeners || m_listeners->snapshots.empty())
        return;
    JSC::VM& vm = global->vm();
    // The map is emptied before the loop, so no entry can be answered a second time.
    auto pending = std::exchange(m_listeners->snapshots, {});
    for (auto& entry : pending)
        entry.second->reject(global, createErrorWithCode(vm, global, ErrorCode::ERR_WORKER_NOT_RUNNING, "Worker instance not running"_s));
}

// ---------------------------------------------------------------------------------------------
// Worker thread towards the parent.

void WorkerObject::mark_running()
{
    // The lock matters although `state` is atomic: without it, post_message could read the old
    // state, skip scheduling, and queue its message just after the worker had looked for pending
    // ones.
    std::lock_guard<std::mutex> guard(m_to_worker_lock);
    state.store(static_cast<uint8_t>(State::running));
}

void WorkerObject::dispatch_online()
{
    // Set on the worker thread before the event is posted, so a getHeapSnapshot called from an
    // "open" listener already finds the worker online.
    started.store(true, std::memory_order_release);
    retain();
    post(m_parent_loop, this, [](void* context) {
        auto* self = static_cast<WorkerObject*>(context);
        // Checked when the task runs, not when it is posted: the parent may have called
        // terminate() or handled the exit in between.
        if (!receiver_gone() && !self->terminate_requested.load() && self->state.load() != static_cast<uint8_t>(State::terminated) && self->m_listeners) {
            Host::GlobalObject* global = self->m_parent_global;
            if (self->has_listeners("open"_s))
                self->dispatch_on_parent(web::create_event(global, "open"_s));
        }
        self->release();
        return HandlerResult::success;
    });
}

void WorkerObject::dispatch_error(std::string message, message_clone::Bytes error, WorkerErrorLocation location)
{
    struct ErrorTask {
        WorkerObject* self;
        std::string message;
        message_clone::Bytes error;
        WorkerErrorLocation location;
    };
    retain();
    // The strings and bytes are moved into the task, so the worker thread shares nothing with the
    // parent once it is posted.
    auto* task = new ErrorTask { this, std::move(message), std::move(error), std::move(location) };
    post(m_parent_loop, task, [](void* context) {
        std::unique_ptr<ErrorTask> task(static_cast<ErrorTask*>(context));
        WorkerObject* self = task->self;
        // After terminate() a late error is dropped altogether; it is neither dispatched nor
        // reported as uncaught.
        if (!receiver_gone() && !self->terminate_requested.load() && self->state.load() != static_cast<uint8_t>(State::terminated) && self->m_listeners) {
            Host::GlobalObject* global = self->m_parent_global;
            JSC::VM& vm = global->vm();
            auto scope = DECLARE_CATCH_SCOPE(vm);
            JSC::JSValue value = JSC::jsUndefined();
            if (!task->error.empty()) {
                // [error, its other own properties] (WebWorker::on_unhandled_rejection).
                EncodedJSValue decoded = message_clone::deserialize(global, task->error);
                // Bytes that do not decode to an array leave `value` undefined, and the message
                // text alone then describes the error.
                JSC::JSArray* record = decoded ? JSC::jsDynamicCast<JSC::JSArray*>(bridge::decode(decoded)) : nullptr;
                if (record) {
                    value = record->getIndex(global, 0);
                    JSC::JSArray* extras = record->length() > 1 ? JSC::jsDynamicCast<JSC::JSArray*>(record->getIndex(global, 1)) : nullptr;
                    if (value.isObject() && extras) {
                        JSC::JSObject* target = JSC::asObject(value);
                        // Extras come as flat triples of name, value and enumerable flag. ["code",
                        // "E1", true, "hint", 5, false] sets an enumerable `code` and a
                        // non-enumerable `hint`. The bound i + 2 < length ignores an incomplete
                        // triple at the end.
                        for (unsigned i = 0; i + 2 < extras->length() && !scope.exception(); i += 3) {
                            JSC::JSValue name = extras->getIndex(global, i);
                            if (!name.isString())
                                break;
                            auto id = JSC::Identifier::fromString(vm, JSC::asString(name)->value(global));
                            unsigned attributes = extras->getIndex(global, i + 2).toBoolean(global) ? 0 : static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
                            JSC::JSValue field = extras->getIndex(global, i + 1);
                            // An index name lives in the indexed storage, where lookups find it.
                            if (std::optional<uint32_t> index = JSC::parseIndex(id))
                                target->putDirectIndex(global, *index, field, attributes, JSC::PutDirectIndexLikePutDirect);
                            else
                                target->putDirect(vm, id, field, attributes);
                        }
                    }
                }
                // Failing to rebuild the error must not hide it, so whatever was recovered so far
                // is still delivered.
                if (scope.exception())
                    scope.clearException();
            }
            JSC::JSValue message = JSC::jsString(vm, WTF::String::fromUTF8(task->message.c_str()));
            if (self->has_listeners("error"_s)) {
                // Negative positions are raised to 0 first; cast directly, -1 would become
                // 4294967295.
                JSC::JSObject* event = web::create_error_event(global, message.toWTFString(global), WTF::String::fromUTF8(task->location.filename.c_str()),
                    static_cast<uint32_t>(std::max(0, task->location.lineno)), static_cast<uint32_t>(std::max(0, task->location.colno)), bridge::encode(value));
                self->dispatch_on_parent(event);
            } else {
                // Nobody listens: the parent fails as with an error of its own, so it is not lost.
                JSC::JSValue reported = value.isUndefined() ? JSC::JSValue(JSC::createError(global, message.toWTFString(global))) : value;
                global->reportUncaughtException(reported);
            }
        }
        self->release();
        return HandlerResult::success;
    });
}

void WorkerObject::dispatch_exit(int32_t code)
{
    struct ExitTask {
        WorkerObject* self;
        int32_t code;
    };
    // Carries the worker thread's reference.
    auto* task = new ExitTask { this, code };
    // No retain here, unlike the other posts to the parent: the reference moves into the task.
    // Afterwards the worker thread holds none and must not count on the object still existing.
    post(m_parent_loop, task, [](void* context) {
        std::unique_ptr<ExitTask> task(static_cast<ExitTask*>(context));
        task->self->on_exit_on_parent(task->code);
        task->self->release();
        return HandlerResult::success;
    });
}

void WorkerObject::on_exit_on_parent(int32_t code)
{
    // Set before the listeners run, so that in them threadId is -1 and ref() and unref() do
    // nothing.
    state.store(static_cast<uint8_t>(State::closing));
    if (!receiver_gone() && m_listeners) {
        Host::GlobalObject* global = m_parent_global;
        // Done before the close event, so waiting snapshot promises are settled by the time its
        // listeners run, and while the strong handles to them still exist.
        reject_heap_snapshots(global);
        if (has_listeners("close"_s)) {
            if (JSC::JSObject* event = make_close_event(global, code))
                dispatch_on_parent(event);
        }
    }
    // Follows the close event, so postMessage begins to throw only once the close listeners have
    // returned.
    state.store(static_cast<uint8_t>(State::terminated));
    // Runs even when the parent is shutting down. Without it, the loop reference taken for this
    // worker would keep the parent's loop waiting for a worker that has ended.
    if (impl && impl->keep_alive_active) {
        impl->keep_alive_active = false;
        if (SocketLoop* loop = impl->parent->event_loop_handle)
            loop->unref();
    }
    // The script object may be collected from now on; no event reaches it any more.
    delete std::exchange(m_listeners, nullptr);
}

void WorkerObject::post_to_parent(message_clone::Message message)
{
    bool schedule = false;
    {
        // Runs on the worker thread while drain_to_parent runs on the parent. The lock covers both
        // the queue and the flag, so a message is either taken by the drain under way or schedules
        // a new one.
        std::lock_guard<std::mutex> guard(m_to_parent_lock);
        m_to_parent.push_back(std::move(message));
        if (!m_to_parent_drain_scheduled) {
            m_to_parent_drain_scheduled = true;
            schedule = true;
        }
    }
    if (!schedule)
        return;
    // The reference keeps the object alive until the drain has run, even if the wrapper is
    // finalized and the exit handled before then.
    retain();
    post(m_parent_loop, this, [](void* context) {
        auto* self = static_cast<WorkerObject*>(context);
        self->drain_to_parent();
        self->release();
        return HandlerResult::success;
    });
}

void WorkerObject::drain_to_parent()
{
    // The parent can no longer run script, so queued messages are discarded undecoded.
    if (receiver_gone()) {
        std::lock_guard<std::mutex> guard(m_to_parent_lock);
        m_to_parent.clear();
        m_to_parent_drain_scheduled = false;
        return;
    }
    Host::GlobalObject* global = m_parent_global;
    std::deque<message_clone::Message> batch;
    {
        std::lock_guard<std::mutex> guard(m_to_parent_lock);
        // Swapping takes the whole queue at once, so decoding and listeners run without the lock
        // and the worker can keep posting meanwhile.
        batch.swap(m_to_parent);
    }
    // The first batch always fits: 2500 waiting messages give a budget of 2500. With 300 waiting
    // the budget is 1000, so up to 700 messages that arrive during the drain are handled in the
    // same turn.
    size_t budget = std::max(drain_budget, batch.size());
    while (true) {
        while (!batch.empty() && budget > 0) {
            message_clone::Message message = std::move(batch.front());
            batch.pop_front();
            --budget;
            // Tested for each message, because a listener may call terminate() halfway through a
            // batch. The rest is then taken off and dropped, and the loop still ends in the normal
            // way with the flag cleared.
            if (terminate_requested.load() || state.load() == static_cast<uint8_t>(State::terminated) || !m_listeners)
                continue;
            JSC::VM& vm = global->vm();
            auto scope = DECLARE_CATCH_SCOPE(vm);
            EncodedJSValue ports = bridge::encode(JSC::jsUndefined());
            EncodedJSValue data = message_clone::deserialize_message(global, message, &ports);
            const char* type = "message";
            JSC::JSValue error = JSC::jsNull();
            // No data means decoding failed. The listener gets a "messageerror" event with the
            // exception's value, or null, as its data, and no ports.
            if (!data) {
                if (vm.hasPendingTerminationException())
                    return;
                if (JSC::Exception* exception = scope.exception())
                    error = exception->value();
                scope.clearException();
                type = "messageerror";
                ports = bridge::encode(JSC::jsUndefined());
            }
            JSC::JSValue event = message_port::make_message_event(global, type, data ? bridge::decode(data) : error, bridge::decode(ports));
            if (scope.exception()) {
                if (vm.hasPendingTerminationException())
                    return;
                scope.clearException();
                event = JSC::JSValue();
            }
            // If the real message event could not be made, a plain event with a `data` field
            // stands in, so the message is not lost. It carries no ports.
            if (!event || !event.isObject()) {
                JSC::JSObject* plain = web::create_event(global, WTF::String::fromLatin1(type));
                plain->putDirect(vm, ident(vm, "data"), data ? bridge::decode(data) : JSC::jsNull());
                event = plain;
            }
            dispatch_on_parent(JSC::asObject(event));
            // Stops without clearing the scheduled flag: the parent is being terminated, and later
            // posts should not schedule further drains on it.
            if (vm.hasPendingTerminationException() || vm.hasTerminationRequest())
                return;
        }
        // Held until the end of this pass. The test for an empty queue and the clearing of the
        // flag must be one step; otherwise a message pushed between them would find a drain
        // scheduled that is about to finish.
        std::lock_guard<std::mutex> guard(m_to_parent_lock);
        if (!batch.empty()) {
            // Out of budget: the rest stays ahead of newer messages.
            while (!batch.empty()) {
                // Moving from the back of the batch to the front of the queue keeps the order:
                // with [c, d] left and [e] newly queued, d goes first, then c, which gives [c, d,
                // e].
                m_to_parent.push_front(std::move(batch.back()));
                batch.pop_back();
            }
            break;
        }
        if (m_to_parent.empty()) {
            m_to_parent_drain_scheduled = false;
            return;
        }
        // The flag stays set when leaving here, as the task posted below is the next drain. Newer
        // posts only add to the queue.
        if (budget == 0)
            break;
        batch.swap(m_to_parent);
    }
    // Another turn for the rest, so the parent's other tasks run in between.
    retain();
    post(m_parent_loop, this, [](void* context) {
        auto* self = static_cast<WorkerObject*>(context);
        self->drain_to_parent();
        self->release();
        return HandlerResult::success;
    });
}

// ---------------------------------------------------------------------------------------------
// Parent towards the worker thread.

void WorkerObject::run_pending_messages(VirtualMachine& worker_vm)
{
    // Nothing to do if the queue is empty or a drain is already on its way. A successful claim
    // obliges this function to drain or to schedule.
    if (!claim_pending_messages())
        return;
    // With a listener in place the messages are delivered right now. Otherwise they wait for a
    // later task.
    if (worker_scope::has_message_listener()) {
        drain_to_worker(worker_vm);
        return;
    }
    schedule_pending_messages(worker_vm);
}

void WorkerObject::listener_appeared(VirtualMachine& worker_vm)
{
    // Before the worker runs, its entry's first wait hands the held messages over itself.
    if (state.load() != static_cast<uint8_t>(State::running) || !claim_pending_messages())
        return;
    // The claim made in the test above passes to the task scheduled here. It is a task and not a
    // direct drain, so that the code adding the listener finishes first.
    schedule_pending_messages(worker_vm);
}

bool WorkerObject::claim_pending_messages()
{
    std::lock_guard<std::mutex> guard(m_to_worker_lock);
    // Test and set happen under one lock, so of several callers one gets the claim, and it must
    // see to a drain.
    if (m_to_worker.empty() || m_to_worker_drain_scheduled)
        return false;
    m_to_worker_drain_scheduled = true;
    return true;
}

void WorkerObject::schedule_pending_messages(VirtualMachine& worker_vm)
{
    // A listener added later in this turn still hears them.
    ManagedTask* task = ManagedTask::create(this, [](void* self) {
        if (VirtualMachine* vm = VirtualMachine::get(); vm && !receiver_gone())
            static_cast<WorkerObject*>(self)->drain_to_worker(*vm);
        return HandlerResult::success;
    });
    // The plain enqueue is enough, because this runs on the worker's own thread; post() is for
    // crossing threads. The caller must already have claimed the drain.
    worker_vm.event_loop->enqueue_task(task->task());
}

void WorkerObject::drain_to_worker(VirtualMachine& worker_vm)
{
    Host::GlobalObject* global = worker_vm.global;
    std::deque<message_clone::Message> batch;
    {
        std::lock_guard<std::mutex> guard(m_to_worker_lock);
        batch.swap(m_to_worker);
    }
    // Same rule as in drain_to_parent: the first batch is handled in full, and later arrivals only
    // within what is left of the budget.
    size_t budget = std::max(drain_budget, batch.size());
    while (true) {
        while (!batch.empty() && budget > 0) {
            // While the entry is still loading (its imports, say) and nothing listens yet, the
            // messages wait: the listener its body adds takes them (`listener_appeared`), and
            // the entry's end hands them over if it adds none.
            if (!worker_vm.entry_loaded && !worker_scope::has_message_listener()) {
                // Held-back messages return to the front in their old order. The flag is cleared
                // under the same lock, since claim_pending_messages would otherwise refuse both
                // listener_appeared and run_pending_messages. The test is repeated for each
                // message because a listener can also be removed while loading.
                std::lock_guard<std::mutex> guard(m_to_worker_lock);
                while (!batch.empty()) {
                    m_to_worker.push_front(std::move(batch.back()));
                    batch.pop_back();
                }
                m_to_worker_drain_scheduled = false;
                return;
            }
            // Taken off the queue before dispatch, so a message is delivered at most once even if
            // its listener throws.
            message_clone::Message message = std::move(batch.front());
            batch.pop_front();
            --budget;
            if (!worker_scope::dispatch_message(global, message))
                return;  // terminating: the rest of the batch goes with the worker
            // A listener that awaits the next message (a module's top level among them) is
            // listening again before that message is dispatched.
            if (worker_vm.event_loop->drain_microtasks())
                return;
        }
        // As in drain_to_parent, the lock spans the last look at the queue and the clearing of the
        // flag, so no message is left behind without a drain.
        std::lock_guard<std::mutex> guard(m_to_worker_lock);
        if (!batch.empty()) {
            while (!batch.empty()) {
                m_to_worker.push_front(std::move(batch.back()));
                batch.pop_back();
            }
            break;
        }
        if (m_to_worker.empty()) {
            m_to_worker_drain_scheduled = false;
            return;
        }
        // More messages wait but the budget is spent. The flag stays set for the task queued
        // below, which lets timers and other tasks of the worker run in between.
        if (budget == 0)
            break;
        batch.swap(m_to_worker);
    }
    ManagedTask* task = ManagedTask::create(this, [](void* self) {
        if (VirtualMachine* vm = VirtualMachine::get(); vm && !receiver_gone())
            static_cast<WorkerObject*>(self)->drain_to_worker(*vm);
        return HandlerResult::success;
    });
    worker_vm.event_loop->enqueue_task(task->task());
}

// ---------------------------------------------------------------------------------------------
// The worker's global scope.

namespace worker_scope {

namespace {

// The global scope's "message" listeners and `onmessage` live on its own EventTarget (web/), which
// also keeps the thread's loop alive while it has any.

JSC_DEFINE_HOST_FUNCTION(globalPostMessage, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    VirtualMachine* vm = global ? global->virtualMachine() : nullptr;
    auto* worker = vm ? static_cast<WebWorker*>(vm->worker) : nullptr;
    // install puts postMessage on every global it is given, so on a thread without a worker the
    // call does nothing and returns undefined.
    if (!worker || !worker->cpp_worker)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue transfer = message_port::transfer_list(lexical, frame->argument(1), false);
    // An empty value tells the engine that an exception is pending; returning undefined here would
    // look like success.
    if (!transfer)
        return JSC::encodedJSValue();
    message_clone::Message message;
    if (!message_clone::serialize_message(lexical, bridge::encode(frame->argument(0)), bridge::encode(transfer), message_clone::Context::other_thread, message))
        return JSC::encodedJSValue();
    // Serialization is finished by now, so changes the script makes afterwards do not show in what
    // the parent receives.
    worker->cpp_worker->post_to_parent(std::move(message));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(globalOnMessageGetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    return JSC::JSValue::encode(global ? bridge::decode(web::global_scope_handler(global, "message")) : JSC::jsNull());
}

JSC_DEFINE_HOST_FUNCTION(globalOnMessageSetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    // A value that is not callable becomes null, so `onmessage = null` and `onmessage = 5` both
    // clear the handler. Assigning to the property therefore does not throw for a wrong type.
    JSC::JSValue handler = frame->argument(0);
    if (Host::GlobalObject* global = Host::defaultGlobalObject(lexical))
        web::set_global_scope_handler(global, "message", bridge::encode(handler.isCallable() ? handler : JSC::jsNull()));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// self.close(): the worker ends once the running code returns.
JSC_DEFINE_HOST_FUNCTION(globalClose, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    // Sends the request to the WebWorker and returns, so statements after close() may still run.
    // Without a worker on this thread it does nothing.
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    VirtualMachine* vm = global ? global->virtualMachine() : nullptr;
    if (auto* worker = vm ? static_cast<WebWorker*>(vm->worker) : nullptr)
        worker->request_terminate();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

void put_function(JSC::VM& vm, JSC::JSGlobalObject* global, const char* name, unsigned length, JSC::NativeFunction function)
{
    // The same identifier serves as the property key and as the function's own name.
    JSC::Identifier id = ident(vm, name);
    global->putDirect(vm, id, JSC::JSFunction::create(vm, global, length, id.string(), function, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

}  // namespace

void install(Host::GlobalObject* global, bool is_worker)
{
    JSC::VM& vm = global->vm();
    // Needed because functions are allocated and the global is changed below, which requires the
    // VM's lock.
    JSC::JSLockHolder lock(vm);
    // Goes on every global; the return below keeps the other members to worker threads.
    put_function(vm, global, "postMessage", 1, globalPostMessage);
    if (!is_worker)
        return;
    global->putDirect(vm, ident(vm, "self"), global->globalThis(), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    put_function(vm, global, "close", 0, globalClose);
    // `onmessage` is an accessor, so that an assignment reaches the event target and the handler
    // becomes one of its listeners. A plain data property would store the function without anybody
    // calling it.
    auto* getter = JSC::JSFunction::create(vm, global, 0, "onmessage"_s, globalOnMessageGetter, JSC::ImplementationVisibility::Public);
    auto* setter = JSC::JSFunction::create(vm, global, 1, "onmessage"_s, globalOnMessageSetter, JSC::ImplementationVisibility::Public);
    // Not enumerable, like the rest of the scope's members: code listing its own globals sees none of them.
    global->putDirectAccessor(global, ident(vm, "onmessage"), JSC::GetterSetter::create(vm, global, getter, setter), static_cast<unsigned>(JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::DontEnum));
}

bool has_message_listener()
{
    // Uses the calling thread's global, so the answer is right only on the worker thread. With no
    // global it is false, and messages are held.
    Host::GlobalObject* global = VirtualMachine::current_global();
    return global && web::global_scope_has_listeners(global, "message");
}

// Delivers one message to the worker's global scope. Returns false once execution is being
// terminated, which tells drain_to_worker to stop; a message that cannot be decoded still counts
// as delivered, as a "messageerror" event.
bool dispatch_message(Host::GlobalObject* global, message_clone::Message& message)
{
    JSC::VM& vm = global->vm();
    if (vm.hasPendingTerminationException() || vm.hasTerminationRequest())
        return false;
    auto catch_scope = DECLARE_CATCH_SCOPE(vm);
    EncodedJSValue ports = bridge::encode(JSC::jsUndefined());
    EncodedJSValue data = message_clone::deserialize_message(global, message, &ports);
    const char* type = "message";
    JSC::JSValue error = JSC::jsNull();
    if (!data) {
        if (vm.hasPendingTerminationException())
            return false;
        // The exception's value becomes the event's data. It is cleared before the event is made,
        // since the dispatch must not begin with an exception pending.
        if (JSC::Exception* exception = catch_scope.exception())
            error = exception->value();
        catch_scope.clearException();
        type = "messageerror";
        ports = bridge::encode(JSC::jsUndefined());
    }
    // From here on each way out needs the matching exit, the early return included; a missed one
    // would leave the loop counted as entered.
    EventLoop* loop = global->virtualMachine()->event_loop;
    loop->enter();
    JSC::JSValue event = message_port::make_message_event(global, type, data ? bridge::decode(data) : error, bridge::decode(ports));
    if (catch_scope.exception()) {
        if (vm.hasPendingTerminationException()) {
            loop->exit();
            return false;
        }
        catch_scope.clearException();
        // Reset so that the test below takes the fallback path, which dispatches from the type and
        // raw data without a ready event object.
        event = JSC::JSValue();
    }
    bool running = event && event.isObject() ? web::dispatch_global_scope_event(global, bridge::encode(event)) : web::dispatch_global_scope_message(global, type, data);
    loop->exit();
    // The flags are read again after the exit, because the promise jobs it runs may themselves
    // have led to a termination.
    return running && !(vm.hasPendingTerminationException() || vm.hasTerminationRequest());
}

}  // namespace worker_scope

void register_worker_globals()
{
    message_port::register_hub();
    // Lets addEventListener and the other EventTarget methods accept a Worker, whose listeners are
    // kept on a separate target object.
    web::set_event_target_resolver(resolve_worker_target);
    // Registered as lazy, so the Worker class is not built here but left to its lazy class id.
    Host::register_lazy_global("Worker", Host::LazyGlobalKind::ClassConstructor, Worker__lazyClassId);
}

}  // namespace kiv
