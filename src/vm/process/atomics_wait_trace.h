#pragma once
// --trace-atomics-wait: Atomics.wait of every global (main, workers, test isolation, vm contexts)
// reports its start and end on standard error, as node's does. The main thread sets the switch once,
// before its first global is made.

#include <atomic>

namespace JSC {
class JSGlobalObject;
}

namespace kiv::atomics_wait_trace {

inline std::atomic<bool> enabled { false };

// Puts the tracing Atomics.wait into a new global when the switch is on.
void install(JSC::JSGlobalObject* global);

}
