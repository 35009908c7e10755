// Saving a lockfile replaces it through a temporary file and a rename: a writer killed at any
// moment leaves the old file or the new one, never a part of either.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "install/lockfile/lockfile_save.h"
#include "sys/file_helpers.h"

#include "temporary_directory.h"

using namespace kiv;
using namespace kiv::install;

namespace {


// A file that cannot be read comes back as a marker string, which equals no content saved here, so
// a missing lockfile fails the comparison instead of ending the test program.
std::string read(const std::string& path)
{
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
    return text ? std::move(*text) : std::string("<unreadable>");
}

} // namespace

TEST(LockfileSave, ReplacesTheFileAndLeavesNoTemporaryFile)
{
    test_support::TemporaryDirectory directory;
    for (const LockfileForm form : {LockfileForm::text, LockfileForm::binary}) {
        // The first save creates the file and the second has to replace one that already exists.
        ASSERT_TRUE(save_lockfile_content(directory.path, form, "first").ok());
        ASSERT_TRUE(save_lockfile_content(directory.path, form, "second").ok());
        EXPECT_EQ(read(directory.path + "/" + std::string(lockfile_file_name(form))), "second");
    }
    // Counts visible names plus hidden ones starting with ".lock", which skips "." and "..". The
    // two forms leave one lockfile each, so a leftover ".lock…" temporary file would raise the
    // count to 3.
    size_t entries = 0;
    DIR* dir = ::opendir(directory.path.c_str());
    while (dirent* entry = ::readdir(dir))
        entries += entry->d_name[0] != '.' || std::string_view(entry->d_name).starts_with(".lock");
    ::closedir(dir);
    EXPECT_EQ(entries, 2u);
    EXPECT_NE(save_lockfile_content(directory.path + "/missing", LockfileForm::text, "x").error.find(
                  "failed to create temporary file to save lockfile"),
        std::string::npos);
}

TEST(LockfileSave, AKilledWriterLeavesTheOldOrTheNewFile)
{
    test_support::TemporaryDirectory directory;
    // Large enough that a write takes a while, so kills land inside writes.
    const std::string old_content(8 << 20, 'o');
    // Differs from the old content in every byte and is one byte longer, so a truncated or mixed
    // file equals neither string.
    const std::string new_content((8 << 20) + 1, 'n');
    ASSERT_TRUE(save_lockfile_content(directory.path, LockfileForm::text, old_content).ok());
    std::mt19937 random(std::random_device {}());
    size_t saw_old = 0;
    size_t saw_new = 0;
    for (int trial = 0; trial < 20; trial++) {
        // The child sends one byte through the pipe just before it starts saving. The random delay
        // is counted from there, not from the fork.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::write(ready[1], "x", 1);
            // Even rounds write the new content and odd rounds the old. The loop has no exit, so
            // SIGKILL is what ends the child.
            for (uint64_t i = 0;; i++)
                save_lockfile_content(directory.path, LockfileForm::text, i % 2 ? old_content : new_content);
        }
        ::close(ready[1]);
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(std::uniform_int_distribution<int>(0, 40000)(random));
        ::kill(child, SIGKILL);
        // Reaping the child first ensures that it is gone before the file is read.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string content = read(directory.path + "/kiv.lock");
        const bool whole = content == old_content || content == new_content;
        EXPECT_TRUE(whole) << "trial " << trial << ": " << content.size() << " bytes";
        // Which content survives depends on timing, so the two counts are printed and not
        // asserted.
        saw_old += content == old_content;
        saw_new += content == new_content;
    }
    std::printf("after 20 kills: %zu times the old content, %zu times the new\n", saw_old, saw_new);
}
