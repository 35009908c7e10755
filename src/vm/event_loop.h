#pragma once
// The event loop of one script thread. Work reaches script only through it: same-thread tasks,
// cross-thread task nodes on a lock-free list, signals through a ring, and the engine's zero-delay
// run-loop timer through a one-pointer slot. `run_turn` is the loop's one turn, its mode saying
// which of the phases run (as uv_run's modes do): the queued tasks (microtasks and per-turn deferred
// callbacks drained after each), then the blocking step that waits in the socket loop for sockets and
// timers. Every call from native code into script is bracketed by `enter` and `exit` (or goes through
// `run_callback`). Engine-free.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/js_value.h"
#include "vm/loop/deferred_task_queue.h"
#include "vm/task.h"

namespace kiv {

class VirtualMachine;
class ImmediateObject;
struct EventLoopTimer;
struct SocketTimer;
class SocketLoop;
namespace Host {
class GlobalObject;
}

// Runs one immediate (inside enter/exit); true when its callback threw or the drain was cut short.
using ImmediateRunner = bool (*)(ImmediateObject* immediate, VirtualMachine* vm);
// Drops a pending immediate without running it.
using ImmediateDiscarder = void (*)(ImmediateObject* immediate, VirtualMachine* vm);

// A node of the cross-thread list; its producer owns it until the loop has copied it.
struct ConcurrentTask {
    void* owner = nullptr;
    uint8_t kind = 0;
    std::atomic<ConcurrentTask*> next { nullptr };
    // The loop frees the node after copying it.
    bool auto_delete = false;

    // A node from the runtime allocator with `auto_delete` set (out of memory aborts).
    static ConcurrentTask* create(Task task);
    static ConcurrentTask* create(void* owner, uint8_t kind) { return create(Task { owner, kind }); }
};

// Signals handed to the loop: the producer writes the number at write_index mod 8192, then advances
// write_index.
struct SignalRing {
    static constexpr size_t slots = 8192;
    std::atomic<uint8_t> bytes[slots];
    std::atomic<uint16_t> write_index { 0 };
    std::atomic<uint16_t> read_index { 0 };
};

// Runs in the blocking step before the socket loop waits, on threads with timers. The HTTP server
// installs one to keep the cached `Date` text of its responses fresh.
using BeforeWaitHook = void (*)(VirtualMachine& vm, SocketLoop& loop);

// Which phases one turn runs.
enum class TurnMode : uint8_t {
    // The queued tasks until none are left, draining microtasks and deferred callbacks after each;
    // never waits.
    no_wait,
    // The blocking step alone: immediates, pending unrefs, due timers, the before-wait hook, the
    // wait in the socket loop for I/O and the next timer, the engine's due timers, the after-loop
    // callback.
    wait,
    // `wait`, also firing the engine's pending zero-delay timer before the wait and handing rejected
    // promises on after it: the step of the loops that wait for one result (a promise, input).
    wait_settling,
    // `no_wait` then `wait`: one whole turn of a loop that runs while work is left.
    once,
    // Waits even with no active handle (a long keep-alive timer holds the socket loop), then runs
    // the tasks: the idle turn of the watch and hot-reload modes and of the REPL.
    keep_alive,
};
// The socket layer could not make a timer: stops the process with the errno.
[[noreturn]] void socket_timer_creation_failed();

class EventLoop {
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // The calling thread's event loop (that of its VM); null before the VM exists.
    static EventLoop* current();
    // Installed once at start-up by the script timers.
    static void set_immediate_hooks(ImmediateRunner run, ImmediateDiscarder discard);
    // Installed by the owner of the hook (the HTTP server) when it starts; one hook per process.
    static void set_before_wait_hook(BeforeWaitHook hook);

    // Same-thread queueing; false only when the queue size overflows.
    bool enqueue_task(Task task);
    bool enqueue_task(void* owner, uint8_t kind) { return enqueue_task(Task { owner, kind }); }
    // Same-thread: a task that runs after the next blocking step has polled for I/O (a poll that
    // then does not wait), where a completion from a worker would come: work this thread finished
    // at once (a read the page cache answered) still lets sockets and timers in between.
    void enqueue_task_after_poll(Task task) { after_poll_tasks.push_back(task); }
    // Any thread: pushes the node and wakes the loop.
    void enqueue_task_concurrent(ConcurrentTask* node);
    // Any thread: keep-alive references applied to the socket loop at the next `tick_concurrent`.
    void ref_concurrently();
    void unref_concurrently();
    // Any thread: ends a wait of the socket loop.
    void wakeup();

    // Moves cross-thread work (references, signals, the engine timer slot, tasks) into the queue;
    // returns the number of tasks moved.
    size_t tick_concurrent();
    // One turn of the loop, running the phases `mode` names.
    void run_turn(TurnMode mode);

    // Runs queued tasks; `counter` counts the tasks started by this call on top of its value. True
    // when a task or a microtask drain reported an exception or termination.
    bool tick_queue_with_count(uint32_t& counter);

    // Entry bracket. Only the outermost exit drains microtasks (and then the deferred callbacks).
    void enter();
    void exit();
    // Like exit, draining only when `drain`; true when execution was terminated during the drain.
    bool exit_maybe_drain(bool drain);
    // The drain step alone; true when execution was terminated. Nothing while draining is
    // suppressed.
    bool drain_microtasks();
    // A rejection already reported as unhandled got a handler: 'rejectionHandled' follows at the
    // end of the next outermost drain. The promise is kept alive till then.
    void add_handled_rejection(EncodedJSValue promise);

    // Calls `function` inside enter/exit; an exception goes to the VM's uncaught-exception handling
    // (never the termination exception).
    void run_callback(EncodedJSValue function, Host::GlobalObject* global, EncodedJSValue this_value, const EncodedJSValue* arguments, size_t count);
    // The same, returning the call's result (empty on exception).
    EncodedJSValue run_callback_with_result(EncodedJSValue function, Host::GlobalObject* global, EncodedJSValue this_value, const EncodedJSValue* arguments, size_t count);
    // Calls without entering, then drains. `result` is the call's value on success.
    struct CallResult {
        HandlerResult status = HandlerResult::success;
        EncodedJSValue value = js_value::empty;
    };
    CallResult call_and_drain(EncodedJSValue function, Host::GlobalObject* global, EncodedJSValue this_value, const EncodedJSValue* arguments, size_t count);

    // Runs the loop until the promise (either kind of engine promise) is settled, or the engine is
    // terminating.
    void wait_for_promise(EncodedJSValue promise);

    // Binds the thread's socket loop to the VM and points it back at this loop.
    void ensure_waker();

    // Process exit: takes cross-thread nodes (destroying posted engine tasks), then offers queued
    // tasks to their owners' exit-time release.
    void drain_concurrent_for_exit();
    void cancel_pending_tasks();
    // Hot reload: runs and frees every queued managed task, keeps the others in order, drops the
    // pending immediates.
    void run_managed_tasks_for_reload();

    // Queued tasks and both immediate lists.
    size_t pending_task_count() const { return tasks.size(); }
    bool has_immediates() const { return !first_immediate_tasks.empty() || !immediate_tasks.empty() || !next_immediate_tasks.empty() || !close_tasks.empty(); }

    // Cross-thread list; each end on its own cache line.
    alignas(64) std::atomic<ConcurrentTask*> concurrent_back { nullptr };
    alignas(64) std::atomic<ConcurrentTask*> concurrent_front { nullptr };
    alignas(64) TaskQueue tasks;
    Host::GlobalObject* global = nullptr;
    VirtualMachine* virtual_machine = nullptr;
    SocketTimer* keep_alive_timer = nullptr;
    uint64_t entered_count = 0;
    // The next full turn fires the due timers before the immediates: the loop starts afresh after
    // a CommonJS entry (which runs before the loop, as node's does) and after 'beforeExit', and
    // node's loop starts with its timers. An ES module entry runs inside a turn, as in node.
    bool timers_first = false;
    // The engine's run-loop timer that is to fire at the start of the next turn.
    std::atomic<EventLoopTimer*> engine_timer_slot { nullptr };
    SignalRing* signal_ring = nullptr;
    // Per-turn callbacks.
    DeferredTaskQueue deferred_tasks;
    // Immediates that the next blocking step runs, and the spare buffer of their double buffering.
    std::vector<ImmediateObject*> immediate_tasks;
    std::vector<ImmediateObject*> next_immediate_tasks;
    // The runtime's own immediates (a TLS write's completion, the async hooks' destroys): they run
    // before the turn's script immediates, in order, and those they queue run in the same pass, as
    // node's native immediates do.
    std::vector<ImmediateObject*> first_immediate_tasks;
    std::vector<ImmediateObject*> spare_first_immediate_tasks;
    // Close callbacks (a closed handle's 'close'): they run after the immediates of the same turn,
    // as node's close phase follows its check phase.
    std::vector<ImmediateObject*> close_tasks;
    std::atomic<int32_t> concurrent_ref { 0 };
    // Tasks for the queue once the next blocking step has polled (enqueue_task_after_poll).
    std::vector<Task> after_poll_tasks;
    // Protected promises waiting for their 'rejectionHandled'.
    std::vector<EncodedJSValue> handled_rejections;

private:
    // Emits what `handled_rejections` holds; true when execution was terminated.
    bool emit_handled_rejections();
    void run_tasks();
    void run_immediates();
    void queue_after_poll_tasks();
    size_t take_concurrent_tasks(bool for_exit);
    // The cross-thread work other than tasks: references, signals, the engine timer slot.
    SocketLoop* tick_concurrent_state();
    // Ends a wait for cross-thread work, or from the loop's own thread marks its next wait a poll.
    void wakeup_for_concurrent_work();
    // The regular loop takes cross-thread work that reached the VM's macro loop after a macro.
    void adopt_macro_loop_leftovers(SocketLoop* loop);
    void apply_pending_unrefs();
    void run_after_event_loop_callback();
    void handle_rejected_promises();
    void fire_engine_timer_slot();
};

}  // namespace kiv
