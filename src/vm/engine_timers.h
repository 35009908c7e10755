#pragma once
// The engine's own run-loop timers (collector activity, the incremental sweeper, deferred engine
// work) on the runtime's blocking step: the step sleeps no longer than the engine's next timer
// needs, fires the engine's due timers after the wait, and an engine timer started from another
// thread wakes the socket loop. The garbage-collection controller's timers are driven from here
// too, through the hooks its owner installs. Engine-free.

#include <atomic>
#include <cstdint>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv {

class VirtualMachine;
class SocketLoop;
class Timers;
struct EventLoopTimer;

namespace engine_timers {

// Whether the engine hands its run-loop timers to this runtime (an engine built with our timer
// backend). Without it they stay on the engine's own run-loop list, which fire_due cycles.
bool keeps_engine_timers();

// Keeps the timers of the calling thread's engine run loop in `timers`: a start with a delay arms
// a kind-7 timer there, a zero-delay start goes to `slot` (the event loop's engine timer slot),
// and a start from another thread wakes `loop` (may be null). Replaces an earlier binding of the
// thread. attach does this for a VM; tests bind a bare heap.
void bind_run_loop(Timers& timers, std::atomic<EventLoopTimer*>& slot, SocketLoop* loop);
// Fires the engine timers that are due in the heap, wherever they sit (a due timer of another kind
// before them stays): a turn that does not drain the heap (the keep-alive turn of the reload modes
// and the REPL) still runs them. fire_due calls it.
void fire_due_in_heap(Timers& timers, VirtualMachine* vm);
// Ends the calling thread's binding: its timers leave the heap and the slot, and later starts
// stay on the engine's own list.
void unbind_run_loop();

// Binds the engine's run loop of the calling thread to the VM's socket loop (wake-ups).
void attach(VirtualMachine& vm);
// Unbinds the calling thread's engine run loop from its socket loop (before that loop goes).
void detach();
// The controller asked for a collection on this thread: the waits that may give up the heap access
// are counted again from KIV_GC_RUNS_UNTIL_SKIP_RELEASE_ACCESS.
void reload_heap_release_countdown();
// Milliseconds until the engine's earliest timer is due (0 when due now), or -1 when none is set.
int64_t next_timeout_ms(VirtualMachine& vm);
// Whether every run-loop timer of the calling thread is in `timers` (the thread's binding) or its
// slot: none was started before the binding and may still be on the engine's own list.
bool heap_holds_all_timers(const Timers& timers);
// The same limit for a wait that also looks at the timer heap: -1 when the heap holds all engine
// timers (0 when one waits in the slot); else next_timeout_ms.
int64_t wait_limit_ms(VirtualMachine& vm);
// Runs the engine's due timers and the work dispatched to the thread's run loop.
void fire_due(VirtualMachine& vm);
// Called with the VM after each cycle of its thread's engine run loop, once set (null: none).
void set_run_loop_cycle_observer(void (*observer)(VirtualMachine& vm));

// The garbage-collection controller's entry points, installed once at start-up by its owner.
struct GcControllerHooks {
    // Creates and arms the controller of a VM (when its socket loop is bound).
    void (*init)(VirtualMachine& vm) = nullptr;
    // Lets the controller look at the heap between turns.
    void (*process)(VirtualMachine& vm) = nullptr;
};
void set_gc_controller_hooks(const GcControllerHooks& hooks);
void init_gc_controller(VirtualMachine& vm);
void process_gc_timers(VirtualMachine& vm);

}  // namespace engine_timers

// A microtask job threw `exception`: it goes to the VM's uncaught-exception handling unless it is the
// termination exception. Returns undefined (the value a native job wrapper returns to the engine).
EncodedJSValue report_microtask_exception(JSC::JSGlobalObject* global, EncodedJSValue exception);

}  // namespace kiv
