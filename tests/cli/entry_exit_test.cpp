/*
 * Checks what the exit paths print and which code they end with. EXPECT_EXIT runs each statement
 * in a child process, so changes made there to the fake VM or to the global flag do not reach the
 * next check. hooks_of() connects a FakeVm to the code under test, and fake_global_exit ends the
 * child in a way that also reveals whether the exiting flag was set.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "cli/entry_exit.h"
#include "sys/output.h"

namespace kiv::cli {

namespace {

struct FakeVm {
    logger::Log log;
    bool exiting = false;
    uint32_t exit_code = 0;
};

[[noreturn]] void fake_global_exit(void* vm, uint32_t code)
{
    // _exit skips the usual cleanup, so buffered output would be lost without this flush.
    Output::flush();
    // A missing exiting flag adds 100: code 3 would end as 103 and fail the test.
    _exit(static_cast<int>(code) + (static_cast<FakeVm*>(vm)->exiting ? 0 : 100));
}

// The hooks point into the VM, so it must outlive them.
EntryExitVm hooks_of(FakeVm& vm)
{
    EntryExitVm hooks;
    hooks.vm = &vm;
    hooks.log = &vm.log;
    hooks.exiting = &vm.exiting;
    hooks.exit_code = &vm.exit_code;
    hooks.global_exit = fake_global_exit;
    return hooks;
}

class EntryExit : public ::testing::Test {
protected:
    void SetUp() override
    {
        Output::init(1, 2);
        // Colour codes would break the exact patterns on stderr.
        Output::stderr_colors = false;
        unhandled_error_reported.store(false);
    }
};

TEST_F(EntryExit, LoadErrorWithEmptyLogNamesTheError)
{
    FakeVm vm;
    vm.exit_code = 3;
    EXPECT_EXIT(
        {
            EntryExitVm hooks = hooks_of(vm);
            exit_on_entry_load_error(hooks, AnyError::from_errno(ENOENT));
        },
        ::testing::ExitedWithCode(3), "^Error occurred loading entry point: ENOENT\n$");
}

TEST_F(EntryExit, LoadErrorWithMessagesPrintsOnlyTheLog)
{
    FakeVm vm;
    vm.log.add_error(nullptr, {}, "Cannot find module \"./x\"");
    EXPECT_EXIT(
        {
            EntryExitVm hooks = hooks_of(vm);
            exit_on_entry_load_error(hooks, AnyError::from_errno(ENOENT));
        },
        ::testing::ExitedWithCode(0), "Cannot find module \"./x\"");
    // The same exit again: no capital E means that neither the "Error occurred" line nor ENOENT
    // was printed.
    EXPECT_EXIT(
        {
            EntryExitVm hooks = hooks_of(vm);
            exit_on_entry_load_error(hooks, AnyError::from_errno(ENOENT));
        },
        ::testing::ExitedWithCode(0), "^[^E]*$");
}

TEST_F(EntryExit, VersionLineOnlyAfterAnUnhandledError)
{
    FakeVm vm;
    vm.exit_code = 1;
    EXPECT_EXIT(
        {
            EntryExitVm hooks = hooks_of(vm);
            exit_after_rejected_entry(hooks);
        },
        ::testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(
        {
            unhandled_error_reported.store(true);
            EntryExitVm hooks = hooks_of(vm);
            hooks.on_exit = [](void* fake) { static_cast<FakeVm*>(fake)->exit_code = 7; };
            exit_after_rejected_entry(hooks);
        },
        ::testing::ExitedWithCode(7), "^\nKiv v[0-9.]+.*\\+[0-9a-f]{9} \\(Linux x64\\)\n$");
}

TEST(EntryExitLog, ClearMessages)
{
    logger::Log log;
    log.add_error(nullptr, {}, "a");
    log.add_warning(nullptr, 0, "b");
    clear_messages(&log);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(log.errors, 0u);
    EXPECT_EQ(log.warnings, 0u);
    // A null log is accepted and does nothing.
    clear_messages(nullptr);
}

}

}
