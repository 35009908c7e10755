#pragma once
// The native half of node:v8's GCProfiler (built-in binding `gc_profiler_binding`): the engine's
// collections of this thread's VM, recorded while at least one profiler runs. Engine-facing.
//   start(): begins recording (when no profiler was running) and returns the position of the
//     next collection, which the profiler hands back to stop().
//   stop(position): the collections recorded since that position, each an object
//     { full, cost (microseconds), sizeBefore, sizeAfter, extraMemory } (sizes in bytes); recording
//     ends with the last running profiler.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_gc_profiler {

JSC::JSValue create_gc_profiler_binding(Host::GlobalObject* global);

}  // namespace kiv::node_gc_profiler
