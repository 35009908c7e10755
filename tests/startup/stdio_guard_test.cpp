/*
 * Checks how closed standard descriptors are filled with /dev/null at startup and how termination
 * signals end the process. Each case damages or replaces descriptors 0 to 2, so it runs in a
 * child. Where those descriptors are changed, a duplicate made beforehand carries the findings
 * back to the parent.
 */
#include "child_process.h"
#include "startup/stdio_guard.h"
#include "sys/global.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace kiv {
namespace {

// Compares the device number rather than a path, since a descriptor has no name to ask for. The
// character-device test is needed because block devices are numbered separately, and the access
// mode must allow both reading and writing.
bool is_dev_null(int fd)
{
    struct stat st {}, null_st {};
    return fstat(fd, &st) == 0 && stat("/dev/null", &null_st) == 0 && st.st_rdev == null_st.st_rdev && S_ISCHR(st.st_mode)
        && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
}

TEST(StdioGuard, ClosedStandardOutputBecomesDevNull)
{
    auto result = testing::run_in_child([] {
        // Must come before the close: dup takes the lowest free number and would otherwise land on
        // 1, hiding the closed descriptor.
        int report = dup(2);
        close(1);
        kiv_initialize_process();
        char line[64];
        int n = snprintf(line, sizeof line, "%d %d %d %d", is_dev_null(1), stdio_was_closed[1], stdio_is_terminal[1],
            write(1, "gone", 4) == 4);
        (void)!write(report, line, size_t(n));
    });
    EXPECT_EQ(result.out, "1 1 0 1");
}

TEST(StdioGuard, AllThreeClosedAreEachFilledAndNothingIsLeftOpen)
{
    auto result = testing::run_in_child([] {
        // Asks for a number of at least 10, so the loop closing 0 to 9 spares it.
        int report = fcntl(2, F_DUPFD_CLOEXEC, 10);
        // Descriptors inherited from the test runner would hide a leaked /dev/null.
        for (int fd = 0; fd < 10; fd++)
            close(fd);
        kiv_initialize_process();
        // open takes the lowest free number, so with 0 to 2 filled a leftover /dev/null would sit
        // at 3.
        bool third_free = fcntl(3, F_GETFD) == -1;
        char line[64];
        int n = snprintf(line, sizeof line, "%d%d%d %d%d%d %d", is_dev_null(0), is_dev_null(1), is_dev_null(2), stdio_was_closed[0],
            stdio_was_closed[1], stdio_was_closed[2], third_free);
        (void)!write(report, line, size_t(n));
    });
    EXPECT_EQ(result.out, "111 111 1");
}

TEST(StdioGuard, ReopenWithADevNullAboveTheTargetDuplicatesAndKeepsIt)
{
    auto result = testing::run_in_child([] {
        int report = fcntl(2, F_DUPFD_CLOEXEC, 10);
        int32_t devnull = -1;
        // Descriptor 1 is open (the pipe), so /dev/null opens above it and is duplicated onto it.
        kiv_reopen_closed_stdio(&devnull, 1);
        char line[64];
        int n = snprintf(line, sizeof line, "%d %d", devnull >= 3, is_dev_null(1));
        (void)!write(report, line, size_t(n));
    });
    EXPECT_EQ(result.out, "1 1");
}

TEST(StdioGuard, NoTerminalMeansNothingToRestore)
{
    auto result = testing::run_in_child([] {
        kiv_initialize_process();
        struct sigaction action {};
        sigaction(SIGTERM, nullptr, &action);
        // Has to return normally with nothing saved, or the write below never happens.
        kiv_restore_stdio();
        (void)!write(1, action.sa_handler == SIG_DFL ? "default" : "installed", action.sa_handler == SIG_DFL ? 7 : 9);
    });
    EXPECT_EQ(result.out, "default");
}

}
}

namespace kiv {
namespace {

TEST(StdioGuard, TerminateSignalRestoresAndDiesOfTheSameSignal)
{
    auto result = testing::run_in_child([] {
        struct sigaction action {};
        action.sa_handler = kiv_on_terminate_signal;
        sigemptyset(&action.sa_mask);
        // The action returns to the default before the handler runs, so a second SIGTERM kills the
        // process instead of entering the handler again.
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGTERM, &action, nullptr);
        raise(SIGTERM);
        // Keeps the child from ending normally should the handler return without a fatal signal.
        pause();
    });
    EXPECT_TRUE(testing::died_of(result, SIGTERM));
}

}
}
