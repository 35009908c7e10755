/*
 * Checks process lookups against real children that the tests fork, name, kill and reap
 * themselves. The parent knows each child's pid, parent and name, so it can compare them with what
 * the lookups report. Lookups of pids with no process are expected to fail with ESRCH. The last
 * test builds a three-level process tree to see an orphan move to its subreaper.
 */
#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kiv::plat {
namespace {

// Forks a child that names itself and sleeps until killed.
pid_t sleeping_child(const char* name) {
    // The parent may return before the child has run prctl, so a caller that needs the name has to
    // wait for it.
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, name, 0, 0, 0);
        // pause returns after a handled signal, so the loop keeps the child from ever running on
        // into the test code.
        for (;;) pause();
    }
    return pid;
}

void kill_and_reap(pid_t pid) {
    kill(pid, SIGKILL);
    // Blocks until the child is gone; until it is reaped, a killed child is a zombie that still
    // holds its pid.
    waitpid(pid, nullptr, 0);
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

TEST(ProcessInfo, IdentityIsPidAndStartTime) {
    ProcessIdentity self, again;
    ASSERT_TRUE(process_identity(getpid(), self));
    ASSERT_TRUE(process_identity(getpid(), again));
    EXPECT_EQ(self.pid, getpid());
    EXPECT_GT(self.start_time, 0u);
    EXPECT_EQ(self, again);
    pid_t child = sleeping_child("kiv-id");
    ASSERT_GT(child, 0);
    ProcessIdentity child_id;
    ASSERT_TRUE(process_identity(child, child_id));
    // Equality is allowed because both processes can start within one unit of the clock; the pid
    // then still keeps the identities apart.
    EXPECT_GE(child_id.start_time, self.start_time);
    EXPECT_NE(child_id, self);
    kill_and_reap(child);
    // Cleared so that the ESRCH below can only come from the failed lookup.
    errno = 0;
    EXPECT_FALSE(process_identity(child, child_id)) << "a reaped process has no identity";
    EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessInfo, BsdInfoReadsAnOddCommandName) {
    // Linux wraps the name in parentheses in /proc/PID/stat, so a reader that stops at the first
    // ")" would take the rest of this name for the fields after it.
    pid_t child = sleeping_child("a) b (c");
    ASSERT_GT(child, 0);
    ProcBsdInfo info;
    // The name is set right after fork; wait until the child has done it.
    for (int i = 0; i < 200; i++) {
        ASSERT_TRUE(proc_pidinfo_bsd(child, info));
        if (strcmp(info.comm, "a) b (c") == 0) break;
        usleep(1000);
    }
    EXPECT_STREQ(info.comm, "a) b (c");
    EXPECT_EQ(info.pid, child);
    EXPECT_EQ(info.ppid, getpid());
    EXPECT_EQ(info.pgid, getpgrp());
    EXPECT_GT(info.start_time, 0u);
    EXPECT_EQ(process_parent_pid(child), getpid());
    EXPECT_EQ(process_parent_pid(getpid()), getppid());
    kill_and_reap(child);
    EXPECT_EQ(process_parent_pid(-5), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessInfo, ListsChildrenAndAllProcesses) {
    std::vector<pid_t> children;
    for (int i = 0; i < 3; i++) children.push_back(sleeping_child("kiv-child"));
    std::vector<pid_t> listed(64);
    int n = proc_listchildpids(getpid(), listed.data(), static_cast<int>(listed.size()));
    // At least 3, not exactly 3, so another child of the test process does no harm.
    ASSERT_GE(n, 3);
    listed.resize(static_cast<size_t>(n));
    for (pid_t c : children) EXPECT_TRUE(contains(listed, c)) << c;
    pid_t one;
    // The capacity counts entries, not bytes: room for one pid gives 1 although three children
    // exist.
    EXPECT_EQ(proc_listchildpids(getpid(), &one, 1), 1) << "stops at the capacity";

    std::vector<pid_t> all(65536);
    n = proc_listallpids(all.data(), static_cast<int>(all.size()));
    // The three children and the test process make at least four.
    ASSERT_GT(n, 3);
    all.resize(static_cast<size_t>(n));
    EXPECT_TRUE(contains(all, getpid()));
    EXPECT_TRUE(contains(all, 1));
    for (pid_t c : children) EXPECT_TRUE(contains(all, c));
    for (pid_t c : children) kill_and_reap(c);

    EXPECT_EQ(proc_listchildpids(4000000, listed.data(), 1), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessInfo, SubreaperKeepsOrphanedGrandchildren) {
    // Run in a child so that the test process itself does not start collecting orphans.
    pid_t keeper = fork();
    ASSERT_GE(keeper, 0);
    // Assertions in a forked child would not reach the test runner, so each failing step has its
    // own exit code, and 0 means success.
    if (keeper == 0) {
        if (is_child_subreaper() || become_child_subreaper() != 0 || !is_child_subreaper()) _exit(10);
        int ready[2];
        if (pipe(ready) != 0) _exit(11);
        pid_t middle = fork();
        if (middle == 0) {
            pid_t grandchild = fork();
            if (grandchild == 0) {
                for (;;) pause();
            }
            // Only the middle process learns this pid from fork, so it hands it to the keeper
            // through the pipe before it exits.
            if (write(ready[1], &grandchild, sizeof grandchild) != sizeof grandchild) _exit(1);
            _exit(0);  // orphans the grandchild
        }
        pid_t grandchild = 0;
        if (read(ready[0], &grandchild, sizeof grandchild) != sizeof grandchild) _exit(12);
        waitpid(middle, nullptr, 0);
        // 13 means the grandchild never moved to the keeper, 14 that it moved but was missing from
        // the child list; both are retried for about half a second.
        int code = 13;
        for (int i = 0; i < 500 && code != 0; i++) {
            if (process_parent_pid(grandchild) == getpid()) {
                pid_t kids[16];
                int n = proc_listchildpids(getpid(), kids, 16);
                // A failed listing gives a negative n, which is treated as an empty range.
                code = std::find(kids, kids + (n > 0 ? n : 0), grandchild) != kids + (n > 0 ? n : 0) ? 0 : 14;
            }
            if (code != 0) usleep(1000);
        }
        kill(grandchild, SIGKILL);
        // Works because the orphan is now the keeper's own child; had it not moved, waitpid would
        // fail instead of blocking.
        waitpid(grandchild, nullptr, 0);
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(keeper, &status, 0), keeper);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kiv::plat
