#pragma once
// The failure record of every system-call wrapper, and the descriptor type.
// A failure is a value handed up the call chain; only the script boundary turns it into an exception.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "sys/system_error.h"

namespace kiv {

// A file descriptor. The lowest 32-bit value means "no descriptor" in records and, as a directory
// argument, the current directory.
using Fd = int32_t;
inline constexpr Fd fd_none = INT32_MIN;

// Which call failed; the numbers are fixed (they include calls of other platforms).
enum class SyscallTag : uint8_t {
    TODO = 0,
    dup = 1,
    access = 2,
    connect = 3,
    chmod = 4,
    chown = 5,
    clonefile = 6,
    clonefileat = 7,
    close = 8,
    copy_file_range = 9,
    copyfile = 10,
    fchmod = 11,
    fchmodat = 12,
    fchown = 13,
    fcntl = 14,
    fdatasync = 15,
    fstat = 16,
    fstatat = 17,
    fsync = 18,
    ftruncate = 19,
    futimens = 20,
    getdents64 = 21,
    getdirentries64 = 22,
    lchmod = 23,
    lchown = 24,
    link = 25,
    lseek = 26,
    lstat = 27,
    lutime = 28,
    mkdir = 29,
    mkdtemp = 30,
    fnctl = 31,
    memfd_create = 32,
    mmap = 33,
    munmap = 34,
    open = 35,
    pread = 36,
    pwrite = 37,
    read = 38,
    readlink = 39,
    rename = 40,
    stat = 41,
    statfs = 42,
    symlink = 43,
    symlinkat = 44,
    unlink = 45,
    utime = 46,
    utimensat = 47,
    write = 48,
    getcwd = 49,
    getenv = 50,
    chdir = 51,
    fcopyfile = 52,
    recv = 53,
    send = 54,
    sendfile = 55,
    sendmmsg = 56,
    splice = 57,
    rmdir = 58,
    truncate = 59,
    realpath = 60,
    futime = 61,
    pidfd_open = 62,
    poll = 63,
    ppoll = 64,
    watch = 65,
    scandir = 66,
    kevent = 67,
    kqueue = 68,
    epoll_ctl = 69,
    kill = 70,
    waitpid = 71,
    posix_spawn = 72,
    getaddrinfo = 73,
    writev = 74,
    pwritev = 75,
    readv = 76,
    preadv = 77,
    ioctl_ficlone = 78,
    accept = 79,
    bind2 = 80,
    connect2 = 81,
    listen = 82,
    pipe = 83,
    try_write = 84,
    socketpair = 85,
    setsockopt = 86,
    statx = 87,
    rm = 88,
    uv_spawn = 89,
    uv_pipe = 90,
    uv_tty_set_mode = 91,
    uv_open_osfhandle = 92,
    uv_os_homedir = 93,
    WriteFile = 94,
    NtQueryDirectoryFile = 95,
    NtSetInformationFile = 96,
    GetFinalPathNameByHandle = 97,
    CloseHandle = 98,
    SetFilePointerEx = 99,
    SetEndOfFile = 100,
    dup2 = 101,
    fchdir = 102,
    fchownat = 103,
    ioctl = 104,
    getrlimit = 105,
    setrlimit = 106
};

struct SysError {
    uint16_t errnum = 0;         // the platform error number the failing call left
    SyscallTag syscall = SyscallTag::TODO;
    Fd fd = fd_none;
    std::string path;            // owned copy of the call's path, empty when none
    std::string dest;            // second path of two-path calls

    static SysError from_errno(int errnum, SyscallTag tag, Fd fd = fd_none)
    {
        SysError error;
        error.errnum = static_cast<uint16_t>(errnum);
        error.syscall = tag;
        error.fd = fd;
        return error;
    }
    static SysError with_path(int errnum, SyscallTag tag, std::string_view path)
    {
        SysError error = from_errno(errnum, tag);
        error.path.assign(path);
        return error;
    }
    static SysError with_paths(int errnum, SyscallTag tag, std::string_view path, std::string_view dest)
    {
        SysError error = with_path(errnum, tag, path);
        error.dest.assign(dest);
        return error;
    }

    // The errno's name, or "UNKNOWN" for 0 and numbers without a name.
    std::string_view name() const;
    // The program-wide error code of the errno (1, "Unexpected", for 0 and unnamed numbers).
    uint16_t to_any_error() const;
    // The script-visible error with the full message: "ENOENT: no such file or directory, open 'x'".
    SystemError to_system_error() const;
    // The same record with the C-library text as the whole message (shell, process spawning).
    SystemError to_system_error_plain() const;
    // Appends the one-line display form: "ENOENT: package.json: No such file or directory (open())".
    void format(std::string& out) const;
};

// The result of every wrapper: a value or the failure record.
template<typename T>
using Maybe = std::expected<T, SysError>;

inline std::unexpected<SysError> fail(SysError error) { return std::unexpected<SysError>(std::move(error)); }

// The name scripts see for a call: "open"; "unknown" past the last tag.
std::string_view syscall_tag_name(SyscallTag tag);

// The platform's error numbering (Linux, 0 to 133) with the names Node.js reports on Linux.
struct SystemErrno {
    static constexpr int max = 133;
    // True for numbers with a name (1 to 133 except the unused 41 and 58).
    static bool has_name(int errnum);
    // The name ("SUCCESS" for 0); empty for a number without one.
    static std::string_view name(int errnum);
    // The lower-case description used in script messages; "unknown error" where none is known.
    static std::string_view description(int errnum);
    // The number of a name, or -1.
    static int from_name(std::string_view name);
    // "ENOENT" -> "No such file or directory" (the C-library-style text; also for names only other
    // systems have, such as "EWOULDBLOCK"); exact case; none for an unknown name.
    static std::optional<std::string_view> description_from_name(std::string_view name);
};

// The C-library-style texts by errno, built once per process on first use.
struct ErrnoTextTable {
    static std::string_view text(int errnum);
};

// The libuv error numbering: negated platform numbers plus libuv's own fixed ones.
struct UvErrno {
    static std::optional<std::string_view> name(int number);
};

// A signal number with its description, for messages like "SIGKILL (Forced quit)".
struct SignalCode {
    uint8_t number = 0;
    bool colors = false;

    static std::string_view name(int number);         // empty when unnamed
    static std::string_view description(int number);  // empty when there is none
    void format(std::string& out) const;
};

// The closing rules of descriptors. Each calls the platform's close once (never again after EINTR).
namespace fd {
// Leaves 0, 1, 2 (compared as unsigned) and fd_none alone; reports only EBADF.
Maybe<void> close(Fd fd);
// Leaves 0, 1, 2 (compared as unsigned) alone; reports only EBADF.
Maybe<void> close_non_stdio(Fd fd);
// Leaves 0, 1, 2 and fd_none alone; reports nothing.
void close_unless_stdio(Fd fd);
// Leaves fd_none and AT_FDCWD alone; closes the standard descriptors too; reports nothing.
void close_if_valid(Fd fd);
void close_if_owned(bool owned, Fd fd);
void close_if_owned_above_stdio(bool owned, Fd fd);
} // namespace fd


} // namespace kiv
