/*
 * Runs datagram sockets on an event loop, sending and receiving in batches with sendmmsg and
 * recvmmsg. A socket is made from a new or an adopted descriptor and polled for both directions at
 * first; readiness then reaches us_internal_udp_ready, which reports errors, reads the queue and
 * signals that sending may go on. The flag byte steers this: pausing removes read interest, and
 * closing turns later events and closes into no-ops. A closed socket waits on the loop's list
 * until us_internal_free_closed_udp releases it, so handlers may close their own socket. The
 * remaining functions wrap socket options and give access to a received batch.
 */
#include "io/socket/udp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <unistd.h>

#include "base/panic.h"
#include "io/socket/bsd_calls.h"

// Holds one recvmmsg batch. Entry i of messages points at entry i of the other arrays, so a
// prepared buffer must not be copied or moved. The payload bytes are not here but in the loop's
// receive buffer.
struct us_udp_packet_buffer {
    mmsghdr messages[LIBUS_UDP_RECV_COUNT];
    iovec buffers[LIBUS_UDP_RECV_COUNT];
    sockaddr_storage addresses[LIBUS_UDP_RECV_COUNT];
    char control[LIBUS_UDP_RECV_COUNT][256];
};

namespace {

constexpr uint8_t udp_closed = 1;
// Held without reading (a socket kept only to be handed to other processes).
constexpr uint8_t udp_paused = 2;
// Adopted from a descriptor other processes may read too.
constexpr uint8_t udp_shared = 4;

int receive_interest(us_udp_socket_t* socket) { return socket->udp_flags & udp_paused ? 0 : LIBUS_SOCKET_READABLE; }

us_udp_socket_t* make_socket(us_loop_t* loop, void (*on_data)(us_udp_socket_t*, us_udp_packet_buffer*, int),
                             void (*on_drain)(us_udp_socket_t*), void (*on_close)(us_udp_socket_t*), void* on_extra, int fd, void* user);

void prepare(us_udp_packet_buffer* packets, char* receive_buffer)
{
    // recvmmsg writes back the name and control lengths, the flags and msg_len, so the headers are
    // rebuilt before a receive; otherwise a short IPv4 address would leave too little room for a
    // later IPv6 one. Payload i starts at i times LIBUS_UDP_MAX_SIZE, so the receive buffer must
    // hold LIBUS_UDP_RECV_COUNT such slots.
    for (int i = 0; i < LIBUS_UDP_RECV_COUNT; ++i) {
        packets->buffers[i] = { receive_buffer + size_t(i) * LIBUS_UDP_MAX_SIZE, LIBUS_UDP_MAX_SIZE };
        msghdr& header = packets->messages[i].msg_hdr;
        header = msghdr {};
        header.msg_name = &packets->addresses[i];
        header.msg_namelen = sizeof packets->addresses[i];
        header.msg_iov = &packets->buffers[i];
        header.msg_iovlen = 1;
        header.msg_control = packets->control[i];
        header.msg_controllen = sizeof packets->control[i];
        packets->messages[i].msg_len = 0;
    }
}

// Tries the IPv6 option first and falls back to the IPv4 one when the system refuses it as unknown
// or invalid, so the caller need not know the socket's family. Another error returns at once with
// errno intact; after a fallback, the IPv4 call alone decides the result.
int set_either(int fd, int level6, int name6, int level4, int name4, int value)
{
    if (::setsockopt(fd, level6, name6, &value, sizeof value) == 0)
        return 0;
    if (errno != ENOPROTOOPT && errno != EINVAL)
        return -1;
    return ::setsockopt(fd, level4, name4, &value, sizeof value);
}

int fd_of(us_udp_socket_t* socket) { return us_poll_fd(&socket->poll); }

}  // namespace

us_udp_socket_t* us_create_udp_socket(us_loop_t* loop, void (*on_data)(us_udp_socket_t*, us_udp_packet_buffer*, int),
                                      void (*on_drain)(us_udp_socket_t*), void (*on_close)(us_udp_socket_t*), void* on_extra,
                                      const char* host, unsigned short port, uint32_t options, int* error, void* user)
{
    int fd = us_sys_udp_socket(host, port, options, error);
    if (fd < 0)
        return nullptr;
    return make_socket(loop, on_data, on_drain, on_close, on_extra, fd, user);
}

us_udp_socket_t* us_adopt_udp_socket(us_loop_t* loop, void (*on_data)(us_udp_socket_t*, us_udp_packet_buffer*, int),
                                     void (*on_drain)(us_udp_socket_t*), void (*on_close)(us_udp_socket_t*), void* on_extra,
                                     int fd, int* error, void* user)
{
    // Starts at 0, which is not SOCK_DGRAM, so a failed query cannot pass the check. When this
    // function returns null the descriptor is still open and remains the caller's to close.
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM) {
        *error = errno == ENOTSOCK || type != SOCK_DGRAM ? EINVAL : errno;
        return nullptr;
    }
    // O_NONBLOCK is added to the existing status flags and belongs to the open file description,
    // so processes sharing the socket see it too; FD_CLOEXEC belongs to this descriptor alone.
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status | O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        *error = errno;
        return nullptr;
    }
    us_udp_socket_t* socket = make_socket(loop, on_data, on_drain, on_close, on_extra, fd, user);
    socket->udp_flags |= udp_shared;
    return socket;
}

namespace {

us_udp_socket_t* make_socket(us_loop_t* loop, void (*on_data)(us_udp_socket_t*, us_udp_packet_buffer*, int),
                             void (*on_drain)(us_udp_socket_t*), void (*on_close)(us_udp_socket_t*), void* on_extra, int fd, void* user)
{
    auto* socket = static_cast<us_udp_socket_t*>(std::calloc(1, sizeof(us_udp_socket_t)));
    if (!socket)
        kiv::panic_with_message("Out of memory allocating a datagram socket");
    new (socket) us_udp_socket_t();
    loop->num_polls++;
    us_poll_init(&socket->poll, fd, POLL_TYPE_UDP);
    socket->on_data = on_data;
    socket->on_drain = on_drain;
    socket->on_close = on_close;
    socket->on_extra = on_extra;
    socket->user = user;
    socket->loop = loop;
    us_sys_addr_t address;
    // Kept as a signed 16-bit value, with -1 when there is no IP address. Port 50000 becomes
    // -15536 here and us_udp_socket_bound_port turns it back into 50000; -1 comes out of it as
    // 65535.
    socket->port = int16_t(us_sys_local_address(fd, &address) == 0 && address.ip_length ? address.port : -1);
    // Asking for writability from the start makes the first writable event call on_drain once,
    // after which that interest is dropped.
    us_poll_start(&socket->poll, loop, LIBUS_SOCKET_READABLE | LIBUS_SOCKET_WRITABLE);
    return socket;
}

}  // namespace

void us_udp_socket_set_receiving(us_udp_socket_t* socket, int on)
{
    if (socket->udp_flags & udp_closed)
        return;
    if (on)
        socket->udp_flags &= uint8_t(~udp_paused);
    else
        socket->udp_flags |= udp_paused;
    // Writable interest is carried over, so a sender waiting for on_drain is still woken after
    // reading is paused or resumed.
    int interest = us_poll_events(&socket->poll);
    us_poll_change(&socket->poll, socket->loop, receive_interest(socket) | (interest & LIBUS_SOCKET_WRITABLE));
}

int us_udp_socket_bound_port(us_udp_socket_t* socket) { return uint16_t(socket->port); }

// Returns how many datagrams the system accepted, counted from the front of the arrays, so the
// caller can resume at that index after on_drain. With count = LIBUS_UDP_SEND_COUNT + 3 the loop
// makes one full batch and one of 3. A short count leaves writable interest armed; -1 leaves the
// reason in errno.
int us_udp_socket_send(us_udp_socket_t* socket, const char* const* payloads, const size_t* lengths, const sockaddr* const* addresses, int count)
{
    if (count <= 0)
        return 0;
    int fd = fd_of(socket);
    int total = 0;
    mmsghdr messages[LIBUS_UDP_SEND_COUNT];
    iovec buffers[LIBUS_UDP_SEND_COUNT];
    while (total < count) {
        int batch = count - total < LIBUS_UDP_SEND_COUNT ? count - total : LIBUS_UDP_SEND_COUNT;
        for (int i = 0; i < batch; ++i) {
            int k = total + i;
            buffers[i] = { const_cast<char*>(payloads[k]), lengths[k] };
            msghdr& header = messages[i].msg_hdr;
            header = msghdr {};
            const sockaddr* destination = addresses ? addresses[k] : nullptr;
            // Without a recognised destination msg_name stays null, and the system uses the
            // connected peer. The name length follows the family, since a plain sockaddr is
            // shorter than sockaddr_in6.
            if (destination && (destination->sa_family == AF_INET || destination->sa_family == AF_INET6)) {
                header.msg_name = const_cast<sockaddr*>(destination);
                header.msg_namelen = destination->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            }
            header.msg_iov = &buffers[i];
            header.msg_iovlen = 1;
            messages[i].msg_len = 0;
        }
        int sent;
        do {
            sent = ::sendmmsg(fd, messages, unsigned(batch), MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                us_poll_change(&socket->poll, socket->loop, receive_interest(socket) | LIBUS_SOCKET_WRITABLE);
                return total;
            }
            return -1;
        }
        total += sent;
        // A batch cut short is handled like a full send buffer: the rest waits for writability,
        // and an error on the first unsent datagram shows up when the caller sends it again.
        if (sent < batch) {
            us_poll_change(&socket->poll, socket->loop, receive_interest(socket) | LIBUS_SOCKET_WRITABLE);
            return total;
        }
    }
    return total;
}

namespace {
// Errors the system queues on a datagram socket for one datagram (from ICMP): they end nothing.
bool is_datagram_error(int error)
{
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN || error == ENETDOWN || error == EMSGSIZE;
}

// Tells a datagram's failure; true when it was one (the socket goes on), false for a socket fault.
bool report_datagram_error(us_udp_socket_t* socket, int error)
{
    if (!is_datagram_error(error))
        return false;
    if (socket->on_error)
        socket->on_error(socket, error);
    return true;
}
}

void us_internal_udp_ready(us_udp_socket_t* socket, int error, int, int events)
{
    if (socket->udp_flags & udp_closed)
        return;
    // A socket fault does not close at once: queued packets are still read and on_drain may still
    // run before the close at the end.
    bool failed = false;
    if (error) {
        // The poller saw an error condition: read it, which also clears it.
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
            pending = errno;
        failed = pending != 0 && !report_datagram_error(socket, pending);
        // on_error may have closed the socket. Its memory can still be tested, because closing
        // merely queues it for release.
        if (socket->udp_flags & udp_closed)
            return;
    }
    if (events & LIBUS_SOCKET_READABLE) {
        // Lives in this stack frame, and its payloads sit in the loop's receive buffer, which the
        // next receive overwrites, so on_data has to copy what it wants to keep.
        us_udp_packet_buffer packets;
        while (!(socket->udp_flags & udp_closed)) {
            prepare(&packets, socket->loop->recv_buffer);
            int received;
            do {
                // One at a time from a shared descriptor: a close between packets leaves the
                // rest to the other readers instead of dropping them.
                unsigned batch = socket->udp_flags & udp_shared ? 1 : LIBUS_UDP_RECV_COUNT;
                received = ::recvmmsg(fd_of(socket), packets.messages, batch, MSG_DONTWAIT, nullptr);
            } while (received < 0 && errno == EINTR);
            // The call returned a queued per-datagram error instead of data. Taking it clears it,
            // so the loop reads on unless on_error closed the socket.
            if (received < 0 && report_datagram_error(socket, errno))
                continue;
            if (received < 1) {
                if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    failed = true;
                break;
            }
            if (socket->on_data)
                socket->on_data(socket, &packets, received);
        }
    }
    if ((events & LIBUS_SOCKET_WRITABLE) && !(socket->udp_flags & udp_closed)) {
        int interest = us_poll_events(&socket->poll);
        // Dropped before on_drain, because a send in that handler may arm writability again and a
        // later drop would undo it.
        if (interest & LIBUS_SOCKET_WRITABLE)
            us_poll_change(&socket->poll, socket->loop, interest & LIBUS_SOCKET_READABLE);
        if (socket->on_drain)
            socket->on_drain(socket);
    }
    if (failed && !(socket->udp_flags & udp_closed))
        us_udp_socket_close(socket);
}

void us_udp_socket_close(us_udp_socket_t* socket)
{
    if (socket->udp_flags & udp_closed)
        return;
    us_loop_t* loop = socket->loop;
    int fd = fd_of(socket);
    // The poll is stopped while the descriptor is still open; after the close its number could
    // already belong to another file.
    us_poll_stop(&socket->poll, loop);
    ::close(fd);
    // The flag and the list entry are set before on_close, so a close from inside that handler
    // returns at once and cannot queue the socket twice.
    socket->udp_flags |= udp_closed;
    socket->next_closed = static_cast<us_udp_socket_t*>(loop->closed_udp_head);
    loop->closed_udp_head = socket;
    if (socket->on_close)
        socket->on_close(socket);
}

void us_internal_free_closed_udp(us_loop_t* loop)
{
    while (auto* socket = static_cast<us_udp_socket_t*>(loop->closed_udp_head)) {
        loop->closed_udp_head = socket->next_closed;
        loop->num_polls--;
        std::free(socket);
    }
}

// Resolves the host with a blocking lookup and keeps the first address the socket can connect to,
// passing over those that fail, such as one of a family the socket lacks. Returns 0 on success,
// getaddrinfo's own code when the lookup fails, or -1 when no address connects.
int us_udp_socket_connect(us_udp_socket_t* socket, const char* host, unsigned short port)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_DGRAM;
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%d", int(port));
    addrinfo* results = nullptr;
    int resolved = ::getaddrinfo(host, port_text, &hints, &results);
    if (resolved != 0)
        return resolved;
    int result = -1;
    for (addrinfo* a = results; a; a = a->ai_next) {
        if (::connect(fd_of(socket), a->ai_addr, a->ai_addrlen) == 0) {
            result = 0;
            break;
        }
    }
    ::freeaddrinfo(results);
    return result;
}

int us_udp_socket_disconnect(us_udp_socket_t* socket)
{
    sockaddr address {};
    // Connecting to an AF_UNSPEC address dissolves a datagram socket's peer association; an
    // EAFNOSUPPORT answer is counted as success.
    address.sa_family = AF_UNSPEC;
    if (::connect(fd_of(socket), &address, sizeof address) == 0 || errno == EAFNOSUPPORT)
        return 0;
    return -1;
}

int us_udp_socket_set_broadcast(us_udp_socket_t* socket, int on)
{
    return ::setsockopt(fd_of(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

int us_udp_socket_set_ttl_unicast(us_udp_socket_t* socket, int hops)
{
    // Checked before the system sees the value: for IPv6 a -1 would select the default hop limit,
    // and an EINVAL would send set_either on to the IPv4 option.
    if (hops < 1 || hops > 255) {
        errno = EINVAL;
        return -1;
    }
    return set_either(fd_of(socket), IPPROTO_IPV6, IPV6_UNICAST_HOPS, IPPROTO_IP, IP_TTL, hops);
}

int us_udp_socket_set_ttl_multicast(us_udp_socket_t* socket, int hops)
{
    // 0 keeps multicast datagrams on this host.
    if (hops < 0 || hops > 255) {
        errno = EINVAL;
        return -1;
    }
    return set_either(fd_of(socket), IPPROTO_IPV6, IPV6_MULTICAST_HOPS, IPPROTO_IP, IP_MULTICAST_TTL, hops);
}

int us_udp_socket_set_multicast_loopback(us_udp_socket_t* socket, int on)
{
    return set_either(fd_of(socket), IPPROTO_IPV6, IPV6_MULTICAST_LOOP, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
}

// The option follows the address's family, not the socket's: the system answers what it makes of
// an address that is not one of this host's (EADDRNOTAVAIL) or a family the socket lacks.
int us_udp_socket_set_multicast_interface(us_udp_socket_t* socket, const sockaddr_storage* address)
{
    if (address->ss_family == AF_INET6) {
        // IPv6 names the interface by index, carried in the address's scope id, with 0 leaving the
        // choice to the system; IPv4 below names it by address.
        unsigned index = reinterpret_cast<const sockaddr_in6*>(address)->sin6_scope_id;
        return ::setsockopt(fd_of(socket), IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
    }
    if (address->ss_family == AF_INET) {
        const in_addr& in = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        return ::setsockopt(fd_of(socket), IPPROTO_IP, IP_MULTICAST_IF, &in, sizeof in);
    }
    errno = EINVAL;
    return -1;
}

int us_udp_socket_set_membership(us_udp_socket_t* socket, const sockaddr_storage* group, const sockaddr_storage* interface_address, int leave)
{
    if (interface_address && interface_address->ss_family != group->ss_family) {
        errno = EINVAL;
        return -1;
    }
    if (group->ss_family == AF_INET) {
        // Zeroed, so without interface_address the request carries INADDR_ANY and the system picks
        // the interface; the IPv6 request does the same with index 0.
        ip_mreq request {};
        request.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group)->sin_addr;
        if (interface_address)
            request.imr_interface = reinterpret_cast<const sockaddr_in*>(interface_address)->sin_addr;
        return ::setsockopt(fd_of(socket), IPPROTO_IP, leave ? IP_DROP_MEMBERSHIP : IP_ADD_MEMBERSHIP, &request, sizeof request);
    }
    if (group->ss_family == AF_INET6) {
        ipv6_mreq request {};
        request.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(group)->sin6_addr;
        if (interface_address)
            request.ipv6mr_interface = reinterpret_cast<const sockaddr_in6*>(interface_address)->sin6_scope_id;
        return ::setsockopt(fd_of(socket), IPPROTO_IPV6, leave ? IPV6_LEAVE_GROUP : IPV6_JOIN_GROUP, &request, sizeof request);
    }
    errno = EINVAL;
    return -1;
}

int us_udp_socket_set_source_membership(us_udp_socket_t* socket, const sockaddr_storage* source, const sockaddr_storage* group,
                                        const sockaddr_storage* interface_address, int leave)
{
    if (source->ss_family != group->ss_family || (interface_address && interface_address->ss_family != group->ss_family)) {
        errno = EINVAL;
        return -1;
    }
    if (group->ss_family == AF_INET6) {
        group_source_req request {};
        request.gsr_interface = interface_address ? reinterpret_cast<const sockaddr_in6*>(interface_address)->sin6_scope_id : 0;
        std::memcpy(&request.gsr_group, group, sizeof request.gsr_group);
        std::memcpy(&request.gsr_source, source, sizeof request.gsr_source);
        return ::setsockopt(fd_of(socket), IPPROTO_IPV6, leave ? MCAST_LEAVE_SOURCE_GROUP : MCAST_JOIN_SOURCE_GROUP, &request, sizeof request);
    }
    if (group->ss_family == AF_INET) {
        ip_mreq_source request {};
        request.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group)->sin_addr;
        request.imr_sourceaddr = reinterpret_cast<const sockaddr_in*>(source)->sin_addr;
        if (interface_address)
            request.imr_interface = reinterpret_cast<const sockaddr_in*>(interface_address)->sin_addr;
        return ::setsockopt(fd_of(socket), IPPROTO_IP, leave ? IP_DROP_SOURCE_MEMBERSHIP : IP_ADD_SOURCE_MEMBERSHIP, &request, sizeof request);
    }
    errno = EINVAL;
    return -1;
}

const sockaddr_storage* us_udp_packet_peer(us_udp_packet_buffer* buffer, int index) { return &buffer->addresses[index]; }
char* us_udp_packet_payload(us_udp_packet_buffer* buffer, int index) { return static_cast<char*>(buffer->buffers[index].iov_base); }
int us_udp_packet_length(us_udp_packet_buffer* buffer, int index)
{
    // Capped at the slot size, so a reader using this length stays inside its slot and does not
    // run into the next packet's bytes.
    unsigned length = buffer->messages[index].msg_len;
    return int(length > LIBUS_UDP_MAX_SIZE ? LIBUS_UDP_MAX_SIZE : length);
}
int us_udp_packet_truncated(us_udp_packet_buffer* buffer, int index) { return (buffer->messages[index].msg_hdr.msg_flags & MSG_TRUNC) ? 1 : 0; }
