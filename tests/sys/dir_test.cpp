/*
 * Exercises directory listing, tree deletion and path creation against real files in a fresh
 * temporary directory per test. Each fixture test builds its tree with the helpers, calls the
 * function under test, mostly relative to root_fd, and then looks at what is left on disk.
 * Failures are compared by errno and often by the path and system call they name. Some cases
 * depend on the user running them: permissions do not stop root, so those tests use an immutable
 * file or a child process with another user ID.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sys/delete_tree.h"
#include "sys/dir_iterator.h"
#include "sys/mkdir.h"
#include "sys/syscalls.h"

namespace kiv {
namespace {

// Owns a temporary directory and an open descriptor for it. The helpers take names relative to
// root, the same names that the tests pass to the functions together with root_fd.
class DirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name into this array, so it has to be writable and cannot
        // be a pointer to a literal.
        char pattern[] = "/tmp/kiv-dir-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        root_fd = ::open(root.c_str(), O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(root_fd, 0);
    }
    void TearDown() override
    {
        ::close(root_fd);
        // An immutable file would survive rm, even as root, so the flag is cleared first. Errors
        // from chattr are dropped because not every file system supports it.
        std::string command = "chattr -R -i " + root + " 2>/dev/null; rm -rf " + root;
        (void)std::system(command.c_str());
    }
    std::string at(std::string_view name) const { return root + "/" + std::string(name); }
    // Creates or truncates a file; its parent directory must already exist. A failed ASSERT in
    // these helpers marks the test as failed but returns only from the helper.
    void file(std::string_view name, std::string_view bytes = "x") const
    {
        int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    void dir(std::string_view name) const { ASSERT_EQ(::mkdir(at(name).c_str(), 0755), 0); }
    bool exists(std::string_view name) const
    {
        struct stat info;
        // lstat looks at the link itself, so a dangling link counts as existing and a link to a
        // kept directory is not mistaken for its target.
        return ::lstat(at(name).c_str(), &info) == 0;
    }

    std::string root;
    int root_fd = -1;
};

// Runs one iterator to its end and collects names with their kinds. The result has two layers: the
// outer one holds an error, the inner one is empty at the end of the directory.
std::map<std::string, EntryKind> list(Fd fd)
{
    std::map<std::string, EntryKind> entries;
    DirIterator iterator;
    for (;;) {
        auto entry = iterator.next(fd);
        EXPECT_TRUE(entry.has_value());
        // An error has to end the loop as well, or a bad descriptor would keep it running.
        if (!entry || !*entry)
            break;
        // emplace reports false for a name already in the map, so an entry delivered twice fails
        // here instead of vanishing.
        EXPECT_TRUE(entries.emplace(std::string((*entry)->name), (*entry)->kind).second);
    }
    return entries;
}

TEST_F(DirTest, IteratorListsEveryKindOnce)
{
    file("regular");
    dir("sub");
    ASSERT_EQ(::symlink("regular", at("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
    auto entries = list(root_fd);
    std::map<std::string, EntryKind> expected = {
        {"regular", EntryKind::file},
        {"sub", EntryKind::directory},
        {"link", EntryKind::sym_link},
        {"fifo", EntryKind::named_pipe},
    };
    // The whole map is compared, so "." and ".." must not be reported either.
    EXPECT_EQ(entries, expected);
}

TEST_F(DirTest, IteratorReadsManyBatches)
{
    // About 600 records of 200-byte names: far more than one 8,192-byte batch.
    std::vector<std::string> names;
    for (int index = 0; index < 600; index++) {
        std::string name = std::to_string(index) + std::string(200, 'n');
        file(name);
        names.push_back(name);
    }
    auto entries = list(root_fd);
    ASSERT_EQ(entries.size(), names.size());
    for (const auto& name : names)
        EXPECT_EQ(entries.count(name), 1u) << name;
}

TEST_F(DirTest, EmptyDirectoryEndsAtOnceAndStaysEnded)
{
    dir("empty");
    int fd = ::open(at("empty").c_str(), O_DIRECTORY);
    DirIterator iterator;
    auto first = iterator.next(fd);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->has_value());
    ::close(fd);
    // No system call after the end: the closed descriptor is never used.
    auto again = iterator.next(fd);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->has_value());

    // 9999 stands for a descriptor that is not open. The failure must come back as an error, not
    // as an empty directory.
    DirIterator bad;
    auto failed = bad.next(9999);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().syscall, SyscallTag::getdirentries64);
    EXPECT_EQ(failed.error().errnum, EBADF);
}

TEST_F(DirTest, DeleteTreeRemovesFilesLinksAndNestedTrees)
{
    // A name that does not exist counts as already deleted.
    EXPECT_EQ(sys::delete_tree_at(root_fd, "missing"), AnyError::none);

    file("plain");
    EXPECT_EQ(sys::delete_tree_at(root_fd, "plain"), AnyError::none);
    EXPECT_FALSE(exists("plain"));

    // Deleting a link to a directory removes the link alone; the file behind it must still be
    // there.
    dir("target");
    file("target/keep");
    ASSERT_EQ(::symlink("target", at("to-target").c_str()), 0);
    EXPECT_EQ(sys::delete_tree_at(root_fd, "to-target"), AnyError::none);
    EXPECT_FALSE(exists("to-target"));
    EXPECT_TRUE(exists("target/keep"));

    dir("tree");
    dir("tree/a");
    dir("tree/a/b");
    dir("tree/empty");
    file("tree/a/b/c");
    file("tree/top");
    ASSERT_EQ(::symlink("../target", at("tree/a/up").c_str()), 0);
    ASSERT_EQ(::mkfifo(at("tree/a/fifo").c_str(), 0644), 0);
    EXPECT_EQ(sys::delete_tree_at(root_fd, "tree/a"), AnyError::none); // names may hold slashes
    EXPECT_FALSE(exists("tree/a"));
    EXPECT_TRUE(exists("tree/top"));
    EXPECT_EQ(sys::delete_tree_at(root_fd, "tree"), AnyError::none);
    EXPECT_FALSE(exists("tree"));
    EXPECT_TRUE(exists("target/keep")); // never followed through the link
}

TEST_F(DirTest, DeleteTreeOfDeepTreeUsesNoRecursion)
{
    std::string path = "deep";
    dir(path);
    // Builds 301 nested directories. The relative path grows to 4 + 300 * 2 = 604 bytes, still
    // short enough for the plain mkdir and open calls of the helpers.
    for (int depth = 0; depth < 300; depth++) {
        path += "/d";
        dir(path);
    }
    file(path + "/leaf");
    EXPECT_EQ(sys::delete_tree_at(root_fd, "deep"), AnyError::none);
    EXPECT_FALSE(exists("deep"));
}

TEST_F(DirTest, DeleteTreeNameTooLongTouchesNothing)
{
    file("kept");
    // A name of path_max bytes is already too long. The error has to come back before anything in
    // the directory is removed.
    std::string name(sys::path_max, 'k');
    SysError failure;
    EXPECT_EQ(sys::delete_tree_at(root_fd, name, &failure), AnyError::from_errno(ENAMETOOLONG));
    EXPECT_EQ(failure.errnum, ENAMETOOLONG);
    EXPECT_TRUE(exists("kept"));
}

TEST_F(DirTest, DeleteTreeStopsAtAPermissionErrorAndSaysWhere)
{
    // As root permissions do not stop a removal; an immutable file does.
    dir("tree");
    dir("tree/a");
    file("tree/a/locked");
    file("tree/a/loose");
    file("tree/b");
    std::string command = "chattr +i " + at("tree/a/locked") + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    SysError failure;
    // Only the locked file and its parents have a known fate. Whether loose and b are gone depends
    // on the order in which the directory lists its entries, so neither is checked.
    AnyErrorCode code = sys::delete_tree_at(root_fd, "tree", &failure);
    EXPECT_EQ(code, AnyError::from_errno(EPERM));
    EXPECT_EQ(failure.errnum, EPERM);
    EXPECT_EQ(failure.syscall, SyscallTag::unlink);
    EXPECT_EQ(failure.path, "tree/a/locked");
    EXPECT_EQ(failure.to_system_error().message, "EPERM: operation not permitted, unlink 'tree/a/locked'");
    // The protected file and the directories above it stay.
    EXPECT_TRUE(exists("tree/a/locked"));
    EXPECT_TRUE(exists("tree/a"));

    SysError absolute_failure;
    // The reported path follows the form of the argument: relative to root_fd above, absolute
    // here.
    EXPECT_EQ(sys::delete_tree_absolute(at("tree"), &absolute_failure), AnyError::from_errno(EPERM));
    EXPECT_EQ(absolute_failure.path, at("tree/a/locked"));

    // With the flag cleared, a second call finishes the tree that the earlier ones left partly
    // deleted.
    command = "chattr -i " + at("tree/a/locked");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(sys::delete_tree_at(root_fd, "tree"), AnyError::none);
    EXPECT_FALSE(exists("tree"));
}

TEST_F(DirTest, DeleteTreeReportsAReadOnlyFolderPartWay)
{
    // tree/ro is read-only: its file cannot be removed, so tree/ro and tree stay. Root ignores
    // permissions, so a root run deletes in a child that has become the user "nobody".
    dir("tree");
    dir("tree/ro");
    file("tree/ro/inner");
    file("tree/other");
    bool as_root = ::geteuid() == 0;
    if (as_root) {
        // mkdtemp makes the directory accessible to its owner only, so root itself changes owner
        // too; otherwise the child could not even enter it.
        std::string command = "chown -R 65534:65534 " + root;
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Must come after inner is created. Removing an entry needs write permission on its directory,
    // not on the file, so mode 0555 makes the unlink fail with EACCES.
    ASSERT_EQ(::chmod(at("tree/ro").c_str(), 0555), 0);
    // Returns a number instead of using EXPECT because in the root case it runs in the child,
    // whose only way to report is the exit status. The parent spells the codes out in its message.
    auto check = [&]() -> int {
        SysError failure;
        AnyErrorCode code = sys::delete_tree_at(root_fd, "tree", &failure);
        if (code != AnyError::from_errno(EACCES))
            return 1;
        if (failure.path != "tree/ro/inner" || failure.syscall != SyscallTag::unlink) {
            std::fprintf(stderr, "failure: %s\n", failure.to_system_error().message.c_str());
            return 2;
        }
        return 0;
    };
    if (as_root) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user ID is no longer root, the process may not change
            // its group. _exit then ends the child without running the test framework's remaining
            // steps or TearDown, which belong to the parent.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(9);
            ::_exit(check());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to read, so that case is ruled out first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not EACCES, 2: wrong path or call, 9: no user switch";
    } else {
        EXPECT_EQ(check(), 0);
    }
    EXPECT_TRUE(exists("tree/ro/inner"));
    EXPECT_TRUE(exists("tree/ro"));
    // Gives write permission back so that TearDown can remove the file when the tests do not run
    // as root.
    ASSERT_EQ(::chmod(at("tree/ro").c_str(), 0755), 0);
}

TEST_F(DirTest, DeleteTreeAbsolute)
{
    dir("x");
    file("x/inner");
    EXPECT_EQ(sys::delete_tree_absolute("foo"), AnyError::none); // no directory part: nothing
    // The trailing slash changes nothing: x itself is removed along with its contents.
    EXPECT_EQ(sys::delete_tree_absolute(at("x") + "/"), AnyError::none);
    EXPECT_FALSE(exists("x"));
    EXPECT_EQ(sys::delete_tree_absolute("/"), AnyError::none);
}

TEST(Dirname, Cases)
{
    // Trailing slashes are ignored, then the last component and one slash before it are cut, so
    // "a//b" keeps a slash and gives "a/". A child of the root gives "/", and a path without a
    // directory part gives an empty string.
    struct Case {
        const char* path;
        const char* dirname;
    } cases[] = {
        {"a/b", "a"}, {"a//b", "a/"}, {"/tmp/x/", "/tmp"}, {"/x", "/"}, {"x", ""}, {"", ""},
        {"/a/b/c", "/a/b"}, {"a/b//", "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path::dirname_of(c.path), c.dirname) << c.path;
}

TEST_F(DirTest, MakePath)
{
    ASSERT_TRUE(sys::make_path_at(root_fd, "a/b/c", 0755));
    EXPECT_TRUE(exists("a/b/c"));
    ASSERT_TRUE(sys::make_path_at(root_fd, "a/b/c", 0755)); // existing: success

    ASSERT_TRUE(sys::make_path_at(root_fd, "p//q///", 0755));
    EXPECT_TRUE(exists("p/q"));

    // Any use of the descriptor 9999 would fail with EBADF, so success shows that a path without
    // components returns early.
    EXPECT_TRUE(sys::make_path_at(9999, "///", 0755)); // no system call at all
    EXPECT_TRUE(sys::make_path_at(9999, "", 0755));

    std::string too_long(sys::path_max, 'z');
    auto refused = sys::make_path_at(root_fd, too_long, 0755);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errnum, ENAMETOOLONG);
    EXPECT_EQ(refused.error().path, too_long);
    EXPECT_EQ(refused.error().syscall, SyscallTag::mkdir);

    // A file in the middle of the path gives ENOTDIR, and the error names the whole path, not the
    // component that is a file.
    file("f");
    auto below_file = sys::make_path_at(root_fd, "f/g/h", 0755);
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error().errnum, ENOTDIR);
    EXPECT_EQ(below_file.error().path, "f/g/h");
    EXPECT_TRUE(sys::make_path_at(root_fd, "f", 0755)); // an existing file satisfies the path

    // abs/one is a parent made on the way, and it must get the requested mode as well. 0700 also
    // holds under a umask that clears only group and other bits.
    ASSERT_TRUE(sys::make_path_at(AT_FDCWD, at("abs/one/two"), 0700));
    struct stat info;
    ASSERT_EQ(::stat(at("abs/one").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DirTest, MakePathBelowAParentThatCannotHoldIt)
{
    // Each parent exists (the link itself, /proc) but the next component cannot be made there: the
    // call fails with ENOENT at that component instead of going up and down forever.
    ASSERT_EQ(::symlinkat("missing/target", root_fd, "dangling"), 0);
    // failed_at is the path the error must name; an empty one means the call succeeds. For
    // "dangling/a/b" the link exists but leads nowhere, so "dangling/a" is the first component
    // that cannot be made.
    const struct {
        int dir;
        std::string path;
        std::string failed_at;
    } rows[] = {
        { root_fd, "dangling/a/b", "dangling/a" },
        { root_fd, "dangling/", "" },
        { AT_FDCWD, "/proc/no-such-entry/child", "/proc/no-such-entry" },
    };
    for (const auto& row : rows) {
        auto made = sys::make_path_at(row.dir, row.path, 0755);
        if (row.failed_at.empty()) {
            EXPECT_TRUE(made) << row.path;  // the link exists, as an existing file does
            continue;
        }
        ASSERT_FALSE(made) << row.path;
        EXPECT_EQ(made.error().errnum, ENOENT) << row.path;
        EXPECT_EQ(made.error().path, row.failed_at) << row.path;
    }
}

TEST_F(DirTest, OpenDirAt)
{
    dir("here");
    // The caller owns the returned descriptor and closes it. A missing directory is created
    // together with its parents, as new/nested shows below.
    auto existing = sys::open_dir_at(root_fd, "here");
    ASSERT_TRUE(existing);
    ::close(*existing);
    auto created = sys::open_dir_at(root_fd, "new/nested");
    ASSERT_TRUE(created);
    ::close(*created);
    EXPECT_TRUE(exists("new/nested"));
    file("plain");
    auto below_file = sys::open_dir_at(root_fd, "plain/sub");
    ASSERT_FALSE(below_file);
    // The error here is a bare code, without the path and system call that make_path_at reports.
    EXPECT_EQ(below_file.error(), AnyError::from_errno(ENOTDIR));
}

} // namespace
} // namespace kiv
