#pragma once
// Datagram sockets of the socket loop: polls of type 4 that receive in batches of up to eight
// packets into the loop's receive buffer and send in batches of up to 227 packets through the loop's
// send buffer (recvmmsg and sendmmsg).

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "io/socket/usockets.h"

struct us_udp_packet_buffer;

struct us_udp_socket_t {
    us_poll_t poll;
    void (*on_data)(us_udp_socket_t*, us_udp_packet_buffer*, int count) = nullptr;
    void (*on_drain)(us_udp_socket_t*) = nullptr;
    void (*on_close)(us_udp_socket_t*) = nullptr;
    // A datagram's own failure (a peer's port unreachable, a route gone): the socket stays open.
    // Without this callback such failures are dropped.
    void (*on_error)(us_udp_socket_t*, int error) = nullptr;
    void* on_extra = nullptr;
    void* user = nullptr;
    us_loop_t* loop = nullptr;
    int16_t port = -1;
    uint8_t udp_flags = 0;
    us_udp_socket_t* next_closed = nullptr;
};

inline constexpr int LIBUS_UDP_RECV_COUNT = 8;
inline constexpr int LIBUS_UDP_MAX_SIZE = 65536;
inline constexpr int LIBUS_UDP_SEND_COUNT = 227;

us_udp_socket_t* us_create_udp_socket(us_loop_t* loop, void (*on_data)(us_udp_socket_t*, us_udp_packet_buffer*, int),
                                      void (*on_drain)(us_udp_socket_t*), void (*on_close)(us_udp_socket_t*), void* on_extra,
                                      const char* host, unsigned short port, uint32_t options, int* error, void* user);
// A socket over an existing datagram descriptor, which it then owns; null with `error` set when
// the descriptor is not a datagram socket.
us_udp_socket_t* us_adopt_udp_socket(us_loop_t* loop, void (*on_data)(us_udp_socket_t*, us_udp_packet_buffer*, int),
                                     void (*on_drain)(us_udp_socket_t*), void (*on_close)(us_udp_socket_t*), void* on_extra,
                                     int fd, int* error, void* user);
// Stops or resumes reading; sending goes on either way.
void us_udp_socket_set_receiving(us_udp_socket_t* socket, int on);
// Packets sent, or a negative result. `addresses` entries may be null (a connected socket's peer).
int us_udp_socket_send(us_udp_socket_t* socket, const char* const* payloads, const size_t* lengths, const sockaddr* const* addresses, int count);
void us_udp_socket_close(us_udp_socket_t* socket);
int us_udp_socket_connect(us_udp_socket_t* socket, const char* host, unsigned short port);
int us_udp_socket_disconnect(us_udp_socket_t* socket);
int us_udp_socket_bound_port(us_udp_socket_t* socket);
int us_udp_socket_set_broadcast(us_udp_socket_t* socket, int on);
int us_udp_socket_set_ttl_unicast(us_udp_socket_t* socket, int hops);
int us_udp_socket_set_ttl_multicast(us_udp_socket_t* socket, int hops);
int us_udp_socket_set_multicast_loopback(us_udp_socket_t* socket, int on);
int us_udp_socket_set_multicast_interface(us_udp_socket_t* socket, const sockaddr_storage* interface_address);
int us_udp_socket_set_membership(us_udp_socket_t* socket, const sockaddr_storage* group, const sockaddr_storage* interface_address, int leave);
int us_udp_socket_set_source_membership(us_udp_socket_t* socket, const sockaddr_storage* source, const sockaddr_storage* group,
                                        const sockaddr_storage* interface_address, int leave);

const sockaddr_storage* us_udp_packet_peer(us_udp_packet_buffer* buffer, int index);
char* us_udp_packet_payload(us_udp_packet_buffer* buffer, int index);
int us_udp_packet_length(us_udp_packet_buffer* buffer, int index);
int us_udp_packet_truncated(us_udp_packet_buffer* buffer, int index);

// The ready handler of a datagram poll, and the loop's end-of-turn release.
void us_internal_udp_ready(us_udp_socket_t* socket, int error, int eof, int events);
void us_internal_free_closed_udp(us_loop_t* loop);
