#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(NoOrphans, EnablingTwiceSetsTheEnvironmentForChildrenOnce)
{
    ::unsetenv("KIV_FEATURE_FLAG_NO_ORPHANS");
    no_orphans::enable();
    EXPECT_TRUE(no_orphans::is_enabled());
    EXPECT_STREQ(::getenv("KIV_FEATURE_FLAG_NO_ORPHANS"), "1");
    ::setenv("KIV_FEATURE_FLAG_NO_ORPHANS", "changed", 1);
    no_orphans::enable();
    EXPECT_STREQ(::getenv("KIV_FEATURE_FLAG_NO_ORPHANS"), "changed");
}

}  // namespace
}  // namespace kiv
