/*
 * Translates symbolic error names into descriptions and base64 text into bytes; the two jobs share
 * only this file and keep no state between calls. A name is screened by its length, then compared
 * with the platform's table and after it with the classic one, and the first match ends the
 * search. The decoder takes its input one character at a time, gets six bits for each from the
 * alphabet function, and stores a byte in the caller's buffer as soon as eight bits have gathered.
 * Its failures come back in the result, next to the number of bytes already stored.
 */
#include "vm/services/errno_text.h"

#include <utility>

namespace kiv {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Names whose description is the platform's own wording.
constexpr Entry platform_texts[] = {
    { "EADDRNOTAVAIL", "Can't assign requested address" },
    { "EAFNOSUPPORT", "Address family not supported by protocol family" },
    { "EAGAIN", "non-blocking and interrupt i/o. Resource temporarily unavailable" },
    { "EAUTH", "Authentication error" },
    { "EBADARCH", "Bad CPU type in executable" },
    { "EBADEXEC", "Program loading errors. Bad executable" },
    { "EBADMACHO", "Malformed Macho file" },
    { "EBADRPC", "RPC struct is bad" },
    { "EBUSY", "Device / Resource busy" },
    { "EDEVERR", "Device error, for example paper out" },
    { "EDOM", "math software. Numerical argument out of domain" },
    { "EDQUOT", "Disc quota exceeded" },
    { "EEXIST", "File or folder exists" },
    { "EFTYPE", "Inappropriate file type or format" },
    { "EILSEQ", "Illegal byte sequence" },
    { "EISCONN", "Socket is already connected" },
    { "ENEEDAUTH", "Need authenticator" },
    { "ENETDOWN", "ipc/network software - operational errors Network is down" },
    { "ENOATTR", "Attribute not found" },
    { "ENODATA", "No message available on STREAM" },
    { "ENODEV", "Operation not supported by device" },
    { "EMULTIHOP", "Reserved" },
    { "ENOLINK", "Reserved" },
    { "ENOMEM", "Out of memory" },
    { "ENOPOLICY", "No such policy registered" },
    { "ENOSR", "No STREAM resources" },
    { "ENOSTR", "Not a STREAM" },
    { "ENOTCONN", "Socket is not connected" },
    { "ENOTSOCK", "ipc/network software - argument errors. Socket operation on non-socket" },
    { "ENOTSUP", "Operation not supported" },
    { "EOPNOTSUPP", "Operation not supported" },
    { "ENXIO", "Device not configured" },
    { "EOVERFLOW", "Value too large to be stored in data type" },
    { "EOWNERDEAD", "Previous owner died" },
    { "EPROCLIM", "quotas & mush. Too many processes" },
    { "EPROCUNAVAIL", "Bad procedure for program" },
    { "EPROGMISMATCH", "Program version wrong" },
    { "EPROGUNAVAIL", "RPC prog. not avail" },
    { "EPWROFF", "Intelligent device errors. Device power is off" },
    { "EQFULL", "Interface output queue is full" },
    { "ERANGE", "Result too large" },
    { "EREMOTE", "Too many levels of remote in path" },
    { "ERPCMISMATCH", "RPC version wrong" },
    { "ESHLIBVERS", "Shared library version mismatch" },
    { "ESHUTDOWN", "Can't send after socket shutdown" },
    { "ESTALE", "Network File System. Stale NFS file handle" },
    { "ETIME", "STREAM ioctl timeout" },
    { "ETIMEDOUT", "Operation timed out" },
    { "ETOOMANYREFS", "Too many references: can't splice" },
    { "EWOULDBLOCK", "Operation would block" },
    { "EXDEV", "Cross-device link" },
};

// Every other known name, in the classic wording.
constexpr Entry classic_texts[] = {
    { "EPERM", "Operation not permitted" }, { "ENOENT", "No such file or directory" }, { "ESRCH", "No such process" },
    { "EINTR", "Interrupted system call" }, { "EIO", "Input/output error" }, { "E2BIG", "Argument list too long" },
    { "ENOEXEC", "Exec format error" }, { "EBADF", "Bad file descriptor" }, { "ECHILD", "No child processes" },
    { "EACCES", "Permission denied" }, { "EFAULT", "Bad address" }, { "ENOTBLK", "Block device required" },
    { "ENOTDIR", "Not a directory" }, { "EISDIR", "Is a directory" }, { "EINVAL", "Invalid argument" },
    { "ENFILE", "Too many open files in system" }, { "EMFILE", "Too many open files" },
    { "ENOTTY", "Inappropriate ioctl for device" }, { "ETXTBSY", "Text file busy" }, { "EFBIG", "File too large" },
    { "ENOSPC", "No space left on device" }, { "ESPIPE", "Illegal seek" }, { "EROFS", "Read-only file system" },
    { "EMLINK", "Too many links" }, { "EPIPE", "Broken pipe" }, { "EDEADLK", "Resource deadlock avoided" },
    { "ENAMETOOLONG", "File name too long" }, { "ENOLCK", "No locks available" }, { "ENOSYS", "Function not implemented" },
    { "ENOTEMPTY", "Directory not empty" }, { "ELOOP", "Too many levels of symbolic links" },
    { "ENOMSG", "No message of desired type" }, { "EIDRM", "Identifier removed" }, { "ECHRNG", "Channel number out of range" },
    { "EL2NSYNC", "Level 2 not synchronized" }, { "EL3HLT", "Level 3 halted" }, { "EL3RST", "Level 3 reset" },
    { "ELNRNG", "Link number out of range" }, { "EUNATCH", "Protocol driver not attached" },
    { "ENOCSI", "No CSI structure available" }, { "EL2HLT", "Level 2 halted" }, { "EBADE", "Invalid exchange" },
    { "EBADR", "Invalid request descriptor" }, { "EXFULL", "Exchange full" }, { "ENOANO", "No anode" },
    { "EBADRQC", "Invalid request code" }, { "EBADSLT", "Invalid slot" }, { "EBFONT", "Bad font file format" },
    { "ENONET", "Machine is not on the network" }, { "ENOPKG", "Package not installed" }, { "EADV", "Advertise error" },
    { "ESRMNT", "Srmount error" }, { "ECOMM", "Communication error on send" }, { "EPROTO", "Protocol error" },
    { "EDOTDOT", "RFS specific error" }, { "EBADMSG", "Bad message" }, { "ENOTUNIQ", "Name not unique on network" },
    { "EBADFD", "File descriptor in bad state" }, { "EREMCHG", "Remote address changed" },
    { "ELIBACC", "Can not access a needed shared library" }, { "ELIBBAD", "Accessing a corrupted shared library" },
    { "ELIBSCN", ".lib section in a.out corrupted" }, { "ELIBMAX", "Attempting to link in too many shared libraries" },
    { "ELIBEXEC", "Cannot exec a shared library directly" }, { "ERESTART", "Interrupted system call should be restarted" },
    { "ESTRPIPE", "Streams pipe error" }, { "EUSERS", "Too many users" }, { "EDESTADDRREQ", "Destination address required" },
    { "EMSGSIZE", "Message too long" }, { "EPROTOTYPE", "Protocol wrong type for socket" },
    { "ENOPROTOOPT", "Protocol not available" }, { "EPROTONOSUPPORT", "Protocol not supported" },
    { "ESOCKTNOSUPPORT", "Socket type not supported" }, { "EPFNOSUPPORT", "Protocol family not supported" },
    { "EADDRINUSE", "Address already in use" }, { "ENETUNREACH", "Network is unreachable" },
    { "ENETRESET", "Network dropped connection on reset" }, { "ECONNABORTED", "Software caused connection abort" },
    { "ECONNRESET", "Connection reset by peer" }, { "ENOBUFS", "No buffer space available" },
    { "ECONNREFUSED", "Connection refused" }, { "EHOSTDOWN", "Host is down" }, { "EHOSTUNREACH", "No route to host" },
    { "EALREADY", "Operation already in progress" }, { "EINPROGRESS", "Operation now in progress" },
    { "EUCLEAN", "Structure needs cleaning" }, { "ENOTNAM", "Not a XENIX named type file" },
    { "ENAVAIL", "No XENIX semaphores available" }, { "EISNAM", "Is a named type file" }, { "EREMOTEIO", "Remote I/O error" },
    { "ENOMEDIUM", "No medium found" }, { "EMEDIUMTYPE", "Wrong medium type" }, { "ECANCELED", "Operation canceled" },
    { "ENOKEY", "Required key not available" }, { "EKEYEXPIRED", "Key has expired" }, { "EKEYREVOKED", "Key has been revoked" },
    { "EKEYREJECTED", "Key was rejected by service" }, { "ENOTRECOVERABLE", "State not recoverable" },
    { "ERFKILL", "Operation not possible due to RF-kill" }, { "EHWPOISON", "Memory page has hardware error" },
};

// Gives 0 to 63 for a character of the standard alphabet and -1 for every other byte, among them
// '-' and '_' of the URL-safe variant and everything from 0x80 up. Line breaks and '=' give -1
// too, so the decoder has to filter them out before it calls this.
int8_t alphabet_value(uint8_t byte)
{
    if (byte >= 'A' && byte <= 'Z')
        return static_cast<int8_t>(byte - 'A');
    // Lower case follows the 26 capitals: 'a' gives 26 and 'z' gives 51.
    if (byte >= 'a' && byte <= 'z')
        return static_cast<int8_t>(byte - 'a' + 26);
    // Digits come next, '0' giving 52 and '9' giving 61, which leaves 62 and 63 for the two
    // symbols.
    if (byte >= '0' && byte <= '9')
        return static_cast<int8_t>(byte - '0' + 52);
    if (byte == '+')
        return 62;
    if (byte == '/')
        return 63;
    return -1;
}

}  // namespace

// The returned view points at a string literal in one of the tables, so it stays valid for the
// whole run and does not depend on the storage behind `name`.
std::optional<std::string_view> SystemErrno::description_from_name(std::string_view name)
{
    // These bounds are the shortest and longest names in the tables: "EIO" has 3 characters,
    // "EPROTONOSUPPORT" and "ENOTRECOVERABLE" have 15. Empty and overlong names are turned away
    // without a scan. A longer name added to a table would not be found until the upper bound is
    // raised with it.
    if (name.size() < 3 || name.size() > 15)
        return std::nullopt;
    // This table is searched first, so its wording would win if a name were ever put in both.
    for (const Entry& entry : platform_texts) {
        if (entry.first == name)
            return entry.second;
    }
    for (const Entry& entry : classic_texts) {
        if (entry.first == name)
            return entry.second;
    }
    return std::nullopt;
}

// For example, "TWFu" has the values 19, 22, 5 and 46. After two characters `bits` is 19 * 64 + 22
// = 1238 with 12 bits pending, so 1238 >> 4 = 77 ('M') is stored and 6 remains in 4 bits. The
// third makes 6 * 64 + 5 = 389, which stores 97 ('a') and leaves 1 in 2 bits, and the fourth makes
// 64 + 46 = 110 ('n') with nothing left.
LenientBase64Result base64_decode_lenient(uint8_t* output, size_t capacity, std::string_view input)
{
    LenientBase64Result result;
    // Holds the bits not yet stored, right-aligned, and `pending` counts them. Between characters
    // that count is 0, 2, 4 or 6, so at most 12 bits are in use at once and the 32-bit type cannot
    // overflow, however long the input is.
    uint32_t bits = 0;
    unsigned pending = 0;
    for (char c : input) {
        auto byte = static_cast<uint8_t>(c);
        // Skipping leaves `bits` and `pending` untouched: a line break may fall inside a group of
        // four, and "=" neither ends the input nor starts a new group.
        if (byte == '\n' || byte == '\r' || byte == '=')
            continue;
        int8_t value = alphabet_value(byte);
        // This test must come before the value is widened, since -1 as an unsigned number would
        // set every bit of the accumulator.
        if (value < 0) {
            result.failed = true;
            return result;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        pending += 6;
        // One character adds six bits, so at most one byte becomes complete here and an `if` is
        // enough.
        if (pending >= 8) {
            pending -= 8;
            // Space is checked only when a byte is ready. A buffer of exactly the decoded size is
            // therefore enough: "TQ==" fits a capacity of 1, because its four leftover bits need
            // no room.
            if (result.written >= capacity) {
                result.failed = true;
                return result;
            }
            output[result.written++] = static_cast<uint8_t>(bits >> pending);
            // Clears the bits just stored and keeps the low `pending` ones; with 4 pending the
            // mask is 15, with none it is 0.
            bits &= (1u << pending) - 1;
        }
    }
    // Leftover bits do not count as a failure: a lone "T" ends with six pending, nothing written
    // and `failed` still false.
    return result;
}

}  // namespace kiv
