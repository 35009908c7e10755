// A job queued by a VM that has exited never starts, even after the next VM of the thread attached.

#include <gtest/gtest.h>

#include <thread>

#include "vm/vm_job_gate.h"
#include "vm/runtime_init.h"

namespace kiv {
namespace {

// What the VM's exit does for the gate: its exit handlers run.
void run_exit_handlers(VirtualMachine* vm)
{
    auto handlers = std::move(vm->rare().exit_handlers);
    vm->rare().exit_handlers.clear();
    for (const ExitHandler& handler : handlers)
        handler.callback(handler.context);
}

TEST(VmJobGate, JobsOfAnExitedVmNeverStartUnderTheNextVm)
{
    vm::initialize_runtime_once(false, nullptr);
    struct Seen {
        bool first_attaches = false;
        bool first_job_runs = false;
        bool again_is_not_new = false;
        bool old_job_after_exit = true;
        bool second_attaches = false;
        bool old_job_under_second = true;
        bool second_job_runs = false;
    } seen;
    std::thread thread([&] {
        VmJobGate gate;
        VirtualMachineOptions options;
        AnyErrorCode error = AnyError::none;
        VirtualMachine* first = VirtualMachine::init(options, error);
        ASSERT_NE(first, nullptr);
        seen.first_attaches = gate.attach(first);
        seen.again_is_not_new = !gate.attach(first);
        uint32_t running_job = gate.current();
        uint32_t waiting_job = gate.current();
        seen.first_job_runs = gate.enter(running_job);
        // A worker's job finishes before the exit's wait ends.
        {
            std::lock_guard<std::mutex> guard(gate.lock);
            --gate.running;
        }
        run_exit_handlers(first);
        seen.old_job_after_exit = gate.enter(waiting_job);
        VirtualMachineOptions again;
        VirtualMachine* second = VirtualMachine::init(again, error);
        ASSERT_NE(second, nullptr);
        seen.second_attaches = gate.attach(second);
        seen.old_job_under_second = gate.enter(waiting_job);
        seen.second_job_runs = gate.enter(gate.current());
        {
            std::lock_guard<std::mutex> guard(gate.lock);
            --gate.running;
        }
        run_exit_handlers(second);
    });
    thread.join();
    EXPECT_TRUE(seen.first_attaches);
    EXPECT_TRUE(seen.again_is_not_new);
    EXPECT_TRUE(seen.first_job_runs);
    EXPECT_FALSE(seen.old_job_after_exit);
    EXPECT_TRUE(seen.second_attaches);
    EXPECT_FALSE(seen.old_job_under_second);
    EXPECT_TRUE(seen.second_job_runs);
}

} // namespace
} // namespace kiv
