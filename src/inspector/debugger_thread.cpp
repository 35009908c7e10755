/*
 * Runs the inspector's transports on one detached thread that has its own VM, and lets the main
 * thread start it and talk to it. `start` copies the settings into a record, creates the thread
 * and blocks until the thread signals that it is ready or has failed. Later requests to open or
 * close listeners are queued as tasks on that thread, with a bounded wait for each.
 * `thread_running` is the main thread's mark that the thread was created, while `thread_ready` is
 * shared under a lock. register_debugger hooks all of this into the VM.
 */
#include "inspector/debugger_thread.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "engine/global_object.h"
#include "engine/script_execution_context.h"
#include "engine/vm_services.h"
#include "inspector/inspector_connection.h"
#include "inspector/local_front_end_binding.h"
#include "inspector/reporting_binding.h"
#include "io/loop/socket_loop.h"
#include "module/builtins/lazy_bindings.h"
#include "sys/output.h"
#include "vm/debugger/debugger_settings.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::inspector {

namespace {

// What the debugger thread needs of the main VM's record, copied before it starts.
struct DebuggerStart {
    uint32_t main_context_id = 0;
    std::string automatic_url;
    bool has_automatic_url = false;
    std::string listen_url;
    // This flag, not the text of the URL, decides whether the thread starts a listener.
    bool has_listen_url = false;
    bool connect_mode = false;
};

std::mutex ready_lock;
std::condition_variable ready_condition;
// Guarded by `ready_lock` and never set back to false, so a signal sent before `start` begins to
// wait is not lost.
bool thread_ready = false;

void signal_ready()
{
    std::lock_guard<std::mutex> guard(ready_lock);
    thread_ready = true;
    ready_condition.notify_all();
}

// Takes ownership of the record, which `start` gives up once the thread was created.
void* debugger_thread_main(void* record)
{
    std::unique_ptr<DebuggerStart> start(static_cast<DebuggerStart*>(record));
    pthread_setname_np(pthread_self(), "Debugger");
    if (!SocketLoop::thread_loop_if_created() && !SocketLoop::try_create_thread_loop()) {
        Output::write_str(false, std::string("Failed to start inspector:\n") + std::strerror(errno) + "\n");
        // The failure paths must signal too: `start` waits for this without a timeout and would
        // otherwise block the main thread for good.
        signal_ready();
        return nullptr;
    }
    VirtualMachineOptions options;
    options.is_main_thread = false;
    options.has_context_id = true;
    options.context_id = ScriptExecutionContext::reserveFreshIdentifier();
    AnyErrorCode error = AnyError::none;
    VirtualMachine* vm = VirtualMachine::init(options, error);
    if (!vm) {
        signal_ready();
        return nullptr;
    }
    // The engine lock is taken before any script runs on this VM and is not given back in this
    // function.
    VM__acquireAPILock(vm->engine_vm);
    EventLoop* loop = vm->event_loop;
    // Publishes this thread's context id before the ready signal, so that run_on_debugger_thread
    // finds a nonzero id once `start` has returned.
    Kiv__useDebuggerThread(vm->global);
    // The automatic and the listening transport are independent: with both set, the transport
    // script is called twice, with is_automatic first true and then false. The single no_wait turn
    // after each call handles work that is already due without blocking the start.
    if (start->has_automatic_url) {
        Kiv__initJSDebuggerThread(vm->global, start->main_context_id, start->automatic_url, true, start->connect_mode);
        loop->run_turn(TurnMode::no_wait);
    }
    if (start->has_listen_url) {
        Kiv__initJSDebuggerThread(vm->global, start->main_context_id, start->listen_url, false, start->connect_mode);
        loop->run_turn(TurnMode::no_wait);
    }
    Output::flush();
    // Comes after both transports were tried, so a listening address is already recorded when the
    // main thread goes on.
    signal_ready();
    // The transports live as long as the process; the thread ends with it.
    for (;;)
        loop->run_turn(TurnMode::keep_alive);
    return nullptr;
}

// Set on the main thread once the debugger thread runs; it runs until the process ends.
bool thread_running = false;

// A second call returns at once, even with `wait` set; a start that failed to create the thread
// may be tried again.
void start(VirtualMachine& vm, bool wait)
{
    if (thread_running)
        return;
    thread_running = true;
    DebuggerSettings& settings = *vm.debugger_settings;
    // The context gets its registry entry and id before the thread exists, because the thread
    // hands that id to the transport script.
    settings.main_context_id = Kiv__registerInspectorContext(vm.global);
    auto record = std::make_unique<DebuggerStart>();
    record->main_context_id = settings.main_context_id;
    record->has_automatic_url = !settings.inspector_url.empty();
    record->automatic_url = std::string(settings.inspector_url);
    record->has_listen_url = settings.has_listen_address;
    record->listen_url = settings.listen_address;
    record->connect_mode = settings.connect_mode;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 16u << 20 is 16,777,216 bytes, a stack of 16 MiB.
    pthread_attr_setstacksize(&attributes, 16u << 20);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // The record still belongs to this function here. If creation fails, the unique_ptr frees it;
    // release() below runs only once the thread has taken it over.
    int failed = pthread_create(&thread, &attributes, debugger_thread_main, record.get());
    pthread_attr_destroy(&attributes);
    if (failed) {
        thread_running = false;
        Output::write_str(false, std::string("Failed to start inspector:\n") + std::strerror(failed) + "\n");
        return;
    }
    record.release();
    {
        std::unique_lock<std::mutex> guard(ready_lock);
        // The predicate covers spurious wakeups and a thread that signalled before this wait
        // began.
        ready_condition.wait(guard, [] { return thread_ready; });
    }
    Kiv__setUpInspector(settings.main_context_id, wait, settings.break_on_start);
    if (!wait)
        return;
    // The front end's "Inspector.initialized" ends the wait (its receive task runs in these turns).
    settings.wait_mode = 2;
    // The flag is cleared by end_wait_for_front_end, which also wakes the event loop, so a turn
    // that is blocked at that moment returns and the condition is read again.
    while (inspector_waits_for_front_end())
        vm.event_loop->run_turn(TurnMode::keep_alive);
}

// Runs `task` on the debugger thread and returns once it ran, or after `timeout`.
template<typename Task>
bool run_on_debugger_thread(Task task, std::chrono::milliseconds timeout)
{
    // Zero means that no debugger thread has published its context yet, so there is nowhere to
    // queue the task.
    uint32_t debugger_context = Kiv__debuggerThreadContextId();
    if (!debugger_context)
        return false;
    // Shared: after a timeout the task may still run once this call returned.
    struct Handoff {
        std::mutex lock;
        std::condition_variable condition;
        bool done = false;
    };
    auto handoff = std::make_shared<Handoff>();
    bool queued = ScriptExecutionContext::queueTaskById(debugger_context, [handoff, task = WTFMove(task)](ScriptExecutionContext& context) mutable {
        // The task runs before the lock is taken. Under the lock, a long task would keep the
        // caller from returning at its timeout, since wait_for has to take the lock again.
        task(static_cast<Host::GlobalObject*>(context.globalObject()));
        std::lock_guard<std::mutex> guard(handoff->lock);
        handoff->done = true;
        handoff->condition.notify_all();
    });
    if (!queued)
        return false;
    std::unique_lock<std::mutex> guard(handoff->lock);
    // Returns the value of `done` at the end of the wait, so a task that finishes right at the
    // deadline still counts as run.
    return handoff->condition.wait_for(guard, timeout, [&] { return handoff->done; });
}

// The debugger thread is free (no engine lock of the main VM is needed to start a listener), so
// the main thread may block on it.
constexpr std::chrono::seconds handoff_timeout { 10 };

// Returns the address the transport listens at. An empty string covers each failure: the thread
// could not be created, the task was not queued, it timed out, or the transport gave no address.
std::string open_listener(VirtualMachine& vm, std::string_view address)
{
    if (!vm.debugger_settings)
        vm.debugger_settings.emplace();
    if (!thread_running)
        start(vm, false);
    if (!thread_running)
        return {};
    auto result = std::make_shared<std::string>();
    // Read here and captured by value together with the URL, so the task touches neither `vm` nor
    // the caller's string view from the other thread.
    uint32_t context_id = vm.debugger_settings->main_context_id;
    std::string url(address);
    bool ran = run_on_debugger_thread([result, context_id, url](Host::GlobalObject* global) {
        *result = Kiv__initJSDebuggerThread(global, context_id, url, false, false, true);
        Output::flush();
    }, handoff_timeout);
    // A task that did not run in time may still write the result: it is not read then.
    return ran ? *result : std::string();
}

void close_listeners(VirtualMachine& vm)
{
    if (!thread_running || !vm.debugger_settings)
        return;
    // Transports are stopped before the connections are detached. The result is not looked at:
    // after a timeout the address is still cleared and the front ends are still disconnected.
    run_on_debugger_thread([](Host::GlobalObject* global) { Kiv__stopJSDebuggerTransports(global); }, handoff_timeout);
    set_debugger_listening_address({});
    Kiv__disconnectFrontEnds(vm.debugger_settings->main_context_id);
}

void wait_for_front_end(VirtualMachine& vm)
{
    if (thread_running && vm.debugger_settings)
        Kiv__waitForFrontEnd(vm.debugger_settings->main_context_id);
}

}  // namespace

void register_debugger()
{
    set_debugger_starter(&start);
    set_debugger_flusher(&Kiv__flushInspectorOutput);
    // Static because the VM is given its address, which must stay valid after this function
    // returns.
    static const DebuggerControls controls { &open_listener, &close_listeners, &wait_for_front_end };
    set_debugger_controls(&controls);
    builtins::register_lazy_binding(builtins::lazy_binding::inspector_reporting, &create_reporting_binding);
    builtins::register_lazy_binding(builtins::lazy_binding::inspector_local_front_end, &create_local_front_end_binding);
}

}  // namespace kiv::inspector
