/*
 * Exercises the file helpers against a real temporary folder: writing and reading whole files,
 * creating nested folders, copying text with a closing NUL and testing for a directory. Failures
 * are checked by errno and, for several of them, by the system call and path stored in the error,
 * since messages are built from these. The fixture makes a fresh folder for each test and keeps
 * both its path and an open descriptor, so that helpers can be called with relative or absolute
 * paths.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/delete_tree.h"
#include "sys/env_map.h"
#include "sys/file_helpers.h"

namespace kiv {
namespace {

class FileHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kiv-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        root_fd = ::open(root.c_str(), O_DIRECTORY);
    }
    // A test may take write permission away from the folder. It is given back first, because
    // entries cannot be removed from a folder that is not writable.
    void TearDown() override
    {
        ::close(root_fd);
        (void)std::system(("chmod -R u+w " + root + " 2>/dev/null").c_str());
        sys::delete_tree_absolute(root);
    }
    std::string at(std::string_view name) const { return root + "/" + std::string(name); }
    std::string root;
    int root_fd = -1;
};

TEST_F(FileHelpersTest, WriteAndReadWholeFiles)
{
    // 1 MiB plus 4097 bytes does not end on a 4096-byte boundary, so the last block is a partial
    // one.
    std::string big(1024 * 1024 + 4097, '\0');
    // As 31 is odd, each run of 256 bytes holds all byte values, NUL included, so text handling
    // that stops at a NUL would be noticed.
    for (size_t index = 0; index < big.size(); index++)
        big[index] = static_cast<char>(index * 31 + 7);
    // The same file is reused, so each later round also overwrites the content of the one before.
    for (const std::string& content : {std::string(), std::string("small"), big}) {
        ASSERT_TRUE(sys::write_file_at(root_fd, "f", content));
        auto back = sys::read_file_at(root_fd, "f");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size(), content.size());
        EXPECT_TRUE(*back == content);
    }
    // Writing nothing truncates.
    ASSERT_TRUE(sys::write_file_at(root_fd, "f", ""));
    struct stat info;
    ASSERT_EQ(::stat(at("f").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    // The current directory value works with absolute paths.
    ASSERT_TRUE(sys::write_file_at(fd_none, at("abs"), "a"));
    EXPECT_EQ(*sys::read_file_at(fd_none, at("abs")), "a");
}

TEST_F(FileHelpersTest, PathLimitsAndFailures)
{
    // A path of `path_max` bytes leaves no room for the closing NUL. It is refused, and the error
    // is tagged as if open had failed.
    std::string too_long(sys::path_max, 'l');
    auto refused = sys::write_file_at(root_fd, too_long, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errnum, ENAMETOOLONG);
    EXPECT_EQ(refused.error().syscall, SyscallTag::open);
    EXPECT_EQ(sys::read_file_at(root_fd, too_long).error().errnum, ENAMETOOLONG);

    // One byte shorter reaches the system (which finds no such directory).
    std::string fits;
    // One-letter components keep each name far below the limit for a single name, so only the
    // total length counts.
    while (fits.size() < sys::path_max - 1)
        fits += fits.empty() ? "d" : "/d";
    // Lengths grow 1, 3, 5 and so on, so an even target is overshot by one byte, which is cut off
    // here.
    fits.resize(sys::path_max - 1);
    auto reached = sys::read_file_at(root_fd, fits);
    ASSERT_FALSE(reached);
    EXPECT_EQ(reached.error().errnum, ENOENT);

    auto missing = sys::read_file_at(root_fd, "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_system_error().message, "ENOENT: no such file or directory, open 'none'");
    // A directory can be opened for reading, and the failure comes only with the first read, hence
    // the pread tag.
    auto into_dir = sys::read_file_at(root_fd, ".");
    ASSERT_FALSE(into_dir);
    EXPECT_EQ(into_dir.error().syscall, SyscallTag::pread);
}

TEST_F(FileHelpersTest, MkdirRecursive)
{
    // Working space lent by the caller and reused by the calls below, so no call may rely on what
    // an earlier one left in it.
    char scratch[sys::path_max];
    std::string deep = at("a/b/c");
    ASSERT_TRUE(sys::mkdir_recursive(scratch, deep.c_str(), deep.size(), 0755));
    struct stat info;
    ASSERT_EQ(::stat(deep.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(sys::mkdir_recursive(scratch, deep.c_str(), deep.size(), 0755)); // exists

    // A closing slash must not count as one more, empty component.
    std::string trailing = at("t/u/");
    ASSERT_TRUE(sys::mkdir_recursive(scratch, trailing.c_str(), trailing.size(), 0755));
    EXPECT_EQ(::stat(at("t/u").c_str(), &info), 0);

    // An existing directory counts as success, but a regular file in the same place is reported as
    // EEXIST with its full path.
    ASSERT_TRUE(sys::write_file_at(root_fd, "file", "x"));
    std::string file = at("file");
    auto over_file = sys::mkdir_recursive(scratch, file.c_str(), file.size(), 0755);
    ASSERT_FALSE(over_file);
    EXPECT_EQ(over_file.error().errnum, EEXIST);
    EXPECT_EQ(over_file.error().path, file);
    EXPECT_EQ(over_file.error().syscall, SyscallTag::mkdir);

    auto empty = sys::mkdir_recursive(scratch, "", 0, 0755);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().errnum, ENOENT);
}

// mkdtemp creates a folder open to its owner only. For a root run, mode 0755 lets the other user
// enter it without writing; an ordinary owner loses write permission through 0555.
TEST_F(FileHelpersTest, MkdirRecursiveNamesTheUnwritablePrefix)
{
    // The folder may be searched but not written. Root may write anything, so a root run checks
    // the call in a child that has become the unprivileged user "nobody".
    ASSERT_EQ(::chmod(root.c_str(), ::geteuid() == 0 ? 0755 : 0555), 0);
    std::string path = at("a/b");
    // Returns a number instead of using expectations, because one that fails in the forked child
    // would not be recorded in the parent. The exit status carries the result across.
    auto check = [&]() -> int {
        char scratch[sys::path_max];
        auto denied = sys::mkdir_recursive(scratch, path.c_str(), path.size(), 0755);
        if (denied)
            return 1;
        if (denied.error().errnum != EACCES)
            return 2;
        // The folder itself exists and "a" is the first part that must be created, so the error
        // names "a" and not the whole "a/b".
        if (denied.error().path != at("a") || denied.error().syscall != SyscallTag::mkdir)
            return 3;
        return 0;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), 0);
        return;
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group changes before the user, since without root rights setgid would be refused.
    // `_exit` leaves out the exit handlers and stream buffers inherited from the parent.
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(9);
        ::_exit(check());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: created, 2: not EACCES, 3: wrong path or call, 9: no user switch";
}

TEST(BytesToOwnedZstring, AddsOneNul)
{
    // The NUL is counted in the size, so even an empty input gives one byte.
    std::string empty = bytes_to_owned_zstring("");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], '\0');
    std::string text = bytes_to_owned_zstring("abc");
    // The length is passed explicitly because building from the bare literal would stop at the
    // first NUL.
    EXPECT_EQ(text, std::string("abc\0", 4));
}


TEST(FileChecks, DirectoryTestFollowsLinks)
{
    char dir[] = "/tmp/kiv-isdir-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string base = dir;
    std::ofstream(base + "/file") << "x";
    // A link may be made before its target exists; the next line creates the folder it points to.
    ASSERT_EQ(::symlink((base + "/sub").c_str(), (base + "/link").c_str()), 0);
    ASSERT_EQ(::mkdir((base + "/sub").c_str(), 0755), 0);
    // There are three answers: 1 for a directory, 0 for something else and -1 when the path cannot
    // be examined.
    EXPECT_EQ(file_checks::is_directory_at(base.c_str()), 1);
    EXPECT_EQ(file_checks::is_directory_at((base + "/link").c_str()), 1);
    EXPECT_EQ(file_checks::is_directory_at((base + "/file").c_str()), 0);
    EXPECT_EQ(file_checks::is_directory_at((base + "/missing").c_str()), -1);
    std::system(("rm -rf " + base).c_str());
}

} // namespace
} // namespace kiv
