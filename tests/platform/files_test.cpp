/*
 * Checks Darwin file calls as provided on Linux: cloning, copying, directory reading, renaming,
 * descriptor paths, unnamed files and sendfile. Each test works in its own temporary directory,
 * which the fixture creates before it and removes after it; small helpers write, read and look up
 * files there. Many cases pin the exact errno, because callers choose their fallback by it. Where
 * the result depends on the file system, the test accepts either outcome but checks what each must
 * leave behind.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/files.h"

namespace kiv::plat {
namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kiv-files-shim-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { (void)std::system(("rm -rf " + root).c_str()); }
    // Returns a new string, so a c_str() taken from it is valid only until the end of the full
    // expression, as in the calls below.
    std::string at(std::string_view name) const { return root + "/" + std::string(name); }
    void put(std::string_view name, std::string_view bytes, mode_t mode = 0644) const
    {
        int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    // A file that cannot be opened gives a marker text instead of a test failure, so a comparison
    // shows that it was absent.
    std::string get(std::string_view name) const
    {
        std::string content;
        int fd = ::open(at(name).c_str(), O_RDONLY);
        if (fd < 0)
            return "<missing>";
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<size_t>(got));
        ::close(fd);
        return content;
    }
    bool exists(std::string_view name) const
    {
        struct stat info;
        // lstat does not follow links, so a link whose target is gone still counts as existing.
        return ::lstat(at(name).c_str(), &info) == 0;
    }
    std::string root;
};

TEST_F(FilesTest, CloneFallsBackCleanlyWhereReflinksAreMissing)
{
    put("src", "data");
    int result = clonefile(at("src").c_str(), at("dst").c_str(), 0);
    struct statfs info;
    ASSERT_EQ(::statfs(root.c_str(), &info), 0);
    if (result != 0) {
        // ext4 and tmpfs have no reflinks: the caller's copy fallback must see EOPNOTSUPP.
        EXPECT_EQ(errno, EOPNOTSUPP) << fs_type_name(info.f_type);
        EXPECT_FALSE(exists("dst")); // nothing left behind
    } else {
        EXPECT_EQ(get("dst"), "data");
    }
    ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
    // A directory is refused with EOPNOTSUPP on any file system, so the caller must copy its
    // entries itself.
    EXPECT_EQ(clonefile(at("dir").c_str(), at("dir2").c_str(), 0), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    put("existing", "keep");
    // EEXIST is required even where reflinks are missing; EOPNOTSUPP would send the caller into
    // its copy fallback for a name already in use.
    EXPECT_EQ(clonefile(at("src").c_str(), at("existing").c_str(), 0), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(get("existing"), "keep");
    ASSERT_EQ(::symlink("src", at("link").c_str()), 0);
    // With CLONE_NOFOLLOW the link itself is recreated, which needs no reflink and so must succeed
    // everywhere.
    ASSERT_EQ(clonefile(at("link").c_str(), at("link2").c_str(), CLONE_NOFOLLOW), 0);
    char target[16] = {};
    // readlink writes no terminator; the zeroed array and the byte held back provide it. The
    // result 3 is the length of "src".
    ASSERT_EQ(::readlink(at("link2").c_str(), target, sizeof target - 1), 3);
    EXPECT_STREQ(target, "src");
}

TEST_F(FilesTest, FcopyfileCopiesFromTheStartAndLeavesPositions)
{
    std::string content(200000, 'q');
    // The first byte is unique, so a copy that began at the descriptor's position of 100 would
    // lose it and be noticed.
    content[0] = 'A';
    put("src", content);
    int from = ::open(at("src").c_str(), O_RDONLY);
    ::lseek(from, 100, SEEK_SET);
    int to = ::open(at("dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The copy covers the whole file from offset 0, and the source position must still be 100
    // afterwards.
    ASSERT_EQ(fcopyfile(from, to, nullptr, COPYFILE_DATA), 0);
    EXPECT_EQ(::lseek(from, 0, SEEK_CUR), 100);
    ::close(from);
    ::close(to);
    EXPECT_EQ(get("dst"), content);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
    to = ::open(at("from-pipe").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A pipe has no start to copy from, so the call declines and leaves the reading to the caller.
    EXPECT_EQ(fcopyfile(pipe_fds[0], to, nullptr, COPYFILE_DATA), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    ::close(to);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);

    // /proc files report size 0 but have content: the fallback must run.
    from = ::open("/proc/self/status", O_RDONLY);
    to = ::open(at("status").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(fcopyfile(from, to, nullptr, COPYFILE_DATA), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    ::close(from);
    ::close(to);
}

TEST_F(FilesTest, Copyfile)
{
    put("src", "content", 0750);
    ASSERT_EQ(copyfile(at("src").c_str(), at("dst").c_str(), nullptr, COPYFILE_ACL | COPYFILE_DATA), 0);
    EXPECT_EQ(get("dst"), "content");
    struct stat info;
    ASSERT_EQ(::stat(at("dst").c_str(), &info), 0);
    // The copy takes over the source's permission bits, including execute, rather than a default
    // mode.
    EXPECT_EQ(info.st_mode & 0777, 0750u);
    EXPECT_EQ(copyfile(at("src").c_str(), at("dst").c_str(), nullptr, COPYFILE_DATA | COPYFILE_EXCL), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(::symlink("src", at("link").c_str()), 0);
    // With COPYFILE_NOFOLLOW_SRC the link is copied as a link; lstat below is needed to see that.
    ASSERT_EQ(copyfile(at("link").c_str(), at("link-copy").c_str(), nullptr, COPYFILE_DATA | COPYFILE_NOFOLLOW_SRC), 0);
    ASSERT_EQ(::lstat(at("link-copy").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

struct DarwinRecord {
    uint64_t inode;
    uint16_t length;
    uint8_t type;
    std::string name;
};

TEST_F(FilesTest, GetdirentriesUsesTheDarwinLayoutAndEndsWithZero)
{
    put("file", "x");
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    // 101-byte names take 8 bytes more as Darwin records than as Linux ones, so a full Linux batch
    // does not fit and the rest must be read again by the next call.
    for (int index = 100; index < 400; index++)
        put(std::string(98, 'a') + std::to_string(index), "");
    int fd = ::open(root.c_str(), O_DIRECTORY);
    char buffer[8192];
    // getdirentries64 takes this by address, and the same variable goes into every call of the
    // listing.
    off_t base = 0;
    std::set<std::string> names;
    bool saw_file = false, saw_sub = false;
    int calls = 0;
    for (;;) {
        std::memset(buffer + sizeof buffer - 4, 0, 4);
        ssize_t got = getdirentries64(fd, buffer, sizeof buffer, &base);
        ASSERT_GE(got, 0);
        calls++;
        if (got == 0)
            break;
        ASSERT_LE(static_cast<size_t>(got), sizeof buffer - 4); // the flag word stays free
        // Records lie back to back, and each one's length leads to the next. The offsets are
        // Darwin's: length at 16, name length at 18, type at 20, name from 21. memcpy reads the
        // fields without relying on alignment.
        for (size_t at_byte = 0; at_byte < static_cast<size_t>(got);) {
            uint16_t length, name_length;
            std::memcpy(&length, buffer + at_byte + 16, 2);
            std::memcpy(&name_length, buffer + at_byte + 18, 2);
            ASSERT_EQ(length % 8, 0);
            // A record holds 21 bytes of header, the name and a zero byte. For "file" that is 26,
            // so with lengths in multiples of 8 it takes at least 32.
            ASSERT_GE(length, 21 + name_length + 1);
            std::string name(buffer + at_byte + 21, name_length);
            EXPECT_EQ(buffer[at_byte + 21 + name_length], '\0');
            uint8_t type = static_cast<uint8_t>(buffer[at_byte + 20]);
            if (name == "file") {
                saw_file = true;
                EXPECT_EQ(type, DT_REG);
            }
            if (name == "sub") {
                saw_sub = true;
                EXPECT_EQ(type, DT_DIR);
            }
            if (name != "." && name != "..")
                EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
            at_byte += length;
        }
    }
    // The count includes the last call that returns 0, so more than 2 proves that the listing took
    // at least two batches.
    EXPECT_GT(calls, 2);
    // The 300 long names plus "file" and "sub"; a smaller number means that entries were lost
    // between batches.
    EXPECT_EQ(names.size(), 302u);
    EXPECT_TRUE(saw_file && saw_sub);
    EXPECT_EQ(getdirentries64(fd, buffer, sizeof buffer, &base), 0); // still the end
    ::close(fd);
}

TEST_F(FilesTest, RenameatxSwapExclusiveAndNofollow)
{
    put("a", "A");
    put("b", "B");
    // From here on "a" holds "B" and "b" holds "A", which the following steps build on.
    ASSERT_EQ(renameatx_np(AT_FDCWD, at("a").c_str(), AT_FDCWD, at("b").c_str(), RENAME_SWAP), 0);
    EXPECT_EQ(get("a"), "B");
    EXPECT_EQ(get("b"), "A");
    // The refused rename must leave "a" in place, since the next rename moves it to "c".
    EXPECT_EQ(renameatx_np(AT_FDCWD, at("a").c_str(), AT_FDCWD, at("b").c_str(), RENAME_EXCL), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(renameatx_np(AT_FDCWD, at("a").c_str(), AT_FDCWD, at("c").c_str(), RENAME_EXCL), 0);
    EXPECT_EQ(get("c"), "B");
    EXPECT_EQ(renameatx_np(AT_FDCWD, at("missing").c_str(), AT_FDCWD, at("d").c_str(), RENAME_SWAP), -1);
    EXPECT_EQ(errno, ENOENT);

    ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real", at("alias").c_str()), 0);
    put("real/inside", "i");
    // The link is a directory in the middle of the path, not the last name, and is refused all the
    // same. The same file is then moved through its real directory.
    EXPECT_EQ(renameatx_np(AT_FDCWD, at("alias/inside").c_str(), AT_FDCWD, at("moved").c_str(), RENAME_NOFOLLOW_ANY), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(exists("real/inside"));
    ASSERT_EQ(renameatx_np(AT_FDCWD, at("real/inside").c_str(), AT_FDCWD, at("moved").c_str(), RENAME_NOFOLLOW_ANY), 0);
    EXPECT_EQ(get("moved"), "i");
}

TEST_F(FilesTest, FdPathOfOpenDeletedAndPathlessFiles)
{
    put("named", "x");
    int fd = ::open(at("named").c_str(), O_RDONLY);
    char buffer[PATH_MAX];
    ASSERT_EQ(get_fd_path(fd, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), at("named"));
    ASSERT_EQ(::unlink(at("named").c_str()), 0);
    // Linux marks the path of an unlinked open file with a suffix, which has to be removed.
    ASSERT_EQ(get_fd_path(fd, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), at("named")); // " (deleted)" is not part of the path
    char small[8];
    // A buffer that is too small gives an error, not a shortened path that could name another
    // file.
    EXPECT_EQ(get_fd_path(fd, small, sizeof small), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    ::close(fd);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // A pipe is open but has no path, hence EINVAL; a number that is not open gives EBADF instead.
    EXPECT_EQ(get_fd_path(pipe_fds[0], buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EINVAL);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    EXPECT_EQ(get_fd_path(9999, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FilesTest, OpenNofollowAny)
{
    ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real", at("alias").c_str()), 0);
    put("real/f", "f");
    int fd = openat_nofollow_any(AT_FDCWD, at("real/f").c_str(), O_RDONLY | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(openat_nofollow_any(AT_FDCWD, at("alias/f").c_str(), O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ELOOP);
    // Creating a file works through this call too, with the mode taken from the last argument.
    fd = openat_nofollow_any(AT_FDCWD, at("real/new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

TEST_F(FilesTest, UnnamedFileIsSeenOnlyWholeOnceNamed)
{
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    int fd = open_unnamed_file(dir, 0600);
    ASSERT_GE(fd, 0);
    // The content is written before the file gets a name, so nobody can open it half written.
    ASSERT_EQ(::write(fd, "whole", 5), 5);
    DIR* listing = ::opendir(root.c_str());
    ASSERT_NE(listing, nullptr);
    int names = 0;
    // The strcmp results are nonzero for other names, so each entry except "." and ".." adds 1.
    while (struct dirent* entry = ::readdir(listing))
        names += std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..");
    ::closedir(listing);
    EXPECT_EQ(names, 0);
    // Linking gives the open file its first name without copying; the mode asked for at opening
    // stays.
    ASSERT_EQ(link_unnamed_file(fd, dir, "entry"), 0);
    EXPECT_EQ(get("entry"), "whole");
    struct stat info;
    ASSERT_EQ(::stat(at("entry").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A taken name is not replaced.
    put("taken", "old");
    EXPECT_EQ(link_unnamed_file(fd, dir, "taken"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(get("taken"), "old");
    ::close(fd);
    ::close(dir);
    // A file system without unnamed files says so, for the caller's named fallback.
    int sys_dir = ::open("/sys", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The check is skipped where /sys cannot be opened.
    if (sys_dir >= 0) {
        EXPECT_EQ(open_unnamed_file(sys_dir, 0600), -1);
        EXPECT_EQ(errno, EOPNOTSUPP);
        ::close(sys_dir);
    }
}

TEST_F(FilesTest, SendfileReportsBytesSent)
{
    std::string content(10000, 's');
    put("body", content);
    int file = ::open(at("body").c_str(), O_RDONLY);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The length goes in as a limit, with 0 for no limit, and comes back as the bytes sent: 10000
    // less the offset of 1000 gives 9000. Nothing reads the other end until the call returns, so
    // the data must fit the socket's buffer.
    off_t length = 0; // to the end of the file
    ASSERT_EQ(sendfile(file, pair[0], 1000, &length, nullptr, 0), 0);
    EXPECT_EQ(length, 9000);
    std::string received;
    char buffer[16384];
    // A stream socket may hand over the data in pieces, so reading goes on until the reported
    // length has arrived.
    while (static_cast<off_t>(received.size()) < length) {
        ssize_t got = ::read(pair[1], buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        received.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(received, content.substr(1000));
    length = 0;
    // An offset at the end of the file is a success with 0 bytes, not an error.
    ASSERT_EQ(sendfile(file, pair[0], 10000, &length, nullptr, 0), 0); // nothing left
    EXPECT_EQ(length, 0);
    length = 5;
    // A non-null fifth argument is refused with EINVAL instead of being ignored.
    EXPECT_EQ(sendfile(file, pair[0], 0, &length, buffer, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    ::close(pair[0]);
    ::close(pair[1]);
    ::close(file);
}

TEST_F(FilesTest, BirthTimeAndFileSystemName)
{
    put("born", "x");
    struct timespec born {};
    ASSERT_EQ(stat_birthtime(AT_FDCWD, at("born").c_str(), 0, &born), 0);
    struct statfs info;
    ASSERT_EQ(::statfs(root.c_str(), &info), 0);
    // Only ext4 is held to a real time here; elsewhere the call must succeed but the value is left
    // open.
    if (fs_type_name(info.f_type) == "ext4")
        EXPECT_GT(born.tv_sec, 0); // ext4 records it
    EXPECT_EQ(stat_birthtime(AT_FDCWD, at("none").c_str(), 0, &born), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(fs_type_name(0x01021994), "tmpfs");
    // A type number that is not in the table gives a fixed word, so the result can always be
    // printed.
    EXPECT_EQ(fs_type_name(0x12345), "unknown");
}

} // namespace
} // namespace kiv::plat
