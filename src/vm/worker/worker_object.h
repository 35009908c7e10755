#pragma once
// The native side of the script `Worker` (on the parent's thread) and the worker thread's own
// global scope: states, keep-alive, termination, the online, message, error and close events, and
// the two message queues (parent to worker, worker to parent), each drained in batches on the
// receiving thread. Messages cross as message_clone bytes. Counted: the parent's script object,
// the worker thread and every task in flight to the parent hold a reference.
// Engine-free: engine types are forward-declared.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "engine/generated/generated_class.h"
#include "vm/worker/message_clone.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
class JSObject;
}  // namespace JSC
namespace WTF {
class String;
}

namespace kiv {

struct WebWorker;
class VirtualMachine;
class EventLoop;
namespace Host {
class GlobalObject;
}

// Where an uncaught error of a worker was thrown, for the `error` event's `filename`, `lineno` and
// `colno` (one-based; empty and 0 when not known).
struct WorkerErrorLocation {
    std::string filename;
    int32_t lineno = 0;
    int32_t colno = 0;
};

class WorkerObject {
public:
    enum class State : uint8_t { pending = 0, running = 1, closing = 2, terminated = 3 };

    // new Worker(specifier, { name, ref, smol, argv, execArgv })
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);

    HostCallResult post_message(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue terminate(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue ref(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue unref(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // A promise of the worker's heap snapshot (the engine's JSON text), taken on its thread.
    HostCallResult get_heap_snapshot(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue get_thread_id(JSC::JSGlobalObject* global);
    EncodedJSValue get_onmessage(JSC::JSGlobalObject* global, EncodedJSValue wrapper);
    bool set_onmessage(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
    EncodedJSValue get_onerror(JSC::JSGlobalObject* global, EncodedJSValue wrapper);
    bool set_onerror(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
    EncodedJSValue get_onmessageerror(JSC::JSGlobalObject* global, EncodedJSValue wrapper);
    bool set_onmessageerror(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
    void finalize();
    // Worker extends EventTarget: each Worker object has an EventTarget acting for it (web/).
    static JSC::JSObject* parent_constructor(JSC::JSGlobalObject* global);

    void retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release();

    // Worker thread: the worker started, before its entry runs (`open` to the parent).
    void dispatch_online();
    // Worker thread: the entry module evaluated; the parent's messages go straight to the worker.
    void mark_running();
    // Worker thread: delivers what the parent posted while the worker was starting.
    void run_pending_messages(VirtualMachine& worker_vm);
    // The worker's global scope got its first "message" listener: messages held for one go to it
    // in a task of their own (never inside the call that added the listener).
    void listener_appeared(VirtualMachine& worker_vm);
    // Worker thread: an error for the parent's `error` event (`error` may be empty bytes).
    void dispatch_error(std::string message, message_clone::Bytes error, WorkerErrorLocation location = {});
    // Worker thread, after its VM is gone: the `close` event; gives back the thread's reference.
    void dispatch_exit(int32_t code);
    // Worker thread: a message for the parent.
    void post_to_parent(message_clone::Message message);
    // Worker thread: drains the parent-to-worker queue into the worker's global scope.
    void drain_to_worker(VirtualMachine& worker_vm);

    std::atomic<uint8_t> state { 0 };
    std::atomic<uint8_t> terminate_requested { 0 };
    // Set with 'online': the worker's loop takes requests from then on, while its entry still runs.
    std::atomic<bool> started { false };
    uint32_t worker_context_id = 0;
    WebWorker* impl = nullptr;

private:
    bool claim_pending_messages();
    void schedule_pending_messages(VirtualMachine& worker_vm);
    struct Listeners;
    void dispatch_on_parent(JSC::JSObject* event);
    bool has_listeners(const WTF::String& type);
    void reject_heap_snapshots(Host::GlobalObject* global);
    void send_heap_snapshot(uint32_t request);
    void drain_to_parent();
    void on_exit_on_parent(int32_t code);
    void set_keep_alive(bool keep);

    std::atomic<uint32_t> m_refs { 1 };
    std::mutex m_to_worker_lock;
    std::deque<message_clone::Message> m_to_worker;
    bool m_to_worker_drain_scheduled = false;
    std::mutex m_to_parent_lock;
    std::deque<message_clone::Message> m_to_parent;
    bool m_to_parent_drain_scheduled = false;
    EventLoop* m_parent_loop = nullptr;
    Host::GlobalObject* m_parent_global = nullptr;
    // Parent-thread script state (handles released once the worker closed).
    Listeners* m_listeners = nullptr;
};

namespace worker_scope {

// Puts `self`, `postMessage`, `onmessage` and `close` on a worker's global object (its
// `addEventListener` and `removeEventListener` are the global scope's EventTarget ones), and
// `postMessage` (which does nothing) on the main one.
void install(Host::GlobalObject* global, bool is_worker);
// Worker thread: fires a trusted `message` event (its `data` the message) at the global scope's
// EventTarget; false when execution is being terminated.
bool dispatch_message(Host::GlobalObject* global, message_clone::Message& message);
// Worker thread: at least one `message` listener is registered on the global scope.
bool has_message_listener();

}  // namespace worker_scope

void register_worker_globals();

}  // namespace kiv
