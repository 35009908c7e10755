// A pool job of a VM that exits before or during its work never answers: the exit waits for the
// running work, and the job's abandon step runs instead of its answer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vm/gated_pool_answer.h"
#include "vm/runtime_init.h"

namespace kiv {
namespace {

// Plays the VM's exit for this test. The list is moved out first, so a handler that changes
// exit_handlers cannot disturb the loop; the clear leaves the moved-from list in a known state.
void run_exit_handlers(VirtualMachine* vm)
{
    auto handlers = std::move(vm->rare().exit_handlers);
    vm->rare().exit_handlers.clear();
    for (const ExitHandler& handler : handlers)
        handler.callback(handler.context);
}

// Atomic because the pool thread sets these while the script thread polls them.
struct Steps {
    std::atomic<bool> work_started {false};
    std::atomic<bool> work_ended {false};
    std::atomic<bool> answered {false};
    std::atomic<bool> abandoned {false};
    // How long the work takes once started.
    std::chrono::milliseconds work_time {0};
};

// Supplies the members that run_gated_pool_job works with. The runner receives just the address of
// task and finds the job from it.
struct TestJob {
    ThreadPoolTask task;
    PoolAnswerGate answer_gate;
    Host::GlobalObject* global = nullptr;
    Steps* steps = nullptr;

    void work()
    {
        steps->work_started = true;
        std::this_thread::sleep_for(steps->work_time);
        steps->work_ended = true;
    }
    void answer() { steps->answered = true; }
    void abandon() { steps->abandoned = true; }
};

TEST(GatedPoolAnswer, JobsOfAnExitedVmAbandonInsteadOfAnswering)
{
    vm::initialize_runtime_once(false, nullptr);
    struct Case {
        const char* name;
        bool exit_during_work;  // else the VM exits before the job starts
    };
    const Case cases[] = {
        { "queued when the VM exits", false },
        { "running when the VM exits", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Steps steps;
        // Long enough for the exit to begin while the work is still asleep.
        steps.work_time = std::chrono::milliseconds(c.exit_during_work ? 100 : 0);
        bool work_ended_before_exit_returned = false;
        std::thread script([&] {
            VmJobGate gate;
            VirtualMachineOptions options;
            AnyErrorCode error = AnyError::none;
            VirtualMachine* vm = VirtualMachine::init(options, error);
            ASSERT_NE(vm, nullptr);
            gate.attach(vm);
            TestJob job;
            job.global = vm->global;
            job.steps = &steps;
            job.answer_gate.gate = &gate;
            // Taken before the exit, so the job is tied to the VM attached at this moment.
            job.answer_gate.attachment = gate.current();
            std::thread pool;
            if (c.exit_during_work) {
                pool = std::thread([&] { run_gated_pool_job<TestJob>(&job.task); });
                // Without this wait the exit could come before the work starts, and the case would
                // turn into the queued one.
                while (!steps.work_started)
                    std::this_thread::yield();
                run_exit_handlers(vm);
                // Must be read before the join: after it the work has ended in any case, and the
                // value would no longer show that the exit itself waited.
                work_ended_before_exit_returned = steps.work_ended;
            } else {
                run_exit_handlers(vm);
                pool = std::thread([&] { run_gated_pool_job<TestJob>(&job.task); });
            }
            // The job and the gate live on this thread's stack, so the pool thread has to finish
            // before they go.
            pool.join();
        });
        script.join();
        // A job still queued at the exit must skip work altogether; a running one completes it.
        // Both end in abandon.
        EXPECT_EQ(steps.work_started.load(), c.exit_during_work);
        EXPECT_EQ(work_ended_before_exit_returned, c.exit_during_work);
        EXPECT_FALSE(steps.answered);
        EXPECT_TRUE(steps.abandoned);
    }
}

} // namespace
} // namespace kiv
