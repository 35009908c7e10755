#pragma once
// The CPU profiler: drives the engine's sampling profiler and turns its stack traces into the
// Chrome DevTools `.cpuprofile` document (a call tree with hit counts and line ticks, the sample
// sequence and the time between samples) and a Markdown summary. The command line's `--cpu-prof`
// and `--cpu-prof-md` start it before the entry runs and the VM's exit writes the files.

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
// Stops sampling and gives the texts asked for (either may be null): the profile document and the
// Markdown summary (hottest functions, self and total time, callers and callees, files). False
// (and no text) when the VM never had a profiler. Traces are consumed either way; a later start
// samples afresh. Positions are moved through the source maps `global`'s VM saved.
bool stop(JSC::VM& vm, JSC::JSGlobalObject* global, std::string* document, std::string* summary);
bool is_running();
// The wall clock in the profile's microseconds.
double now_micros();
// While sampling goes on for another profile (the command line's): the document of the samples
// taken since `since_micros`, without stopping. The samples stay for that profile's final stop.
// False when nothing samples.
bool profile_since(JSC::VM& vm, JSC::JSGlobalObject* global, double since_micros, std::string* document);

// The summary's texts: a time truncated to 1.23s, 12.3ms or 999us; a share of a total truncated
// to one decimal, at most 100.0% ("0.0%" for a total of 0); a code span safe in a table cell.
std::string format_time(double micros);
std::string format_percent(double part, double total);
std::string markdown_code(std::string text);

}  // namespace CPUProfiler

// The command line's profile of one VM: started here before its entry runs, written by its exit.
void start_cpu_profile_for_run(VirtualMachine& vm, const CpuProfileOptions& options, int32_t interval_us);
// Whether the command line's profile samples `vm` now (its profiler is shared with kiv:jsc's).
bool cpu_profile_samples(const JSC::VM& vm);
// At the VM's exit: writes the profile it was asked for, once ("Failed to write CPU profile" with
// the reason when the file cannot be written). Nothing for a VM that has no profile.
void write_cpu_profile_at_exit(VirtualMachine& vm);

}  // namespace kiv
