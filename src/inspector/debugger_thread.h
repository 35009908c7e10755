#pragma once
// The "Debugger" thread: a VM of its own that runs the transports of `internal:debugger` for the
// main thread's inspector. Engine-free.

namespace kiv::inspector {

// Installs the debugger's start into the VM, which calls it when a run asks for an inspector.
void register_debugger();

}  // namespace kiv::inspector
