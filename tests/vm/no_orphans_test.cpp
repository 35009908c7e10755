#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process_info.h"
#include "vm/process/no_orphans.h"

namespace kiv {
namespace {

TEST(NoOrphans, EveryDescendantIsFrozenCheckedAndKilled)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A grandchild too: the walk goes down the tree.
        if (::fork() == 0) {
            ::write(ready[1], "g", 1);
            ::pause();
            ::_exit(0);
        }
        ::write(ready[1], "c", 1);
        ::pause();
        ::_exit(0);
    }
    char seen[2];
    ASSERT_EQ(::read(ready[0], seen, 1), 1);
    ASSERT_EQ(::read(ready[0], seen + 1, 1), 1);
    EXPECT_EQ(no_orphans::kill_descendants(), 2u);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(NoOrphans, TheExitCallbackKillsARecordedProcessGroupAndItsStrayMembers)
{
    // A child in a group of its own whose member was re-parented away from it: only the group
    // kill reaches that member.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        ::setpgid(0, 0);
        if (::fork() == 0) {
            if (::fork() == 0) {
                pid_t self = ::getpid();
                ::write(ready[1], &self, sizeof self);
                ::pause();
                ::_exit(0);
            }
            ::_exit(0);  // its child now belongs to no process of this tree
        }
        ::pause();
        ::_exit(0);
    }
    pid_t member = 0;
    ASSERT_EQ(::read(ready[0], &member, sizeof member), static_cast<ssize_t>(sizeof member));
    no_orphans::record_process_group(leader);
    no_orphans::kill_children_at_exit();
    int status = 0;
    ASSERT_EQ(::waitpid(leader, &status, 0), leader);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The stray member was in the group too: it is gone or a zombie.
    auto alive = [&] {
        plat::ProcBsdInfo info;
        return plat::proc_pidinfo_bsd(member, info) && info.state != 'Z';
    };
    for (int i = 0; i < 100 && alive(); ++i)
        ::usleep(10000);
    EXPECT_FALSE(alive());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(NoOrphans, EnablingTwiceSetsTheEnvironmentForChildrenOnce)
{
    ::unsetenv("KIV_FEATURE_FLAG_NO_ORPHANS");
    no_orphans::enable();
    EXPECT_TRUE(no_orphans::is_enabled());
    EXPECT_STREQ(::getenv("KIV_FEATURE_FLAG_NO_ORPHANS"), "1");
    EXPECT_EQ(no_orphans::enabled_on_thread(), std::this_thread::get_id());
    ::setenv("KIV_FEATURE_FLAG_NO_ORPHANS", "changed", 1);
    no_orphans::enable();
    EXPECT_STREQ(::getenv("KIV_FEATURE_FLAG_NO_ORPHANS"), "changed");
}

}  // namespace
}  // namespace kiv
