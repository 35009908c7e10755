/*
 * Drives the VM__ service functions against the fixture's live VM and reads the effect back from
 * the VM's own state: its heap, profiler, lock and termination flag. All tests work on the VM that
 * vm() returns, and the fixture already holds one level of its API lock. A test that gives up that
 * level takes it back before it runs script.
 */
#include "engine_fixture.h"

#include <limits>
#include <thread>

#include <JavaScriptCore/ControlFlowProfiler.h>
#include <JavaScriptCore/HeapInlines.h>
#include <JavaScriptCore/JSLock.h>

#include "engine/vm_services.h"

namespace kiv::test {
namespace {

class VmServicesTest : public EngineTest {};

// The threshold itself is still ignored: a report of 256 bytes leaves the counter unchanged, while
// 257 is added in full.
TEST_F(VmServicesTest, ExtraMemoryBelowTheThresholdIsIgnored)
{
    uint64_t before = vm().heap.extraMemorySize();
    VM__reportExtraMemory(&vm(), 256);
    EXPECT_EQ(vm().heap.extraMemorySize(), before);
    VM__reportExtraMemory(&vm(), 257);
    EXPECT_GE(vm().heap.extraMemorySize(), before + 257);
    EXPECT_GE(VM__heapMemoryBytes(&vm()), vm().heap.extraMemorySize());
}

// Enables nest: two calls with true need two with false, so the count goes 1, 2, 1, 0 and the
// profiler is gone only at 0.
TEST_F(VmServicesTest, ControlFlowProfilerIsCounted)
{
    VM__setControlFlowProfiler(&vm(), true);
    VM__setControlFlowProfiler(&vm(), true);
    VM__setControlFlowProfiler(&vm(), false);
    EXPECT_NE(vm().controlFlowProfiler(), nullptr);
    VM__setControlFlowProfiler(&vm(), false);
    EXPECT_EQ(vm().controlFlowProfiler(), nullptr);
}

TEST_F(VmServicesTest, TerminationFromTheLockOwnerKeepsItsLockLevels)
{
    // The fixture holds one level; take a second so the count is visible.
    VM__acquireAPILock(&vm());
    VM__notifyNeedTermination(&vm());
    EXPECT_TRUE(vm().hasTerminationRequest());
    // Exactly two levels are left: one release keeps the lock, the second gives it up.
    VM__releaseAPILock(&vm());
    EXPECT_TRUE(vm().apiLock().currentThreadIsHoldingLock());
    VM__releaseAPILock(&vm());
    EXPECT_FALSE(vm().apiLock().currentThreadIsHoldingLock());
    // Takes the fixture's level back, because the eval below needs the lock.
    VM__acquireAPILock(&vm());

    // Servicing the request throws the termination exception; clearing leaves that exception alone.
    eval("1");
    VM__clearHasTerminationRequest(&vm());
    EXPECT_FALSE(vm().hasTerminationRequest());
    clear_all();
}

TEST_F(VmServicesTest, InterruptFlagAndCollection)
{
    VM__setInterrupted(&vm(), false);
    EXPECT_FALSE(VM__isInterrupted(&vm()));
    // The flag is set from a thread that does not hold the API lock; join orders that write before
    // the read below.
    std::thread([] { VM__setInterrupted(&vm(), true); }).join();
    EXPECT_TRUE(VM__isInterrupted(&vm()));
    VM__setInterrupted(&vm(), false);
    EXPECT_FALSE(VM__isInterrupted(&vm()));

    eval_ok("globalThis.garbage = []; for (let i = 0; i < 10000; i++) garbage.push({ i }); garbage = null;");
    EXPECT_GT(VM__runGC(&vm(), true), 0u);

    struct Held {
        bool ran = false;
    } held;
    VM__holdAPILock(&vm(), &held, [](void* context) { static_cast<Held*>(context)->ran = vm().apiLock().currentThreadIsHoldingLock(); });
    EXPECT_TRUE(held.ran);
}

TEST_F(VmServicesTest, MicrotasksDrain)
{
    eval_ok("globalThis.order = []; Promise.resolve().then(() => order.push('job'));");
    VM__drainMicrotasks(&vm());
    EXPECT_EQ(text_of(eval_ok("order.join()")), "job");
}

}
}  // namespace kiv::test
