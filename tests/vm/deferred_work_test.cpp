#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include <JavaScriptCore/DeferredWorkTimer.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/global_object.h"
#include "engine/vm_services.h"
#include "vm/deferred_work.h"
#include "vm/event_loop.h"
#include "vm/runtime_init.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv {
namespace {

using WorkType = JSC::DeferredWorkTimer::WorkType;

VirtualMachine* test_vm()
{
    static VirtualMachine* vm = vm_test::new_main_thread_vm();
    return vm;
}

class DeferredWork : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        scheduler = vm->deferred_work;
        ASSERT_NE(scheduler, nullptr);
    }
    void TearDown() override { delete lock; }

    JSC::DeferredWorkTimer& timer() { return vm->engine_vm->deferredWorkTimer.get(); }

    // Engine work with a fresh target object, as the engine's own callers make it.
    JSC::DeferredWorkTimer::Ticket add(WorkType type)
    {
        JSC::JSObject* target = JSC::constructEmptyObject(vm->global);
        return timer().addPendingWork(type, *vm->engine_vm, target, {});
    }

    // References that keep the loop alive: applied ones and those the next turn applies.
    int64_t loop_references()
    {
        return int64_t(vm->event_loop_handle->active) + vm->event_loop->concurrent_ref.load();
    }

    VirtualMachine* vm = nullptr;
    JSC::JSLockHolder* lock = nullptr;
    DeferredWorkScheduler* scheduler = nullptr;
};

TEST_F(DeferredWork, ImminentWorkHoldsTheLoopUntilItsJobHasRunOnce)
{
    struct Case {
        WorkType type;
        int64_t held;
        size_t keeping_alive;
        size_t others;
    } cases[] = {
        { WorkType::ImminentlyScheduled, 1, 1, 0 },
        { WorkType::AtSomePoint, 0, 0, 1 },
    };
    for (const Case& c : cases) {
        int64_t before = loop_references();
        auto ticket = add(c.type);
        EXPECT_EQ(loop_references() - before, c.held);
        EXPECT_EQ(scheduler->keeping_alive_count(), c.keeping_alive);
        EXPECT_EQ(scheduler->other_count(), c.others);
        EXPECT_TRUE(timer().hasPendingWork(ticket));

        static int runs;
        runs = 0;
        timer().scheduleWorkSoon(ticket, [](JSC::DeferredWorkTimer::Ticket) { ++runs; });
        // The job is a task of the loop, not of the engine's own timer.
        EXPECT_EQ(runs, 0);
        vm->event_loop->run_turn(TurnMode::no_wait);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(loop_references(), before);
        EXPECT_EQ(scheduler->keeping_alive_count(), 0u);
        EXPECT_EQ(scheduler->other_count(), 0u);
        EXPECT_FALSE(timer().hasPendingWork(ticket));
    }
}

TEST_F(DeferredWork, WorkCancelledAfterItWasScheduledIsDroppedAndReleasesTheLoop)
{
    for (WorkType type : { WorkType::ImminentlyScheduled, WorkType::AtSomePoint }) {
        int64_t before = loop_references();
        auto ticket = add(type);
        static int runs;
        runs = 0;
        timer().scheduleWorkSoon(ticket, [](JSC::DeferredWorkTimer::Ticket) { ++runs; });
        EXPECT_TRUE(timer().cancelPendingWork(ticket));
        EXPECT_EQ(loop_references(), before);
        EXPECT_EQ(scheduler->keeping_alive_count() + scheduler->other_count(), 0u);
        vm->event_loop->run_turn(TurnMode::no_wait);
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(loop_references(), before);
        EXPECT_FALSE(timer().hasPendingWork(ticket));
    }
}

TEST_F(DeferredWork, CancellingATicketTheSchedulerNoLongerHoldsChangesNothing)
{
    int64_t before = loop_references();
    auto ticket = add(WorkType::ImminentlyScheduled);
    scheduler->cancel_ticket(ticket);
    EXPECT_EQ(loop_references(), before);
    scheduler->cancel_ticket(ticket);
    EXPECT_EQ(loop_references(), before);
    EXPECT_EQ(scheduler->keeping_alive_count() + scheduler->other_count(), 0u);
    // The engine's own cancel of it after that is no second release.
    timer().cancelPendingWork(ticket);
    EXPECT_EQ(loop_references(), before);
}

TEST_F(DeferredWork, AJobScheduledTwiceRunsOnce)
{
    auto ticket = add(WorkType::ImminentlyScheduled);
    static int runs;
    runs = 0;
    timer().scheduleWorkSoon(ticket, [](JSC::DeferredWorkTimer::Ticket) { ++runs; });
    timer().scheduleWorkSoon(ticket, [](JSC::DeferredWorkTimer::Ticket) { ++runs; });
    vm->event_loop->run_turn(TurnMode::no_wait);
    EXPECT_EQ(runs, 1);
}

TEST_F(DeferredWork, ANativeTaskRunsOnceOnItsThreadAndHoldsTheLoopWhileQueued)
{
    struct Probe {
        int calls = 0;
        int destroyed = 0;
        int destroyed_at_call = -1;
        std::thread::id ran_on;
    };
    static Probe probe;
    probe = {};
    struct Callable {
        ~Callable() { probe.destroyed++; }
        void operator()(JSC::JSGlobalObject* global)
        {
            probe.destroyed_at_call = probe.destroyed;
            EXPECT_EQ(global, test_vm()->global);
            probe.calls++;
            probe.ran_on = std::this_thread::get_id();
        }
    };
    int64_t before = loop_references();
    std::thread poster([&] { CppTask::post(vm->global, Callable {}); });
    poster.join();
    // The temporary moved into the task was destroyed on the poster's thread; none since.
    int destroyed_by_post = probe.destroyed;
    EXPECT_EQ(loop_references() - before, 1);
    EXPECT_EQ(probe.calls, 0);
    vm->event_loop->run_turn(TurnMode::no_wait);
    EXPECT_EQ(probe.calls, 1);
    // Called before it is destroyed, and destroyed once.
    EXPECT_EQ(probe.destroyed_at_call, destroyed_by_post);
    EXPECT_EQ(probe.destroyed - destroyed_by_post, 1);
    EXPECT_EQ(probe.ran_on, std::this_thread::get_id());
    EXPECT_EQ(loop_references(), before);
}

// A native task its VM never ran (a pool job's answer when a worker is terminated) is destroyed
// when the VM goes, whether it was still on the cross-thread list or already queued: what it holds
// (handles of the heap, secrets it wipes) must not outlive the VM unreleased.
TEST(NativeTaskAtExit, AQueuedTaskIsDestroyedUnrunWhenItsVmGoes)
{
    vm::initialize_runtime_once(false, nullptr);
    static int calls;
    static int destroyed;
    struct Callable {
        bool counted = false;
        Callable() = default;
        Callable(Callable&& other) noexcept : counted(std::exchange(other.counted, false)) {}
        ~Callable() { destroyed += counted; }
        void operator()(JSC::JSGlobalObject*) { calls++; }
    };
    struct Case {
        const char* name;
        bool taken_into_queue;
    };
    for (const Case& c : { Case { "on the cross-thread list", false }, Case { "in the queue", true } }) {
        SCOPED_TRACE(c.name);
        calls = 0;
        destroyed = 0;
        std::thread script([&] {
            VirtualMachineOptions options;
            AnyErrorCode error = AnyError::none;
            VirtualMachine* machine = VirtualMachine::init(options, error);
            ASSERT_NE(machine, nullptr);
            // As a worker's thread holds it, up to the VM's end.
            VM__acquireAPILock(machine->engine_vm);
            std::thread poster([&] {
                Callable callable;
                callable.counted = true;
                CppTask::post(machine->global, std::move(callable));
            });
            poster.join();
            if (c.taken_into_queue)
                machine->event_loop->tick_concurrent();
            machine->destroy();
        });
        script.join();
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(destroyed, 1);
    }
}

}  // namespace
}  // namespace kiv
