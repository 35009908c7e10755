#pragma once
// The engine VM as the event loop, workers, the REPL, the test runner and the bundler manage it: the
// engine lock, the end of a synchronous run, memory accounting and collection, microtask draining,
// termination requests, the REPL's interrupt flag and the control-flow profiler of code coverage.
// Everything runs on the VM's thread except `VM__notifyNeedTermination` and `VM__setInterrupted`,
// which any thread or a signal handler may call.

#include <cstddef>
#include <cstdint>

namespace JSC {
class VM;
}

namespace kiv {

// Takes the engine lock (re-entrant), calls `callback(context)`, releases it.
void VM__holdAPILock(JSC::VM* vm, void* context, void (*callback)(void* context));
// One more level of the engine lock (waits while another thread owns it); pair with a release.
void VM__acquireAPILock(JSC::VM* vm);
void VM__releaseAPILock(JSC::VM* vm);

// Ends a synchronous run of script: WeakRef targets read during it may be collected afterwards.
void VM__finalizeSynchronousExecution(JSC::VM* vm);
// Native memory owned by script objects; amounts of 256 bytes or less are ignored.
void VM__reportExtraMemory(JSC::VM* vm, size_t bytes);
// Object space plus extra and array-buffer memory, saturating.
uint64_t VM__heapMemoryBytes(JSC::VM* vm);
// A full collection (synchronous, after dropping compiled code) or a request for one; returns the
// heap's size afterwards.
uint64_t VM__runGC(JSC::VM* vm, bool synchronous);
// Discards code and collects once the VM is idle (at once when no script runs).
void VM__shrinkFootprint(JSC::VM* vm);
void VM__drainMicrotasks(JSC::VM* vm);

// Asks running script to stop at its next check (the termination exception is thrown then).
void VM__notifyNeedTermination(JSC::VM* vm);
// Clears the request only; a pending termination exception stays.
void VM__clearHasTerminationRequest(JSC::VM* vm);

// The REPL's interrupt flag of a VM: a byte store, safe in a signal handler.
bool VM__isInterrupted(JSC::VM* vm);
void VM__setInterrupted(JSC::VM* vm, bool value);

// Counted: the profiler lives while enables outnumber disables.
void VM__setControlFlowProfiler(JSC::VM* vm, bool enable);

}  // namespace kiv
