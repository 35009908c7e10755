#pragma once
// The engine's own run-loop timers (collector activity, the incremental sweeper, deferred engine
// work) on the runtime's blocking step: the step sleeps no longer than the engine's next timer
// needs, fires the engine's due timers after the wait, and an engine timer started from another
// thread wakes the socket loop. The garbage-collection controller's timers are driven from here
// too, through the hooks its owner installs. Engine-free.

#include <cstdint>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv {

class VirtualMachine;

namespace engine_timers {

// Binds the engine's run loop of the calling thread to the VM's socket loop (wake-ups).
void attach(VirtualMachine& vm);
// Unbinds the calling thread's engine run loop from its socket loop (before that loop goes).
void detach();
// Milliseconds until the engine's earliest timer is due (0 when due now), or -1 when none is set.
int64_t next_timeout_ms(VirtualMachine& vm);
// Runs the engine's due timers and the work dispatched to the thread's run loop.
void fire_due(VirtualMachine& vm);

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
