// process.binding('constants'): the os, fs, crypto, zlib and trace trees of named numbers under
// node's names. System families (errno, signals, dlopen flags, open flags and file modes) carry
// this platform's values and leave out the names it lacks; the library families carry the values
// of the libraries the runtime uses.
#include "node/constants_binding.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "base/packed_strings.h"

#include "engine/global_object.h"

namespace kiv::node {

namespace {

// One row of a table. A non-null text makes the property a string, and value is then ignored. An
// empty text would not work as a string constant: packing turns null into an empty view, and tree
// takes every empty view to mean a number.
struct Constant {
    const char* name;
    // A double holds all the kinds of number used here: negative codes such as -20, flags such as
    // 536870912 exactly, and the infinite chunk limit.
    double value;
    const char* text;  // a string constant instead of the number
};

// Used for Z_MAX_CHUNK, which script therefore sees as Infinity, that is, no upper bound.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Adjacent literals join with nothing between them, so the breaks inside names are harmless: "D"
// at the end of one piece and "HE-RSA-AES128-GCM-SHA256" at the start of the next form one name. A
// space or comma added at a break would corrupt the list. Colons separate the entries, and in
// OpenSSL's list syntax a leading "!" excludes a cipher for good, even if another entry such as
// HIGH would bring it in. As a named array it has a fixed address, which the constexpr rows below
// can store.
constexpr const char default_cipher_list[] =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:ECDHE-RSA-AES128-GCM-"
    "SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384:D"
    "HE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:D"
    "HE-RSA-AES256-SHA384:ECDHE-RSA-AES256-SHA256:DHE-RSA-AES256-SHA256:HIGH:!aNULL:!eNULL:!EXPORT:!D"
    "ES:!RC4:!MD5:!PSK:!SRP:!CAMELLIA";

// The first row has no guard, so the table always has at least one row and a platform without
// RTLD_LAZY fails to build instead of losing the name. A flag may well be 0, as RTLD_LOCAL is on
// Linux; it still becomes a number property, because the choice between number and string looks at
// the text and not at the value.
constexpr Constant dlopen_constants[] = {
    { "RTLD_LAZY", RTLD_LAZY, nullptr },
#ifdef RTLD_NOW
    { "RTLD_NOW", RTLD_NOW, nullptr },
#endif
#ifdef RTLD_GLOBAL
    { "RTLD_GLOBAL", RTLD_GLOBAL, nullptr },
#endif
#ifdef RTLD_LOCAL
    { "RTLD_LOCAL", RTLD_LOCAL, nullptr },
#endif
};
// Each guard tests for a preprocessor macro, so a name that a system header offers only as an enum
// constant would silently drop out. Different names can share one number: EAGAIN and EWOULDBLOCK
// are both 11 on Linux, and ENOTSUP and EOPNOTSUPP are both 95 there. Code that maps a number back
// to a name therefore has to choose between them. The row order is the order in which the
// properties are added, so it is also the order script sees when it lists the keys.
constexpr Constant errno_constants[] = {
#ifdef E2BIG
    { "E2BIG", E2BIG, nullptr },
#endif
#ifdef EACCES
    { "EACCES", EACCES, nullptr },
#endif
#ifdef EADDRINUSE
    { "EADDRINUSE", EADDRINUSE, nullptr },
#endif
#ifdef EADDRNOTAVAIL
    { "EADDRNOTAVAIL", EADDRNOTAVAIL, nullptr },
#endif
#ifdef EAFNOSUPPORT
    { "EAFNOSUPPORT", EAFNOSUPPORT, nullptr },
#endif
#ifdef EAGAIN
    { "EAGAIN", EAGAIN, nullptr },
#endif
#ifdef EALREADY
    { "EALREADY", EALREADY, nullptr },
#endif
#ifdef EBADF
    { "EBADF", EBADF, nullptr },
#endif
#ifdef EBADMSG
    { "EBADMSG", EBADMSG, nullptr },
#endif
#ifdef EBUSY
    { "EBUSY", EBUSY, nullptr },
#endif
#ifdef ECANCELED
    { "ECANCELED", ECANCELED, nullptr },
#endif
#ifdef ECHILD
    { "ECHILD", ECHILD, nullptr },
#endif
#ifdef ECONNABORTED
    { "ECONNABORTED", ECONNABORTED, nullptr },
#endif
#ifdef ECONNREFUSED
    { "ECONNREFUSED", ECONNREFUSED, nullptr },
#endif
#ifdef ECONNRESET
    { "ECONNRESET", ECONNRESET, nullptr },
#endif
#ifdef EDEADLK
    { "EDEADLK", EDEADLK, nullptr },
#endif
#ifdef EDESTADDRREQ
    { "EDESTADDRREQ", EDESTADDRREQ, nullptr },
#endif
#ifdef EDOM
    { "EDOM", EDOM, nullptr },
#endif
#ifdef EDQUOT
    { "EDQUOT", EDQUOT, nullptr },
#endif
#ifdef EEXIST
    { "EEXIST", EEXIST, nullptr },
#endif
#ifdef EFAULT
    { "EFAULT", EFAULT, nullptr },
#endif
#ifdef EFBIG
    { "EFBIG", EFBIG, nullptr },
#endif
#ifdef EHOSTUNREACH
    { "EHOSTUNREACH", EHOSTUNREACH, nullptr },
#endif
#ifdef EIDRM
    { "EIDRM", EIDRM, nullptr },
#endif
#ifdef EILSEQ
    { "EILSEQ", EILSEQ, nullptr },
#endif
#ifdef EINPROGRESS
    { "EINPROGRESS", EINPROGRESS, nullptr },
#endif
#ifdef EINTR
    { "EINTR", EINTR, nullptr },
#endif
#ifdef EINVAL
    { "EINVAL", EINVAL, nullptr },
#endif
#ifdef EIO
    { "EIO", EIO, nullptr },
#endif
#ifdef EISCONN
    { "EISCONN", EISCONN, nullptr },
#endif
#ifdef EISDIR
    { "EISDIR", EISDIR, nullptr },
#endif
#ifdef ELOOP
    { "ELOOP", ELOOP, nullptr },
#endif
#ifdef EMFILE
    { "EMFILE", EMFILE, nullptr },
#endif
#ifdef EMLINK
    { "EMLINK", EMLINK, nullptr },
#endif
#ifdef EMSGSIZE
    { "EMSGSIZE", EMSGSIZE, nullptr },
#endif
#ifdef EMULTIHOP
    { "EMULTIHOP", EMULTIHOP, nullptr },
#endif
#ifdef ENAMETOOLONG
    { "ENAMETOOLONG", ENAMETOOLONG, nullptr },
#endif
#ifdef ENETDOWN
    { "ENETDOWN", ENETDOWN, nullptr },
#endif
#ifdef ENETRESET
    { "ENETRESET", ENETRESET, nullptr },
#endif
#ifdef ENETUNREACH
    { "ENETUNREACH", ENETUNREACH, nullptr },
#endif
#ifdef ENFILE
    { "ENFILE", ENFILE, nullptr },
#endif
#ifdef ENOBUFS
    { "ENOBUFS", ENOBUFS, nullptr },
#endif
#ifdef ENODATA
    { "ENODATA", ENODATA, nullptr },
#endif
#ifdef ENODEV
    { "ENODEV", ENODEV, nullptr },
#endif
#ifdef ENOENT
    { "ENOENT", ENOENT, nullptr },
#endif
#ifdef ENOEXEC
    { "ENOEXEC", ENOEXEC, nullptr },
#endif
#ifdef ENOLCK
    { "ENOLCK", ENOLCK, nullptr },
#endif
#ifdef ENOLINK
    { "ENOLINK", ENOLINK, nullptr },
#endif
#ifdef ENOMEM
    { "ENOMEM", ENOMEM, nullptr },
#endif
#ifdef ENOMSG
    { "ENOMSG", ENOMSG, nullptr },
#endif
#ifdef ENOPROTOOPT
    { "ENOPROTOOPT", ENOPROTOOPT, nullptr },
#endif
#ifdef ENOSPC
    { "ENOSPC", ENOSPC, nullptr },
#endif
#ifdef ENOSR
    { "ENOSR", ENOSR, nullptr },
#endif
#ifdef ENOSTR
    { "ENOSTR", ENOSTR, nullptr },
#endif
#ifdef ENOSYS
    { "ENOSYS", ENOSYS, nullptr },
#endif
#ifdef ENOTCONN
    { "ENOTCONN", ENOTCONN, nullptr },
#endif
#ifdef ENOTDIR
    { "ENOTDIR", ENOTDIR, nullptr },
#endif
#ifdef ENOTEMPTY
    { "ENOTEMPTY", ENOTEMPTY, nullptr },
#endif
#ifdef ENOTSOCK
    { "ENOTSOCK", ENOTSOCK, nullptr },
#endif
#ifdef ENOTSUP
    { "ENOTSUP", ENOTSUP, nullptr },
#endif
#ifdef ENOTTY
    { "ENOTTY", ENOTTY, nullptr },
#endif
#ifdef ENXIO
    { "ENXIO", ENXIO, nullptr },
#endif
#ifdef EOPNOTSUPP
    { "EOPNOTSUPP", EOPNOTSUPP, nullptr },
#endif
#ifdef EOVERFLOW
    { "EOVERFLOW", EOVERFLOW, nullptr },
#endif
#ifdef EPERM
    { "EPERM", EPERM, nullptr },
#endif
#ifdef EPIPE
    { "EPIPE", EPIPE, nullptr },
#endif
#ifdef EPROTO
    { "EPROTO", EPROTO, nullptr },
#endif
#ifdef EPROTONOSUPPORT
    { "EPROTONOSUPPORT", EPROTONOSUPPORT, nullptr },
#endif
#ifdef EPROTOTYPE
    { "EPROTOTYPE", EPROTOTYPE, nullptr },
#endif
#ifdef ERANGE
    { "ERANGE", ERANGE, nullptr },
#endif
#ifdef EROFS
    { "EROFS", EROFS, nullptr },
#endif
#ifdef ESPIPE
    { "ESPIPE", ESPIPE, nullptr },
#endif
#ifdef ESRCH
    { "ESRCH", ESRCH, nullptr },
#endif
#ifdef ESTALE
    { "ESTALE", ESTALE, nullptr },
#endif
#ifdef ETIME
    { "ETIME", ETIME, nullptr },
#endif
#ifdef ETIMEDOUT
    { "ETIMEDOUT", ETIMEDOUT, nullptr },
#endif
#ifdef ETXTBSY
    { "ETXTBSY", ETXTBSY, nullptr },
#endif
#ifdef EWOULDBLOCK
    { "EWOULDBLOCK", EWOULDBLOCK, nullptr },
#endif
#ifdef EXDEV
    { "EXDEV", EXDEV, nullptr },
#endif
};
// The numbers differ between systems, so they must come from the header: SIGUSR1 is 10 on Linux
// for x86-64 and 30 on macOS. SIGIOT is an older name for SIGABRT and has the same number, 6, on
// both. SIGINFO belongs to macOS and the BSDs, so its row normally vanishes on Linux. SIGKILL and
// SIGSTOP are listed because they can be sent, although a process cannot catch them.
constexpr Constant signal_constants[] = {
#ifdef SIGHUP
    { "SIGHUP", SIGHUP, nullptr },
#endif
#ifdef SIGINT
    { "SIGINT", SIGINT, nullptr },
#endif
#ifdef SIGQUIT
    { "SIGQUIT", SIGQUIT, nullptr },
#endif
#ifdef SIGILL
    { "SIGILL", SIGILL, nullptr },
#endif
#ifdef SIGTRAP
    { "SIGTRAP", SIGTRAP, nullptr },
#endif
#ifdef SIGABRT
    { "SIGABRT", SIGABRT, nullptr },
#endif
#ifdef SIGIOT
    { "SIGIOT", SIGIOT, nullptr },
#endif
#ifdef SIGBUS
    { "SIGBUS", SIGBUS, nullptr },
#endif
#ifdef SIGFPE
    { "SIGFPE", SIGFPE, nullptr },
#endif
#ifdef SIGKILL
    { "SIGKILL", SIGKILL, nullptr },
#endif
#ifdef SIGUSR1
    { "SIGUSR1", SIGUSR1, nullptr },
#endif
#ifdef SIGSEGV
    { "SIGSEGV", SIGSEGV, nullptr },
#endif
#ifdef SIGUSR2
    { "SIGUSR2", SIGUSR2, nullptr },
#endif
#ifdef SIGPIPE
    { "SIGPIPE", SIGPIPE, nullptr },
#endif
#ifdef SIGALRM
    { "SIGALRM", SIGALRM, nullptr },
#endif
#ifdef SIGTERM
    { "SIGTERM", SIGTERM, nullptr },
#endif
#ifdef SIGCHLD
    { "SIGCHLD", SIGCHLD, nullptr },
#endif
#ifdef SIGCONT
    { "SIGCONT", SIGCONT, nullptr },
#endif
#ifdef SIGSTOP
    { "SIGSTOP", SIGSTOP, nullptr },
#endif
#ifdef SIGTSTP
    { "SIGTSTP", SIGTSTP, nullptr },
#endif
#ifdef SIGTTIN
    { "SIGTTIN", SIGTTIN, nullptr },
#endif
#ifdef SIGTTOU
    { "SIGTTOU", SIGTTOU, nullptr },
#endif
#ifdef SIGURG
    { "SIGURG", SIGURG, nullptr },
#endif
#ifdef SIGXCPU
    { "SIGXCPU", SIGXCPU, nullptr },
#endif
#ifdef SIGXFSZ
    { "SIGXFSZ", SIGXFSZ, nullptr },
#endif
#ifdef SIGVTALRM
    { "SIGVTALRM", SIGVTALRM, nullptr },
#endif
#ifdef SIGPROF
    { "SIGPROF", SIGPROF, nullptr },
#endif
#ifdef SIGWINCH
    { "SIGWINCH", SIGWINCH, nullptr },
#endif
#ifdef SIGIO
    { "SIGIO", SIGIO, nullptr },
#endif
#ifdef SIGINFO
    { "SIGINFO", SIGINFO, nullptr },
#endif
#ifdef SIGSYS
    { "SIGSYS", SIGSYS, nullptr },
#endif
};
// These are Unix nice values, where a lower number means a higher priority: 19 yields to nearly
// everything and -20 is the most favoured. They are written out without guards, so script gets the
// same six names and numbers on every platform.
constexpr Constant priority_constants[] = {
    { "PRIORITY_LOW", 19, nullptr },
    { "PRIORITY_BELOW_NORMAL", 10, nullptr },
    { "PRIORITY_NORMAL", 0, nullptr },
    { "PRIORITY_ABOVE_NORMAL", -7, nullptr },
    { "PRIORITY_HIGH", -14, nullptr },
    { "PRIORITY_HIGHEST", -20, nullptr },
};
// Two sorts of rows are mixed here. The guarded ones take the system's own values, while the UV_,
// COPYFILE_ and EXTENSIONLESS_ rows are fixed numbers. S_IFMT is a mask and the other S_IF names
// are values to compare with after masking: on Linux a directory of mode 16877 (octal 40755)
// masked with 61440 gives 16384, which is S_IFDIR. The copy flags are bits that combine, so 1 | 2
// is 3, but the UV_DIRENT numbers simply count from 0 to 7. UV_FS_O_FILEMAP is 0, so adding it to
// open flags changes nothing.
constexpr Constant fs_constants[] = {
    { "UV_FS_SYMLINK_DIR", 1, nullptr },
    { "UV_FS_SYMLINK_JUNCTION", 2, nullptr },
#ifdef O_RDONLY
    { "O_RDONLY", O_RDONLY, nullptr },
#endif
#ifdef O_WRONLY
    { "O_WRONLY", O_WRONLY, nullptr },
#endif
#ifdef O_RDWR
    { "O_RDWR", O_RDWR, nullptr },
#endif
    { "UV_DIRENT_UNKNOWN", 0, nullptr },
    { "UV_DIRENT_FILE", 1, nullptr },
    { "UV_DIRENT_DIR", 2, nullptr },
    { "UV_DIRENT_LINK", 3, nullptr },
    { "UV_DIRENT_FIFO", 4, nullptr },
    { "UV_DIRENT_SOCKET", 5, nullptr },
    { "UV_DIRENT_CHAR", 6, nullptr },
    { "UV_DIRENT_BLOCK", 7, nullptr },
#ifdef S_IFMT
    { "S_IFMT", S_IFMT, nullptr },
#endif
#ifdef S_IFREG
    { "S_IFREG", S_IFREG, nullptr },
#endif
#ifdef S_IFDIR
    { "S_IFDIR", S_IFDIR, nullptr },
#endif
#ifdef S_IFCHR
    { "S_IFCHR", S_IFCHR, nullptr },
#endif
#ifdef S_IFBLK
    { "S_IFBLK", S_IFBLK, nullptr },
#endif
#ifdef S_IFIFO
    { "S_IFIFO", S_IFIFO, nullptr },
#endif
#ifdef S_IFLNK
    { "S_IFLNK", S_IFLNK, nullptr },
#endif
#ifdef S_IFSOCK
    { "S_IFSOCK", S_IFSOCK, nullptr },
#endif
#ifdef O_CREAT
    { "O_CREAT", O_CREAT, nullptr },
#endif
#ifdef O_EXCL
    { "O_EXCL", O_EXCL, nullptr },
#endif
    { "UV_FS_O_FILEMAP", 0, nullptr },
#ifdef O_NOCTTY
    { "O_NOCTTY", O_NOCTTY, nullptr },
#endif
#ifdef O_TRUNC
    { "O_TRUNC", O_TRUNC, nullptr },
#endif
#ifdef O_APPEND
    { "O_APPEND", O_APPEND, nullptr },
#endif
#ifdef O_DIRECTORY
    { "O_DIRECTORY", O_DIRECTORY, nullptr },
#endif
#ifdef O_NOFOLLOW
    { "O_NOFOLLOW", O_NOFOLLOW, nullptr },
#endif
#ifdef O_SYNC
    { "O_SYNC", O_SYNC, nullptr },
#endif
#ifdef O_DSYNC
    { "O_DSYNC", O_DSYNC, nullptr },
#endif
#ifdef O_SYMLINK
    { "O_SYMLINK", O_SYMLINK, nullptr },
#endif
#ifdef O_NONBLOCK
    { "O_NONBLOCK", O_NONBLOCK, nullptr },
#endif
#ifdef S_IRWXU
    { "S_IRWXU", S_IRWXU, nullptr },
#endif
#ifdef S_IRUSR
    { "S_IRUSR", S_IRUSR, nullptr },
#endif
#ifdef S_IWUSR
    { "S_IWUSR", S_IWUSR, nullptr },
#endif
#ifdef S_IXUSR
    { "S_IXUSR", S_IXUSR, nullptr },
#endif
#ifdef S_IRWXG
    { "S_IRWXG", S_IRWXG, nullptr },
#endif
#ifdef S_IRGRP
    { "S_IRGRP", S_IRGRP, nullptr },
#endif
#ifdef S_IWGRP
    { "S_IWGRP", S_IWGRP, nullptr },
#endif
#ifdef S_IXGRP
    { "S_IXGRP", S_IXGRP, nullptr },
#endif
#ifdef S_IRWXO
    { "S_IRWXO", S_IRWXO, nullptr },
#endif
#ifdef S_IROTH
    { "S_IROTH", S_IROTH, nullptr },
#endif
#ifdef S_IWOTH
    { "S_IWOTH", S_IWOTH, nullptr },
#endif
#ifdef S_IXOTH
    { "S_IXOTH", S_IXOTH, nullptr },
#endif
#ifdef F_OK
    { "F_OK", F_OK, nullptr },
#endif
#ifdef R_OK
    { "R_OK", R_OK, nullptr },
#endif
#ifdef W_OK
    { "W_OK", W_OK, nullptr },
#endif
#ifdef X_OK
    { "X_OK", X_OK, nullptr },
#endif
    { "UV_FS_COPYFILE_EXCL", 1, nullptr },
    { "COPYFILE_EXCL", 1, nullptr },
    { "UV_FS_COPYFILE_FICLONE", 2, nullptr },
    { "COPYFILE_FICLONE", 2, nullptr },
    { "UV_FS_COPYFILE_FICLONE_FORCE", 4, nullptr },
    { "COPYFILE_FICLONE_FORCE", 4, nullptr },
    { "EXTENSIONLESS_FORMAT_JAVASCRIPT", 0, nullptr },
    { "EXTENSIONLESS_FORMAT_WASM", 1, nullptr },
};
// The numbers are literals and no crypto header is included here, so a change of library calls for
// checking them by hand. An option of 0 keeps its name available to scripts but has no effect when
// combined with others. The nonzero SSL_OP values are single bits: SSL_OP_NO_TLSv1 |
// SSL_OP_NO_TLSv1_1 is 67108864 + 268435456 = 335544320. The TLS versions are the protocol's own
// codes, with 769 being 0x0301 and 772 being 0x0304. The two cipher list rows carry a text, so
// their 0 is never published.
constexpr Constant crypto_constants[] = {
    { "OPENSSL_VERSION_NUMBER", 269488255, nullptr },
    { "SSL_OP_ALL", 0, nullptr },
    { "SSL_OP_ALLOW_NO_DHE_KEX", 0, nullptr },
    { "SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION", 0, nullptr },
    { "SSL_OP_CIPHER_SERVER_PREFERENCE", 4194304, nullptr },
    { "SSL_OP_CISCO_ANYCONNECT", 0, nullptr },
    { "SSL_OP_COOKIE_EXCHANGE", 0, nullptr },
    { "SSL_OP_CRYPTOPRO_TLSEXT_BUG", 0, nullptr },
    { "SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS", 0, nullptr },
    { "SSL_OP_LEGACY_SERVER_CONNECT", 0, nullptr },
    { "SSL_OP_NO_COMPRESSION", 0, nullptr },
    { "SSL_OP_NO_ENCRYPT_THEN_MAC", 0, nullptr },
    { "SSL_OP_NO_QUERY_MTU", 4096, nullptr },
    { "SSL_OP_NO_RENEGOTIATION", 0, nullptr },
    { "SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION", 0, nullptr },
    { "SSL_OP_NO_SSLv2", 0, nullptr },
    { "SSL_OP_NO_SSLv3", 0, nullptr },
    { "SSL_OP_NO_TICKET", 16384, nullptr },
    { "SSL_OP_NO_TLSv1", 67108864, nullptr },
    { "SSL_OP_NO_TLSv1_1", 268435456, nullptr },
    { "SSL_OP_NO_TLSv1_2", 134217728, nullptr },
    { "SSL_OP_NO_TLSv1_3", 536870912, nullptr },
    { "SSL_OP_PRIORITIZE_CHACHA", 0, nullptr },
    { "SSL_OP_TLS_ROLLBACK_BUG", 0, nullptr },
    { "SSL_OP_MICROSOFT_SESS_ID_BUG", 0, nullptr },
    { "SSL_OP_NETSCAPE_CHALLENGE_BUG", 0, nullptr },
    { "SSL_OP_NETSCAPE_REUSE_CIPHER_CHANGE_BUG", 0, nullptr },
    { "SSL_OP_SSLREF2_REUSE_CERT_TYPE_BUG", 0, nullptr },
    { "SSL_OP_MICROSOFT_BIG_SSLV3_BUFFER", 0, nullptr },
    { "SSL_OP_MSIE_SSLV2_RSA_PADDING", 0, nullptr },
    { "SSL_OP_SSLEAY_080_CLIENT_DH_BUG", 0, nullptr },
    { "SSL_OP_TLS_D5_BUG", 0, nullptr },
    { "SSL_OP_TLS_BLOCK_PADDING_BUG", 0, nullptr },
    { "SSL_OP_SINGLE_ECDH_USE", 0, nullptr },
    { "SSL_OP_SINGLE_DH_USE", 0, nullptr },
    { "SSL_OP_EPHEMERAL_RSA", 0, nullptr },
    { "SSL_OP_PKCS1_CHECK_1", 0, nullptr },
    { "SSL_OP_PKCS1_CHECK_2", 0, nullptr },
    { "SSL_OP_NETSCAPE_CA_DN_BUG", 0, nullptr },
    { "SSL_OP_NETSCAPE_DEMO_CIPHER_CHANGE_BUG", 0, nullptr },
    { "ENGINE_METHOD_RSA", 1, nullptr },
    { "ENGINE_METHOD_DSA", 2, nullptr },
    { "ENGINE_METHOD_DH", 4, nullptr },
    { "ENGINE_METHOD_RAND", 8, nullptr },
    { "ENGINE_METHOD_CIPHERS", 64, nullptr },
    { "ENGINE_METHOD_DIGESTS", 128, nullptr },
    { "ENGINE_METHOD_PKEY_METHS", 512, nullptr },
    { "ENGINE_METHOD_PKEY_ASN1_METHS", 1024, nullptr },
    { "ENGINE_METHOD_EC", 2048, nullptr },
    { "ENGINE_METHOD_ALL", 65535, nullptr },
    { "ENGINE_METHOD_NONE", 0, nullptr },
    { "DH_CHECK_P_NOT_SAFE_PRIME", 2, nullptr },
    { "DH_CHECK_P_NOT_PRIME", 1, nullptr },
    { "DH_UNABLE_TO_CHECK_GENERATOR", 4, nullptr },
    { "DH_NOT_SUITABLE_GENERATOR", 8, nullptr },
    { "RSA_PKCS1_PADDING", 1, nullptr },
    { "RSA_NO_PADDING", 3, nullptr },
    { "RSA_PKCS1_OAEP_PADDING", 4, nullptr },
    { "RSA_X931_PADDING", 5, nullptr },
    { "RSA_PKCS1_PSS_PADDING", 6, nullptr },
    { "RSA_PSS_SALTLEN_DIGEST", -1, nullptr },
    { "RSA_PSS_SALTLEN_MAX_SIGN", -2, nullptr },
    { "RSA_PSS_SALTLEN_AUTO", -2, nullptr },
    { "defaultCoreCipherList", 0, default_cipher_list },
    { "defaultCipherList", 0, default_cipher_list },
    { "TLS1_VERSION", 769, nullptr },
    { "TLS1_1_VERSION", 770, nullptr },
    { "TLS1_2_VERSION", 771, nullptr },
    { "TLS1_3_VERSION", 772, nullptr },
    { "POINT_CONVERSION_COMPRESSED", 2, nullptr },
    { "POINT_CONVERSION_UNCOMPRESSED", 4, nullptr },
    { "POINT_CONVERSION_HYBRID", 6, nullptr },
};
// Constants of zlib, Brotli and Zstandard share one flat object, so a name must be unique across
// all three, while numbers repeat freely: Z_OK, Z_NO_FLUSH and BROTLI_PARAM_MODE are all 0. A
// number has meaning only within its own family. The gaps are deliberate parts of the numbering,
// as in the Brotli decoder errors that go from -16 to -19, so rows must not be renumbered to close
// them. Window sizes are powers of two: 15 window bits mean 32768 bytes.
constexpr Constant zlib_constants[] = {
    { "Z_NO_FLUSH", 0, nullptr },
    { "Z_PARTIAL_FLUSH", 1, nullptr },
    { "Z_SYNC_FLUSH", 2, nullptr },
    { "Z_FULL_FLUSH", 3, nullptr },
    { "Z_FINISH", 4, nullptr },
    { "Z_BLOCK", 5, nullptr },
    { "Z_OK", 0, nullptr },
    { "Z_STREAM_END", 1, nullptr },
    { "Z_NEED_DICT", 2, nullptr },
    { "Z_ERRNO", -1, nullptr },
    { "Z_STREAM_ERROR", -2, nullptr },
    { "Z_DATA_ERROR", -3, nullptr },
    { "Z_MEM_ERROR", -4, nullptr },
    { "Z_BUF_ERROR", -5, nullptr },
    { "Z_VERSION_ERROR", -6, nullptr },
    { "Z_NO_COMPRESSION", 0, nullptr },
    { "Z_BEST_SPEED", 1, nullptr },
    { "Z_BEST_COMPRESSION", 9, nullptr },
    { "Z_DEFAULT_COMPRESSION", -1, nullptr },
    { "Z_FILTERED", 1, nullptr },
    { "Z_HUFFMAN_ONLY", 2, nullptr },
    { "Z_RLE", 3, nullptr },
    { "Z_FIXED", 4, nullptr },
    { "Z_DEFAULT_STRATEGY", 0, nullptr },
    { "ZLIB_VERNUM", 4880, nullptr },
    { "DEFLATE", 1, nullptr },
    { "INFLATE", 2, nullptr },
    { "GZIP", 3, nullptr },
    { "GUNZIP", 4, nullptr },
    { "DEFLATERAW", 5, nullptr },
    { "INFLATERAW", 6, nullptr },
    { "UNZIP", 7, nullptr },
    { "BROTLI_DECODE", 8, nullptr },
    { "BROTLI_ENCODE", 9, nullptr },
    { "ZSTD_COMPRESS", 10, nullptr },
    { "ZSTD_DECOMPRESS", 11, nullptr },
    { "Z_MIN_WINDOWBITS", 8, nullptr },
    { "Z_MAX_WINDOWBITS", 15, nullptr },
    { "Z_DEFAULT_WINDOWBITS", 15, nullptr },
    { "Z_MIN_CHUNK", 64, nullptr },
    { "Z_MAX_CHUNK", infinity, nullptr },
    { "Z_DEFAULT_CHUNK", 16384, nullptr },
    { "Z_MIN_MEMLEVEL", 1, nullptr },
    { "Z_MAX_MEMLEVEL", 9, nullptr },
    { "Z_DEFAULT_MEMLEVEL", 8, nullptr },
    { "Z_MIN_LEVEL", -1, nullptr },
    { "Z_MAX_LEVEL", 9, nullptr },
    { "Z_DEFAULT_LEVEL", -1, nullptr },
    { "BROTLI_OPERATION_PROCESS", 0, nullptr },
    { "BROTLI_OPERATION_FLUSH", 1, nullptr },
    { "BROTLI_OPERATION_FINISH", 2, nullptr },
    { "BROTLI_OPERATION_EMIT_METADATA", 3, nullptr },
    { "BROTLI_PARAM_MODE", 0, nullptr },
    { "BROTLI_MODE_GENERIC", 0, nullptr },
    { "BROTLI_MODE_TEXT", 1, nullptr },
    { "BROTLI_MODE_FONT", 2, nullptr },
    { "BROTLI_DEFAULT_MODE", 0, nullptr },
    { "BROTLI_PARAM_QUALITY", 1, nullptr },
    { "BROTLI_MIN_QUALITY", 0, nullptr },
    { "BROTLI_MAX_QUALITY", 11, nullptr },
    { "BROTLI_DEFAULT_QUALITY", 11, nullptr },
    { "BROTLI_PARAM_LGWIN", 2, nullptr },
    { "BROTLI_MIN_WINDOW_BITS", 10, nullptr },
    { "BROTLI_MAX_WINDOW_BITS", 24, nullptr },
    { "BROTLI_LARGE_MAX_WINDOW_BITS", 30, nullptr },
    { "BROTLI_DEFAULT_WINDOW", 22, nullptr },
    { "BROTLI_PARAM_LGBLOCK", 3, nullptr },
    { "BROTLI_MIN_INPUT_BLOCK_BITS", 16, nullptr },
    { "BROTLI_MAX_INPUT_BLOCK_BITS", 24, nullptr },
    { "BROTLI_PARAM_DISABLE_LITERAL_CONTEXT_MODELING", 4, nullptr },
    { "BROTLI_PARAM_SIZE_HINT", 5, nullptr },
    { "BROTLI_PARAM_LARGE_WINDOW", 6, nullptr },
    { "BROTLI_PARAM_NPOSTFIX", 7, nullptr },
    { "BROTLI_PARAM_NDIRECT", 8, nullptr },
    { "BROTLI_DECODER_RESULT_ERROR", 0, nullptr },
    { "BROTLI_DECODER_RESULT_SUCCESS", 1, nullptr },
    { "BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT", 2, nullptr },
    { "BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT", 3, nullptr },
    { "BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION", 0, nullptr },
    { "BROTLI_DECODER_PARAM_LARGE_WINDOW", 1, nullptr },
    { "BROTLI_DECODER_NO_ERROR", 0, nullptr },
    { "BROTLI_DECODER_SUCCESS", 1, nullptr },
    { "BROTLI_DECODER_NEEDS_MORE_INPUT", 2, nullptr },
    { "BROTLI_DECODER_NEEDS_MORE_OUTPUT", 3, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_EXUBERANT_NIBBLE", -1, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_RESERVED", -2, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_EXUBERANT_META_NIBBLE", -3, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_SIMPLE_HUFFMAN_ALPHABET", -4, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_SIMPLE_HUFFMAN_SAME", -5, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_CL_SPACE", -6, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_HUFFMAN_SPACE", -7, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_CONTEXT_MAP_REPEAT", -8, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_BLOCK_LENGTH_1", -9, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_BLOCK_LENGTH_2", -10, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_TRANSFORM", -11, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_DICTIONARY", -12, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_WINDOW_BITS", -13, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_PADDING_1", -14, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_PADDING_2", -15, nullptr },
    { "BROTLI_DECODER_ERROR_FORMAT_DISTANCE", -16, nullptr },
    { "BROTLI_DECODER_ERROR_DICTIONARY_NOT_SET", -19, nullptr },
    { "BROTLI_DECODER_ERROR_INVALID_ARGUMENTS", -20, nullptr },
    { "BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES", -21, nullptr },
    { "BROTLI_DECODER_ERROR_ALLOC_TREE_GROUPS", -22, nullptr },
    { "BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MAP", -25, nullptr },
    { "BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_1", -26, nullptr },
    { "BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_2", -27, nullptr },
    { "BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES", -30, nullptr },
    { "BROTLI_DECODER_ERROR_UNREACHABLE", -31, nullptr },
    { "ZSTD_e_continue", 0, nullptr },
    { "ZSTD_e_flush", 1, nullptr },
    { "ZSTD_e_end", 2, nullptr },
    { "ZSTD_fast", 1, nullptr },
    { "ZSTD_dfast", 2, nullptr },
    { "ZSTD_greedy", 3, nullptr },
    { "ZSTD_lazy", 4, nullptr },
    { "ZSTD_lazy2", 5, nullptr },
    { "ZSTD_btlazy2", 6, nullptr },
    { "ZSTD_btopt", 7, nullptr },
    { "ZSTD_btultra", 8, nullptr },
    { "ZSTD_btultra2", 9, nullptr },
    { "ZSTD_c_compressionLevel", 100, nullptr },
    { "ZSTD_c_windowLog", 101, nullptr },
    { "ZSTD_c_hashLog", 102, nullptr },
    { "ZSTD_c_chainLog", 103, nullptr },
    { "ZSTD_c_searchLog", 104, nullptr },
    { "ZSTD_c_minMatch", 105, nullptr },
    { "ZSTD_c_targetLength", 106, nullptr },
    { "ZSTD_c_strategy", 107, nullptr },
    { "ZSTD_c_enableLongDistanceMatching", 160, nullptr },
    { "ZSTD_c_ldmHashLog", 161, nullptr },
    { "ZSTD_c_ldmMinMatch", 162, nullptr },
    { "ZSTD_c_ldmBucketSizeLog", 163, nullptr },
    { "ZSTD_c_ldmHashRateLog", 164, nullptr },
    { "ZSTD_c_contentSizeFlag", 200, nullptr },
    { "ZSTD_c_checksumFlag", 201, nullptr },
    { "ZSTD_c_dictIDFlag", 202, nullptr },
    { "ZSTD_c_nbWorkers", 400, nullptr },
    { "ZSTD_c_jobSize", 401, nullptr },
    { "ZSTD_c_overlapLog", 402, nullptr },
    { "ZSTD_d_windowLogMax", 100, nullptr },
    { "ZSTD_CLEVEL_DEFAULT", 3, nullptr },
    { "ZSTD_error_no_error", 0, nullptr },
    { "ZSTD_error_GENERIC", 1, nullptr },
    { "ZSTD_error_prefix_unknown", 10, nullptr },
    { "ZSTD_error_version_unsupported", 12, nullptr },
    { "ZSTD_error_frameParameter_unsupported", 14, nullptr },
    { "ZSTD_error_frameParameter_windowTooLarge", 16, nullptr },
    { "ZSTD_error_corruption_detected", 20, nullptr },
    { "ZSTD_error_checksum_wrong", 22, nullptr },
    { "ZSTD_error_literals_headerWrong", 24, nullptr },
    { "ZSTD_error_dictionary_corrupted", 30, nullptr },
    { "ZSTD_error_dictionary_wrong", 32, nullptr },
    { "ZSTD_error_dictionaryCreation_failed", 34, nullptr },
    { "ZSTD_error_parameter_unsupported", 40, nullptr },
    { "ZSTD_error_parameter_combination_unsupported", 41, nullptr },
    { "ZSTD_error_parameter_outOfBound", 42, nullptr },
    { "ZSTD_error_tableLog_tooLarge", 44, nullptr },
    { "ZSTD_error_maxSymbolValue_tooLarge", 46, nullptr },
    { "ZSTD_error_maxSymbolValue_tooSmall", 48, nullptr },
    { "ZSTD_error_stabilityCondition_notRespected", 50, nullptr },
    { "ZSTD_error_stage_wrong", 60, nullptr },
    { "ZSTD_error_init_missing", 62, nullptr },
    { "ZSTD_error_memory_allocation", 64, nullptr },
    { "ZSTD_error_workSpace_tooSmall", 66, nullptr },
    { "ZSTD_error_dstSize_tooSmall", 70, nullptr },
    { "ZSTD_error_srcSize_wrong", 72, nullptr },
    { "ZSTD_error_dstBuffer_null", 74, nullptr },
    { "ZSTD_error_noForwardProgress_destFull", 80, nullptr },
    { "ZSTD_error_noForwardProgress_inputEmpty", 82, nullptr },
};
// The values are character codes, because the trace event format names each phase by a single
// character: 66 is "B" for begin, 69 is "E" for end and 88 is "X" for complete. Case matters, so
// 66 and 98, "B" and "b", are different phases.
constexpr Constant trace_constants[] = {
    { "TRACE_EVENT_PHASE_BEGIN", 66, nullptr },
    { "TRACE_EVENT_PHASE_END", 69, nullptr },
    { "TRACE_EVENT_PHASE_COMPLETE", 88, nullptr },
    { "TRACE_EVENT_PHASE_INSTANT", 73, nullptr },
    { "TRACE_EVENT_PHASE_ASYNC_BEGIN", 83, nullptr },
    { "TRACE_EVENT_PHASE_ASYNC_STEP_INTO", 84, nullptr },
    { "TRACE_EVENT_PHASE_ASYNC_STEP_PAST", 112, nullptr },
    { "TRACE_EVENT_PHASE_ASYNC_END", 70, nullptr },
    { "TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN", 98, nullptr },
    { "TRACE_EVENT_PHASE_NESTABLE_ASYNC_END", 101, nullptr },
    { "TRACE_EVENT_PHASE_NESTABLE_ASYNC_INSTANT", 110, nullptr },
    { "TRACE_EVENT_PHASE_FLOW_BEGIN", 115, nullptr },
    { "TRACE_EVENT_PHASE_FLOW_STEP", 116, nullptr },
    { "TRACE_EVENT_PHASE_FLOW_END", 102, nullptr },
    { "TRACE_EVENT_PHASE_METADATA", 77, nullptr },
    { "TRACE_EVENT_PHASE_COUNTER", 67, nullptr },
    { "TRACE_EVENT_PHASE_SAMPLE", 80, nullptr },
    { "TRACE_EVENT_PHASE_CREATE_OBJECT", 78, nullptr },
    { "TRACE_EVENT_PHASE_SNAPSHOT_OBJECT", 79, nullptr },
    { "TRACE_EVENT_PHASE_DELETE_OBJECT", 68, nullptr },
    { "TRACE_EVENT_PHASE_MEMORY_DUMP", 118, nullptr },
    { "TRACE_EVENT_PHASE_MARK", 82, nullptr },
    { "TRACE_EVENT_PHASE_CLOCK_SYNC", 99, nullptr },
    { "TRACE_EVENT_PHASE_ENTER_CONTEXT", 40, nullptr },
    { "TRACE_EVENT_PHASE_LEAVE_CONTEXT", 41, nullptr },
    { "TRACE_EVENT_PHASE_LINK_IDS", 61, nullptr },
};

// A table above packed: its names and texts in character arrays, its numbers beside them. The
// tables themselves are read while compiling only; as rows of pointers they were 11 KB of data the
// loader rewrote at every start.
template<const auto& rows>
constexpr auto pack_constants()
{
    // Has to be a compile-time constant because it sizes the arrays below. Since rows is a
    // reference template parameter, each table gets its own instantiation with its own count, and
    // adding a row needs no other edit.
    constexpr size_t count = std::size(rows);
    // Must be constexpr and not just const: packed_size(name_list) is used as a template argument
    // further down, which only a constant expression can be. The lambda is called on the spot,
    // which allows a loop inside the initializer.
    constexpr auto name_list = [] {
        std::array<std::string_view, count> out {};
        for (size_t i = 0; i < count; i++)
            out[i] = rows[i].name;
        return out;
    }();
    // Same shape and order as the name list, with one entry for each row, even though nearly all
    // of them are empty. That lets one index serve names, texts and values alike.
    constexpr auto text_list = [] {
        std::array<std::string_view, count> out {};
        // The null test is required, since building a string_view from a null pointer is undefined
        // and would stop the constant evaluation. Null becomes an empty view, the mark that tree
        // reads as "this row is a number".
        for (size_t i = 0; i < count; i++)
            out[i] = rows[i].text ? std::string_view(rows[i].text) : std::string_view();
        return out;
    }();
    // The member sizes depend on the table, so each table yields a different type. That is why the
    // packed variables are declared auto and why tree is a template. Position i in all three
    // members describes the same row, and nothing but that shared order ties them together.
    struct Packed {
        PackedStrings<count, packed_size(name_list)> names;
        PackedStrings<count, packed_size(text_list)> texts; // empty for a number
        // Filled for text rows too, with the unused 0 from the table, so that the index stays in
        // step with the names.
        std::array<double, count> values;
    };
    // The byte totals are passed as template arguments because the size of each character array is
    // part of its type. The values start zeroed and are filled by the loop that follows.
    Packed packed { pack_strings<packed_size(name_list)>(name_list), pack_strings<packed_size(text_list)>(text_list), {} };
    for (size_t i = 0; i < count; i++)
        packed.values[i] = rows[i].value;
    return packed;
}

// Declaring these constexpr makes the compiler do the packing; a row it cannot evaluate is a build
// error, not work at startup. The source tables need static storage to be template arguments,
// which their place at namespace scope gives them. A new table needs a line here and a matching
// putDirect in create_constants_binding.
constexpr auto packed_dlopen = pack_constants<dlopen_constants>();
constexpr auto packed_errno = pack_constants<errno_constants>();
constexpr auto packed_signals = pack_constants<signal_constants>();
constexpr auto packed_priority = pack_constants<priority_constants>();
constexpr auto packed_fs = pack_constants<fs_constants>();
// The one table with text rows, and so the only one for which tree creates a string value.
constexpr auto packed_crypto = pack_constants<crypto_constants>();
constexpr auto packed_zlib = pack_constants<zlib_constants>();
constexpr auto packed_trace = pack_constants<trace_constants>();

// Makes one character out of each byte, so the input has to be ASCII or Latin-1; a UTF-8 sequence
// of two bytes would turn into two characters. The length is passed along, so the packed text
// needs no terminator. The cast is there because LChar is unsigned while char may be signed.
WTF::String latin1(std::string_view text) { return WTF::String(std::span(reinterpret_cast<const LChar*>(text.data()), text.size())); }

// Turns one packed table into a script object, adding properties in row order. The attributes
// apply to every property alike; the default 0 means writable, enumerable and configurable, and
// the zlib tree is the one that passes something else. The template accepts any type with names,
// texts and values indexed in parallel.
template<typename Packed>
JSC::JSObject* tree(JSC::VM& vm, Host::GlobalObject* global, const Packed& constants, unsigned attributes = 0)
{
    // With a null prototype the object has just the names of its table. Looking up "toString" or a
    // constant this platform lacks gives undefined, with nothing inherited in its place.
    JSC::JSObject* object = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    // Holds the one string value shared by all text rows of a table. It is made from the first
    // text met and reused for later ones without comparing them, which is right as long as every
    // text in a table is the same. Both cipher list rows point to default_cipher_list, so that
    // holds; a row with a different text would need a string of its own.
    JSC::JSString* ciphers = nullptr;
    for (size_t i = 0; i < constants.names.size(); i++) {
        JSC::JSValue value;
        std::string_view text = constants.texts[i];
        // Tests the text and not the number, because 0 is a valid constant and occurs in most of
        // the tables.
        if (!text.empty()) {
            // jsNontrivialString expects more than one character, which the cipher list easily
            // meets. A text of a single character would have to use a different helper.
            if (!ciphers)
                ciphers = JSC::jsNontrivialString(vm, latin1(text));
            value = ciphers;
        } else {
            // A whole number in 32-bit range is stored as an integer value even though it arrives
            // as a double, so 19.0 here is the same value as the integer 19.
            value = JSC::jsNumber(constants.values[i]);
        }
        std::string_view name = constants.names[i];
        // Defines the property directly, without running setters or looking at a prototype.
        // putDirect is not meant for names that are array indices, so a constant called "0" could
        // not be added this way.
        object->putDirect(vm, JSC::Identifier::fromString(vm, latin1(name)), value, attributes);
    }
    return object;
}

}  // namespace

// Builds the complete tree anew on each call and keeps no reference to it, so two calls give two
// independent objects, and a caller that wants one shared binding has to hold on to the result.
// The os object is assembled first because it is the only branch with a further level: its four
// tables become objects inside it. The other branches hang directly from the binding.
JSC::JSObject* create_constants_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* os = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    // Stands directly on os, outside its four sub-objects, so it is added by hand and has no
    // packed table.
    os->putDirect(vm, JSC::Identifier::fromString(vm, "UV_UDP_REUSEADDR"_s), JSC::jsNumber(4), 0);
    // The sub-object is finished before it is attached. Attribute 0 leaves the property itself
    // replaceable by script, as with the constants inside it.
    os->putDirect(vm, JSC::Identifier::fromString(vm, "dlopen"_s), tree(vm, global, packed_dlopen), 0);
    os->putDirect(vm, JSC::Identifier::fromString(vm, "errno"_s), tree(vm, global, packed_errno), 0);
    os->putDirect(vm, JSC::Identifier::fromString(vm, "signals"_s), tree(vm, global, packed_signals), 0);
    os->putDirect(vm, JSC::Identifier::fromString(vm, "priority"_s), tree(vm, global, packed_priority), 0);
    // Also without a prototype, so a lookup of a group that does not exist gives undefined, as in
    // the groups themselves.
    JSC::JSObject* binding = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "os"_s), os, 0);
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "fs"_s), tree(vm, global, packed_fs), 0);
    // The cipher lists are plain writable properties here, so a script can replace
    // defaultCipherList on this object; the packed data it was built from is not touched by that.
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "crypto"_s), tree(vm, global, packed_crypto), 0);
    // node:zlib's own constants (it publishes this object): read-only from the start, as node's, so
    // that no write made before zlib loads changes what its handles are given.
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "zlib"_s),
        tree(vm, global, packed_zlib, JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete), 0);
    // Writable like the groups before zlib. The read-only attributes given to the zlib tree cover
    // its own constants and do not carry over to its siblings or to the binding's "zlib" property,
    // which is itself added with 0.
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "trace"_s), tree(vm, global, packed_trace), 0);
    return binding;
}

}  // namespace kiv::node
