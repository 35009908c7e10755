/*
 * Exercises the shell's environment map and the state object that holds a working directory, its
 * descriptor, the exported variables and buffered output. The map shares reference-counted
 * strings, so its tests follow the counts through replacing and cloning. The state tests run in a
 * temporary tree and start in a/b, with init_root called before the first directory change.
 * Duplicates made by dupe belong to the test, which deletes them before the fixture tears down the
 * original.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "shell/interp/env_str.h"
#include "shell/interp/shell_state.h"

namespace kiv::shell {
namespace {

TEST(ShellEnvMap, ReplacingKeepsPositionAndReleasesTheOldValue)
{
    ShellEnvMap map;
    map.put_copy("A", "1");
    map.put_copy("B", "2");
    EnvStr value = EnvStr::copy_of("new");
    // The map takes a reference of its own, so the count is 1 for the test plus 1 for the map; the
    // test must still release its own at the end.
    map.put(EnvStr::slice("A"), value);
    EXPECT_EQ(value.ref_count(), 2u);
    EnvStr newer = EnvStr::copy_of("newer");
    map.put(EnvStr::slice("A"), newer);
    EXPECT_EQ(value.ref_count(), 1u);  // the map let go of it
    value.deref();
    newer.deref();
    ASSERT_EQ(map.size(), 2u);
    // A still comes before B: a replaced entry is not moved to the end.
    EXPECT_EQ(map.key_at(0).view(), "A");
    EXPECT_EQ(*map.view("A"), "newer");
}

TEST(ShellEnvMap, FindsKeysWhateverTheirTagAcrossTheIndexThreshold)
{
    for (int count : { 8, 9, 40 }) {
        ShellEnvMap map;
        for (int i = 0; i < count; i++)
            map.put_copy("K" + std::to_string(i), std::to_string(i));
        for (int i = 0; i < count; i++) {
            std::string key = "K" + std::to_string(i);
            // A slice finds the shared key of equal bytes.
            auto found = map.get(EnvStr::slice(key).view());
            ASSERT_TRUE(found) << count << " " << key;
            EXPECT_EQ(found->view(), std::to_string(i));
            // get hands the caller a reference to the value, which has to be dropped again; view,
            // used in the other tests, needs no such release.
            found->deref();
        }
        EXPECT_FALSE(map.get("missing"));
    }
}

TEST(ShellEnvMap, CloneSharesStringsAndStaysIndependent)
{
    ShellEnvMap first;
    first.put_copy("X", "one");
    ShellEnvMap second = first.clone();
    // Both maps hold the same string, hence 2. Writing X in the clone swaps only the clone's
    // entry, which brings the count back to 1 below and leaves "one" in the first map.
    EXPECT_EQ(first.value_at(0).ref_count(), 2u);
    second.put_copy("X", "two");
    EXPECT_EQ(*first.view("X"), "one");
    EXPECT_EQ(*second.view("X"), "two");
    EXPECT_EQ(first.value_at(0).ref_count(), 1u);
    EXPECT_GT(first.memory_cost(), sizeof(ShellEnvMap));
}

class ShellStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kiv-shell-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/a/b").c_str(), 0755), 0);
        int fd = open((root + "/file").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_TRUE(state.init_root(nullptr));
        // Passing true marks the initial move; the tests pass false, and those moves do record
        // OLDPWD.
        ASSERT_TRUE(state.change_cwd(root + "/a/b", true));
    }
    void TearDown() override
    {
        state.deinit(true);
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    std::string root;
    ShellState state;
};

TEST_F(ShellStateTest, ChangesDirectoryAndBackWithPwdAndOldpwd)
{
    EXPECT_FALSE(state.export_env.view("OLDPWD"));  // the initial move sets no OLDPWD
    ASSERT_TRUE(state.change_cwd("..", false));
    EXPECT_EQ(state.cwd, root + "/a");
    EXPECT_EQ(*state.export_env.view("PWD"), root + "/a");
    EXPECT_EQ(*state.export_env.view("OLDPWD"), root + "/a/b");
    // Going back is a move like any other, so the two directories trade places: a/b becomes
    // current and a becomes OLDPWD.
    ASSERT_TRUE(state.change_to_prev_cwd());
    EXPECT_EQ(state.cwd, root + "/a/b");
    EXPECT_EQ(*state.export_env.view("OLDPWD"), root + "/a");
}

TEST_F(ShellStateTest, AFailedChangeLeavesEverythingAsItWas)
{
    struct Case {
        std::string path;
        int errnum;
        std::string reported;
    };
    // A relative path is reported joined to the current directory and without its trailing slash.
    // The 4096 characters exceed the Linux limits both for one name (255) and for a whole path
    // (4096 with the terminating null).
    const Case cases[] = {
        { root + "/file", ENOTDIR, root + "/file" },
        { "missing/", ENOENT, root + "/a/b/missing" },
        { std::string(4096, 'x'), ENAMETOOLONG, "" },
    };
    for (const Case& entry : cases) {
        // Comparing the descriptor afterwards shows that the old directory was not swapped for a
        // new one before the failure was noticed.
        int fd = state.cwd_fd;
        auto changed = state.change_cwd(entry.path, false);
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().errnum, entry.errnum);
        EXPECT_EQ(changed.error().path, entry.reported);
        EXPECT_EQ(state.cwd, root + "/a/b");
        EXPECT_EQ(state.cwd_fd, fd);
    }
}

TEST_F(ShellStateTest, AbsolutePathsStayAsWrittenRelativeOnesAreResolved)
{
    ASSERT_TRUE(state.change_cwd(root + "/a/../a/", false));
    EXPECT_EQ(state.cwd, root + "/a/../a/");
    // This resolves against the unnormalized a/../a/ left by the move above, and both the dots and
    // the trailing slash drop out, giving a/b.
    ASSERT_TRUE(state.change_cwd("./b/", false));
    EXPECT_EQ(state.cwd, root + "/a/b");
}

TEST_F(ShellStateTest, ADuplicateChangesDirectoryAlone)
{
    SysError error;
    ShellState* copy = state.dupe(DupeKind::subshell, {}, {}, error);
    ASSERT_NE(copy, nullptr);
    // With a shared descriptor, the copy's directory change or deletion would close the one that
    // the original still uses.
    EXPECT_NE(copy->cwd_fd, state.cwd_fd);
    ASSERT_TRUE(copy->change_cwd("/", false));
    delete copy;
    EXPECT_EQ(state.cwd, root + "/a/b");
    // fcntl would return -1 for a closed descriptor; the flag also shows that executed programs do
    // not inherit it.
    EXPECT_EQ(fcntl(state.cwd_fd, F_GETFD), FD_CLOEXEC);  // still open after the copy closed its own
}

TEST_F(ShellStateTest, CollectedOutputGoesWhereTheStreamsSay)
{
    SysError error;
    ShellState::OutputSource to_parent;
    to_parent.to_parent = true;
    // The state writes straight into this string, so it has to outlive the subshell that is given
    // its address.
    std::string capture;
    ShellState::OutputSource captured;
    captured.capture = &capture;
    ShellState* subshell = state.dupe(DupeKind::subshell, to_parent, captured, error);
    // A command substitution keeps its standard output in its own buffer even though to_parent is
    // set. That is why the parent ends up with "sub " and without "own".
    ShellState* substitution = state.dupe(DupeKind::command_substitution, to_parent, to_parent, error);
    ASSERT_TRUE(subshell && substitution);
    subshell->buffered_stdout() += "sub ";
    subshell->buffered_stderr() += "err";
    substitution->buffered_stdout() += "own";
    EXPECT_EQ(state.buffered_stdout(), "sub ");
    EXPECT_EQ(capture, "err");
    EXPECT_EQ(substitution->buffered_stdout(), "own");
    delete subshell;
    delete substitution;
}

}  // namespace
}  // namespace kiv::shell
