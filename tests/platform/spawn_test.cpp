/*
 * Starts real programs through spawn_process_posix and checks what the child sees and what the
 * parent keeps. An entry's index in options.stdio is the descriptor number in the child, and
 * parent_fds holds the parent's pipe end at the same index, or -1 where there is none. The tests
 * read a child's output to its end before they reap it. For that end to come, the parent must
 * first close its own copies of the write ends.
 */
#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process_info.h"

namespace kiv::plat {
namespace {

using Kind = SpawnStdio::Kind;

// Stops at end of file or on an error. On a pipe it blocks until the last write end is closed, so
// callers close theirs first.
std::string read_all(int fd) {
    std::string out;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(got));
    return out;
}

// Blocks until the child ends and returns the raw wait status; 0 stands for a normal exit with
// code 0.
int wait_status(pid_t pid) {
    int status = 0;
    struct rusage usage {};
    EXPECT_EQ(reap_child(pid, true, status, usage), pid);
    return status;
}

TEST(Spawn, PipesAndAnExtraDescriptor) {
    int extra[2];
    ASSERT_EQ(pipe2(extra, O_CLOEXEC), 0);
    char* argv[] = { const_cast<char*>("sh"), const_cast<char*>("-c"),
        const_cast<char*>("read line; echo \"got $line\"; echo side >&3"), nullptr };
    SpawnOptions options;
    options.path = "/bin/sh";
    options.argv = argv;
    // Index 3 becomes descriptor 3 in the child, which the script writes to with ">&3".
    options.stdio = { { Kind::pipe }, { Kind::pipe }, { Kind::inherit }, { Kind::fd, extra[1] } };
    SpawnResult result;
    ASSERT_EQ(spawn_process_posix(options, result), 0);
    // The child has its own copy; with this one open, read_all(extra[0]) would never see the end.
    close(extra[1]);
    ASSERT_EQ(result.parent_fds.size(), 4u);
    EXPECT_GE(result.parent_fds[0], 0);
    EXPECT_GE(result.parent_fds[1], 0);
    // Inherited and given descriptors create no pipe, so there is no parent end to return.
    EXPECT_EQ(result.parent_fds[2], -1);
    EXPECT_EQ(result.parent_fds[3], -1);
    // Without close-on-exec, a later child could inherit this end and keep the pipe open.
    EXPECT_TRUE(fcntl(result.parent_fds[0], F_GETFD) & FD_CLOEXEC);
    ASSERT_EQ(write(result.parent_fds[0], "x\n", 2), 2);
    close(result.parent_fds[0]);
    EXPECT_EQ(read_all(result.parent_fds[1]), "got x\n");
    EXPECT_EQ(read_all(extra[0]), "side\n");
    close(result.parent_fds[1]);
    close(extra[0]);
    EXPECT_EQ(wait_status(result.pid), 0);
}

// A given descriptor that is also a child's target is ours, not what an earlier step put there;
// a closed target stays closed. Both the posix_spawn and the fork path (credentials).
TEST(Spawn, GivenDescriptorsAreOursAndClosedOnesStayClosed) {
    for (bool fork_path : { false, true }) {
        SCOPED_TRACE(fork_path ? "fork" : "posix_spawn");
        int extra[2];
        ASSERT_EQ(pipe2(extra, O_CLOEXEC), 0);
        // Ours is `given`; the child's `given` is a new pipe and its next descriptor gets ours.
        int given = fcntl(extra[1], F_DUPFD_CLOEXEC, 4);
        ASSERT_GE(given, 4);
        close(extra[1]);
        // With given = 4 the child writes "mine" to 5. If the new pipe were put on 4 before our 4
        // was copied to 5, "mine" would end up in that pipe instead of in extra.
        std::string script = "echo mine >&" + std::to_string(given + 1) + "; [ -e /proc/self/fd/3 ] && echo open3 || echo closed3";
        char* argv[] = { const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(), nullptr };
        SpawnOptions options;
        options.path = "/bin/sh";
        options.argv = argv;
        options.stdio = { { Kind::ignore }, { Kind::pipe }, { Kind::inherit } };
        // Fills the indexes from 3 up to given - 1 with closed entries; the two entries pushed
        // next land on given and given + 1. Since given is at least 4, index 3 is always one of
        // the closed ones.
        options.stdio.resize(static_cast<size_t>(given), { Kind::closed });
        options.stdio.push_back({ Kind::pipe });
        options.stdio.push_back({ Kind::fd, given });
        options.set_uid = fork_path;
        // Switching to the uid we already have needs no privilege, so the fork path also runs for
        // an ordinary user.
        options.uid = getuid();
        SpawnResult result;
        ASSERT_EQ(spawn_process_posix(options, result), 0);
        // The last write end of extra in the parent; the read of extra[0] below ends only after it
        // is closed.
        close(given);
        close(result.parent_fds[static_cast<size_t>(given)]);
        EXPECT_EQ(read_all(result.parent_fds[1]), "closed3\n");
        EXPECT_EQ(read_all(extra[0]), "mine\n");
        close(result.parent_fds[1]);
        close(extra[0]);
        EXPECT_EQ(wait_status(result.pid), 0);
    }
}

TEST(Spawn, OurDescriptorsDoNotLeakIntoChildren) {
    // A first child keeps its pipes open while a second one lists its own descriptors.
    char* cat_argv[] = { const_cast<char*>("cat"), nullptr };
    SpawnOptions cat;
    cat.path = "/bin/cat";
    cat.argv = cat_argv;
    cat.stdio = { { Kind::pipe }, { Kind::pipe }, { Kind::inherit } };
    SpawnResult held;
    ASSERT_EQ(spawn_process_posix(cat, held), 0);

    char* argv[] = { const_cast<char*>("sh"), const_cast<char*>("-c"),
        const_cast<char*>("cd /proc/$$/fd && echo *"), nullptr };
    SpawnOptions lister;
    lister.path = "/bin/sh";
    lister.argv = argv;
    lister.stdio = { { Kind::ignore }, { Kind::pipe }, { Kind::inherit } };
    SpawnResult listed;
    ASSERT_EQ(spawn_process_posix(lister, listed), 0);
    std::string fds = " " + read_all(listed.parent_fds[1]);
    close(listed.parent_fds[1]);
    EXPECT_EQ(wait_status(listed.pid), 0);
    for (int fd : held.parent_fds)
        if (fd > 2) {
            EXPECT_EQ(fds.find(" " + std::to_string(fd) + " "), std::string::npos) << fds;
        }

    // Closing its input gives cat the end of file it needs to exit; waiting before this would
    // hang.
    close(held.parent_fds[0]);
    close(held.parent_fds[1]);
    EXPECT_EQ(wait_status(held.pid), 0);
}

TEST(Spawn, ProcessHandleReportsTheExitWithoutReaping) {
    char* argv[] = { const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr };
    SpawnOptions options;
    options.path = "/bin/sleep";
    options.argv = argv;
    options.stdio = { { Kind::ignore }, { Kind::ignore }, { Kind::inherit } };
    options.detached = true;
    SpawnResult result;
    ASSERT_EQ(spawn_process_posix(options, result), 0);
    ProcBsdInfo info;
    ASSERT_TRUE(proc_pidinfo_bsd(result.pid, info));
    EXPECT_EQ(info.session, result.pid);  // detached: the child leads a new session

    int handle = open_process_handle(result.pid);
    ASSERT_GE(handle, 0);
    struct pollfd poll_fd = { handle, POLLIN, 0 };
    // The handle turns readable when the process exits, so a zero-wait poll finds nothing yet.
    EXPECT_EQ(poll(&poll_fd, 1, 0), 0);
    int status = 0;
    struct rusage usage {};
    // With false as its second argument reap_child does not block, and 0 means there is nothing to
    // reap so far.
    EXPECT_EQ(reap_child(result.pid, false, status, usage), 0);  // still running
    kill(result.pid, SIGKILL);
    // Waits for the exit first, because a non-blocking reap straight after kill could still return
    // 0.
    EXPECT_EQ(poll(&poll_fd, 1, 5000), 1);
    EXPECT_EQ(reap_child(result.pid, false, status, usage), result.pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    close(handle);
}

TEST(Spawn, StartFailureLeavesNothingOpen) {
    char* argv[] = { const_cast<char*>("missing"), nullptr };
    SpawnOptions options;
    options.path = "/nonexistent/missing";
    options.argv = argv;
    options.stdio = { { Kind::pipe }, { Kind::pipe }, { Kind::pipe } };
    // dup returns the lowest free descriptor, which makes it a probe for leaks. If the failed
    // start left descriptor 5 open, a probe that gave 5 before would give 6 after.
    int probe_before = dup(0);
    close(probe_before);
    SpawnResult result;
    // The error comes back as the return value, even though the program is only found missing when
    // it is started.
    EXPECT_EQ(spawn_process_posix(options, result), ENOENT);
    for (int fd : result.parent_fds) EXPECT_EQ(fd, -1);
    int probe_after = dup(0);
    EXPECT_EQ(probe_after, probe_before);  // the lowest free descriptor did not move
    close(probe_after);
}

// The spawns after a mark are listed, and only those: older children and failed starts are not.
TEST(Spawn, SpawnedSinceAMark) {
    char* argv[] = { const_cast<char*>("true"), nullptr };
    SpawnOptions options;
    options.path = "/bin/true";
    options.argv = argv;
    SpawnResult before;
    ASSERT_EQ(spawn_process_posix(options, before), 0);
    // Taken between two spawns, so "before" falls outside the list and "first" and "second" fall
    // inside it.
    uint64_t mark = spawn_mark();
    SpawnResult first, second, failed;
    ASSERT_EQ(spawn_process_posix(options, first), 0);
    ASSERT_EQ(spawn_process_posix(options, second), 0);
    options.path = "/nonexistent/true";
    EXPECT_EQ(spawn_process_posix(options, failed), ENOENT);
    pid_t pids[8];
    ASSERT_EQ(spawned_since(mark, pids, 8), 2);
    // The list runs from the oldest spawn to the newest.
    EXPECT_EQ(pids[0], first.pid);
    EXPECT_EQ(pids[1], second.pid);
    EXPECT_EQ(spawned_since(spawn_mark(), pids, 8), 0);
    // Two spawns match, but the result is cut to the capacity of 1.
    EXPECT_EQ(spawned_since(mark, pids, 1), 1);
    for (pid_t pid : { before.pid, first.pid, second.pid }) EXPECT_EQ(WEXITSTATUS(wait_status(pid)), 0);
}

}  // namespace
}  // namespace kiv::plat
