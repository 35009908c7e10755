// The descriptions printed after the name of a failed system call's error, by error name.
#include "install/error_description.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "sys/sys_error.h"

namespace kiv::install {

namespace {

// One row of the lookup table. Both members are views of string literals, so the table is a
// compile-time constant and a text handed out from it stays valid for the whole run.
struct Description {
    // The search key, compared byte by byte. It has to match the spelling SystemErrno::name gives,
    // otherwise the printed line loses its description.
    std::string_view name;
    // Printed word for word. It carries no closing colon because system_error_line adds ": " after
    // it.
    std::string_view text;
};

// Sorted by name for the binary search.
constexpr Description descriptions[] = {
    {"E2BIG", "Argument list too long"},
    {"EACCES", "Permission denied"},
    {"EADDRINUSE", "Address already in use"},
    {"EADDRNOTAVAIL", "Can't assign requested address"},
    {"EAFNOSUPPORT", "Address family not supported by protocol family"},
    {"EAGAIN", "non-blocking and interrupt i/o. Resource temporarily unavailable"},
    {"EALREADY", "Operation already in progress"},
    {"EAUTH", "Authentication error"},
    {"EBADARCH", "Bad CPU type in executable"},
    {"EBADEXEC", "Program loading errors. Bad executable"},
    {"EBADF", "Bad file descriptor"},
    {"EBADMACHO", "Malformed Macho file"},
    {"EBADMSG", "Bad message"},
    {"EBADRPC", "RPC struct is bad"},
    {"EBUSY", "Device / Resource busy"},
    {"ECANCELED", "Operation canceled"},
    {"ECHILD", "No child processes"},
    {"ECONNABORTED", "Software caused connection abort"},
    {"ECONNREFUSED", "Connection refused"},
    {"ECONNRESET", "Connection reset by peer"},
    {"EDEADLK", "Resource deadlock avoided"},
    {"EDESTADDRREQ", "Destination address required"},
    {"EDEVERR", "Device error, for example paper out"},
    {"EDOM", "math software. Numerical argument out of domain"},
    {"EDQUOT", "Disc quota exceeded"},
    {"EEXIST", "File or folder exists"},
    {"EFAULT", "Bad address"},
    {"EFBIG", "File too large"},
    {"EFTYPE", "Inappropriate file type or format"},
    {"EHOSTDOWN", "Host is down"},
    {"EHOSTUNREACH", "No route to host"},
    {"EIDRM", "Identifier removed"},
    {"EILSEQ", "Illegal byte sequence"},
    {"EINPROGRESS", "Operation now in progress"},
    {"EINTR", "Interrupted system call"},
    {"EINVAL", "Invalid argument"},
    {"EIO", "Input/output error"},
    {"EISCONN", "Socket is already connected"},
    {"EISDIR", "Is a directory"},
    {"ELOOP", "Too many levels of symbolic links"},
    {"EMFILE", "Too many open files"},
    {"EMLINK", "Too many links"},
    {"EMSGSIZE", "Message too long"},
    {"EMULTIHOP", "Reserved"},
    {"ENAMETOOLONG", "File name too long"},
    {"ENEEDAUTH", "Need authenticator"},
    {"ENETDOWN", "ipc/network software - operational errors Network is down"},
    {"ENETRESET", "Network dropped connection on reset"},
    {"ENETUNREACH", "Network is unreachable"},
    {"ENFILE", "Too many open files in system"},
    {"ENOATTR", "Attribute not found"},
    {"ENOBUFS", "No buffer space available"},
    {"ENODATA", "No message available on STREAM"},
    {"ENODEV", "Operation not supported by device"},
    {"ENOENT", "No such file or directory"},
    {"ENOEXEC", "Exec format error"},
    {"ENOLCK", "No locks available"},
    {"ENOLINK", "Reserved"},
    {"ENOMEM", "Out of memory"},
    {"ENOMSG", "No message of desired type"},
    {"ENOPOLICY", "No such policy registered"},
    {"ENOPROTOOPT", "Protocol not available"},
    {"ENOSPC", "No space left on device"},
    {"ENOSR", "No STREAM resources"},
    {"ENOSTR", "Not a STREAM"},
    {"ENOSYS", "Function not implemented"},
    {"ENOTBLK", "Block device required"},
    {"ENOTCONN", "Socket is not connected"},
    {"ENOTDIR", "Not a directory"},
    {"ENOTEMPTY", "Directory not empty"},
    {"ENOTRECOVERABLE", "State not recoverable"},
    {"ENOTSOCK", "ipc/network software - argument errors. Socket operation on non-socket"},
    {"ENOTSUP", "Operation not supported"},
    {"ENOTTY", "Inappropriate ioctl for device"},
    {"ENXIO", "Device not configured"},
    {"EOPNOTSUPP", "Operation not supported"},
    {"EOVERFLOW", "Value too large to be stored in data type"},
    {"EOWNERDEAD", "Previous owner died"},
    {"EPERM", "Operation not permitted"},
    {"EPFNOSUPPORT", "Protocol family not supported"},
    {"EPIPE", "Broken pipe"},
    {"EPROCLIM", "quotas & mush. Too many processes"},
    {"EPROCUNAVAIL", "Bad procedure for program"},
    {"EPROGMISMATCH", "Program version wrong"},
    {"EPROGUNAVAIL", "RPC prog. not avail"},
    {"EPROTO", "Protocol error"},
    {"EPROTONOSUPPORT", "Protocol not supported"},
    {"EPROTOTYPE", "Protocol wrong type for socket"},
    {"EPWROFF", "Intelligent device errors. Device power is off"},
    {"EQFULL", "Interface output queue is full"},
    {"ERANGE", "Result too large"},
    {"EREMOTE", "Too many levels of remote in path"},
    {"EROFS", "Read-only file system"},
    {"ERPCMISMATCH", "RPC version wrong"},
    {"ESHLIBVERS", "Shared library version mismatch"},
    {"ESHUTDOWN", "Can't send after socket shutdown"},
    {"ESOCKTNOSUPPORT", "Socket type not supported"},
    {"ESPIPE", "Illegal seek"},
    {"ESRCH", "No such process"},
    {"ESTALE", "Network File System. Stale NFS file handle"},
    {"ETIME", "STREAM ioctl timeout"},
    {"ETIMEDOUT", "Operation timed out"},
    {"ETOOMANYREFS", "Too many references: can't splice"},
    {"ETXTBSY", "Text file busy"},
    {"EUSERS", "Too many users"},
    {"EXDEV", "Cross-device link"},
};

} // namespace

// Binary search over the sorted table. The returned view refers to static text, so the caller may
// keep it after `name` is gone. Two entries may share a text, as ENOTSUP and EOPNOTSUPP do, but a
// name must appear once, since only its first row could be found.
std::optional<std::string_view> errno_description(std::string_view name)
{
    const Description* end = std::end(descriptions);
    // Yields the first row whose name is not less than the key. The comparison is plain byte
    // order, so a new row has to go in at its sorted place; a misplaced one can hide itself and
    // its neighbours from the search.
    const Description* found = std::lower_bound(std::begin(descriptions), end, name,
        [](const Description& d, std::string_view key) { return d.name < key; });
    // The search lands on a neighbour when the name is absent, so equality is checked too.
    // "ENOENX" stops at ENOEXEC and is rejected here, an empty name stops at E2BIG, and "UNKNOWN"
    // sorts after every row and reaches the end, which must be tested first because it can't be
    // dereferenced.
    if (found == end || found->name != name)
        return std::nullopt;
    return found->text;
}

// Builds the line from left to right: name, optional description, subject, call. No newline is
// added, so the caller ends the line. The colour codes are the only difference between the two
// modes; the visible text is the same.
std::string system_error_line(int errnum, std::string_view syscall, std::string_view subject, bool colors)
{
    // Zero and negative numbers become UNKNOWN before SystemErrno is asked. A caller holding a
    // negated error number has to flip its sign first to get the real name.
    const std::string_view name = errnum > 0 && SystemErrno::has_name(errnum) ? SystemErrno::name(errnum) : "UNKNOWN";
    // UNKNOWN has no row in the table, so this is empty for it. It is also empty for a platform
    // error name the table doesn't list, which then prints with its name alone.
    const std::optional<std::string_view> description = errno_description(name);
    std::string line;
    // Red starts here and is ended by the reset in front of the colon, so it covers just the name.
    line += colors ? "\x1b[31m" : "";
    line += name;
    // The first reset ends the red, then the colon alone is dimmed and reset again. The space
    // follows the last reset, so what comes next has the terminal's default style.
    line += colors ? "\x1b[0m\x1b[2m:\x1b[0m " : ": ";
    // Without a description its separator is left out as well: error number 0 with subject
    // "package.json" and call "open" gives "UNKNOWN: package.json (open)".
    if (description) {
        line += *description;
        line += ": ";
    }
    // Inserted unchanged, with no quoting or escaping.
    line += subject;
    // The dimming opened here runs across the parenthesis and the call name until the reset after
    // the closing one, so these pieces have to stay together.
    line += colors ? " \x1b[2m(" : " (";
    line += syscall.empty() ? std::string_view("unknown") : syscall;
    line += colors ? ")\x1b[0m" : ")";
    return line;
}

} // namespace kiv::install
