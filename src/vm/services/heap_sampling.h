#pragma once
// The sampling heap profiler: while it runs on a thread, about one allocation in every `interval`
// bytes that the thread's VM allocates is sampled with the script stack that made it, and the
// profile (a call tree of the sampled bytes of the objects still alive, and the samples) is the
// one of the DevTools protocol's HeapProfiler.getSamplingProfile.
//
// The engine reports its allocators' slow paths (a free list used up, a cell of its own): the
// bytes since the last one count towards the next sample, which falls on the cell allocated there
// (storage that is no cell, such as a butterfly, hands it on to the next cell). A sample stands for
// the bytes of the gaps it closed, so the sums estimate the bytes allocated as V8's do.

#include <optional>
#include <string>

namespace JSC {
class JSGlobalObject;
class VM;
}

namespace kiv::heap_sampling {

// Starts sampling the calling thread's VM; a start while it samples changes nothing. With
// `keep_collected`, the samples of collected objects stay in the profile.
void start(JSC::VM& vm, double interval_bytes, bool keep_collected);
bool is_running(JSC::VM& vm);
// The profile's JSON text ({"head": node, "samples": [...]}), positions moved through the source
// maps `global`'s VM saved; nothing when the thread does not sample.
std::optional<std::string> profile(JSC::VM& vm, JSC::JSGlobalObject* global);
// Stops sampling and forgets the samples. Also called as the VM goes (the samples hold weak
// handles of its heap).
void stop(JSC::VM& vm);

}  // namespace kiv::heap_sampling
