/*
 * Creates, binds, listens on, accepts and connects the non-blocking, close-on-exec descriptors of
 * TCP, Unix-domain and UDP sockets, and tunes or queries them. The functions outside the unnamed
 * namespace wrap the system calls and share its helpers: one retries interrupted calls, one sets
 * descriptor flags, one turns raw addresses into bytes and port, and one builds Unix-domain
 * addresses. No state is kept between calls, so the caller owns each descriptor returned.
 * Functions that create a socket close it again on their own failure paths, and most save errno
 * first so that the cause outlives the cleanup.
 */
#include "io/socket/bsd_calls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/un.h>
#include <unistd.h>

#include "io/socket/usockets.h"

namespace {

// Closes `fd` keeping the errno the caller reports.
void close_keeping_errno(int fd)
{
    int saved = errno;
    ::close(fd);
    errno = saved;
}

// Runs a system call again while a signal interrupts it.
template<typename Call>
auto retry_interrupted(Call call)
{
    // Only a negative result with EINTR repeats the call; other failures go back with errno
    // untouched for the caller to inspect.
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

void prepare_fd(int fd)
{
    // F_SETFL and F_SETFD replace the whole flag set, so the current flags are read first and the
    // new bit is added to them. When the read fails the descriptor is left as it was.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int fd_flags = ::fcntl(fd, F_GETFD, 0);
    if (fd_flags >= 0)
        ::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
}

// Derives `ip`, `ip_length` and `port` from the raw storage. `ip` points into `address->storage`
// itself, so a copy of the struct still refers to the original's bytes. The port is in host byte
// order; families other than IPv4 and IPv6 keep a null `ip` and port -1.
void fill_address(us_sys_addr_t* address)
{
    address->ip = nullptr;
    address->ip_length = 0;
    address->port = -1;
    if (address->storage.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&address->storage);
        address->ip = reinterpret_cast<const char*>(&in->sin_addr);
        address->ip_length = 4;
        address->port = ntohs(in->sin_port);
    } else if (address->storage.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address->storage);
        address->ip = reinterpret_cast<const char*>(&in6->sin6_addr);
        address->ip_length = 16;
        address->port = ntohs(in6->sin6_port);
    }
}

// An exclusive listener never shares its port: only an explicit reuse-port asks for SO_REUSEPORT,
// so that another listener (of this process or another) on the same port is refused (EADDRINUSE).
bool set_reuse_port(int fd, uint32_t options, int* error)
{
    int one = 1;
    if (options & LIBUS_LISTEN_REUSE_PORT) {
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
            // Without the strict flag, a system that does not support the option is tolerated and
            // the socket stays exclusive. Other errors fail in both modes.
            if ((options & LIBUS_LISTEN_REUSE_PORT_STRICT) || errno != ENOTSUP) {
                if (error) *error = errno;
                return false;
            }
            // The tolerated failure must not linger in errno, where a later reader would take it
            // for its own.
            errno = 0;
        }
    }
    return true;
}

// A Unix-domain address for `path`. Paths too long for sun_path are reached through the directory's
// descriptor as /proc/self/fd/N/name, which (unlike changing the working directory) leaves other
// threads alone. `directory_fd` is set when the caller must close one.
int unix_address(const char* path, size_t length, int* directory_fd, sockaddr_un* address)
{
    *directory_fd = -1;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (length == 0) {
        errno = ENOENT;
        return -1;
    }
    // Strictly shorter, so that one zero from the memset remains as the terminator. `bind` and
    // `connect` both pass the size of the whole struct, so they describe the same address.
    if (length < sizeof address->sun_path) {
        std::memcpy(address->sun_path, path, length);
        return 0;
    }
    // Finds the last slash, stopping before index 0. `slash == length` afterwards means none was
    // found, and such a long path cannot be split into directory and name.
    size_t slash = length;
    for (size_t i = length - 1; i >= 1; --i) {
        if (path[i] == '/') {
            slash = i;
            break;
        }
    }
    // With a name of at most 80 bytes the result always fits: 14 for "/proc/self/fd/", up to 10
    // digits, a slash and 80 make 105, below the 108 bytes of Linux's sun_path. The last test
    // leaves room for the terminator in `directory`.
    if (slash == length || length - slash - 1 > 80 || slash + 1 > 4095) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char directory[4096];
    std::memcpy(directory, path, slash + 1);
    directory[slash + 1] = 0;
    // O_PATH gives a descriptor that only marks the place, so no read permission on the directory
    // is needed.
    int fd = ::open(directory, O_DIRECTORY | O_CLOEXEC | O_PATH);
    if (fd < 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // For a 150-byte path ending in "/app.sock", the slash is at 141 and the name has 150 - 141 -
    // 1 = 8 bytes; with descriptor 7 the address becomes "/proc/self/fd/7/app.sock". It resolves
    // only while that descriptor is open, so callers close it after `bind` or `connect`.
    int written = std::snprintf(address->sun_path, sizeof address->sun_path, "/proc/self/fd/%d/%.*s", fd,
                                int(length - slash - 1), path + slash + 1);
    if (written < 0 || size_t(written) >= sizeof address->sun_path) {
        ::close(fd);
        errno = ENAMETOOLONG;
        return -1;
    }
    *directory_fd = fd;
    return 0;
}

}  // namespace

int us_sys_socket(int domain, int type, int protocol, int* error)
{
    int fd = retry_interrupted([&] { return ::socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol); });
    if (fd < 0) {
        if (error) *error = errno;
        return -1;
    }
    prepare_fd(fd);
    return fd;
}

// Tries every resolved address, IPv6 before IPv4, and returns the first socket that both binds and
// listens. A failure moves on to the next candidate, and `error` holds the latest bind or listen
// result, so a success after failures sets it back to 0.
int us_sys_listen(const char* host, int port, uint32_t options, int* error)
{
    addrinfo hints {};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%d", port);
    addrinfo* results = nullptr;
    if (::getaddrinfo(host, port_text, &hints, &results) != 0)
        return -1;
    for (int pass = 0; pass < 2; ++pass) {
        int family = pass == 0 ? AF_INET6 : AF_INET;
        for (addrinfo* a = results; a; a = a->ai_next) {
            if (a->ai_family != family)
                continue;
            int fd = us_sys_socket(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr);
            if (fd < 0)
                continue;
            if (!set_reuse_port(fd, options, nullptr)) {
                ::close(fd);
                continue;
            }
            // Lets a restarted server bind while connections of its predecessor are still in
            // TIME_WAIT; on Linux a port with a live listener is still refused.
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (family == AF_INET6) {
                // Written explicitly both ways, since the system default is configurable. With 0,
                // a socket on the IPv6 wildcard address also takes IPv4 clients, as mapped
                // addresses.
                int v6only = (options & LIBUS_SOCKET_IPV6_ONLY) ? 1 : 0;
                if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) != 0) {
                    ::close(fd);
                    continue;
                }
            }
            int result = retry_interrupted([&] { return ::bind(fd, a->ai_addr, a->ai_addrlen); });
            if (result != 0) {
                if (error) *error = errno;
                ::close(fd);
                continue;
            }
            result = retry_interrupted([&] { return ::listen(fd, 512); });
            if (error) *error = result != 0 ? errno : 0;
            if (result != 0) {
                ::close(fd);
                continue;
            }
            ::freeaddrinfo(results);
            return fd;
        }
    }
    ::freeaddrinfo(results);
    return -1;
}

// The options are ignored here. `bind` creates the socket file and nothing here removes an
// existing one, so a path already present fails with EADDRINUSE.
int us_sys_listen_unix(const char* path, size_t path_length, uint32_t, int* error)
{
    sockaddr_un address;
    int directory_fd;
    if (unix_address(path, path_length, &directory_fd, &address) != 0) {
        if (error) *error = errno;
        return -1;
    }
    int fd = us_sys_socket(AF_UNIX, SOCK_STREAM, 0, error);
    int result = -1;
    if (fd >= 0) {
        result = retry_interrupted([&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address); });
        if (result == 0) {
            result = retry_interrupted([&] { return ::listen(fd, 512); });
        }
        if (result != 0) {
            if (error) *error = errno;
            close_keeping_errno(fd);
            fd = -1;
        }
    }
    // Reached on success and failure alike, once `bind` no longer needs the path through this
    // descriptor.
    if (directory_fd >= 0)
        close_keeping_errno(directory_fd);
    return fd;
}

int us_sys_accept(int listen_fd, us_sys_addr_t* address)
{
    while (true) {
        // The kernel overwrites the length with the actual size, so it is reset to the full
        // capacity on each turn of the loop.
        address->length = sizeof address->storage;
        int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&address->storage), &address->length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (address->length == 0) {
            // A Unix-domain peer, or one that is already gone: skip the latter.
            char byte;
            // The peek leaves any byte in the queue for the real reader. Zero means end of stream;
            // a live peer that has sent nothing gives -1 and is kept.
            ssize_t peeked = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
            if (peeked == 0) {
                ::close(fd);
                continue;
            }
        }
        fill_address(address);
        prepare_fd(fd);
        return fd;
    }
}

int us_sys_local_address(int fd, us_sys_addr_t* address)
{
    address->length = sizeof address->storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address->storage), &address->length) != 0)
        return -1;
    fill_address(address);
    return 0;
}

int us_sys_remote_address(int fd, us_sys_addr_t* address)
{
    address->length = sizeof address->storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address->storage), &address->length) != 0)
        return -1;
    fill_address(address);
    return 0;
}

// Returns a descriptor whose connection may still be in progress; completion shows later, when it
// becomes writable. -2 means the local address could not be bound, -1 any other failure, with
// errno telling why.
int us_sys_connect(const sockaddr* address, const sockaddr* local)
{
    int fd = us_sys_socket(address->sa_family, SOCK_STREAM, 0, nullptr);
    if (fd < 0)
        return -1;
    if (local) {
        // A chosen local end: the port may have just been left by an earlier connection in
        // TIME_WAIT, which a client may take again.
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        socklen_t local_length = local->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (::bind(fd, local, local_length) != 0) {
            close_keeping_errno(fd);
            return -2;
        }
    }
    // After a return with a descriptor, errno is 0 for a connection made at once or EINPROGRESS
    // for a pending one, never a leftover.
    errno = 0;
    socklen_t length = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    int result = retry_interrupted([&] { return ::connect(fd, address, length); });
    if (result != 0 && errno != EINPROGRESS) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

int us_sys_connect_unix(const char* path, size_t path_length)
{
    sockaddr_un address;
    int directory_fd;
    if (unix_address(path, path_length, &directory_fd, &address) != 0)
        return -1;
    int fd = us_sys_socket(AF_UNIX, SOCK_STREAM, 0, nullptr);
    if (fd >= 0) {
        errno = 0;
        int result = retry_interrupted([&] { return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address); });
        if (result != 0 && errno != EINPROGRESS) {
            close_keeping_errno(fd);
            fd = -1;
        }
    }
    if (directory_fd >= 0)
        close_keeping_errno(directory_fd);
    return fd;
}

int us_sys_shutdown_write(int fd) { return ::shutdown(fd, SHUT_WR); }

int us_sys_nodelay(int fd, int on) { return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); }

// Returns 0 or the errno value itself, and -1 for a zero delay, by which time keepalive is already
// on with the system's timings. A delay of 60 sends the first probe after 60 idle seconds, then
// one per second; 10 unanswered probes end the connection after about 70.
int us_sys_keepalive(int fd, int on, unsigned delay)
{
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        return errno;
    if (!on)
        return 0;
    if (delay == 0)
        return -1;
    int value = int(delay);
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &value, sizeof value) != 0)
        return errno;
    int interval = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0)
        return errno;
    int count = 10;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0)
        return errno;
    return 0;
}

// Takes the first address for which a socket can be created, IPv6 first. Unlike the TCP listener
// it stays with that choice: a later failure to bind is final.
int us_sys_udp_socket(const char* host, int port, uint32_t options, int* error)
{
    if (error) *error = 0;
    addrinfo hints {};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_socktype = SOCK_DGRAM;
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%d", port);
    addrinfo* results = nullptr;
    int resolved = ::getaddrinfo(host, port_text, &hints, &results);
    if (resolved != 0) {
        if (error) *error = -resolved;
        return -1;
    }
    int fd = -1;
    addrinfo* chosen = nullptr;
    for (int pass = 0; pass < 2 && fd < 0; ++pass) {
        for (addrinfo* a = results; a && fd < 0; a = a->ai_next) {
            if (a->ai_family != (pass == 0 ? AF_INET6 : AF_INET))
                continue;
            fd = us_sys_socket(a->ai_family, a->ai_socktype, a->ai_protocol, error);
            if (fd >= 0)
                chosen = a;
        }
    }
    if (fd < 0) {
        ::freeaddrinfo(results);
        return -1;
    }
    // errno is read before `close` can change it. `chosen` points into `results`, so the list is
    // freed only on the way out or after `bind`.
    auto fail = [&] {
        if (error) *error = errno;
        ::close(fd);
        ::freeaddrinfo(results);
        return -1;
    };
    // Does not go through `fail`, because `set_reuse_port` has already written `error`.
    if (!set_reuse_port(fd, options, error)) {
        ::close(fd);
        ::freeaddrinfo(results);
        return -1;
    }
    int one = 1;
    if (chosen->ai_family == AF_INET6) {
        int v6only = (options & LIBUS_SOCKET_IPV6_ONLY) ? 1 : 0;
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) != 0)
            return fail();
    }
    // Asks for each datagram's destination address, and below for its traffic class, as control
    // data. An IPv4 socket rejects the IPv6 option with one of these errors and gets the IPv4
    // counterpart instead. Neither is required: the socket is still returned when both attempts
    // fail.
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof one) != 0 && (errno == ENOPROTOOPT || errno == EINVAL))
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVTCLASS, &one, sizeof one) != 0 && (errno == ENOPROTOOPT || errno == EINVAL))
        ::setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &one, sizeof one);
    if (::bind(fd, chosen->ai_addr, chosen->ai_addrlen) != 0)
        return fail();
    ::freeaddrinfo(results);
    if (error) *error = 0;
    return fd;
}
