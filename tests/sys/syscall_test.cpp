/*
 * Checks the system call wrappers against the real kernel: what they return on success, and which
 * error number, call tag, path and descriptor they record on failure. The fixture gives each test
 * its own directory under /tmp, and the tests build files and links there by name. Raw calls
 * prefixed with :: set up and inspect the state, so that a wrapper is judged by something other
 * than itself. Failures are provoked with descriptor 9999, which is expected not to be open, with
 * missing names and with an alarm that interrupts blocking calls.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "sys/delete_tree.h"
#include "sys/syscalls.h"

namespace kiv {
namespace {

class SyscallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kiv-syscall-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { sys::delete_tree_absolute(root); }
    std::string at(std::string_view name) const { return root + "/" + std::string(name); }
    // The ASSERT macros return only from this helper, which is why it returns void. A calling test
    // runs on after a failure here.
    void put(std::string_view name, std::string_view bytes) const
    {
        int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    std::string root;
};

// A path of `length` bytes below /tmp made of short components, so that only its length matters.
std::string long_path(size_t length)
{
    // This first component must not exist, as the expected ENOENT depends on it. It is 16 bytes
    // long, so a shorter requested length still yields 16 bytes.
    std::string path = "/tmp/kiv-missing";
    while (path.size() < length) {
        path.push_back('/');
        // A round adds at most 201 bytes, the slash included. Components must stay below the
        // 255-byte name limit, or the system would answer ENAMETOOLONG for the component rather
        // than for the whole path.
        path.append(std::min<size_t>(200, length - path.size()), 'x');
    }
    // When only one byte was missing, the slash used it up. For length 218 the path reaches 217
    // after one round, then gains a bare slash, which becomes a 'y' that extends the last
    // component to 201 bytes.
    if (path.back() == '/')
        path.back() = 'y';
    return path;
}

TEST_F(SyscallTest, BoundedPathLimit)
{
    // One byte below the limit leaves room for the terminator, so this is the longest path that
    // gets through.
    std::string fits = long_path(sys::path_max - 1);
    auto reached = sys::open(fits, O_RDONLY, 0);
    ASSERT_FALSE(reached);
    EXPECT_EQ(reached.error().errnum, ENOENT); // the system saw it

    std::string too_long = long_path(sys::path_max);
    auto refused = sys::open(too_long, O_RDONLY, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errnum, ENAMETOOLONG);
    EXPECT_EQ(refused.error().syscall, SyscallTag::open);
    EXPECT_EQ(refused.error().path, too_long);

    auto dir = sys::open_dir(too_long);
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().errnum, ENAMETOOLONG);
}

TEST_F(SyscallTest, FailuresRecordPathAndDescriptorPerRow)
{
    auto missing = sys::stat(at("nope").c_str());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().syscall, SyscallTag::stat);
    EXPECT_EQ(missing.error().path, at("nope"));
    EXPECT_EQ(missing.error().fd, fd_none);

    // Calls given a descriptor record none, except the fcntl-based ones.
    auto chmod = sys::fchmod(9999, 0644);
    ASSERT_FALSE(chmod);
    EXPECT_EQ(chmod.error().errnum, EBADF);
    EXPECT_EQ(chmod.error().fd, fd_none);
    EXPECT_EQ(sys::lseek(9999, 0, SEEK_SET).error().fd, fd_none);
    EXPECT_EQ(sys::write(9999, "x").error().fd, fd_none);
    EXPECT_EQ(sys::dup(9999).error().fd, 9999);
    EXPECT_EQ(sys::dup(9999).error().syscall, SyscallTag::fcntl);
    EXPECT_EQ(sys::set_nonblocking(9999, true).error().fd, 9999);

    // The examining calls take fd_none as the current directory; the others pass it on.
    EXPECT_TRUE(sys::stat_at(fd_none, ".").has_value());
    EXPECT_TRUE(sys::lstat_at(fd_none, ".").has_value());
    EXPECT_TRUE(*sys::fstatat(fd_none, "."));
    // The kernel looks at the directory descriptor only for a relative path. Here fd_none reaches
    // it and gives EBADF, while the absolute path below succeeds with the same descriptor.
    auto relative = sys::openat(fd_none, ".", O_RDONLY, 0);
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().errnum, EBADF);
    auto absolute = sys::openat(fd_none, root.c_str(), O_RDONLY | O_DIRECTORY, 0);
    ASSERT_TRUE(absolute);
    ::close(*absolute);
}

TEST_F(SyscallTest, WriteAllOfNothingMakesNoCall)
{
    // A real write to 9999 would fail with EBADF, so success shows that empty input returns before
    // any call.
    EXPECT_TRUE(sys::write_all(9999, "").has_value());
    EXPECT_TRUE(sys::pwrite_all(9999, "", 0).has_value());
    EXPECT_EQ(*sys::write_file("", sys::WriteFileTarget {.fd = 9999}), 0u);
}

// The handler does nothing but must exist: the default action of SIGALRM ends the process, and an
// ignored signal would not interrupt a call.
void on_alarm(int) {}

// Arms a one-shot SIGALRM without SA_RESTART, so a blocked call fails with EINTR.
struct AlarmSoon {
    struct sigaction previous {};
    AlarmSoon()
    {
        struct sigaction action {};
        action.sa_handler = on_alarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        // The handler goes in before the timer is armed, so that the signal cannot meet the
        // default action.
        sigaction(SIGALRM, &action, &previous);
        struct itimerval timer {};
        // Fires after 50 ms. The interval stays zero, so the timer does not repeat, and the call
        // under test must already be blocked by then.
        timer.it_value.tv_usec = 50000;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~AlarmSoon()
    {
        struct itimerval timer {};
        // A zero value disarms the timer. This comes before the old action is restored, since a
        // late alarm could otherwise end the process.
        setitimer(ITIMER_REAL, &timer, nullptr);
        sigaction(SIGALRM, &previous, nullptr);
    }
};

TEST_F(SyscallTest, EintrIsReportedOrRetriedPerRow)
{
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    {
        AlarmSoon alarm;
        char byte;
        // The pipe is empty and its write end is still open, so the read blocks instead of
        // reporting end of file.
        auto got = sys::read(pipe_fds[0], std::span<char>(&byte, 1));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().errnum, EINTR);
        EXPECT_EQ(got.error().to_system_error().code, "EINTR");
    }
    {
        // A full pipe blocks the writer: write_all reports the interruption.
        ASSERT_EQ(::fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
        std::string chunk(65536, 'x');
        // Non-blocking mode lets the loop stop with an error once the pipe is full. Blocking mode
        // is then restored, so that the next write waits.
        while (::write(pipe_fds[1], chunk.data(), chunk.size()) > 0) {
        }
        ASSERT_EQ(::fcntl(pipe_fds[1], F_SETFL, 0), 0);
        AlarmSoon alarm;
        auto wrote = sys::write_all(pipe_fds[1], chunk);
        ASSERT_FALSE(wrote);
        EXPECT_EQ(wrote.error().errnum, EINTR);
    }
    {
        // poll retries: the interrupted wait goes on and times out normally.
        AlarmSoon alarm;
        struct pollfd watch {pipe_fds[1], POLLOUT, 0};
        // Nothing has drained the pipe, so it never becomes writable. The alarm lands at about 50
        // ms of the 150 ms wait, and a result of 0 means that the wait ended by timeout.
        auto ready = sys::poll(&watch, 1, 150);
        ASSERT_TRUE(ready);
        EXPECT_EQ(*ready, 0);
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST_F(SyscallTest, ReadlinkNeedsRoomForTheTerminator)
{
    ASSERT_EQ(::symlink("abcdef", at("link").c_str()), 0);
    // The link text fills all six bytes and leaves none for the terminator, which must give an
    // error and not a shortened text. With seven bytes the terminator lands at index 6.
    char exact[6];
    auto cut = sys::readlink(at("link").c_str(), exact);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().errnum, ENAMETOOLONG);
    EXPECT_EQ(cut.error().syscall, SyscallTag::readlink);
    char room[7];
    auto text = sys::readlink(at("link").c_str(), room);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "abcdef");
    EXPECT_EQ(room[6], '\0');
}

TEST_F(SyscallTest, ReadToEndStartsAtOffsetZero)
{
    std::string content(100000, 'a');
    content[99999] = 'z';
    put("f", content);
    int fd = ::open(at("f").c_str(), O_RDONLY);
    // The position is moved to show that read_to_end_into ignores it and also leaves it alone:
    // after both passes the plain read still starts at 5000 and returns the last 95000 bytes.
    ASSERT_GE(::lseek(fd, 5000, SEEK_SET), 0);
    for (bool hint : {true, false}) {
        std::string list = "prefix";
        auto appended = File::read_to_end_into(fd, list, hint);
        ASSERT_TRUE(appended);
        EXPECT_EQ(*appended, content.size());
        EXPECT_EQ(list, "prefix" + content);
    }
    // The plain form reads from the position on.
    std::string rest;
    ASSERT_TRUE(File::read_to_end_plain(fd, rest));
    EXPECT_EQ(rest, content.substr(5000));
    ::close(fd);

    auto bad = File::read_all(9999);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().syscall, SyscallTag::fstat);
}

TEST_F(SyscallTest, MmapPathBeyondTheEndAsksForNothing)
{
    put("m", "hello");
    auto whole = File::mmap_path(at("m").c_str(), MAP_SHARED, false, 0, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->length, 5u);
    EXPECT_EQ(std::memcmp(whole->address, "hello", 5), 0);
    ::munmap(whole->address, whole->length);
    auto limited = File::mmap_path(at("m").c_str(), MAP_SHARED, true, 2, 0);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->length, 2u);
    ::munmap(limited->address, limited->length);
    // The offset lies past the 5-byte file, so no bytes remain to map, and mmap rejects a zero
    // length with EINVAL. 8192 is a multiple of a 4 KiB page, so alignment is not the cause there.
    auto beyond = File::mmap_path(at("m").c_str(), MAP_SHARED, false, 0, 8192);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().errnum, EINVAL);
    EXPECT_EQ(beyond.error().syscall, SyscallTag::mmap);
    auto missing = File::mmap_path(at("none").c_str(), MAP_SHARED, false, 0, 0);
    EXPECT_EQ(missing.error().path, at("none"));
}

TEST_F(SyscallTest, DescriptorFlags)
{
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ASSERT_TRUE(sys::set_nonblocking(pipe_fds[0], true));
    EXPECT_TRUE(::fcntl(pipe_fds[0], F_GETFL) & O_NONBLOCK);
    // Setting a flag that is already set must succeed too.
    ASSERT_TRUE(sys::set_nonblocking(pipe_fds[0], true));
    ASSERT_TRUE(sys::set_nonblocking(pipe_fds[0], false));
    EXPECT_FALSE(::fcntl(pipe_fds[0], F_GETFL) & O_NONBLOCK);
    ASSERT_TRUE(sys::set_cloexec(pipe_fds[1]));
    EXPECT_TRUE(::fcntl(pipe_fds[1], F_GETFD) & FD_CLOEXEC);
    auto copy = sys::dup(pipe_fds[1]);
    ASSERT_TRUE(copy);
    // A plain dup would clear close-on-exec on the copy, so the wrapper has to set it itself.
    EXPECT_TRUE(::fcntl(*copy, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(sys::close(*copy));
    // The number is free after the first close, so the second one fails. This holds only while
    // nothing else opens a descriptor in between.
    auto twice = sys::close(*copy);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().fd, *copy);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);

    auto pair = sys::socketpair(AF_UNIX, SOCK_STREAM, 0, true, false);
    ASSERT_TRUE(pair);
    EXPECT_TRUE(::fcntl(pair->first, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(pair->second, F_GETFD) & FD_CLOEXEC);
    ::close(pair->first);
    ::close(pair->second);
}

TEST_F(SyscallTest, PathCalls)
{
    put("f", "data");
    char buffer[sys::path_max];
    auto real = sys::realpath(at("f").c_str(), buffer);
    ASSERT_TRUE(real);
    EXPECT_EQ(*real, at("f"));

    auto cwd = sys::getcwd_alloc();
    ASSERT_TRUE(cwd);
    // The terminator is counted in the returned size, so the last element is the zero byte and not
    // the last character of the path.
    EXPECT_EQ(cwd->back(), '\0');

    int dir = ::open(root.c_str(), O_DIRECTORY);
    EXPECT_EQ(sys::mkdirat_code(dir, "sub"), AnyError::none);
    EXPECT_EQ(AnyError::name(sys::mkdirat_code(dir, "sub")), "PathAlreadyExists");
    EXPECT_EQ(sys::symlinkat_code("f", dir, "ln"), AnyError::none);
    EXPECT_EQ(sys::symlinkat_code("f", dir, "ln"), AnyError::from_errno(EEXIST));
    ::close(dir);

    // Nothing exists at ln2 yet, so this covers plain creation. The link it leaves makes the next
    // symlink call fail.
    ASSERT_TRUE(sys::symlink_replacing_busy("f", at("ln2").c_str()));
    auto exists = sys::symlink(at("f").c_str(), at("ln2").c_str());
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().path, at("ln2")); // the link path is recorded

    auto written = sys::write_file("abc", sys::WriteFileTarget {.path = at("w"), .dir = AT_FDCWD, .mode = 0600});
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 3u);
    EXPECT_EQ(sys::stat(at("w").c_str())->st_size, 3);

    auto unlinked = sys::unlinkat(AT_FDCWD, at("none").c_str(), 0);
    ASSERT_FALSE(unlinked);
    // The failure carries the unlink tag although the call was unlinkat.
    EXPECT_EQ(unlinked.error().syscall, SyscallTag::unlink);
    sys::unlink_quiet(at("none").c_str());
}

} // namespace
} // namespace kiv
