#pragma once
// The native half of node:perf_hooks' node timing (built-in binding `performance_binding`), over
// the thread's milestones (vm/loop_milestones.h) and its loop's counters. Engine-facing.
//   milestone(i): milestone i of the calling thread (the order of milestones::Milestone), in ms
//     after the process's start, or -1 when not reached.
//   loopIdleTime(): ms the thread's loop spent waiting in its poll.
//   loopMetrics(): [turns, events reported, events found ready by polls that did not wait].
//   timeOrigin: the process's start on the wall clock, in ms.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_performance {

JSC::JSValue create_performance_binding(Host::GlobalObject* global);

}  // namespace kiv::node_performance
