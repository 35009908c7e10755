/*
 * Runs real commands through spawn() and checks what comes back: exit code or signal, the captured
 * bytes, resource usage, and the error when no child could be started. Each test fills an Options,
 * calls spawn() and reads the Result; the call returns only once the child has ended, so the tests
 * can ask the system about its pid straight afterwards. Most commands are small /bin/sh scripts
 * that provoke one situation each. They rely on the usual Unix tools being installed and on /tmp
 * being writable.
 */
#include "sys/spawn_sync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv::spawn_sync {
namespace {

// The script goes in by value and is moved into the argument list after "-c". No argument follows
// it, so inside the script $0 is the shell's own argv[0], which the argv0 test depends on.
Options shell(std::string script) {
    Options options;
    options.file = "/bin/sh";
    options.args = { "-c", std::move(script) };
    return options;
}

// No zombie is left behind: the pid is no child of ours any more.
void expect_reaped(int32_t pid) {
    // errno is cleared first because a waitpid that succeeds leaves the old value in place.
    // WNOHANG keeps the check from blocking: a child still running would give 0, and an unreaped
    // one its pid.
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(SpawnSync, ExitCodesAndSignals) {
    // Each row sets exactly one of the two codes, as a process either exits or is killed. In the
    // scripts $$ is the shell's own pid, so the signal ends the very process that was spawned and
    // not a grandchild.
    struct Case {
        const char* file;
        std::vector<std::string> args;
        std::optional<int> exit_code;
        std::optional<int> signal_code;
    } cases[] = {
        { "true", {}, 0, {} },
        { "false", {}, 1, {} },
        { "/bin/sh", { "-c", "exit 7" }, 7, {} },
        { "/bin/sh", { "-c", "kill -9 $$" }, {}, SIGKILL },
        { "/bin/sh", { "-c", "kill -TERM $$" }, {}, SIGTERM },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" ") + (c.args.empty() ? "" : c.args.back()));
        Options options;
        options.file = c.file;
        options.args = c.args;
        auto result = spawn(options);
        ASSERT_TRUE(result.has_value()) << result.error().name();
        EXPECT_EQ(result->exit_code, c.exit_code);
        EXPECT_EQ(result->signal_code, c.signal_code);
        expect_reaped(result->pid);
    }
}

TEST(SpawnSync, CapturesBothOutputsAndFeedsInput) {
    auto result = spawn(shell("echo out; echo err >&2"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stdout_bytes, "out\n");
    EXPECT_EQ(result->stderr_bytes, "err\n");

    // Far more than a pipe holds, both ways at once: neither side may block the other.
    Options cat;
    cat.file = "cat";
    // 8 MiB against the 64 KiB a Linux pipe holds by default. If spawn() wrote all the input
    // before reading, cat would block on its full output and both would wait forever.
    cat.input.resize(8u << 20);
    for (size_t i = 0; i < cat.input.size(); ++i) cat.input[i] = static_cast<char>('a' + i % 26);
    result = spawn(cat);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 0);
    // EXPECT_TRUE on the comparison, so that a mismatch prints the size and not 8 MiB of text.
    EXPECT_TRUE(result->stdout_bytes == cat.input) << result->stdout_bytes.size();
    // User and system time are added up in microseconds, since either one alone may be reported as
    // zero.
    EXPECT_GT(result->usage.ru_utime.tv_sec * 1000000 + result->usage.ru_utime.tv_usec
            + result->usage.ru_stime.tv_sec * 1000000 + result->usage.ru_stime.tv_usec, 0);
}

TEST(SpawnSync, ChildThatStopsReadingEarly) {
    // The child exits without reading its input: the write's EPIPE must not kill us.
    Options options = shell("exit 3");
    options.input.assign(4u << 20, 'x');
    auto result = spawn(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 3);
}

TEST(SpawnSync, WorkingDirectoryEnvironmentAndArgv0) {
    // pwd, the variable and $0 each print one line, so a single comparison checks cwd, env and
    // argv0 together.
    Options options = shell("pwd; echo \"$GREETING\"; echo \"$0\"");
    options.cwd = "/tmp";
    options.env = std::vector<std::string> { "GREETING=hello there", "PATH=/usr/bin:/bin" };
    options.argv0 = "renamed";
    auto result = spawn(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stdout_bytes, "/tmp\nhello there\nrenamed\n");

    // A bare name is searched along the given environment's PATH, not ours.
    Options bare;
    bare.file = "true";
    bare.env = std::vector<std::string> { "PATH=/nonexistent" };
    auto missing = spawn(bare);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().errnum, ENOENT);
}

TEST(SpawnSync, StartFailures) {
    // A file without execute permission.
    char plain[] = "/tmp/kiv-spawn-sync-XXXXXX";
    // mkstemp creates the file with mode 0600 and writes the final name into the array. It has to
    // run before the table below is used, as that row points at the same array.
    int plain_fd = mkstemp(plain);
    ASSERT_GE(plain_fd, 0);
    close(plain_fd);
    struct Case {
        const char* file;
        const char* cwd;
        int errnum;
    } cases[] = {
        { "kiv-no-such-command", "", ENOENT },
        { "/nonexistent/program", "", ENOENT },
        { plain, "", EACCES },
        { "/bin/sh", "/nonexistent-directory", ENOENT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Options options;
        options.file = c.file;
        options.cwd = c.cwd;
        auto result = spawn(options);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().errnum, c.errnum) << result.error().name();
        EXPECT_EQ(result.error().syscall, SyscallTag::posix_spawn);
        // The path names the program even in the last row, where the missing thing is the working
        // directory.
        EXPECT_EQ(result.error().path, c.file);
    }
    unlink(plain);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child was left by a failed start
}

TEST(SpawnSync, TimeoutKillsWithTheKillSignal) {
    // sleep handles neither signal, so the one that was sent is also the one reported as its cause
    // of death.
    for (int signal : { SIGTERM, SIGKILL }) {
        Options options;
        options.file = "sleep";
        options.args = { "10" };
        options.timeout_ms = 100;
        options.kill_signal = signal;
        auto start = std::chrono::steady_clock::now();
        auto result = spawn(options);
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->timed_out);
        EXPECT_EQ(result->signal_code, signal);
        EXPECT_FALSE(result->exit_code.has_value());
        // The lower bound shows that the child was not killed early. The upper one is well under
        // the 10 seconds of sleep, so the child was not simply waited for.
        EXPECT_GE(took, std::chrono::milliseconds(100));
        EXPECT_LT(took, std::chrono::seconds(5));
        expect_reaped(result->pid);
    }
}

TEST(SpawnSync, MaxBufferKeepsTheLimitAndKills) {
    // exec puts cat in place of the shell, so the spawned pid is the writer itself. The output
    // never ends, so the call can return only because the limit stops it.
    Options options = shell("exec cat /dev/zero");
    options.max_buffer = 1000;
    auto result = spawn(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->max_buffer_exceeded);
    EXPECT_EQ(result->stdout_bytes.size(), 1000u);
    expect_reaped(result->pid);

    // Exactly at the limit is not over it.
    options = shell("printf 12345");
    options.max_buffer = 5;
    result = spawn(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->max_buffer_exceeded);
    EXPECT_EQ(result->stdout_bytes, "12345");
}

TEST(SpawnSync, IgnoredAndInheritedOutputs) {
    // With its input ignored, read gets no line and fails, so the part after || runs. That echo is
    // the last command, which makes the exit code 0.
    Options options = shell("echo lost; read line || echo no-input >&2");
    options.stdio[0].kind = plat::SpawnStdio::Kind::ignore;
    options.stdio[1].kind = plat::SpawnStdio::Kind::ignore;
    auto result = spawn(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(result->stdout_bytes, "");
    EXPECT_EQ(result->stderr_bytes, "no-input\n");
}

TEST(SpawnSync, ExtraPipesAreReadWithTheOutputs) {
    // More than a pipe holds on descriptor 4 before anything on 3 and 1: each is read as it fills.
    Options options = shell("head -c 1048576 /dev/zero >&4; echo three >&3; echo out");
    // Entry i becomes descriptor 3 + i: here 3 and 4 are pipes and 5 is closed. The closed one
    // still has an empty entry in extra_bytes, so the indexes of both lists match.
    options.extra_stdio = { { plat::SpawnStdio::Kind::pipe }, { plat::SpawnStdio::Kind::pipe }, { plat::SpawnStdio::Kind::closed } };
    options.capture_extra = true;
    auto result = spawn(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(result->stdout_bytes, "out\n");
    ASSERT_EQ(result->extra_bytes.size(), 3u);
    EXPECT_EQ(result->extra_bytes[0], "three\n");
    EXPECT_EQ(result->extra_bytes[1].size(), 1048576u);
    EXPECT_EQ(result->extra_bytes[2], "");

    // The output limit holds for them too.
    options = shell("exec cat /dev/zero >&3");
    options.extra_stdio = { { plat::SpawnStdio::Kind::pipe } };
    options.capture_extra = true;
    options.max_buffer = 1000;
    result = spawn(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->max_buffer_exceeded);
    EXPECT_EQ(result->extra_bytes[0].size(), 1000u);
    expect_reaped(result->pid);
}

}  // namespace
}  // namespace kiv::spawn_sync
