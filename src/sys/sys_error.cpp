/*
 * Maps Linux error numbers, syscall tags, libuv codes and signals to names and texts, builds error
 * messages from them, and closes descriptors. The error rows are joined by name while compiling
 * and then packed, so that a lookup is a range check and an index into constant data. Both
 * conversions to SystemError start from base_system_error and differ just in the message they add.
 * The C-library style texts live in a separate table built on first use, because some of them come
 * from glibc at run time.
 */
#include "sys/sys_error.h"

#include <array>
#include <cerrno>
#include <string>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "base/packed_strings.h"
#include "sys/any_error.h"

namespace kiv {
namespace {

struct NameOfNumber {
    int number;
    std::string_view name;
};

// Linux numbering, with the names Node.js reports there (95 is ENOTSUP; 41 and 58 are unused).
#define KIV_ERRNO(name) {name, #name}
// The # operator takes the macro argument unexpanded, while the plain use expands to the number,
// so KIV_ERRNO(EPERM) gives {1, "EPERM"}. Rows are placed by number later, so the order here
// carries no meaning. Where two constants share a number, list only one, because a later entry
// would overwrite the earlier.
constexpr NameOfNumber linux_errno_names[] = {
    KIV_ERRNO(EPERM), KIV_ERRNO(ENOENT), KIV_ERRNO(ESRCH), KIV_ERRNO(EINTR), KIV_ERRNO(EIO),
    KIV_ERRNO(ENXIO), KIV_ERRNO(E2BIG), KIV_ERRNO(ENOEXEC), KIV_ERRNO(EBADF), KIV_ERRNO(ECHILD),
    KIV_ERRNO(EAGAIN), KIV_ERRNO(ENOMEM), KIV_ERRNO(EACCES), KIV_ERRNO(EFAULT), KIV_ERRNO(ENOTBLK),
    KIV_ERRNO(EBUSY), KIV_ERRNO(EEXIST), KIV_ERRNO(EXDEV), KIV_ERRNO(ENODEV), KIV_ERRNO(ENOTDIR),
    KIV_ERRNO(EISDIR), KIV_ERRNO(EINVAL), KIV_ERRNO(ENFILE), KIV_ERRNO(EMFILE), KIV_ERRNO(ENOTTY),
    KIV_ERRNO(ETXTBSY), KIV_ERRNO(EFBIG), KIV_ERRNO(ENOSPC), KIV_ERRNO(ESPIPE), KIV_ERRNO(EROFS),
    KIV_ERRNO(EMLINK), KIV_ERRNO(EPIPE), KIV_ERRNO(EDOM), KIV_ERRNO(ERANGE), KIV_ERRNO(EDEADLK),
    KIV_ERRNO(ENAMETOOLONG), KIV_ERRNO(ENOLCK), KIV_ERRNO(ENOSYS), KIV_ERRNO(ENOTEMPTY), KIV_ERRNO(ELOOP),
    KIV_ERRNO(ENOMSG), KIV_ERRNO(EIDRM), KIV_ERRNO(ECHRNG), KIV_ERRNO(EL2NSYNC), KIV_ERRNO(EL3HLT),
    KIV_ERRNO(EL3RST), KIV_ERRNO(ELNRNG), KIV_ERRNO(EUNATCH), KIV_ERRNO(ENOCSI), KIV_ERRNO(EL2HLT),
    KIV_ERRNO(EBADE), KIV_ERRNO(EBADR), KIV_ERRNO(EXFULL), KIV_ERRNO(ENOANO), KIV_ERRNO(EBADRQC),
    KIV_ERRNO(EBADSLT), KIV_ERRNO(EBFONT), KIV_ERRNO(ENOSTR), KIV_ERRNO(ENODATA), KIV_ERRNO(ETIME),
    KIV_ERRNO(ENOSR), KIV_ERRNO(ENONET), KIV_ERRNO(ENOPKG), KIV_ERRNO(EREMOTE), KIV_ERRNO(ENOLINK),
    KIV_ERRNO(EADV), KIV_ERRNO(ESRMNT), KIV_ERRNO(ECOMM), KIV_ERRNO(EPROTO), KIV_ERRNO(EMULTIHOP),
    KIV_ERRNO(EDOTDOT), KIV_ERRNO(EBADMSG), KIV_ERRNO(EOVERFLOW), KIV_ERRNO(ENOTUNIQ), KIV_ERRNO(EBADFD),
    KIV_ERRNO(EREMCHG), KIV_ERRNO(ELIBACC), KIV_ERRNO(ELIBBAD), KIV_ERRNO(ELIBSCN), KIV_ERRNO(ELIBMAX),
    KIV_ERRNO(ELIBEXEC), KIV_ERRNO(EILSEQ), KIV_ERRNO(ERESTART), KIV_ERRNO(ESTRPIPE), KIV_ERRNO(EUSERS),
    KIV_ERRNO(ENOTSOCK), KIV_ERRNO(EDESTADDRREQ), KIV_ERRNO(EMSGSIZE), KIV_ERRNO(EPROTOTYPE),
    KIV_ERRNO(ENOPROTOOPT), KIV_ERRNO(EPROTONOSUPPORT), KIV_ERRNO(ESOCKTNOSUPPORT), KIV_ERRNO(ENOTSUP),
    KIV_ERRNO(EPFNOSUPPORT), KIV_ERRNO(EAFNOSUPPORT), KIV_ERRNO(EADDRINUSE), KIV_ERRNO(EADDRNOTAVAIL),
    KIV_ERRNO(ENETDOWN), KIV_ERRNO(ENETUNREACH), KIV_ERRNO(ENETRESET), KIV_ERRNO(ECONNABORTED),
    KIV_ERRNO(ECONNRESET), KIV_ERRNO(ENOBUFS), KIV_ERRNO(EISCONN), KIV_ERRNO(ENOTCONN), KIV_ERRNO(ESHUTDOWN),
    KIV_ERRNO(ETOOMANYREFS), KIV_ERRNO(ETIMEDOUT), KIV_ERRNO(ECONNREFUSED), KIV_ERRNO(EHOSTDOWN),
    KIV_ERRNO(EHOSTUNREACH), KIV_ERRNO(EALREADY), KIV_ERRNO(EINPROGRESS), KIV_ERRNO(ESTALE),
    KIV_ERRNO(EUCLEAN), KIV_ERRNO(ENOTNAM), KIV_ERRNO(ENAVAIL), KIV_ERRNO(EISNAM), KIV_ERRNO(EREMOTEIO),
    KIV_ERRNO(EDQUOT), KIV_ERRNO(ENOMEDIUM), KIV_ERRNO(EMEDIUMTYPE), KIV_ERRNO(ECANCELED), KIV_ERRNO(ENOKEY),
    KIV_ERRNO(EKEYEXPIRED), KIV_ERRNO(EKEYREVOKED), KIV_ERRNO(EKEYREJECTED), KIV_ERRNO(EOWNERDEAD),
    KIV_ERRNO(ENOTRECOVERABLE), KIV_ERRNO(ERFKILL), KIV_ERRNO(EHWPOISON),
};
#undef KIV_ERRNO

// Two wordings for one error name. The name is the key that joins these rows to linux_errno_names.
// An empty text sends ErrnoTextTable to glibc's wording, as for ENONET.
struct NameTexts {
    std::string_view name;
    std::string_view description; // lower case, for script messages
    std::string_view text;        // C-library style
};

// Descriptions and texts by name. The list also holds names that only other systems have; a
// Linux name missing here gets "unknown error" as its description and glibc's text.
constexpr NameTexts texts_by_name[] = { // read while compiling only; packed below
    {"SUCCESS", "unknown error", "unknown error"},
    {"EPERM", "operation not permitted", "Operation not permitted"},
    {"ENOENT", "no such file or directory", "No such file or directory"},
    {"ESRCH", "no such process", "No such process"},
    {"EINTR", "interrupted system call", "Interrupted system call"},
    {"EIO", "i/o error", "Input/output error"},
    {"ENXIO", "no such device or address", "Device not configured"},
    {"E2BIG", "argument list too long", "Argument list too long"},
    {"ENOEXEC", "unknown error", "Exec format error"},
    {"EBADF", "bad file descriptor", "Bad file descriptor"},
    {"ECHILD", "unknown error", "No child processes"},
    {"EDEADLK", "unknown error", "Resource deadlock avoided"},
    {"ENOMEM", "not enough memory", "Out of memory"},
    {"EACCES", "permission denied", "Permission denied"},
    {"EFAULT", "bad address in system call argument", "Bad address"},
    {"ENOTBLK", "unknown error", "Block device required"},
    {"EBUSY", "resource busy or locked", "Device / Resource busy"},
    {"EEXIST", "file already exists", "File or folder exists"},
    {"EXDEV", "cross-device link not permitted", "Cross-device link"},
    {"ENODEV", "no such device", "Operation not supported by device"},
    {"ENOTDIR", "not a directory", "Not a directory"},
    {"EISDIR", "illegal operation on a directory", "Is a directory"},
    {"EINVAL", "invalid argument", "Invalid argument"},
    {"ENFILE", "file table overflow", "Too many open files in system"},
    {"EMFILE", "too many open files", "Too many open files"},
    {"ENOTTY", "inappropriate ioctl for device", "Inappropriate ioctl for device"},
    {"ETXTBSY", "text file is busy", "Text file busy"},
    {"EFBIG", "file too large", "File too large"},
    {"ENOSPC", "no space left on device", "No space left on device"},
    {"ESPIPE", "invalid seek", "Illegal seek"},
    {"EROFS", "read-only file system", "Read-only file system"},
    {"EMLINK", "too many links", "Too many links"},
    {"EPIPE", "broken pipe", "Broken pipe"},
    {"EDOM", "unknown error", "math software. Numerical argument out of domain"},
    {"ERANGE", "result too large", "Result too large"},
    {"EAGAIN", "resource temporarily unavailable", "non-blocking and interrupt i/o. Resource temporarily unavailable"},
    {"EINPROGRESS", "unknown error", "Operation now in progress"},
    {"EALREADY", "connection already in progress", "Operation already in progress"},
    {"ENOTSOCK", "socket operation on non-socket", "ipc/network software - argument errors. Socket operation on non-socket"},
    {"EDESTADDRREQ", "destination address required", "Destination address required"},
    {"EMSGSIZE", "message too long", "Message too long"},
    {"EPROTOTYPE", "protocol wrong type for socket", "Protocol wrong type for socket"},
    {"ENOPROTOOPT", "protocol not available", "Protocol not available"},
    {"EPROTONOSUPPORT", "protocol not supported", "Protocol not supported"},
    {"ESOCKTNOSUPPORT", "socket type not supported", "Socket type not supported"},
    {"ENOTSUP", "operation not supported on socket", "Operation not supported"},
    {"EPFNOSUPPORT", "unknown error", "Protocol family not supported"},
    {"EAFNOSUPPORT", "address family not supported", "Address family not supported by protocol family"},
    {"EADDRINUSE", "address already in use", "Address already in use"},
    {"EADDRNOTAVAIL", "address not available", "Can't assign requested address"},
    {"ENETDOWN", "network is down", "ipc/network software - operational errors Network is down"},
    {"ENETUNREACH", "network is unreachable", "Network is unreachable"},
    {"ENETRESET", "unknown error", "Network dropped connection on reset"},
    {"ECONNABORTED", "software caused connection abort", "Software caused connection abort"},
    {"ECONNRESET", "connection reset by peer", "Connection reset by peer"},
    {"ENOBUFS", "no buffer space available", "No buffer space available"},
    {"EISCONN", "socket is already connected", "Socket is already connected"},
    {"ENOTCONN", "socket is not connected", "Socket is not connected"},
    {"ESHUTDOWN", "cannot send after transport endpoint shutdown", "Can't send after socket shutdown"},
    {"ETOOMANYREFS", "unknown error", "Too many references: can't splice"},
    {"ETIMEDOUT", "connection timed out", "Operation timed out"},
    {"ECONNREFUSED", "connection refused", "Connection refused"},
    {"ELOOP", "too many symbolic links encountered", "Too many levels of symbolic links"},
    {"ENAMETOOLONG", "name too long", "File name too long"},
    {"EHOSTDOWN", "host is down", "Host is down"},
    {"EHOSTUNREACH", "host is unreachable", "No route to host"},
    {"ENOTEMPTY", "directory not empty", "Directory not empty"},
    {"EPROCLIM", "unknown error", "quotas & mush. Too many processes"},
    {"EUSERS", "unknown error", "Too many users"},
    {"EDQUOT", "unknown error", "Disc quota exceeded"},
    {"ESTALE", "unknown error", "Network File System. Stale NFS file handle"},
    {"EREMOTE", "unknown error", "Too many levels of remote in path"},
    {"EBADRPC", "unknown error", "RPC struct is bad"},
    {"ERPCMISMATCH", "unknown error", "RPC version wrong"},
    {"EPROGUNAVAIL", "unknown error", "RPC prog. not avail"},
    {"EPROGMISMATCH", "unknown error", "Program version wrong"},
    {"EPROCUNAVAIL", "unknown error", "Bad procedure for program"},
    {"ENOLCK", "unknown error", "No locks available"},
    {"ENOSYS", "function not implemented", "Function not implemented"},
    {"EFTYPE", "inappropriate file type or format", "Inappropriate file type or format"},
    {"EAUTH", "unknown error", "Authentication error"},
    {"ENEEDAUTH", "unknown error", "Need authenticator"},
    {"EPWROFF", "unknown error", "Intelligent device errors. Device power is off"},
    {"EDEVERR", "unknown error", "Device error, for example paper out"},
    {"EOVERFLOW", "value too large for defined data type", "Value too large to be stored in data type"},
    {"EBADEXEC", "unknown error", "Program loading errors. Bad executable"},
    {"EBADARCH", "unknown error", "Bad CPU type in executable"},
    {"ESHLIBVERS", "unknown error", "Shared library version mismatch"},
    {"EBADMACHO", "unknown error", "Malformed Macho file"},
    {"ECANCELED", "operation canceled", "Operation canceled"},
    {"EIDRM", "unknown error", "Identifier removed"},
    {"ENOMSG", "unknown error", "No message of desired type"},
    {"EILSEQ", "illegal byte sequence", "Illegal byte sequence"},
    {"ENOATTR", "unknown error", "Attribute not found"},
    {"EBADMSG", "unknown error", "Bad message"},
    {"EMULTIHOP", "unknown error", "Reserved"},
    {"ENODATA", "no data available", "No message available on STREAM"},
    {"ENOLINK", "unknown error", "Reserved"},
    {"ENOSR", "unknown error", "No STREAM resources"},
    {"ENOSTR", "unknown error", "Not a STREAM"},
    {"EPROTO", "protocol error", "Protocol error"},
    {"ETIME", "unknown error", "STREAM ioctl timeout"},
    {"EOPNOTSUPP", "unknown error", "Operation not supported"},
    {"ENOPOLICY", "unknown error", "No such policy registered"},
    {"ENOTRECOVERABLE", "unknown error", "State not recoverable"},
    {"EOWNERDEAD", "unknown error", "Previous owner died"},
    {"EQFULL", "unknown error", "Interface output queue is full"},
    {"EWOULDBLOCK", "unknown error", "Operation would block"},
    // Linux-only names that libuv describes.
    {"ENONET", "machine is not on the network", ""},
    {"EREMOTEIO", "remote I/O error", ""},
    {"EUNATCH", "protocol driver not attached", ""},
};

// Linear search by name in which the first match wins. It runs while compiling, so it costs
// nothing at run time; null tells build_errno_rows to use "unknown error".
constexpr const NameTexts* find_texts(std::string_view name)
{
    for (const NameTexts& row : texts_by_name) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

// What is known of one error number, which is the row's index. An empty name marks a number
// without an error, such as 41.
struct ErrnoRow {
    std::string_view name;
    std::string_view description;
};

// Joins the number list to the texts by name. The array has max + 1 rows so that max itself is a
// valid index. Since the result initialises a constexpr variable, a number beyond max would stop
// the build instead of writing outside the array.
constexpr std::array<ErrnoRow, SystemErrno::max + 1> build_errno_rows()
{
    std::array<ErrnoRow, SystemErrno::max + 1> rows {};
    rows[0] = {"SUCCESS", "unknown error"};
    for (const NameOfNumber& entry : linux_errno_names) {
        const NameTexts* texts = find_texts(entry.name);
        // ENOENT finds its row and gets "no such file or directory". EBADE has no row in
        // texts_by_name, so it keeps its name and gets "unknown error".
        rows[entry.number] = {entry.name, texts && !texts->description.empty() ? texts->description : "unknown error"};
    }
    return rows;
}

// The tables' texts packed into character arrays: as rows of views they were 11 KB of pointers the
// loader rewrote at every start.
template<size_t Count, typename Row, typename Field>
constexpr std::array<std::string_view, Count> column_of(const Row (&rows)[Count], Field field)
{
    std::array<std::string_view, Count> out {};
    for (size_t i = 0; i < Count; i++)
        out[i] = rows[i].*field;
    return out;
}
constexpr auto errno_row_list = build_errno_rows();
// Names by error number: element 2 is "ENOENT", and unused numbers keep an empty view, which is
// what has_name tests for.
constexpr auto errno_name_list = [] {
    std::array<std::string_view, errno_row_list.size()> out {};
    for (size_t i = 0; i < out.size(); i++)
        out[i] = errno_row_list[i].name;
    return out;
}();
constexpr auto errno_description_list = [] {
    std::array<std::string_view, errno_row_list.size()> out {};
    for (size_t i = 0; i < out.size(); i++)
        out[i] = errno_row_list[i].description;
    return out;
}();
// The array size is a template argument and must be known before pack_strings can be instantiated,
// so each list is passed twice: once to compute the size and once to supply the text.
constexpr auto errno_names = pack_strings<packed_size(errno_name_list)>(errno_name_list);
constexpr auto errno_descriptions = pack_strings<packed_size(errno_description_list)>(errno_description_list);
// Both columns come from texts_by_name and keep its row order, which lets text_of_name use a
// position found in text_names as an index into text_texts.
constexpr auto text_name_list = column_of(texts_by_name, &NameTexts::name);
constexpr auto text_text_list = column_of(texts_by_name, &NameTexts::text);
constexpr auto text_names = pack_strings<packed_size(text_name_list)>(text_name_list);
constexpr auto text_texts = pack_strings<packed_size(text_text_list)>(text_text_list);

// The C-library style text of a name of texts_by_name; empty when it has none.
std::string_view text_of_name(std::string_view name)
{
    // A position at or past size() counts as not found. A row with an empty text, such as
    // EREMOTEIO, gives the same result as a missing name, and ErrnoTextTable handles both by
    // asking glibc.
    size_t at = text_names.find(name);
    return at < text_names.size() ? text_texts[at] : std::string_view();
}

constexpr std::string_view syscall_name_list[] = {
    "TODO", "dup", "access", "connect", "chmod", "chown", "clonefile", "clonefileat", "close",
    "copy_file_range", "copyfile", "fchmod", "fchmodat", "fchown", "fcntl", "fdatasync", "fstat", "fstatat",
    "fsync", "ftruncate", "futimens", "getdents64", "getdirentries64", "lchmod", "lchown", "link", "lseek",
    "lstat", "lutime", "mkdir", "mkdtemp", "fnctl", "memfd_create", "mmap", "munmap", "open", "pread",
    "pwrite", "read", "readlink", "rename", "stat", "statfs", "symlink", "symlinkat", "unlink", "utime",
    "utimensat", "write", "getcwd", "getenv", "chdir", "fcopyfile", "recv", "send", "sendfile", "sendmmsg",
    "splice", "rmdir", "truncate", "realpath", "futime", "pidfd_open", "poll", "ppoll", "watch", "scandir",
    "kevent", "kqueue", "epoll_ctl", "kill", "waitpid", "posix_spawn", "getaddrinfo", "writev", "pwritev",
    "readv", "preadv", "ioctl_ficlone", "accept", "bind2", "connect2", "listen", "pipe", "try_write",
    "socketpair", "setsockopt", "statx", "rm", "uv_spawn", "uv_pipe", "uv_tty_set_mode", "uv_open_osfhandle",
    "uv_os_homedir", "WriteFile", "NtQueryDirectoryFile", "NtSetInformationFile", "GetFinalPathNameByHandle",
    "CloseHandle", "SetFilePointerEx", "SetEndOfFile", "dup2", "fchdir", "fchownat", "ioctl", "getrlimit",
    "setrlimit",
};
// Catches an added or dropped name, but not two that changed places.
static_assert(std::size(syscall_name_list) == 107);
constexpr auto syscall_names = pack_strings<packed_size(syscall_name_list)>(syscall_name_list);

constexpr size_t message_limit = 4096;

// Adds as much of bytes as still fits under message_limit and silently drops the rest. With 4090
// bytes in out, a 10-byte piece adds its first 6, and later pieces add nothing.
void append_capped(std::string& out, std::string_view bytes)
{
    // Also protects the subtraction below: with out longer than the limit, the unsigned difference
    // would wrap to a huge count.
    if (out.size() >= message_limit)
        return;
    out.append(bytes.substr(0, message_limit - out.size()));
}

SystemError base_system_error(const SysError& error)
{
    SystemError result;
    // System errors carry the number negated, as in Node.js, so ENOENT (2) becomes -2. The cast
    // comes first so that a signed value is negated.
    result.errnum = -static_cast<int32_t>(error.errnum);
    // Number 0 has the name "SUCCESS" in the table, so has_name alone would accept it. For 0 and
    // for unnamed numbers the code stays empty, and both conversions take an empty code as the
    // mark of an unknown error.
    if (error.errnum >= 1 && SystemErrno::has_name(error.errnum))
        result.code.assign(SystemErrno::name(error.errnum));
    result.syscall.assign(syscall_tag_name(error.syscall));
    result.path = error.path;
    result.dest = error.dest;
    result.fd = error.fd;
    return result;
}

} // namespace

// Values past the end of the list give "unknown" rather than an out-of-range read.
std::string_view syscall_tag_name(SyscallTag tag)
{
    size_t index = static_cast<size_t>(tag);
    return index < syscall_names.size() ? syscall_names[index] : "unknown";
}

// True for 0 as well, since row 0 is "SUCCESS"; callers that want a real error also test for
// errnum >= 1. Unused numbers inside the range, such as 41, give false.
bool SystemErrno::has_name(int errnum)
{
    return errnum >= 0 && errnum <= max && !errno_names[errnum].empty();
}

std::string_view SystemErrno::name(int errnum)
{
    return errnum >= 0 && errnum <= max ? errno_names[errnum] : std::string_view();
}

std::string_view SystemErrno::description(int errnum)
{
    // The name test covers unused numbers, whose packed description is empty: 41 gives "unknown
    // error", not an empty text.
    return errnum >= 0 && errnum <= max && !errno_names[errnum].empty() ? errno_descriptions[errnum]
                                                                            : "unknown error";
}

int SystemErrno::from_name(std::string_view name)
{
    for (int errnum = 0; errnum <= max; errnum++) {
        if (errno_names[errnum] == name)
            return errnum;
    }
    return -1;
}

std::optional<std::string_view> SystemErrno::description_from_name(std::string_view name)
{
    // Known names run from 3 characters (EIO) to 15 (EPROTONOSUPPORT). The test also keeps out the
    // empty name, which from_name would match with the first unused number.
    if (name.size() < 3 || name.size() > 15)
        return std::nullopt;
    int errnum = from_name(name);
    if (errnum > 0)
        return ErrnoTextTable::text(errnum);
    if (errnum == 0)
        return std::nullopt;  // "SUCCESS" is no error
    // Names without a Linux row reach this point with -1. EFTYPE belongs to other systems, and
    // EWOULDBLOCK shares its Linux number with EAGAIN, which holds the row; both have a text in
    // texts_by_name.
    std::string_view text = text_of_name(name);
    if (!text.empty())
        return text;
    return std::nullopt;
}

std::string_view ErrnoTextTable::text(int errnum)
{
    struct Table {
        // Views, not copies: they point into the packed constants, string literals or glibc's own
        // messages, which last as long as the program.
        std::array<std::string_view, SystemErrno::max + 1> texts;
        Table()
        {
            for (int number = 0; number <= SystemErrno::max; number++) {
                std::string_view name = SystemErrno::name(number);
                std::string_view text = name.empty() || number == 0 ? std::string_view() : text_of_name(name);
                if (!text.empty()) {
                    // Three outcomes: 2 takes "No such file or directory" from texts_by_name, 52
                    // (EBADE) has no row there and asks glibc, and 41 has no name and becomes
                    // "unknown error".
                    texts[number] = text;
                } else if (number != 0 && !name.empty()) {
                    // glibc's untranslated English text, whatever the locale.
                    const char* text = strerrordesc_np(number);
                    // strerrordesc_np returns null for a number that glibc does not know, and a
                    // string_view must not be built from null.
                    texts[number] = text ? std::string_view(text) : "unknown error";
                } else {
                    texts[number] = "unknown error";
                }
            }
        }
    };
    static const Table table; // built once, under the compiler's once-guard
    return errnum >= 0 && errnum <= SystemErrno::max ? table.texts[errnum] : "unknown error";
}

std::string_view SysError::name() const
{
    if (errnum >= 1 && SystemErrno::has_name(errnum))
        return SystemErrno::name(errnum);
    return "UNKNOWN";
}

uint16_t SysError::to_any_error() const { return AnyError::from_errno(errnum); }

// Builds a message in the form Node.js uses. For ENOENT from open on /a it reads "ENOENT: no such
// file or directory, open '/a'", and a rename with a destination ends in "rename '/a' -> '/b'".
SystemError SysError::to_system_error() const
{
    SystemError result = base_system_error(*this);
    std::string& message = result.message;
    message.reserve(64 + path.size() + dest.size());
    if (!result.code.empty()) {
        append_capped(message, result.code);
        append_capped(message, ": ");
        append_capped(message, SystemErrno::description(errnum));
    } else {
        // An empty code means base_system_error found no name, so the message starts with this
        // text and still goes on to the syscall.
        append_capped(message, "Unknown Error");
    }
    append_capped(message, ", ");
    append_capped(message, result.syscall);
    if (!path.empty()) {
        append_capped(message, " '");
        append_capped(message, path);
        append_capped(message, "'");
        if (!dest.empty()) {
            append_capped(message, " -> '");
            append_capped(message, dest);
            append_capped(message, "'");
        }
    }
    return result;
}

// The message is the C-library style text alone, without code, syscall or path; those remain in
// their own fields. With an unknown number the message stays empty.
SystemError SysError::to_system_error_plain() const
{
    SystemError result = base_system_error(*this);
    if (!result.code.empty())
        result.message.assign(ErrnoTextTable::text(errnum));
    return result;
}

// Appends one line such as "ENOENT: /a: No such file or directory (open())". A destination path is
// not printed.
void SysError::format(std::string& out) const
{
    SysError bare = SysError::from_errno(errnum, syscall, fd);
    SystemError plain = bare.to_system_error_plain();
    out.append(plain.code);
    out.append(": ");
    if (!path.empty()) {
        out.append(path);
        out.append(": ");
    }
    out.append(plain.message);
    out.append(" (");
    out.append(plain.syscall);
    out.append("())");
}

// The fixed numbers are tried first. They lie at -3000 and below, far from the negated Linux
// numbers, so the two steps cannot both match.
std::optional<std::string_view> UvErrno::name(int number)
{
    // libuv's own numbers; on Linux every other name is the negated platform number.
    switch (number) {
    case -4095: return "EOF";
    case -4094: return "UNKNOWN";
    case -4080: return "ECHARSET";
    case -4028: return "EFTYPE";
    case -3014: return "EAI_PROTOCOL";
    case -3013: return "EAI_BADHINTS";
    case -3011: return "EAI_SOCKTYPE";
    case -3010: return "EAI_SERVICE";
    case -3009: return "EAI_OVERFLOW";
    case -3008: return "EAI_NONAME";
    case -3007: return "EAI_NODATA";
    case -3006: return "EAI_MEMORY";
    case -3005: return "EAI_FAMILY";
    case -3004: return "EAI_FAIL";
    case -3003: return "EAI_CANCELED";
    case -3002: return "EAI_BADFLAGS";
    case -3001: return "EAI_AGAIN";
    case -3000: return "EAI_ADDRFAMILY";
    default: break;
    }
    // The order is not significant, because the search below is linear and the numbers differ. An
    // error that is not listed gives nullopt even if SystemErrno can name it: -52 (EBADE) is one.
    static constexpr int platform_numbers[] = {
        EPROTO, ENODATA, EILSEQ, ECANCELED, EOVERFLOW, ENOSYS, ENOTEMPTY, EHOSTUNREACH, EHOSTDOWN,
        ENAMETOOLONG, ELOOP, ECONNREFUSED, ETIMEDOUT, ESHUTDOWN, ENOTCONN, EISCONN, ENOBUFS, ECONNRESET,
        ECONNABORTED, ENETUNREACH, ENETDOWN, EADDRNOTAVAIL, EADDRINUSE, EAFNOSUPPORT, ENOTSUP, ESOCKTNOSUPPORT,
        EPROTONOSUPPORT, ENOPROTOOPT, EPROTOTYPE, EMSGSIZE, EDESTADDRREQ, ENOTSOCK, EALREADY, EAGAIN, ERANGE,
        EPIPE, EMLINK, EROFS, ESPIPE, ENOSPC, EFBIG, ETXTBSY, ENOTTY, EMFILE, ENFILE, EINVAL, EISDIR, ENOTDIR,
        ENODEV, EXDEV, EEXIST, EBUSY, EFAULT, EACCES, ENOMEM, EBADF, ENOEXEC, E2BIG, ENXIO, EIO, EINTR, ESRCH,
        ENOENT, EPERM,
        // Names libuv keeps fixed numbers for on systems without them; Linux has them.
        ENONET, EREMOTEIO, EUNATCH,
    };
    for (int platform : platform_numbers) {
        // libuv uses -2 for ENOENT on Linux, so each constant is negated for the comparison; 0 and
        // positive numbers never match.
        if (number == -platform)
            return SystemErrno::name(platform);
    }
    return std::nullopt;
}

std::string_view SignalCode::name(int number)
{
    // Linux's names; 16 is SIGSTKFLT there, which has no description, so it still displays as "code 16".
    static constexpr std::string_view names[] = {
        "", "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGKILL",
        "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGCHLD", "SIGCONT",
        "SIGSTOP", "SIGTSTP", "SIGTTIN", "SIGTTOU", "SIGURG", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF",
        "SIGWINCH", "SIGIO", "SIGPWR", "SIGSYS",
    };
    // 32 is the length of the list. Real-time signals, which start there on Linux, and negative
    // numbers give an empty view.
    return number >= 0 && number < 32 ? names[number] : std::string_view();
}

std::string_view SignalCode::description(int number)
{
    // Same index as the names. The empty entries at 0 and 16 make format fall back to the number.
    static constexpr std::string_view descriptions[] = {
        "", "Terminal hung up", "Quit request", "Quit request", "Illegal instruction",
        "Trace or breakpoint trap", "Abort", "Misaligned address error", "Floating point exception",
        "Forced quit", "User defined signal 1", "Address boundary error", "User defined signal 2",
        "Broken pipe", "Timer expired", "Polite quit request", "", "Child process status changed",
        "Continue previously stopped process", "Forced stop", "Stop request from job control (^Z)",
        "Stop from terminal input", "Stop from terminal output", "Urgent socket condition",
        "CPU time limit exceeded", "File size limit exceeded", "Virtual timefr expired",
        "Profiling timer expired", "Window size change", "I/O on asynchronous file descriptor is possible",
        "Power failure", "Bad system call",
    };
    return number >= 0 && number < 32 ? descriptions[number] : std::string_view();
}

// Signal 9 becomes "SIGKILL (Forced quit)", while 16 and 40 have no description and become "code
// 16" and "code 40".
void SignalCode::format(std::string& out) const
{
    std::string_view text = description(number);
    if (text.empty()) {
        out.append("code ");
        out.append(std::to_string(number));
        return;
    }
    out.append(name(number));
    if (colors) {
        // The escape sequences dim the parenthesised description and then reset the style, so text
        // appended later is unaffected.
        out.append(" \x1b[2m(");
        out.append(text);
        out.append(")\x1b[0m");
    } else {
        out.append(" (");
        out.append(text);
        out.append(")");
    }
}

namespace fd {

Maybe<void> close(Fd fd)
{
    // The unsigned cast turns negative values into large ones, so the second test matches just 0,
    // 1 and 2. Those and fd_none count as success without a system call.
    if (fd == fd_none || static_cast<uint32_t>(fd) <= 2)
        return {};
    return close_non_stdio(fd);
}

Maybe<void> close_non_stdio(Fd fd)
{
    if (static_cast<uint32_t>(fd) <= 2)
        return {};
    // Only EBADF is reported, as it means the descriptor was not open. After other errors, such as
    // EINTR, Linux has already released the number, and a retry could close a descriptor that
    // another thread has just received.
    if (::close(fd) != 0 && errno == EBADF)
        return fail(SysError::from_errno(EBADF, SyscallTag::close, fd));
    return {};
}

// Same filter as close, for callers that have no use for a result: errors, EBADF included, are
// dropped.
void close_unless_stdio(Fd fd)
{
    if (fd == fd_none || static_cast<uint32_t>(fd) <= 2)
        return;
    ::close(fd);
}

// Skips the two placeholder values and nothing else, so unlike the functions above it does close
// 0, 1 and 2.
void close_if_valid(Fd fd)
{
    if (fd == fd_none || fd == AT_FDCWD)
        return;
    ::close(fd);
}

// Does nothing for a descriptor the caller merely borrows; an owned one is closed even when it is
// a standard stream.
void close_if_owned(bool owned, Fd fd)
{
    if (owned)
        close_if_valid(fd);
}

// The variant that leaves the standard streams open even when they are owned.
void close_if_owned_above_stdio(bool owned, Fd fd)
{
    if (owned)
        close_unless_stdio(fd);
}

} // namespace fd
} // namespace kiv
