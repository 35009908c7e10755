/*
 * Moves real files with the helpers from sys/move_file.h and checks what is left at both ends. A
 * test gets a fresh folder under /tmp from the fixture, fills it with put, calls a move helper
 * with absolute paths, and reads the outcome back with get and exists. Because the paths are
 * absolute, the AT_FDCWD passed with them has no effect. Tests that must cross file systems ask
 * other_file_system() first and skip when it finds no second one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "sys/delete_tree.h"
#include "sys/file_helpers.h"
#include "sys/mkdir.h"
#include "sys/move_file.h"

namespace kiv {
namespace {

// mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and that same
// string is the finished path afterwards. An empty result means the folder was not made.
std::string make_temp(const char* base)
{
    std::string pattern = std::string(base) + "/kiv-move-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return "";
    return pattern;
}

class MoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = make_temp("/tmp");
        // A fatal failure here keeps the test body from running, so the tests can build paths on
        // root without checking it.
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override
    {
        // An immutable folder refuses the removal of its entries, so the flag set by
        // RefusedRenameKeepsTheTarget has to go before the tree is deleted. Doing it here also
        // covers a test that stopped early.
        std::string command = "chattr -R -i " + root + " 2>/dev/null";
        (void)std::system(command.c_str());
        sys::delete_tree_absolute(root);
        if (!other.empty())
            sys::delete_tree_absolute(other);
    }
    std::string at(std::string_view name) const { return root + "/" + std::string(name); }
    // chmod gives the file exactly the asked mode, whatever the umask left at creation. A failed
    // write ends put alone, not the test that called it.
    void put(const std::string& path, std::string_view bytes, mode_t mode = 0644) const
    {
        ASSERT_TRUE(sys::write_file_at(AT_FDCWD, path, bytes));
        ::chmod(path.c_str(), mode);
    }
    std::string get(const std::string& path) const
    {
        auto content = sys::read_file_at(AT_FDCWD, path);
        return content ? *content : std::string("<missing>");
    }
    bool exists(const std::string& path) const
    {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0;
    }
    // A folder on another file system, when the machine has one.
    bool other_file_system()
    {
        struct stat tmp_info, shm_info;
        // Equal st_dev values mean one file system, where a rename could succeed and nothing would
        // have to be copied.
        if (::stat("/tmp", &tmp_info) != 0 || ::stat("/dev/shm", &shm_info) != 0 || tmp_info.st_dev == shm_info.st_dev)
            return false;
        other = make_temp("/dev/shm");
        return !other.empty();
    }

    std::string root;
    std::string other;
};

TEST_F(MoveTest, RenameOverMissingTarget)
{
    put(at("tmp"), "new");
    ASSERT_TRUE(sys::rename_replace_at(AT_FDCWD, at("tmp").c_str(), AT_FDCWD, at("final").c_str()));
    EXPECT_EQ(get(at("final")), "new");
    EXPECT_FALSE(exists(at("tmp")));
}

TEST_F(MoveTest, RenameFileOverFile)
{
    put(at("tmp"), "new");
    put(at("final"), "old");
    ASSERT_TRUE(sys::rename_replace_at(AT_FDCWD, at("tmp").c_str(), AT_FDCWD, at("final").c_str()));
    EXPECT_EQ(get(at("final")), "new");
    EXPECT_EQ(get(at("tmp")), "old"); // exchanged: the caller removes the old content
}

TEST_F(MoveTest, DirectoryOverNonEmptyDirectoryIsExchanged)
{
    // A plain rename refuses a target directory that has entries, so it takes an exchange to make
    // both expectations below hold.
    ASSERT_TRUE(sys::make_path_at(AT_FDCWD, at("tmp"), 0755));
    ASSERT_TRUE(sys::make_path_at(AT_FDCWD, at("final"), 0755));
    put(at("tmp/new.txt"), "new");
    put(at("final/old.txt"), "old");
    ASSERT_TRUE(sys::rename_replace_at(AT_FDCWD, at("tmp").c_str(), AT_FDCWD, at("final").c_str()));
    EXPECT_EQ(get(at("final/new.txt")), "new");
    EXPECT_EQ(get(at("tmp/old.txt")), "old");
}

TEST_F(MoveTest, MissingSourceTouchesNothing)
{
    put(at("final"), "old");
    auto moved = sys::rename_replace_at(AT_FDCWD, at("gone").c_str(), AT_FDCWD, at("final").c_str());
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().errnum, ENOENT);
    EXPECT_EQ(moved.error().syscall, SyscallTag::rename);
    EXPECT_EQ(moved.error().path, at("gone"));
    EXPECT_EQ(get(at("final")), "old");
    EXPECT_EQ(sys::rename_or_copy_at(AT_FDCWD, at("gone").c_str(), AT_FDCWD, at("final").c_str()),
        AnyError::from_errno(ENOENT));
}

TEST_F(MoveTest, RefusedRenameKeepsTheTarget)
{
    // The source's folder is immutable: the rename cannot succeed, so the target must survive.
    ASSERT_TRUE(sys::make_path_at(AT_FDCWD, at("locked"), 0755));
    put(at("locked/tmp"), "new");
    put(at("final"), "old");
    std::string command = "chattr +i " + at("locked") + " 2>/dev/null";
    // Setting the flag needs privilege and a file system that supports it, so a failure skips the
    // test rather than failing it.
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    auto moved = sys::rename_replace_at(AT_FDCWD, at("locked/tmp").c_str(), AT_FDCWD, at("final").c_str());
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().errnum, EPERM);
    EXPECT_EQ(get(at("final")), "old");
    EXPECT_EQ(get(at("locked/tmp")), "new");
}

TEST_F(MoveTest, AcrossFileSystemsByCopy)
{
    if (!other_file_system())
        GTEST_SKIP() << "/dev/shm is on the same file system as /tmp";
    // 3 MiB plus 17 is 3,145,745 bytes, an odd size, so a copy working in even-sized blocks has to
    // deal with a short last one.
    std::string big(3 * 1024 * 1024 + 17, 'b');
    put(at("tmp"), big, 0751);
    std::string target = other + "/final";
    put(target, "old");
    EXPECT_EQ(sys::rename_or_copy_at(AT_FDCWD, at("tmp").c_str(), AT_FDCWD, target.c_str()), AnyError::none);
    EXPECT_EQ(get(target), big);
    EXPECT_FALSE(exists(at("tmp")));
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0751u); // the source's mode, after the 0644 of creation

    // move_at: only with copying allowed.
    put(at("again"), "x");
    // EXDEV is what rename reports between file systems; with copying forbidden it reaches the
    // caller and the source stays.
    auto refused = sys::move_at(AT_FDCWD, at("again").c_str(), AT_FDCWD, (other + "/again").c_str(), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errnum, EXDEV);
    EXPECT_TRUE(exists(at("again")));
    EXPECT_TRUE(sys::move_at(AT_FDCWD, at("again").c_str(), AT_FDCWD, (other + "/again").c_str(), true));
    EXPECT_EQ(get(other + "/again"), "x");
    EXPECT_FALSE(exists(at("again")));
}

TEST_F(MoveTest, MoveOpenFileAcrossFileSystemsCopiesFromTheStart)
{
    if (!other_file_system())
        GTEST_SKIP() << "/dev/shm is on the same file system as /tmp";
    put(at("open"), "whole content");
    int fd = ::open(at("open").c_str(), O_RDONLY);
    // The offset is left at the end of the file, so a copy that read from the current position
    // would produce an empty target.
    ASSERT_GE(::lseek(fd, 0, SEEK_END), 0);
    std::string target = other + "/moved";
    EXPECT_EQ(sys::move_file_at(fd, AT_FDCWD, at("open").c_str(), AT_FDCWD, target.c_str()), AnyError::none);
    ::close(fd);
    EXPECT_EQ(get(target), "whole content");
    EXPECT_FALSE(exists(at("open")));
}

TEST_F(MoveTest, MoveOpenFileOnOneFileSystem)
{
    put(at("open"), "abc");
    int fd = ::open(at("open").c_str(), O_RDONLY);
    EXPECT_EQ(sys::move_file_at(fd, AT_FDCWD, at("open").c_str(), AT_FDCWD, at("moved").c_str()), AnyError::none);
    ::close(fd);
    EXPECT_EQ(get(at("moved")), "abc");
    // The first move took the source away, so the name is gone; the result is ENOENT, not an error
    // about the descriptor -1.
    EXPECT_EQ(sys::move_file_at(-1, AT_FDCWD, at("open").c_str(), AT_FDCWD, at("moved").c_str()),
        AnyError::from_errno(ENOENT));
}

TEST_F(MoveTest, CopyDataFallsBackToChunksForPipes)
{
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Eleven bytes fit in the pipe's buffer, so this write returns before anyone reads. Closing
    // the write end next gives the copy its end of file; left open, the read would wait forever.
    ASSERT_EQ(::write(pipe_fds[1], "piped bytes", 11), 11);
    ::close(pipe_fds[1]);
    int target = ::open(at("from-pipe").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_TRUE(sys::copy_file_data(pipe_fds[0], target));
    ::close(target);
    ::close(pipe_fds[0]);
    EXPECT_EQ(get(at("from-pipe")), "piped bytes");

    put(at("src"), "0123456789");
    int source = ::open(at("src").c_str(), O_RDONLY);
    ::lseek(source, 4, SEEK_SET);
    int out = ::open(at("chunk").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Starting at offset 4, the limit of 3 takes "456", the next call finds only "789" left, and
    // the third returns 0 for end of file.
    EXPECT_EQ(*sys::copy_chunk(source, out, 3), 3u); // from the current position, at most the limit
    EXPECT_EQ(*sys::copy_chunk(source, out, 100), 3u);
    EXPECT_EQ(*sys::copy_chunk(source, out, 100), 0u);
    ::close(out);
    ::close(source);
    EXPECT_EQ(get(at("chunk")), "456789");
    // Neither number is an open descriptor; the tag shows that the read side fails first.
    auto bad = sys::copy_chunk(9999, 9998, 10);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().syscall, SyscallTag::read);
}

} // namespace
} // namespace kiv
