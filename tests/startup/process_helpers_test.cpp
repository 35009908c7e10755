/*
 * Exercises the process helpers against real system objects: spawned programs, temporary files,
 * signals, pseudo-terminals and pipes. The spawn and signal tests create child processes of the
 * test binary itself, so each child must be reaped before the next test; one check relies on no
 * child being left at all. Signal handlers and descriptors are process-wide too, which is why the
 * tests put them back or close them.
 */
#include "startup/process_helpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

SpawnRequest plain_request()
{
    SpawnRequest request {};
    // Value initialisation would leave 0 here, which is a valid descriptor number, so the field
    // needs -1 explicitly.
    request.controlling_terminal = -1;
    return request;
}

// Blocks until the child ends. A child killed by a signal gives -1, which no real exit status (0
// to 255) can equal.
int wait_exit_code(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SpawnWithFork, ReportsTheChildsFailures)
{
    SpawnRequest request = plain_request();
    char* argv[] = { const_cast<char*>("missing"), nullptr };
    pid_t pid = 0;
    EXPECT_EQ(spawnWithFork(&pid, "/nonexistent/program", &request, argv, nullptr), ENOENT);
    EXPECT_EQ(pid, 0);
    // With no children at all waitpid fails with -1; an unreaped or running child would give its
    // pid or 0. The check therefore needs a test process without other children.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);   // the failed child was reaped

    request.working_directory = "/nonexistent-directory";
    // The program differs from the first call, so this failure is meant to come from the missing
    // directory.
    EXPECT_EQ(spawnWithFork(&pid, "/bin/true", &request, argv, nullptr), ENOENT);
}

TEST(SpawnWithFork, RunsWithFileActionsAndTheGivenEnvironment)
{
    char path[] = "/tmp/kiv-spawn-XXXXXX";
    int out = mkstemp(path);
    ASSERT_GE(out, 0);
    // Descriptor 5 and the child's standard output are separate opens of one file, each with its
    // own offset starting at 0. O_APPEND makes both write at the end; without it "five" would
    // overwrite the start of "hello " and leave "fiveo ".
    int appending = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    // The test runner may have left descriptors open; 5 is taken over either way.
    // dup3 refuses to copy a descriptor onto itself: the open may already have landed on 5.
    int five = appending == 5 ? 5 : dup3(appending, 5, O_CLOEXEC);
    // When the open landed on 5, closing it here would close the very descriptor the child needs.
    if (appending != 5)
        close(appending);
    ASSERT_EQ(five, 5);
    // Descriptor 5 onto itself: stays open in the child without close-on-exec.
    SpawnFileAction actions[] = {
        { 3, path, 1, 0, O_WRONLY | O_APPEND, 0 },
        { 2, nullptr, 5, 5, 0, 0 },
    };
    SpawnRequest request = plain_request();
    request.actions = actions;
    request.action_count = 2;
    // The first printf goes to descriptor 1 and proves the environment, the second goes to 5 and
    // proves it survived exec.
    char* argv[] = { const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("printf \"$GREETING \"; printf five >&5"), nullptr };
    char* envp[] = { const_cast<char*>("GREETING=hello"), nullptr };
    pid_t pid = 0;
    ASSERT_EQ(spawnWithFork(&pid, "/bin/sh", &request, argv, envp), 0);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit_code(pid), 0);
    char buffer[64] = {};
    ssize_t n = pread(out, buffer, sizeof buffer - 1, 0);
    EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), "hello five");
    close(5);
    close(out);
    unlink(path);
}

TEST(SignalForwarding, RestorePutsBackEveryPreviousAction)
{
    struct sigaction before {};
    sigaction(SIGUSR2, nullptr, &before);
    signal_forward_child_pid = 0;
    signal_forward_install();
    struct sigaction during {};
    sigaction(SIGUSR2, nullptr, &during);
    EXPECT_NE(during.sa_handler, before.sa_handler);
    // A signal before the child is known waits as pending.
    raise(SIGUSR2);
    pid_t child = fork();
    if (child == 0) {
        // The child inherits the forwarding handler through fork, so it must return to the default
        // action to die of the forwarded signal.
        signal(SIGUSR2, SIG_DFL);
        pause();
        _exit(0);
    }
    // Gives the child time to reset its action; a signal arriving earlier would run the inherited
    // handler instead of killing it.
    usleep(50 * 1000);
    // The pid has to be set before the pending signal is sent on, since it names the receiver.
    signal_forward_child_pid = child;
    signal_forward_pending();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR2);
    signal_forward_restore();
    struct sigaction after {};
    sigaction(SIGUSR2, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(ProcessHelpers, ExecutableFilesAndTerminals)
{
    EXPECT_TRUE(is_executable_file("/bin/sh"));
    EXPECT_FALSE(is_executable_file("/nonexistent"));
    // Directories usually carry execute bits, so the permission bits alone would not reject this
    // path.
    EXPECT_FALSE(is_executable_file("/etc"));
    char path[] = "/tmp/kiv-noexec-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // mkstemp creates the file with mode 0600, so it is a regular file without any execute bit.
    EXPECT_FALSE(is_executable_file(path));
    unlink(path);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0) {
        EXPECT_EQ(kiv_reopen_tty_nonblocking(master, O_RDWR), -1);
        close(master);
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(kiv_reopen_tty_nonblocking(fds[0], O_RDONLY), -1);
    close(fds[0]);
    close(fds[1]);
    EXPECT_GT(clock_ticks_per_second(), 0);
    EXPECT_GT(online_cpu_count(), 0);
    EXPECT_GT(process_physical_footprint(), 0u);
}

// Returns 0 for a null first argument, so 42 = 40 + 2 also proves that the trampoline supplied a
// non-null one.
uint64_t sum_after_self(void* self, uint64_t a, uint64_t b) { return self ? a + b : 0; }

TEST(ProcessHelpers, TrampolinePassesArgumentsThrough)
{
    EXPECT_EQ(call_trampoline(reinterpret_cast<void*>(&sum_after_self), uint64_t(40), uint64_t(2)), 42u);
}

}
