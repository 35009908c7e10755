#include "sys/process_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/kqueue.h"
#include "platform/process_info.h"

namespace kiv {
namespace {

// Each scenario runs in a forked child: the tracker makes its process a child subreaper, which the
// rest of the test executable should not become. The child prints what went wrong and exits 1.
int run_isolated(const std::function<bool()>& scenario)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ok = scenario();
        fflush(stderr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t spawn_shell(const char* script)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void sleep_ms(long ms)
{
    const timespec t{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&t, nullptr);
}

bool alive(pid_t pid)
{
    plat::ProcBsdInfo info;
    return plat::proc_pidinfo_bsd(pid, info) && info.state != 'Z';
}

std::vector<plat::ProcessIdentity> members()
{
    std::vector<plat::ProcessIdentity> out(4096);
    out.resize(std::min<size_t>(process_tree::tracked(out.data(), out.size()), out.size()));
    return out;
}

// Live processes whose parent is us (children and re-parented orphans).
std::vector<pid_t> live_children_of_self()
{
    std::vector<pid_t> all(65536);
    const int n = plat::proc_listallpids(all.data(), static_cast<int>(all.size()));
    std::vector<pid_t> out;
    for (int i = 0; i < n; i++) {
        plat::ProcBsdInfo info;
        if (plat::proc_pidinfo_bsd(all[i], info) && info.ppid == getpid() && info.state != 'Z')
            out.push_back(all[i]);
    }
    return out;
}

// A killed process takes a moment to become a zombie, longer on a loaded machine: poll until at
// most `expected` children are left alive, for up to two seconds.
std::vector<pid_t> settled_live_children(size_t expected)
{
    std::vector<pid_t> left = live_children_of_self();
    for (int i = 0; i < 200 && left.size() > expected; i++) {
        usleep(10'000);
        left = live_children_of_self();
    }
    return left;
}

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
            return false;                                                                          \
        }                                                                                          \
    } while (0)

TEST(ProcessTreeTracker, KillsATreeOfShellsWithReparentedGrandchildrenAndSparesOthers)
{
    EXPECT_EQ(run_isolated([] {
        CHECK(plat::become_child_subreaper() == 0);
        const pid_t unrelated = spawn_shell("exec sleep 1000");
        // A shell with a nested shell, a grandchild and a subshell that leaves an orphan behind.
        const pid_t root = spawn_shell("sh -c 'sleep 1000 & sleep 1000' & (sleep 1000 &); sleep 1000");
        ProcessTreeTracker__begin(-1, root);
        sleep_ms(300);
        ProcessTreeTracker__scan();
        const auto recorded = members();
        CHECK(recorded.size() >= 6);  // sh, nested sh, its two sleeps, the orphan, the root's sleep
        CHECK(recorded[0].pid == root);
        for (const auto& id : recorded)
            CHECK(id.pid != unrelated);
        ProcessTreeTracker__killAll();
        CHECK(members().empty());
        int status = 0;
        CHECK(waitpid(root, &status, 0) == root);
        CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        sleep_ms(50);
        for (const auto& id : recorded)
            CHECK(!alive(id.pid));
        CHECK(alive(unrelated));
        const auto left = settled_live_children(1);
        CHECK(left.size() == 1 && left[0] == unrelated);
        kill(unrelated, SIGKILL);
        waitpid(unrelated, nullptr, 0);
        return true;
    }),
              0);
}

TEST(ProcessTreeTracker, OrphansOfExitedMembersAreFoundByLaterScans)
{
    EXPECT_EQ(run_isolated([] {
        CHECK(plat::become_child_subreaper() == 0);
        // The middle shell forks a grandchild and exits before any scan sees it.
        const pid_t root = spawn_shell("sh -c 'sleep 1000 & exit 0'; sleep 1000");
        ProcessTreeTracker__begin(-1, root);
        sleep_ms(300);
        ProcessTreeTracker__scan();
        size_t sleeps = 0;
        for (const auto& id : members()) {
            plat::ProcBsdInfo info;
            if (plat::proc_pidinfo_bsd(id.pid, info) && std::string(info.comm) == "sleep")
                sleeps++;
        }
        CHECK(sleeps == 2);
        ProcessTreeTracker__killAll();
        waitpid(root, nullptr, 0);
        CHECK(settled_live_children(0).empty());
        return true;
    }),
              0);
}

TEST(ProcessTreeTracker, AForkingTreeIsStoppedBeforeItIsKilled)
{
    EXPECT_EQ(run_isolated([] {
        CHECK(plat::become_child_subreaper() == 0);
        // Still forking (a bounded number of times) while it is being killed; nothing may survive.
        const pid_t root = spawn_shell(
            "i=0; while [ $i -lt 60 ]; do sleep 1000 & sh -c 'sleep 1000 &'; i=$((i+1)); sleep 0.01; done; sleep 1000");
        ProcessTreeTracker__begin(-1, root);
        sleep_ms(200);
        ProcessTreeTracker__scan();
        CHECK(members().size() > 2);
        ProcessTreeTracker__killAll();
        waitpid(root, nullptr, 0);
        sleep_ms(50);
        const auto left = settled_live_children(0);
        if (!left.empty())
            fprintf(stderr, "%zu processes survived\n", left.size());
        CHECK(left.empty());
        return true;
    }),
              0);
}

TEST(ProcessTreeTracker, CallsWithoutATreeDoNothing)
{
    EXPECT_EQ(run_isolated([] {
        ProcessTreeTracker__scan();
        ProcessTreeTracker__killAll();
        CHECK(members().empty());
        // A root that no longer exists leaves the tracker empty.
        const pid_t gone = spawn_shell("exit 0");
        waitpid(gone, nullptr, 0);
        ProcessTreeTracker__begin(-1, gone);
        CHECK(members().empty());
        ProcessTreeTracker__scan();
        CHECK(members().empty());
        // Removing a pid that is not recorded changes nothing; removing the root keeps its children
        // recognisable.
        const pid_t root = spawn_shell("sleep 0.2; sleep 1000");
        ProcessTreeTracker__begin(-1, root);
        ProcessTreeTracker__remove(12345678);
        CHECK(members().size() == 1);
        ProcessTreeTracker__remove(root);
        CHECK(members().empty());
        sleep_ms(400);
        ProcessTreeTracker__scan();
        CHECK(members().size() == 1);  // the second sleep, child of the removed root
        ProcessTreeTracker__killAll();
        kill(root, SIGKILL);
        waitpid(root, nullptr, 0);
        return true;
    }),
              0);
}

TEST(ProcessTreeTracker, RecordedDescendantsAreWatchedOnTheCallersQueue)
{
    EXPECT_EQ(run_isolated([] {
        CHECK(plat::become_child_subreaper() == 0);
        const int queue = plat::kqueue();
        CHECK(queue >= 0);
        const pid_t root = spawn_shell("sleep 0.3; sleep 1000");
        sleep_ms(100);
        ProcessTreeTracker__begin(queue, root);
        ProcessTreeTracker__scan();
        const auto recorded = members();
        CHECK(recorded.size() == 2);
        // The first sleep exits: its exit note arrives for the watch the scan registered.
        plat::kevent64_s event{};
        const timespec wait{2, 0};
        CHECK(plat::kevent64(queue, nullptr, 0, &event, 1, 0, &wait) == 1);
        CHECK(event.filter == plat::EVFILT_PROC && static_cast<pid_t>(event.ident) == recorded[1].pid);
        CHECK((event.fflags & plat::NOTE_EXIT) != 0);
        ProcessTreeTracker__remove(recorded[1].pid);
        sleep_ms(100);
        ProcessTreeTracker__scan();  // the second sleep
        CHECK(members().size() == 2);
        ProcessTreeTracker__killAll();  // drains the queue while stopping
        CHECK(waitpid(root, nullptr, 0) == root);
        ProcessTreeTracker__forgetQueue();
        plat::kqueue_close(queue);
        CHECK(settled_live_children(0).empty());
        return true;
    }),
              0);
}

} // namespace
} // namespace kiv
