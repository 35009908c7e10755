/*
 * Checks how system error numbers become names, texts and structured errors, and how descriptors
 * are closed. A SysError holds an errno, the call that failed and perhaps paths or a descriptor;
 * it is turned into a SystemError for callers, a log line, or a compact AnyError code. Several
 * lookup tables stand behind this, with different wording for the same errno, so the tests pin the
 * exact strings. The numbers are Linux ones. Two tests start threads, because the text table and
 * the error name registry are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sys/any_error.h"
#include "sys/sys_error.h"

namespace kiv {
namespace {

// One input and the exact result expected for it. An empty code means that the errno has no name.
struct MessageCase {
    int errnum;
    SyscallTag tag;
    const char* path;
    const char* dest;
    const char* message;
    const char* code;
};

TEST(SysError, ToSystemErrorMessages)
{
    // A message is put together as code, description, call, then 'path' and -> 'dest' if they are
    // there. A number without a name drops the code and reads "Unknown Error", while a named one
    // without a description, such as EDOM, keeps its code before "unknown error".
    const MessageCase cases[] = {
        {ENOENT, SyscallTag::open, "x", "", "ENOENT: no such file or directory, open 'x'", "ENOENT"},
        {EXDEV, SyscallTag::rename, "a", "b", "EXDEV: cross-device link not permitted, rename 'a' -> 'b'", "EXDEV"},
        {EBADF, SyscallTag::close, "", "", "EBADF: bad file descriptor, close", "EBADF"},
        {0, SyscallTag::read, "", "", "Unknown Error, read", ""},
        {EDOM, SyscallTag::write, "f", "", "EDOM: unknown error, write 'f'", "EDOM"},
        {EAGAIN, SyscallTag::read, "", "", "EAGAIN: resource temporarily unavailable, read", "EAGAIN"},
        {ENOTSUP, SyscallTag::copyfile, "", "", "ENOTSUP: operation not supported on socket, copyfile", "ENOTSUP"},
        {ENAMETOOLONG, SyscallTag::open, "p", "", "ENAMETOOLONG: name too long, open 'p'", "ENAMETOOLONG"},
        {ENOTEMPTY, SyscallTag::rmdir, "d", "", "ENOTEMPTY: directory not empty, rmdir 'd'", "ENOTEMPTY"},
        {ENONET, SyscallTag::connect, "", "", "ENONET: machine is not on the network, connect", "ENONET"},
        {EKEYREVOKED, SyscallTag::TODO, "", "", "EKEYREVOKED: unknown error, TODO", "EKEYREVOKED"},
        {41, SyscallTag::read, "", "", "Unknown Error, read", ""},      // unused on Linux
        {134, SyscallTag::read, "", "", "Unknown Error, read", ""},     // past the table
        {ENOENT, static_cast<SyscallTag>(200), "", "", "ENOENT: no such file or directory, unknown", "ENOENT"},
        // A destination without a path is not written.
        {EXDEV, SyscallTag::rename, "", "b", "EXDEV: cross-device link not permitted, rename", "EXDEV"},
    };
    for (const MessageCase& c : cases) {
        SysError error = SysError::with_paths(c.errnum, c.tag, c.path, c.dest);
        SystemError result = error.to_system_error();
        EXPECT_EQ(result.message, c.message) << c.errnum;
        EXPECT_EQ(result.code, c.code) << c.errnum;
        // The sign flips on the way out: ENOENT is 2 in the SysError and -2 here, the form libuv
        // uses on Linux.
        EXPECT_EQ(result.errnum, -c.errnum);
        EXPECT_EQ(result.path, c.path);
        EXPECT_EQ(result.dest, c.dest);
        EXPECT_EQ(result.fd, fd_none);
        EXPECT_TRUE(result.hostname.empty());
    }
}

TEST(SysError, MessageIsCutAt4096Bytes)
{
    std::string path(5000, 'p');
    SystemError result = SysError::with_path(ENOENT, SyscallTag::open, path).to_system_error();
    // The text up to and including "open " takes 40 bytes and the opening quote one more, which
    // leaves 4096 - 41 = 4055 bytes of the path. Only the message is cut; the path field keeps all
    // 5000.
    ASSERT_EQ(result.message.size(), 4096u);
    EXPECT_EQ(result.message.substr(0, 40), "ENOENT: no such file or directory, open ");
    EXPECT_EQ(result.message.back(), 'p'); // cut inside the path: no closing quote
    EXPECT_EQ(result.path.size(), 5000u);
}

TEST(SysError, NameAndAnyError)
{
    EXPECT_EQ(SysError::from_errno(ENOENT, SyscallTag::open).name(), "ENOENT");
    // Three ways to have no name: zero, a gap in the Linux numbering (58) and a number beyond the
    // table (500).
    EXPECT_EQ(SysError::from_errno(0, SyscallTag::open).name(), "UNKNOWN");
    EXPECT_EQ(SysError::from_errno(58, SyscallTag::open).name(), "UNKNOWN");
    EXPECT_EQ(SysError::from_errno(500, SyscallTag::open).name(), "UNKNOWN");
    EXPECT_EQ(SysError::from_errno(0, SyscallTag::open).to_any_error(), AnyError::Unexpected);
    EXPECT_EQ(SysError::from_errno(ENOENT, SyscallTag::open).to_any_error(), AnyError::from_name("ENOENT"));
}

TEST(SysError, PlainAndFormat)
{
    SysError error = SysError::with_path(ENOENT, SyscallTag::open, "package.json");
    SystemError plain = error.to_system_error_plain();
    // The plain form holds only the description, without code, call or path, and starts with a
    // capital letter, unlike the text in to_system_error.
    EXPECT_EQ(plain.message, "No such file or directory");
    EXPECT_EQ(plain.path, "package.json");
    std::string line;
    error.format(line);
    EXPECT_EQ(line, "ENOENT: package.json: No such file or directory (open())");

    std::string no_path;
    // Without a path its part is left out together with its colon, so the description follows the
    // code directly.
    SysError::from_errno(EAGAIN, SyscallTag::read).format(no_path);
    EXPECT_EQ(no_path, "EAGAIN: non-blocking and interrupt i/o. Resource temporarily unavailable (read())");

    // Linux-only names take glibc's English text.
    EXPECT_EQ(ErrnoTextTable::text(EKEYREVOKED), "Key has been revoked");
    EXPECT_EQ(ErrnoTextTable::text(ENOTSUP), "Operation not supported");
    EXPECT_EQ(ErrnoTextTable::text(0), "unknown error");
    EXPECT_EQ(ErrnoTextTable::text(41), "unknown error");
    // For errno 0 the plain message stays empty, although the text table itself answers "unknown
    // error".
    EXPECT_TRUE(SysError::from_errno(0, SyscallTag::read).to_system_error_plain().message.empty());
}

TEST(SysError, TextTableIsBuiltOnceAcrossThreads)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. Growing the vector meanwhile would move the elements under the writers.
    std::vector<std::string_view> seen(8);
    for (int index = 0; index < 8; index++)
        threads.emplace_back([&, index] { seen[index] = ErrnoTextTable::text(EACCES); });
    for (auto& thread : threads)
        thread.join();
    // The addresses are compared, not the letters: equal pointers mean that all threads were given
    // text from the same table.
    for (auto text : seen)
        EXPECT_EQ(text.data(), seen[0].data());
}

TEST(SystemErrno, LinuxNumbering)
{
    // The table does have a name for 0, whereas SysError::name() reports UNKNOWN for it.
    EXPECT_EQ(SystemErrno::name(0), "SUCCESS");
    EXPECT_EQ(SystemErrno::name(11), "EAGAIN");
    EXPECT_EQ(SystemErrno::name(36), "ENAMETOOLONG");
    // On Linux ENOTSUP and EOPNOTSUPP share the number 95, so the table has to settle on one name.
    EXPECT_EQ(SystemErrno::name(95), "ENOTSUP");
    // 133 is the last number with a name, so 134 below tests the edge, while 41 and 58 are gaps
    // inside the range.
    EXPECT_EQ(SystemErrno::name(133), "EHWPOISON");
    EXPECT_FALSE(SystemErrno::has_name(41));
    EXPECT_FALSE(SystemErrno::has_name(58));
    EXPECT_FALSE(SystemErrno::has_name(134));
    EXPECT_EQ(SystemErrno::description(EACCES), "permission denied");
    EXPECT_EQ(SystemErrno::description(EDOM), "unknown error");
    EXPECT_EQ(SystemErrno::from_name("ELOOP"), ELOOP);
    EXPECT_EQ(syscall_tag_name(SyscallTag::setrlimit), "setrlimit");
    EXPECT_EQ(syscall_tag_name(static_cast<SyscallTag>(107)), "unknown");
}

TEST(SystemErrno, DescriptionsByName)
{
    // The lookup goes by the exact name, not by number. EWOULDBLOCK therefore has its own text
    // although it equals EAGAIN on Linux, and EBADRPC is found although Linux has no such errno.
    // Lower case and partial names find nothing.
    struct Case {
        const char* name;
        const char* text;  // null: none
    };
    const Case cases[] = {
        { "ENOENT", "No such file or directory" },
        { "EEXIST", "File or folder exists" },
        { "EAGAIN", "non-blocking and interrupt i/o. Resource temporarily unavailable" },
        { "ENOTRECOVERABLE", "State not recoverable" },
        { "E2BIG", "Argument list too long" },
        { "ERANGE", "Result too large" },
        { "EWOULDBLOCK", "Operation would block" },
        { "EBADRPC", "RPC struct is bad" },
        { "ENONET", "Machine is not on the network" },
        { "SUCCESS", nullptr },
        { "EDEADLOCK", nullptr },
        { "eperm", nullptr },
        { "EX", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> got = SystemErrno::description_from_name(c.name);
        if (c.text)
            EXPECT_EQ(got.value_or("(none)"), c.text) << c.name;
        else
            EXPECT_FALSE(got) << c.name;
    }
}

TEST(UvErrno, Names)
{
    // Ordinary errors are the negated Linux errno, so -2 is ENOENT and the positive 2 has no name.
    // Values around -4000 and -3000 are libuv's own, for conditions without a Linux errno or for
    // address lookups.
    struct Case {
        int number;
        const char* name; // null: no name
    } cases[] = {
        {-3008, "EAI_NONAME"}, {-4095, "EOF"}, {-4094, "UNKNOWN"}, {-4080, "ECHARSET"},
        {-2, "ENOENT"}, {-11, "EAGAIN"}, {-95, "ENOTSUP"}, {-36, "ENAMETOOLONG"}, {-38, "ENOSYS"},
        {-64, "ENONET"}, {-121, "EREMOTEIO"}, {-49, "EUNATCH"}, {-4028, "EFTYPE"},
        {-115, nullptr}, // EINPROGRESS has no libuv name
        {-35, nullptr},  // EDEADLK
        {0, nullptr}, {2, nullptr}, {-4056, nullptr},
    };
    for (const Case& c : cases) {
        auto name = UvErrno::name(c.number);
        if (c.name) {
            // ASSERT and not EXPECT, since the next line dereferences the optional.
            ASSERT_TRUE(name.has_value()) << c.number;
            EXPECT_EQ(*name, c.name);
        } else {
            EXPECT_FALSE(name.has_value()) << c.number;
        }
    }
}

TEST(SignalCode, Format)
{
    // Signals with a name print it with a description, others just "code" and the number. With
    // colors on, the escape sequences dim only the part in parentheses and reset the style at the
    // end.
    struct Case {
        uint8_t number;
        bool colors;
        const char* text;
    } cases[] = {
        {9, false, "SIGKILL (Forced quit)"},
        {26, false, "SIGVTALRM (Virtual timefr expired)"},
        {16, false, "code 16"},
        {0, false, "code 0"},
        {32, false, "code 32"},
        {11, true, "SIGSEGV \x1b[2m(Address boundary error)\x1b[0m"},
        {7, false, "SIGBUS (Misaligned address error)"},
    };
    for (const Case& c : cases) {
        std::string out;
        SignalCode {c.number, c.colors}.format(out);
        EXPECT_EQ(out, c.text);
    }
}

TEST(FdClose, Rules)
{
    // Standard descriptors and "none" are left alone.
    for (Fd fd : {0, 1, 2, fd_none})
        EXPECT_TRUE(fd::close(fd).has_value());
    // Shows that descriptor 1 is really still open, as the success reported above would look the
    // same after a real close.
    EXPECT_NE(::fcntl(1, F_GETFD), -1);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    EXPECT_TRUE(fd::close(pipe_fds[0]).has_value());
    // Nothing may open a descriptor between the two closes: the system would reuse the freed
    // number, and this call would then succeed and close the wrong file.
    auto again = fd::close(pipe_fds[0]);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().errnum, EBADF);
    EXPECT_EQ(again.error().syscall, SyscallTag::close);
    EXPECT_EQ(again.error().fd, pipe_fds[0]);
    EXPECT_EQ(again.error().to_system_error().message, "EBADF: bad file descriptor, close");
    // Other negative numbers reach the system.
    auto negative = fd::close(-5);
    // Unlike fd_none, -5 has no special meaning, so the system rejects it and the error keeps the
    // number for the caller.
    ASSERT_FALSE(negative.has_value());
    EXPECT_EQ(negative.error().fd, -5);

    auto none = fd::close_non_stdio(fd_none);
    ASSERT_FALSE(none.has_value()); // fd_none is not left alone here
    // This variant hands back no result to check, so fcntl is asked whether the descriptor is
    // gone.
    fd::close_unless_stdio(pipe_fds[1]);
    EXPECT_EQ(::fcntl(pipe_fds[1], F_GETFD), -1);

    // A copy of descriptor 1 gets a number of its own, so the rule that spares the standard
    // descriptors does not apply to it. The first call must leave it open because the caller does
    // not own it.
    int dup_fd = ::dup(1);
    fd::close_if_owned(false, dup_fd);
    EXPECT_NE(::fcntl(dup_fd, F_GETFD), -1);
    fd::close_if_owned(true, dup_fd);
    EXPECT_EQ(::fcntl(dup_fd, F_GETFD), -1);
    // Both are special values and not open descriptors, so there is no effect to check; the calls
    // only have to return.
    fd::close_if_valid(fd_none);
    fd::close_if_valid(AT_FDCWD);
}

TEST(AnyError, FixedAndRegisteredNames)
{
    // Codes 1 to 11 are the general errors, and errno 1 to 34 follow as 11 + errno: EPERM is 12,
    // EAGAIN 11 + 11 = 22, ERANGE 11 + 34 = 45. Changing the order of the fixed names would shift
    // these numbers.
    EXPECT_EQ(AnyError::name(1), "Unexpected");
    EXPECT_EQ(AnyError::name(11), "WouldBlock");
    EXPECT_EQ(AnyError::name(12), "EPERM");
    EXPECT_EQ(AnyError::name(22), "EAGAIN");
    EXPECT_EQ(AnyError::name(45), "ERANGE");
    EXPECT_EQ(AnyError::name(60000), "Unexpected");
    EXPECT_EQ(AnyError::from_errno(EPERM), 12);
    EXPECT_EQ(AnyError::from_errno(ERANGE), 45);
    // Zero, the gap at 41 and a number far outside the table have no name to register, so all
    // three end as Unexpected.
    EXPECT_EQ(AnyError::from_errno(0), AnyError::Unexpected);
    EXPECT_EQ(AnyError::from_errno(41), AnyError::Unexpected);
    EXPECT_EQ(AnyError::from_errno(70000), AnyError::Unexpected);
    // ELOOP is errno 40, past the fixed block that ends with 34. It is registered by name when
    // needed, so its code depends on what was registered before; the test can only say that it
    // lies above the fixed ones.
    AnyErrorCode loop = AnyError::from_errno(ELOOP);
    EXPECT_GT(loop, AnyError::last_fixed_code);
    EXPECT_EQ(AnyError::name(loop), "ELOOP");

    // The cell keeps the code for its call site. It starts at 0 and holds the registered code
    // after the first call, and later calls with the same name must agree with it and with
    // from_name.
    static std::atomic<AnyErrorCode> cell {0};
    AnyErrorCode code = AnyError::set_from_name(cell, "SomeTestOnlyFailure");
    EXPECT_EQ(cell.load(), code);
    EXPECT_EQ(AnyError::set_from_name(cell, "SomeTestOnlyFailure"), code);
    EXPECT_EQ(AnyError::from_name("SomeTestOnlyFailure"), code);
    EXPECT_EQ(AnyError::name(code), "SomeTestOnlyFailure");
    // Fixed names are found as well, so asking for one by name does not register a second code.
    EXPECT_EQ(AnyError::from_name("OutOfMemory"), AnyError::OutOfMemory);
}

TEST(AnyError, ConcurrentRegistrationGivesOneCodePerName)
{
    constexpr int thread_count = 8;
    // The list keeps references to the names, so they must outlive the process like literals do.
    static const std::vector<std::string>* names = [] {
        // Allocated once and never deleted, so the strings stay valid until the process ends. The
        // list is complete before any thread starts and is only read afterwards.
        auto* list = new std::vector<std::string>;
        for (int name = 0; name < 50; name++)
            list->push_back("RaceName" + std::to_string(name));
        return list;
    }();
    // One inner vector per thread, all created up front, so the threads append without sharing
    // anything but the registry under test.
    std::vector<std::vector<AnyErrorCode>> codes(thread_count);
    std::vector<std::thread> threads;
    for (int index = 0; index < thread_count; index++) {
        threads.emplace_back([&, index] {
            // All threads go through the same names in the same order, which makes them likely to
            // register the same new name at the same moment.
            for (int name = 0; name < 50; name++)
                codes[index].push_back(AnyError::from_name((*names)[name]));
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Every thread must have received the same code as thread 0 for a name. Looking the name up
    // from the code then shows that no two names were mixed up.
    for (int name = 0; name < 50; name++) {
        for (int index = 1; index < thread_count; index++)
            EXPECT_EQ(codes[index][name], codes[0][name]);
        EXPECT_EQ(AnyError::name(codes[0][name]), "RaceName" + std::to_string(name));
    }
}

} // namespace
} // namespace kiv
