#pragma once
// The CPU profiler: drives the engine's sampling profiler and turns its stack traces into the
// Chrome DevTools `.cpuprofile` document (a call tree with hit counts and line ticks, the sample
// sequence and the time between samples). The command line's `--cpu-prof` starts it before the
// entry runs and the VM's exit writes the document to its file.

#include <cstdint>
#include <string>

#include "vm/services/profile_file.h"

namespace JSC {
class JSGlobalObject;
class VM;
}

namespace kiv {

class VirtualMachine;

namespace CPUProfiler {

// The interval of the next start, in microseconds (process-wide).
void set_sampling_interval(int32_t micros);
// Starts (or restarts, keeping the traces so far) sampling the calling thread's script.
void start(JSC::VM& vm);
// Stops sampling and gives the profile document; false (and no text) when the VM never had a
// profiler. Traces are consumed either way; a later start samples afresh. Positions are moved
// through the source maps `global`'s VM saved (none: as the engine reports them).
bool stop(JSC::VM& vm, JSC::JSGlobalObject* global, std::string* document);
bool is_running();

}  // namespace CPUProfiler

// The command line's profile of one VM: started here before its entry runs, written by its exit.
void start_cpu_profile_for_run(VirtualMachine& vm, const CpuProfileOptions& options, int32_t interval_us);
// At the VM's exit: writes the profile it was asked for, once ("Failed to write CPU profile" with
// the reason when the file cannot be written). Nothing for a VM that has no profile.
void write_cpu_profile_at_exit(VirtualMachine& vm);

}  // namespace kiv
