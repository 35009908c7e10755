#pragma once
// A collection the thread itself conducted leaves the collector's "conn" with it, and the engine then
// polls the collector under its lock on every allocation slow path and every extra-memory report
// until the thread releases heap access, which the main thread does only in long sleeps. Handing the
// conn back once the collection is over ends that polling; the next request takes it again.

#include <JavaScriptCore/Heap.h>
#include <JavaScriptCore/VM.h>

namespace kiv::engine {

inline void hand_back_collector_conn(JSC::VM& vm)
{
    JSC::Heap& heap = vm.heap;
    if (!heap.mayNeedToStop() || !heap.hasHeapAccess())
        return;
    heap.stopIfNecessary();
    // Mid-collection the thread keeps the conn: giving it to the collector thread then costs a
    // hand-over and a stop of this thread for each of the remaining phases.
    if (heap.isInPhase(JSC::CollectorPhase::NotRunning))
        heap.relinquishConn();
}

}  // namespace kiv::engine
