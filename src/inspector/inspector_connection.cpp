/*
 * Carries inspector messages between the engine and two kinds of front end: remote ones, whose
 * transports run on the debugger thread, and a local one for sessions on the debugged thread. Each
 * remote connection has a locked queue per direction; filling one schedules a task on the
 * receiving thread, which empties it in one go. A stopped program runs no event-loop tasks, so
 * run_pause_loop and Kiv__waitForFrontEnd read the queues themselves, woken through
 * `pause_condition`. The controller is thread-local, so attaching, dispatching and detaching
 * belong on the thread of the inspected global.
 */
#include "inspector/inspector_connection.h"

#include <JavaScriptCore/Debugger.h>
#include <JavaScriptCore/InspectorFrontendChannel.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>
#include <wtf/Deque.h>
#include <wtf/JSONValues.h>
#include <wtf/Lock.h>
#include <wtf/Vector.h>
#include <wtf/text/WTFString.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <fcntl.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/script_execution_context.h"
#include "inspector/inspector_controller.h"
#include "inspector/runtime_domains.h"
#include "module/builtins/internal_module_registry.h"
#include "base/base64.h"
#include "sys/file_helpers.h"
#include "toolchain/sourcemap/map_document.h"
#include "vm/debugger/async_calls.h"
#include "vm/debugger/debugger_settings.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"
#include "vm/worker/web_worker.h"
#include "builtin_modules.generated.h"

namespace kiv {

namespace {

class KivInspectorConnection;

void receive_on_js_thread(KivInspectorConnection& connection, bool connect_if_pending);
void connect(KivInspectorConnection& connection);

// Gives null for a global that is not the runtime's own type, where the cast would be invalid.
VirtualMachine* machine_of(JSC::JSGlobalObject* global)
{
    return Host::is_runtime_global(global) ? static_cast<Host::GlobalObject*>(global)->virtualMachine() : nullptr;
}

// Messages from the engine to the front end (the debugger-thread queue) and from the front end to
// the engine (the JavaScript-thread queue). Never freed: the registry keeps every connection for
// the life of the process, so a late task never meets a dead one.
class KivInspectorConnection final : public Inspector::FrontendChannel {
public:
    // Pending lasts until `connect` ran on the target's thread. Disconnecting is set on the
    // debugger thread as soon as the front end leaves, so a pause loop sees it while the real
    // detach still has to run on the target's thread.
    enum class Status : uint32_t { Pending = 0, Connected = 1, Disconnecting = 2, Disconnected = 3 };

    KivInspectorConnection(JSC::JSGlobalObject* target, uint32_t target_id, bool keeps_alive)
        : target_global(target)
        , target_context_id(target_id)
        , keeps_event_loop_alive(keeps_alive)
    {
    }

    ConnectionType connectionType() const final { return ConnectionType::Remote; }
    void sendMessageToFrontend(const WTF::String& message) final;

    WTF::Vector<WTF::String, 12> debugger_queue;
    WTF::Lock debugger_queue_lock;
    // Counts messages since the last delivery task began; only the step from 0 to 1 queues a task.
    // Three messages sent before the task runs raise it to 3 but queue one task, which takes all
    // three.
    std::atomic<uint32_t> debugger_scheduled { 0 };

    WTF::Vector<WTF::String, 12> js_queue;
    WTF::Lock js_queue_lock;
    // Works like `debugger_scheduled`, for tasks queued on the target's thread.
    std::atomic<uint32_t> js_scheduled { 0 };

    JSC::JSGlobalObject* target_global;
    uint32_t target_context_id;
    // Belongs to the debugger thread's VM, and is called there by the task that
    // sendMessageToFrontend queues.
    JSC::Strong<JSC::JSObject> message_callback;
    std::atomic<Status> status { Status::Pending };
    // Says whether `connect` takes a reference on the target's event loop; cleared at the detach
    // so that the reference is given back once.
    bool keeps_event_loop_alive;
    // Set once the engine is about to be given this channel. A connection closed while still
    // Pending has it false, and is then not removed from a controller that never knew it.
    bool has_connected = false;
};

using Status = KivInspectorConnection::Status;
using ConnectionList = WTF::Vector<KivInspectorConnection*, 8>;

WTF::Lock registry_lock;
// Guarded by `registry_lock` and made on first use. Connections are appended to its lists and not
// taken out again; closed ones are told apart by their status.
std::unordered_map<uint32_t, ConnectionList>* registry = nullptr;

// Every event that may end a paused thread's wait notifies under this lock; the pause loop takes
// it before any queue lock.
std::mutex pause_lock;
std::condition_variable pause_condition;

// Zero until a debugger thread has published its context; messages can be queued to that thread
// only after that.
std::atomic<uint32_t> debugger_thread_context_id { 0 };
bool agents_registered = false;
std::atomic<bool> waiting_for_front_end { false };
// Asks the engine to pause as soon as a front end attaches. The first `connect` uses it up, so
// later front ends do not stop the program again.
bool pause_first_front_end = false;
// The inspector of this thread's global object: the main one's is made at set-up and serves the
// debugger thread's front ends too; a worker's only when its own sessions first need it.
thread_local JSC::JSGlobalObject* inspected_global = nullptr;
// Belongs to `inspected_global` of the same thread; the two are set and cleared together.
thread_local inspector::InspectorController* inspector_controller = nullptr;

void run_pause_loop(JSC::JSGlobalObject* global, const bool& done);
void end_wait_for_front_end();

// Keeps one controller per thread and makes another when asked for a different global. Callers
// must be on the thread of `global`: elsewhere the thread-local lookup would miss and build a
// second controller for it.
inspector::InspectorController& controller_of(JSC::JSGlobalObject* global)
{
    if (global != inspected_global || !inspector_controller) {
        inspected_global = global;
        inspector_controller = new inspector::InspectorController(*global, &run_pause_loop, &end_wait_for_front_end);
    }
    return *inspector_controller;
}

// node:inspector's sessions on the debugged thread share one front end of the engine's inspector,
// whose messages reach their script on this thread: answers before the command's dispatch
// returns, the pause when the pause loop starts (the engine then has its call frames ready) and
// the resume as it happens. The engine's other events are left out: the sessions make their own.
class LocalFrontEnd final : public Inspector::FrontendChannel {
public:
    ConnectionType connectionType() const final { return ConnectionType::Local; }

    void sendMessageToFrontend(const WTF::String& message) final
    {
        // Events begin with a method and answers do not: {"result":{},"id":1} is an answer, while
        // an event such as {"method":"Debugger.scriptParsed",...} is dropped below.
        bool is_answer = !message.startsWith("{\"method\":"_s);
        bool is_pause = message.startsWith("{\"method\":\"Debugger.paused\""_s);
        if (!is_answer && !is_pause && !message.startsWith("{\"method\":\"Debugger.resumed\""_s))
            return;
        queue.append(message);
        // Only a resume outside a dispatch is delivered here. Answers wait for
        // Kiv__dispatchFromLocalFrontEnd to finish, and a pause waits for run_pause_loop.
        if (!is_answer && !is_pause && !dispatching)
            deliver();
    }

    // Hands the queued messages to the script; the caller holds the engine's lock.
    void deliver()
    {
        JSC::JSObject* receiver = callback.get();
        while (receiver && !queue.isEmpty()) {
            // The message leaves the queue before the call, so a listener that dispatches another
            // command and so enters this loop again does not get it twice. A listener that
            // disconnects empties the queue, which ends the loop.
            WTF::String message = queue.takeFirst();
            JSC::VM& vm = global->vm();
            auto scope = DECLARE_CATCH_SCOPE(vm);
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(JSC::jsString(vm, message));
            JSC::call(global, receiver, JSC::getCallData(receiver), JSC::jsUndefined(), arguments);
            // A listener's throw is the program's uncaught error, as any event listener's is.
            if (JSC::Exception* exception = scope.exception()) {
                // Cleared before it is reported, so that the remaining messages can still be
                // delivered.
                scope.clearException();
                Host::GlobalObject::reportUncaughtExceptionAtEventLoop(global, exception);
            }
        }
    }

    JSC::JSGlobalObject* global = nullptr;
    JSC::Strong<JSC::JSObject> callback;
    WTF::Deque<WTF::String> queue;
    // A depth rather than a flag, because a listener may send a command from within another
    // command's dispatch; delivery waits until the outermost one is back at 0.
    unsigned dispatching = 0;
    bool connected = false;
};

thread_local LocalFrontEnd* local_front_end = nullptr;

// Returns a copy, so callers can walk the list and dispatch commands without holding
// `registry_lock`. The pointers stay valid because connections are never freed.
ConnectionList connections_of(uint32_t context_id)
{
    Locker locker { registry_lock };
    if (!registry)
        return {};
    auto found = registry->find(context_id);
    return found == registry->end() ? ConnectionList() : found->second;
}

// A waiting thread checks its queues while holding `pause_lock`. Notifying under the same lock
// means the signal cannot fall between that check and the start of the wait.
void notify_pause_waiters()
{
    std::lock_guard<std::mutex> guard(pause_lock);
    pause_condition.notify_all();
}

void end_wait_for_front_end()
{
    // The exchange lets one caller through per wait; a repeated call, or one when nobody waits,
    // does nothing.
    if (!waiting_for_front_end.exchange(false))
        return;
    if (VirtualMachine* main = VirtualMachine::main()) {
        if (main->debugger_settings)
            main->debugger_settings->wait_mode = 0;
        // The main thread may be blocked inside a turn of its event loop and would not see the
        // cleared flag without this.
        main->event_loop->wakeup();
    }
}

void dispatch_to_engine(KivInspectorConnection& connection, const WTF::String& message)
{
    JSC::JSGlobalObject* global = connection.target_global;
    JSC::JSLockHolder lock(global->vm());
    controller_of(global).dispatch_message(message);
}

void receive_on_js_thread(KivInspectorConnection& connection, bool connect_if_pending)
{
    // Reset before the queue is taken. In the other order, a message added in between would find a
    // nonzero count, queue no task, and stay in the queue until a later one came.
    connection.js_scheduled.store(0);
    WTF::Vector<WTF::String, 12> messages;
    {
        Locker locker { connection.js_queue_lock };
        messages.swap(connection.js_queue);
    }
    // A connection not yet connected would have its answers go to the other front ends only.
    if (connect_if_pending && connection.status.load() == Status::Pending) {
        // The connect dispatches what is queued; put these back in front of anything newer.
        {
            Locker locker { connection.js_queue_lock };
            // If [A, B] was taken and C arrived meanwhile, the queue becomes [A, B, C] again, and
            // `connect` dispatches it in that order.
            messages.appendVector(connection.js_queue);
            connection.js_queue.swap(messages);
        }
        connect(connection);
        return;
    }
    // Runs without the queue lock: a dispatched command can stop the program, and the pause loop
    // then takes this same lock to read further commands.
    for (const WTF::String& message : messages)
        dispatch_to_engine(connection, message);
}

// Must run on the target's thread. The status changes first, so that receive_on_js_thread, when
// reached from inside this function, dispatches instead of connecting again.
void connect(KivInspectorConnection& connection)
{
    connection.status.store(Status::Connected);
    if (connection.keeps_event_loop_alive) {
        if (VirtualMachine* vm = machine_of(connection.target_global))
            vm->event_loop->ref_concurrently();
    }
    // The runtime's own domains are registered once, by the first front end of the process.
    if (!agents_registered) {
        agents_registered = true;
        JSC::JSLockHolder lock(connection.target_global->vm());
        inspector::register_runtime_domains(controller_of(connection.target_global));
    }
    connection.has_connected = true;
    {
        JSC::JSLockHolder lock(connection.target_global->vm());
        // Taken and cleared before the call, because the attach may stop the program, and another
        // front end that connects during that pause must not ask for a second one.
        bool pause_at_once = pause_first_front_end;
        pause_first_front_end = false;
        controller_of(connection.target_global).connect_frontend(connection, pause_at_once);
    }
    // Dispatches what the front end sent while the connection was Pending. Passing false keeps the
    // call from coming back here.
    receive_on_js_thread(connection, false);
}

// Reaches the target in both of its states: the notification wakes a paused thread, whose loop
// then connects, and the task serves a running one. Whichever comes second finds the status no
// longer Pending and does nothing.
void request_connect(KivInspectorConnection& connection)
{
    Status status = connection.status.load();
    if (status == Status::Disconnecting || status == Status::Disconnected)
        return;
    notify_pause_waiters();
    ScriptExecutionContext::runOrQueueOnOwnerThread(connection.target_context_id, [&connection](ScriptExecutionContext&) {
        if (connection.status.load() == Status::Pending)
            connect(connection);
    });
}

void disconnect_on_js_thread(KivInspectorConnection& connection)
{
    // The exchange lets a single caller do the detach, however many routes lead here.
    if (connection.status.exchange(Status::Disconnected) == Status::Disconnected)
        return;
    if (connection.has_connected) {
        JSC::JSLockHolder lock(connection.target_global->vm());
        controller_of(connection.target_global).disconnect_frontend(connection);
    }
    if (connection.keeps_event_loop_alive) {
        connection.keeps_event_loop_alive = false;
        // Gives back the reference taken in `connect`.
        if (VirtualMachine* vm = machine_of(connection.target_global))
            vm->event_loop->unref_concurrently();
    }
}

bool is_closing(const KivInspectorConnection& connection)
{
    Status status = connection.status.load();
    return status == Status::Disconnecting || status == Status::Disconnected;
}

// True while a front end of the debugger thread is attached to the context or on its way.
bool has_remote_front_end(uint32_t context_id)
{
    // A Pending connection counts as well, since it can still attach and resume the program.
    for (KivInspectorConnection* connection : connections_of(context_id)) {
        if (!is_closing(*connection))
            return true;
    }
    return false;
}

// Keeps the stopped thread here, serving commands, until one of them resumes the program. The
// engine sets `done` through such a dispatch, on this same thread, so it is read again after each
// step that may have dispatched something.
void run_pause_loop(JSC::JSGlobalObject* global, const bool& done)
{
    JSC::Debugger* debugger = controller_of(global).debugger();
    uint32_t context_id = static_cast<Host::GlobalObject*>(global)->scriptExecutionContext()->identifier();
    if (local_front_end && local_front_end->connected && local_front_end->global == global) {
        JSC::JSLockHolder lock(global->vm());
        // Delivers the Debugger.paused event that sendMessageToFrontend held back.
        local_front_end->deliver();
        // A session cannot hold its own thread stopped, as in node: once its listeners returned
        // the program goes on, unless a front end of the debugger thread is there to resume it.
        if (done)
            return;
        if (!has_remote_front_end(context_id)) {
            // A listener may already have resumed the program, so this is asked before continuing
            // it.
            if (debugger->isPaused())
                debugger->continueProgram();
            local_front_end->queue.clear();
            return;
        }
    }
    // Pending connections are attached before the loop starts; the others get the commands that
    // were queued before the stop.
    for (KivInspectorConnection* connection : connections_of(context_id)) {
        if (connection->status.load() == Status::Pending)
            request_connect(*connection);
        else if (connection->status.load() != Status::Disconnected)
            receive_on_js_thread(*connection, true);
    }
    while (!done) {
        // A front end may connect while the program is stopped: read the list again each round.
        ConnectionList connections = connections_of(context_id);
        size_t closing = 0;
        for (KivInspectorConnection* connection : connections) {
            if (is_closing(*connection)) {
                closing++;
                continue;
            }
            receive_on_js_thread(*connection, true);
            if (done)
                return;
        }
        // Also true for an empty list, where both counts are 0, so a program without remote front
        // ends is not left stopped.
        if (closing == connections.size()) {
            // Nobody is left to resume the program.
            JSC::JSLockHolder lock(global->vm());
            if (debugger->isPaused())
                debugger->continueProgram();
            return;
        }
        // Everything is checked again under `pause_lock`. A message sent after the round above is
        // either seen in its queue now, or its sender is still waiting for this lock and will
        // notify once the wait has begun.
        std::unique_lock<std::mutex> guard(pause_lock);
        if (done)
            return;
        bool queued = false;
        size_t closing_now = 0;
        for (KivInspectorConnection* connection : connections) {
            if (is_closing(*connection)) {
                closing_now++;
                continue;
            }
            Locker locker { connection->js_queue_lock };
            queued = queued || !connection->js_queue.isEmpty();
        }
        // Waits only if nothing changed since the round began. With two open connections `closing`
        // is 0; if one closes meanwhile, `closing_now` is 1 and the next round starts at once. A
        // new connection changes the size in the same way. The one-second limit makes the loop
        // look again even without a notification.
        if (!queued && closing_now == closing && connections.size() == connections_of(context_id).size())
            pause_condition.wait_for(guard, std::chrono::seconds(1));
    }
}

// The source-map URLs told with Debugger.scriptParsed, by script id: each map is encoded once,
// however many front ends hear of the script or enable the debugger again. Empty: none.
WTF::Lock source_map_urls_lock;
// Made on first use; both the pointer and the map are guarded by `source_map_urls_lock`.
std::unordered_map<std::string, std::string>* source_map_urls = nullptr;

// A data: URL of the map of a file the engine runs as the transpiler's output, naming the file and
// its text as the one source, so that a front end shows and breaks in the authored file; empty for
// a script the engine runs as it is written.
std::string source_map_url_of(JSC::VM& vm, const WTF::String& url)
{
    // Only absolute paths can name a file with a saved map; other URLs are answered without a
    // lookup.
    if (!url.startsWith('/'))
        return {};
    WTF::CString path = url.utf8();
    std::string_view path_view(path.data(), path.length());
    errors::SavedSourceMap& store = errors::SavedSourceMap::of(vm);
    if (!store.has_map(path_view))
        return {};
    errors::ParsedSourceMap* map = store.get(path_view);
    if (!map)
        return {};
    std::optional<std::string> mappings = map->mappings_text();
    // Gives back the reference that `get` returned; `mappings` is a string of its own and stays
    // valid.
    map->deref();
    if (!mappings)
        return {};
    // The source text is embedded as the file stands on disk now. If it cannot be read, the script
    // is told without a map.
    auto contents = sys::read_file_at(AT_FDCWD, path_view);
    if (!contents)
        return {};
    std::string_view sources[] = {path_view};
    std::string_view texts[] = {std::string_view(contents->data(), contents->size())};
    std::string document = sourcemap::map_document_prefix(sources, texts);
    document += *mappings;
    document += sourcemap::map_document_suffix({});
    std::string encoded(base64::encoded_len(base64::standard, document.size()), '\0');
    // `written` is a view into `encoded`, so it is copied into the result before that buffer goes
    // away.
    std::string_view written = base64::encode(base64::standard, encoded, document);
    return "data:application/json;base64," + std::string(written);
}

// The engine tells a script as the text it runs; a script with a saved map gets that map's URL
// unless the script names one itself.
WTF::String with_source_map_url(JSC::VM& vm, const WTF::String& message)
{
    // This prefix test spares all other messages the JSON parse and a second serialisation.
    if (!message.startsWith("{\"method\":\"Debugger.scriptParsed\""_s))
        return message;
    RefPtr<JSON::Value> value = JSON::Value::parseJSON(message);
    RefPtr<JSON::Object> event = value ? value->asObject() : nullptr;
    RefPtr<JSON::Object> params = event ? event->getObject("params"_s) : nullptr;
    // A missing member reads as an empty string, so this also passes a script that has neither
    // field.
    if (!params || !params->getString("sourceMapURL"_s).isEmpty() || !params->getString("sourceURL"_s).isEmpty())
        return message;
    std::string script_id = params->getString("scriptId"_s).utf8().toStdString();
    std::string map_url;
    {
        Locker locker { source_map_urls_lock };
        if (!source_map_urls)
            source_map_urls = new std::unordered_map<std::string, std::string>();
        // An empty result is stored too, so a script without a map is looked into once. The lock
        // is held while the URL is built, so two threads cannot build the same one.
        auto found = source_map_urls->find(script_id);
        if (found != source_map_urls->end())
            map_url = found->second;
        else
            map_url = source_map_urls->emplace(script_id, source_map_url_of(vm, params->getString("url"_s))).first->second;
    }
    if (map_url.empty())
        return message;
    params->setString("sourceMapURL"_s, WTF::String::fromUTF8(std::span<const char>(map_url.data(), map_url.size())));
    return event->toJSONString();
}

void KivInspectorConnection::sendMessageToFrontend(const WTF::String& message)
{
    if (message.isEmpty())
        return;
    WTF::String text = with_source_map_url(target_global->vm(), message);
    {
        Locker locker { debugger_queue_lock };
        // WTF strings count their references without atomics, so the debugger thread must get a
        // copy that shares nothing with this one.
        debugger_queue.append(text.isolatedCopy());
    }
    if (debugger_scheduled.fetch_add(1) != 0)
        return;
    ScriptExecutionContext::queueTaskById(debugger_thread_context_id.load(), [this](ScriptExecutionContext& context) {
        // The count goes back to 0 before the queue is taken, so a message appended after the swap
        // queues a task of its own.
        debugger_scheduled.store(0);
        WTF::Vector<WTF::String, 12> messages;
        {
            Locker locker { debugger_queue_lock };
            messages.swap(debugger_queue);
        }
        JSC::JSGlobalObject* global = context.globalObject();
        JSC::VM& vm = global->vm();
        JSC::JSObject* callback = message_callback.get();
        if (!callback || messages.isEmpty())
            return;
        JSC::MarkedArgumentBuffer arguments;
        for (const WTF::String& text : messages)
            arguments.append(JSC::jsString(vm, text));
        VirtualMachine* machine = machine_of(global);
        if (!machine)
            return;
        // The whole batch goes out as one call with a separate argument for each message: three
        // queued messages arrive as callback(a, b, c).
        machine->event_loop->run_callback(bridge::encode(callback), static_cast<Host::GlobalObject*>(global), bridge::encode(callback), reinterpret_cast<const EncodedJSValue*>(arguments.data()), arguments.size());
    });
}

// The script object of one connection on the debugger thread; owns nothing.
class JSKivInspectorConnection final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    // The plain cell space runs no destructors, which suits an object that holds just a raw
    // pointer. A member needing destruction would call for another space.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.cellSpace(); }

    static JSKivInspectorConnection* create(JSC::VM& vm, JSC::JSGlobalObject* global, KivInspectorConnection* connection)
    {
        JSC::Structure* structure = JSC::Structure::create(vm, global, global->objectPrototype(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
        auto* object = new (NotNull, JSC::allocateCell<JSKivInspectorConnection>(vm)) JSKivInspectorConnection(vm, structure, connection);
        object->finishCreation(vm);
        return object;
    }
    DECLARE_INFO;

    KivInspectorConnection* const connection;

private:
    JSKivInspectorConnection(JSC::VM& vm, JSC::Structure* structure, KivInspectorConnection* owner) : Base(vm, structure), connection(owner) {}
};

using namespace JSC;
const ClassInfo JSKivInspectorConnection::s_info = { "KivInspectorConnection"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSKivInspectorConnection) };

// Gives null when the native functions are called with some other `this`, and they then return
// undefined.
KivInspectorConnection* connection_of(JSC::JSValue value)
{
    auto* object = JSC::jsDynamicCast<JSKivInspectorConnection*>(value);
    return object ? object->connection : nullptr;
}

// Script calls it with the target's context id, a flag for not keeping that event loop alive, and
// the function that receives messages. An unknown context gives undefined instead of a connection.
JSC_DEFINE_HOST_FUNCTION(createBackend, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!Host::is_runtime_global(global))
        return JSC::JSValue::encode(JSC::jsUndefined());
    int32_t context_id = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    ScriptExecutionContext* context = ScriptExecutionContext::getById(static_cast<uint32_t>(context_id));
    bool unref_event_loop = frame->argumentCount() > 1 && frame->uncheckedArgument(1).toBoolean(global);
    JSC::JSObject* receive = frame->argument(2).toObject(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (!context || !receive)
        return JSC::JSValue::encode(JSC::jsUndefined());
    auto* connection = new KivInspectorConnection(context->globalObject(), context->identifier(), !unref_event_loop);
    {
        // Listed before the connect is requested, so that a paused thread woken by that request
        // finds the connection when it reads the list again.
        Locker locker { registry_lock };
        if (!registry)
            registry = new std::unordered_map<uint32_t, ConnectionList>();
        (*registry)[context->identifier()].append(connection);
    }
    // The delivery task that reads this runs later on this same thread, so the callback is in
    // place before the first message is handed over.
    connection->message_callback = JSC::Strong<JSC::JSObject>(vm, receive);
    request_connect(*connection);
    return JSC::JSValue::encode(JSKivInspectorConnection::create(vm, global, connection));
}

// Takes one string or an array-like list of them. Each is copied for the other thread, and a list
// is queued under one lock, so its messages stay together and in order.
JSC_DEFINE_HOST_FUNCTION(sendToEngine, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KivInspectorConnection* connection = connection_of(frame->thisValue());
    JSC::JSValue argument = frame->argument(0);
    if (!connection || !argument.isCell())
        return JSC::JSValue::encode(JSC::jsUndefined());
    WTF::Vector<WTF::String, 12> messages;
    if (argument.isString()) {
        WTF::String text = JSC::asString(argument)->value(global);
        RETURN_IF_EXCEPTION(scope, {});
        messages.append(text.isolatedCopy());
    } else {
        JSC::JSObject* list = argument.getObject();
        uint64_t length = list ? list->get(global, vm.propertyNames->length).toLength(global) : 0;
        // An element that throws ends the reading; the messages collected before it are still
        // queued.
        for (uint64_t index = 0; !scope.exception() && index < length; index++) {
            JSC::JSValue element = list->get(global, index);
            if (scope.exception())
                break;
            WTF::String text = element.toWTFString(global);
            if (scope.exception())
                break;
            messages.append(text.isolatedCopy());
        }
    }
    {
        Locker locker { connection->js_queue_lock };
        connection->js_queue.appendVector(messages);
    }
    // The messages are in the queue by now, so a paused thread finds them when it wakes. The task
    // below serves a running thread; if the pause loop was faster, the task finds the queue empty.
    notify_pause_waiters();
    if (connection->js_scheduled.fetch_add(1) == 0) {
        ScriptExecutionContext::queueTaskById(connection->target_context_id, [connection](ScriptExecutionContext&) {
            receive_on_js_thread(*connection, true);
        });
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(disconnectFromEngine, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    KivInspectorConnection* connection = connection_of(frame->thisValue());
    if (!connection)
        return JSC::JSValue::encode(JSC::jsUndefined());
    Status status = connection->status.load();
    if (status != Status::Pending && status != Status::Connected)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Set here rather than on the target's thread, because a paused target may not get to the task
    // below. Its pause loop sees the closing status instead, and continues the program once no
    // open connection is left.
    connection->status.store(Status::Disconnecting);
    notify_pause_waiters();
    ScriptExecutionContext::runOrQueueOnOwnerThread(connection->target_context_id, [connection](ScriptExecutionContext&) {
        disconnect_on_js_thread(*connection);
    });
    return JSC::JSValue::encode(JSC::jsUndefined());
}

}  // namespace

uint32_t Kiv__registerInspectorContext(Host::GlobalObject* global)
{
    uint32_t identifier = global->scriptExecutionContext()->identifier();
    Locker locker { registry_lock };
    if (!registry)
        registry = new std::unordered_map<uint32_t, ConnectionList>();
    // Leaves an existing list alone, so registering the same context twice loses no connections.
    registry->try_emplace(identifier);
    return identifier;
}

// Swaps the id in only while it is still 0, so the first caller wins and repeated calls change
// nothing.
void Kiv__useDebuggerThread(Host::GlobalObject* global)
{
    uint32_t expected = 0;
    debugger_thread_context_id.compare_exchange_strong(expected, global->scriptExecutionContext()->identifier());
}

uint32_t Kiv__debuggerThreadContextId()
{
    return debugger_thread_context_id.load();
}

// Calls the transport script on the debugger thread and returns its listening address. The result
// is empty if the module fails to load, the script returns no string, or `is_automatic` is set; an
// automatic transport's address is not recorded either.
std::string Kiv__initJSDebuggerThread(Host::GlobalObject* global, uint32_t execution_context_id, std::string_view url, bool is_automatic, bool url_is_server, bool from_script)
{
    Kiv__useDebuggerThread(global);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue transport = builtins::require_id(global, builtins::module_id::internal_debugger);
    if (scope.exception() || !transport.isCallable()) {
        scope.clearException();
        return {};
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(execution_context_id));
    arguments.append(JSC::jsString(vm, WTF::String::fromUTF8(std::span<const char>(url.data(), url.size()))));
    // The three native functions let the script create a connection, send to it and close it. The
    // last two find their connection through `this`, so they have to be called as methods of the
    // object that createBackend returned.
    arguments.append(JSC::JSFunction::create(vm, global, 3, WTF::emptyString(), createBackend, JSC::ImplementationVisibility::Public));
    arguments.append(JSC::JSFunction::create(vm, global, 1, "send"_s, sendToEngine, JSC::ImplementationVisibility::Public));
    arguments.append(JSC::JSFunction::create(vm, global, 0, "disconnect"_s, disconnectFromEngine, JSC::ImplementationVisibility::Public));
    arguments.append(JSC::jsBoolean(is_automatic));
    arguments.append(JSC::jsBoolean(url_is_server));
    arguments.append(JSC::jsBoolean(from_script));
    // The transport answers with the address it listens at (nothing when it connects out).
    JSC::JSValue listening = bridge::decode(global->virtualMachine()->event_loop->run_callback_with_result(bridge::encode(transport), global, bridge::encode(transport), reinterpret_cast<const EncodedJSValue*>(arguments.data()), arguments.size()));
    std::string address;
    if (listening.isString() && !is_automatic) {
        address = listening.toWTFString(global).utf8().toStdString();
        set_debugger_listening_address(address);
    }
    scope.clearException();
    return address;
}

void Kiv__stopJSDebuggerTransports(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue transport = builtins::require_id(global, builtins::module_id::internal_debugger);
    JSC::JSObject* start = scope.exception() ? nullptr : transport.getObject();
    // `stopAll` is read as a property of the transport function itself. If it is missing or
    // throws, the exception is cleared and the call ends quietly.
    JSC::JSValue stop_all = start ? start->get(global, JSC::Identifier::fromString(vm, "stopAll"_s)) : JSC::jsUndefined();
    if (!scope.exception() && stop_all.isCallable())
        global->virtualMachine()->event_loop->run_callback(bridge::encode(stop_all), global, bridge::encode(transport), nullptr, 0);
    scope.clearException();
}

// Detaches directly instead of queueing, so it must be called on the thread of the context's
// global.
void Kiv__disconnectFrontEnds(uint32_t context_id)
{
    for (KivInspectorConnection* connection : connections_of(context_id))
        disconnect_on_js_thread(*connection);
}

void Kiv__waitForFrontEnd(uint32_t context_id)
{
    JSC::JSGlobalObject* global = ScriptExecutionContext::globalObjectById(context_id);
    if (!global)
        return;
    waiting_for_front_end.store(true);
    // Like a pause: the front ends' commands are served from their queues, not through the event
    // loop, until one says it is ready.
    while (waiting_for_front_end.load()) {
        ConnectionList connections = connections_of(context_id);
        for (KivInspectorConnection* connection : connections) {
            // Connects without a queued task, as this already is the target's thread and its event
            // loop does not turn during the wait.
            if (connection->status.load() == Status::Pending)
                connect(*connection);
            else if (!is_closing(*connection))
                receive_on_js_thread(*connection, true);
            // The command just dispatched may have ended the wait, and then the remaining
            // connections are left to the normal route.
            if (!waiting_for_front_end.load())
                return;
        }
        // The same pattern as in the pause loop: checking under `pause_lock` keeps a notification
        // from being missed. A Pending connection counts as ready because the next round connects
        // it, and the wait is cut at 200 ms.
        std::unique_lock<std::mutex> guard(pause_lock);
        bool ready = false;
        for (KivInspectorConnection* connection : connections_of(context_id)) {
            if (connection->status.load() == Status::Pending) {
                ready = true;
                continue;
            }
            if (is_closing(*connection))
                continue;
            Locker locker { connection->js_queue_lock };
            ready = ready || !connection->js_queue.isEmpty();
        }
        if (!ready)
            pause_condition.wait_for(guard, std::chrono::milliseconds(200));
    }
}

// To be called on the context's own thread, since the last line makes that thread's controller.
// The pause and wait flags are set before it, so a front end that attaches afterwards finds them.
void Kiv__setUpInspector(uint32_t context_id, bool wait, bool break_on_start)
{
    JSC::JSGlobalObject* global = ScriptExecutionContext::globalObjectById(context_id);
    if (!global)
        return;
    KivDebugger::inspector_present.store(true);
    pause_first_front_end = break_on_start;
    if (wait)
        waiting_for_front_end.store(true);
    controller_of(global);
}

bool inspector_waits_for_front_end()
{
    return waiting_for_front_end.load();
}

void Kiv__notifyInspectorWillReload()
{
    uint32_t debugger_context = debugger_thread_context_id.load();
    if (!debugger_context)
        return;
    // The message is sent from the debugger thread, and sendMessageToFrontend then queues the
    // delivery as a further task there.
    ScriptExecutionContext::queueTaskById(debugger_context, [](ScriptExecutionContext&) {
        Locker locker { registry_lock };
        if (!registry)
            return;
        for (auto& entry : *registry) {
            for (KivInspectorConnection* connection : entry.second)
                connection->sendMessageToFrontend("{\"method\":\"Kiv.canReload\"}"_s);
        }
    });
}

// Waits until the debugger thread has worked through the tasks queued so far, or until the
// timeout. It must not be called on that thread, which would be waiting for its own task.
void Kiv__flushInspectorOutput(unsigned timeout_ms)
{
    uint32_t debugger_context = debugger_thread_context_id.load();
    if (!debugger_context)
        return;
    // Shared: after a timeout the task may still run once this call returned.
    struct Flush {
        std::mutex lock;
        std::condition_variable condition;
        bool done = false;
    };
    auto flush = std::make_shared<Flush>();
    // The thread's tasks run in order: this one runs after every message handed over before it.
    bool queued = ScriptExecutionContext::queueTaskById(debugger_context, [flush](ScriptExecutionContext&) {
        std::lock_guard<std::mutex> guard(flush->lock);
        flush->done = true;
        flush->condition.notify_all();
    });
    if (!queued)
        return;
    std::unique_lock<std::mutex> guard(flush->lock);
    flush->condition.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return flush->done; });
}

bool Kiv__connectLocalFrontEnd(Host::GlobalObject* global, JSC::JSObject* receiver)
{
    VirtualMachine* machine = global->virtualMachine();
    if (!machine || !receiver || !receiver->isCallable())
        return false;
    // A worker's thread ends before the process does, so its inspector needs a release; the hook
    // is installed once a worker actually uses sessions.
    if (machine != VirtualMachine::main())
        WebWorker::release_inspector = &Kiv__releaseThreadInspector;
    if (!local_front_end)
        local_front_end = new LocalFrontEnd();
    LocalFrontEnd& front_end = *local_front_end;
    front_end.callback.set(global->vm(), receiver);
    // Already attached to this global: replacing the callback above was all that was needed.
    if (front_end.connected && front_end.global == global)
        return true;
    front_end.global = global;
    front_end.connected = true;
    front_end.queue.clear();
    // The sessions' pauses carry the stacks that scheduled timers and loop callbacks too.
    KivDebugger::inspector_present.store(true);
    // Comes last, since the engine may send through the channel from here on and the fields above
    // must be ready by then.
    controller_of(global).connect_frontend(front_end, false);
    return true;
}

void Kiv__dispatchFromLocalFrontEnd(Host::GlobalObject* global, const WTF::String& message)
{
    if (!local_front_end || !local_front_end->connected || local_front_end->global != global)
        return;
    LocalFrontEnd& front_end = *local_front_end;
    // While the depth is above 0, messages are only queued. They are delivered after the outermost
    // dispatch has returned but still before this function does, so the caller has its answer by
    // then.
    front_end.dispatching++;
    controller_of(global).dispatch_message(message);
    front_end.dispatching--;
    if (!front_end.dispatching)
        front_end.deliver();
}

void Kiv__disconnectLocalFrontEnd(Host::GlobalObject* global)
{
    if (!local_front_end || !local_front_end->connected || local_front_end->global != global)
        return;
    // The queue and the callback are dropped before the engine lets go of the channel, so anything
    // it sends during the detach reaches no script.
    local_front_end->connected = false;
    local_front_end->queue.clear();
    local_front_end->callback.clear();
    controller_of(global).disconnect_frontend(*local_front_end);
}

void Kiv__releaseThreadInspector(Host::GlobalObject* global)
{
    // Leaves the main thread's inspector alone, and does nothing on a thread whose controller
    // serves another global or was never made.
    if (inspected_global != global || VirtualMachine::main() == global->virtualMachine())
        return;
    JSC::JSLockHolder lock(global->vm());
    Kiv__disconnectLocalFrontEnd(global);
    // The front end is detached above before it is deleted, because the controller refers to it.
    // The controller goes next, and the cleared pointers let controller_of start afresh.
    delete std::exchange(local_front_end, nullptr);
    delete std::exchange(inspector_controller, nullptr);
    inspected_global = nullptr;
}

void Kiv__tearDownInspector(Host::GlobalObject* global)
{
    Kiv__disconnectLocalFrontEnd(global);
    ScriptExecutionContext* context = global->scriptExecutionContext();
    if (!context)
        return;
    ConnectionList collected;
    {
        Locker locker { registry_lock };
        if (!registry)
            return;
        auto found = registry->find(context->identifier());
        if (found == registry->end())
            return;
        for (KivInspectorConnection* connection : found->second) {
            // Marking the connection Disconnected here makes a detach task that is still queued do
            // nothing. Connections that never attached are marked too but not collected.
            if (connection->status.exchange(Status::Disconnected) != Status::Disconnected && connection->has_connected)
                collected.append(connection);
        }
    }
    if (collected.isEmpty())
        return;
    JSC::JSLockHolder lock(global->vm());
    // Done after `registry_lock` was released, so no engine code runs while the registry is
    // locked.
    for (KivInspectorConnection* connection : collected)
        controller_of(global).disconnect_frontend(*connection);
}

}  // namespace kiv
