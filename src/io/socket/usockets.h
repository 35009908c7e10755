#pragma once
// The socket layer: one loop per thread on the thread's SocketLoop (kqueue over epoll), polls,
// stream sockets whose callbacks come from their 8-bit kind, socket groups, listening, accepting,
// connecting, timeouts swept every four seconds, and TLS over BoringSSL (io/tls/tls.h).
// Everything belongs to the loop's thread; other threads only wake the loop or hand it a resolved
// connecting socket.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/kqueue.h"
#include "io/socket/socket_kinds.h"

namespace kiv {
class SocketLoop;
struct SocketTimer;
}

struct us_loop_t;
struct us_socket_t;
struct us_listen_socket_t;
struct us_socket_group_t;
struct us_connecting_socket_t;
struct us_loop_tls_data;
struct us_loop_callback_t;
struct us_host_lookup;
struct us_ticket_keys;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// Poll word: descriptor in bits 0-26, type in 27-29, writable interest bit 30, readable bit 31.
enum us_poll_type : uint8_t {
    POLL_TYPE_SOCKET = 0,
    POLL_TYPE_SOCKET_SHUT_DOWN = 1,
    POLL_TYPE_SEMI_SOCKET = 2,
    POLL_TYPE_CALLBACK = 3,
    POLL_TYPE_UDP = 4,
};
inline constexpr int LIBUS_SOCKET_READABLE = 1;
inline constexpr int LIBUS_SOCKET_WRITABLE = 2;

struct alignas(16) us_poll_t {
    uint32_t word = 0;
};

int us_poll_fd(const us_poll_t* poll);
int us_poll_type(const us_poll_t* poll);
void us_poll_set_type(us_poll_t* poll, int type);
int us_poll_events(const us_poll_t* poll);
void us_poll_init(us_poll_t* poll, int fd, int type);
// Registers the poll: read filter when readable; a one-shot write filter when writable or when no
// interest is given (so that the peer's end is still reported). 0, or -1 with errno.
int us_poll_start(us_poll_t* poll, us_loop_t* loop, int events);
void us_poll_change(us_poll_t* poll, us_loop_t* loop, int events);
void us_poll_stop(us_poll_t* poll, us_loop_t* loop);
// Whether the loop already watches descriptor `fd` for one of its sockets.
bool us_loop_watches_fd(us_loop_t* loop, int fd);

// The callback tables of the socket kinds (the group's for group-shaped kinds, the kind's own
// table of socket_kinds.h for the others) take the layer's sockets as kiv::sockets::Socket, completed below.
using SocketKindCallbacks = kiv::sockets::SocketKindCallbacks;
using us_tls_verify_error = kiv::sockets::VerifyError;

const SocketKindCallbacks* us_socket_callbacks(const us_socket_t* socket);

// Bits of us_socket_t::flags.
enum : uint8_t {
    US_SOCKET_PAUSED = 1 << 0,
    US_SOCKET_ALLOW_HALF_OPEN = 1 << 1,
    US_SOCKET_LOW_PRIORITY_QUEUED = 1 << 2,
    US_SOCKET_LOW_PRIORITY_DEQUEUED = 1 << 3,
    US_SOCKET_IPC = 1 << 4,
    US_SOCKET_CLOSED = 1 << 5,
    US_SOCKET_MOVED = 1 << 6,
    US_SOCKET_LAST_WRITE_FAILED = 1 << 7,
};
inline constexpr uint8_t US_SOCKET_LOW_PRIORITY_MASK = US_SOCKET_LOW_PRIORITY_QUEUED | US_SOCKET_LOW_PRIORITY_DEQUEUED;

// Listen and connect option bits.
enum : uint32_t {
    LIBUS_SOCKET_ALLOW_HALF_OPEN = 0x02,
    LIBUS_LISTEN_REUSE_PORT = 0x04,
    LIBUS_SOCKET_IPV6_ONLY = 0x08,
    LIBUS_LISTEN_EXCLUSIVE_PORT = 0x10,
    LIBUS_LISTEN_REUSE_PORT_STRICT = 0x20,
    LIBUS_LISTEN_DEFAULT_SERVER = 0x40,
};

struct us_socket_t {
    us_poll_t poll;
    uint8_t timeout = 255;
    uint8_t long_timeout = 255;
    uint8_t flags = 0;
    uint8_t kind = 0;
    uint8_t tls_flags = 0;
    // The error a send failed with (the system hands a connection's reset to the first call that
    // asks, so a later SO_ERROR reads 0); 0 when none.
    uint8_t write_error = 0;
    // Sends handed to writer threads (io/socket/send_offload.h): its bits.
    uint8_t offload = 0;
    us_socket_group_t* group = nullptr;
    SSL* ssl = nullptr;
    us_socket_t* prev = nullptr;
    us_socket_t* next = nullptr;
    us_socket_t* connect_next = nullptr;
    us_connecting_socket_t* connecting = nullptr;
    uint32_t extension_size = 0;
};

inline void* us_socket_ext(us_socket_t* socket) { return reinterpret_cast<char*>(socket) + ((sizeof(us_socket_t) + 15) & ~size_t(15)); }

struct us_socket_group_t {
    us_loop_t* loop = nullptr;
    const SocketKindCallbacks* callbacks = nullptr;
    void* owner = nullptr;
    us_socket_t* sockets_head = nullptr;
    us_connecting_socket_t* connecting_head = nullptr;
    us_listen_socket_t* listen_head = nullptr;
    us_socket_t* socket_iterator = nullptr;
    us_socket_group_t* prev_group = nullptr;
    us_socket_group_t* next_group = nullptr;
    uint32_t sweep_counter = 0;
    int16_t low_priority_count = 0;
    uint8_t short_timestamp = 0;
    uint8_t long_timestamp = 0;
    uint8_t linked = 0;
};

struct us_server_name_map;

struct us_listen_socket_t {
    us_socket_t s;
    us_socket_group_t* listen_group = nullptr;
    // Accepted plain connections hand their sends to writer threads when the loop is busy.
    bool offload_sends = false;
    us_listen_socket_t* next_listen = nullptr;
    SSL_CTX* ssl_ctx = nullptr;
    us_server_name_map* server_names = nullptr;
    void (*on_missing_server_name)(us_listen_socket_t*, const char* name) = nullptr;
    // Asked first for every name a client sends (us_listen_socket_enable_server_names): the context
    // to use (borrowed), or null for the listener's own; `*refuse` = 1 fails the handshake (more: with that alert),
    // -1 answers later (us_socket_tls_answer_server_name). `connection` is null when unknown.
    SSL_CTX* (*select_server_name)(us_listen_socket_t*, us_socket_t* connection, const char* name, int* refuse) = nullptr;
    // The keys of each session ticket, when the owner chooses them (us_ssl_ctx_enable_ticket_key_choice).
    int (*choose_ticket_keys)(us_listen_socket_t*, us_socket_t* connection, us_ticket_keys* keys, int encrypt) = nullptr;
    void* missing_server_name_user = nullptr;
    int32_t accepted_extension_size = 0;
    uint8_t accepted_kind = 0;
    uint8_t read_on_accept = 0;
    // Out of descriptors with no spare to refuse connections with: the listener is left unpolled
    // until this timer looks again.
    kiv::SocketTimer* resume_timer = nullptr;
    uint8_t accepting_stopped = 0;  // by the owner (us_listen_socket_set_accepting)
};

// Flags of us_connecting_socket_t.
enum : uint8_t {
    US_CONNECTING_CLOSED = 1 << 0,
    US_CONNECTING_SHUTDOWN = 1 << 1,
    US_CONNECTING_SHUTDOWN_READ = 1 << 2,
    US_CONNECTING_WAITING_FOR_DNS = 1 << 3,
};

struct us_connecting_socket_t {
    us_host_lookup* dns_request = nullptr;
    us_socket_group_t* group = nullptr;
    us_loop_t* loop = nullptr;
    SSL_CTX* ssl_ctx = nullptr;
    us_connecting_socket_t* next_pending = nullptr;
    us_socket_t* attempts_head = nullptr;
    uint32_t options = 0;
    int32_t extension_size = 0;
    uint8_t flags = 0;
    uint8_t timeout = 255;
    uint8_t long_timeout = 255;
    uint8_t kind = 0;
    uint16_t port = 0;
    int32_t error = 0;
    const struct addrinfo* next_address = nullptr;
    us_connecting_socket_t* prev_connecting = nullptr;
    us_connecting_socket_t* next_connecting = nullptr;
};

inline void* us_connecting_socket_ext(us_connecting_socket_t* socket) { return reinterpret_cast<char*>(socket) + ((sizeof(us_connecting_socket_t) + 15) & ~size_t(15)); }

// The layer's records as the kind tables see them.
namespace kiv::sockets {
struct Socket : ::us_socket_t {};
struct ConnectingSocket : ::us_connecting_socket_t {};
}  // namespace kiv::sockets
inline kiv::sockets::Socket* us_kind_socket(us_socket_t* socket) { return static_cast<kiv::sockets::Socket*>(socket); }
inline kiv::sockets::ConnectingSocket* us_kind_connecting(us_connecting_socket_t* socket)
{
    return static_cast<kiv::sockets::ConnectingSocket*>(socket);
}

// A timer or wake-up record of the loop.
struct us_loop_callback_t {
    us_poll_t poll;
    us_loop_t* loop = nullptr;
    int callback_takes_loop = 0;
    void (*callback)(us_loop_callback_t*) = nullptr;
    kiv::SocketTimer* timer = nullptr;
    uint8_t fall_through = 0;
};
using us_timer_t = us_loop_callback_t;
inline void* us_timer_ext(us_timer_t* timer) { return reinterpret_cast<char*>(timer) + ((sizeof(us_loop_callback_t) + 15) & ~size_t(15)); }

inline constexpr int LIBUS_RECV_BUFFER_LENGTH = 524288;
inline constexpr int LIBUS_RECV_BUFFER_PADDING = 32;
inline constexpr int LIBUS_SEND_BUFFER_LENGTH = 16384;
inline constexpr int LIBUS_TIMEOUT_GRANULARITY = 4;

struct us_loop_t {
    kiv::SocketLoop* base = nullptr;
    bool owns_base = false;
    kiv::SocketTimer* sweep_timer = nullptr;
    int32_t sweep_users = 0;
    us_socket_group_t* groups_head = nullptr;
    us_socket_group_t* sweep_group_iterator = nullptr;
    char* recv_buffer = nullptr;
    char* send_buffer = nullptr;
    us_loop_tls_data* tls_data = nullptr;
    void (*wakeup_callback)(us_loop_t*) = nullptr;
    void (*pre_callback)(us_loop_t*) = nullptr;
    void (*post_callback)(us_loop_t*) = nullptr;
    us_socket_t* closed_head = nullptr;
    void* closed_udp_head = nullptr;  // us_udp_socket_t (udp.h)
    us_socket_t* low_priority_head = nullptr;
    int32_t low_priority_budget = 0;
    us_connecting_socket_t* dns_ready_head = nullptr;
    us_connecting_socket_t* closed_connecting_head = nullptr;
    std::mutex dns_ready_lock;
    std::atomic<bool> wakeup_requested { false };
    uint64_t iteration = 0;
    int32_t run_depth = 0;
    int32_t num_polls = 0;
    uint32_t extension_size = 0;
    // A descriptor held in reserve from the first listen socket on: at the descriptor limit it is
    // let go for a moment to accept and close the waiting connections (us_internal_accept).
    int spare_fd = -1;
    // Sockets whose writes wait until a writer thread has sent what it holds of them.
    std::vector<us_socket_t*> offload_waiters;
};

inline void* us_loop_ext(us_loop_t* loop) { return reinterpret_cast<char*>(loop) + ((sizeof(us_loop_t) + 15) & ~size_t(15)); }

// Loop. The loop sits on the calling thread's SocketLoop (created on first use); the VM's event loop
// turning that SocketLoop also turns this loop (pre and post work run in every turn).
us_loop_t* us_create_loop(void* hint, void (*wakeup_cb)(us_loop_t*), void (*pre_cb)(us_loop_t*),
                          void (*post_cb)(us_loop_t*), unsigned extension_size);
void us_loop_free(us_loop_t* loop);
// A receive buffer (padding, LIBUS_RECV_BUFFER_LENGTH bytes, padding) from the installed allocator.
char* us_recv_buffer_allocate();
void us_recv_buffer_free(char* buffer);
// Where receive buffers come from: the VM installs the engine's cage for array buffer memory, so a
// full read can be handed to script as it is instead of copied; without it, the C allocator. Set
// once at start-up, before the first buffer (a later change stops the process: a buffer must go
// back to the allocator it came from).
struct us_recv_buffer_allocator_t {
    void* (*allocate)(size_t size);
    void (*release)(void* memory);
};
void us_set_recv_buffer_allocator(us_recv_buffer_allocator_t allocator);
// One turn: waits at most `timeout_ms` (negative: until an event; 0: poll). Nothing when the loop has
// no poll.
void us_loop_run_once(us_loop_t* loop, int64_t timeout_ms);
// Turns until the loop has no poll left.
void us_loop_run(us_loop_t* loop);
void us_wakeup_loop(us_loop_t* loop);
bool us_loop_close_all_groups(us_loop_t* loop);
void us_loop_free_closed(us_loop_t* loop);
us_loop_t* us_loop_of_socket_loop(kiv::SocketLoop* base);

us_timer_t* us_create_timer(us_loop_t* loop, int fall_through, unsigned extension_size);
void us_timer_set(us_timer_t* timer, void (*callback)(us_timer_t*), int ms, int repeat_ms);
void us_timer_close(us_timer_t* timer, int fall_through);

// Sockets.
us_socket_t* us_socket_from_fd(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, int extension_size, int fd, int ipc);
int us_socket_write(us_socket_t* socket, const char* data, int length);
int us_socket_write2(us_socket_t* socket, const char* header, int header_length, const char* payload, int payload_length);
int us_socket_raw_send(us_socket_t* socket, const char* data, int length);
int us_socket_write_fd(us_socket_t* socket, const char* data, int length, int fd);
us_socket_t* us_socket_close(us_socket_t* socket, int code, void* reason);
void us_socket_shutdown(us_socket_t* socket);
void us_socket_shutdown_read(us_socket_t* socket);
void us_socket_pause(us_socket_t* socket);
void us_socket_resume(us_socket_t* socket);
void us_socket_nodelay(us_socket_t* socket, int enabled);
int us_socket_keepalive(us_socket_t* socket, int enabled, unsigned delay);
int us_socket_get_error(us_socket_t* socket);
void us_socket_local_address(us_socket_t* socket, char* buffer, int* length);
void us_socket_remote_address(us_socket_t* socket, char* buffer, int* length);
int us_socket_remote_address_port(char* buffer, us_socket_t* socket, int* port);
int us_socket_local_port(us_socket_t* socket);
void* us_socket_native_handle(us_socket_t* socket);
void us_socket_set_kind(us_socket_t* socket, uint8_t kind);
void us_socket_timeout(us_socket_t* socket, unsigned seconds);
void us_socket_long_timeout(us_socket_t* socket, unsigned minutes);
int us_socket_is_closed(const us_socket_t* socket);
int us_socket_is_shut_down(const us_socket_t* socket);
us_loop_t* us_socket_loop(const us_socket_t* socket);
int us_socket_fd(const us_socket_t* socket);
void us_socket_ready(us_poll_t* poll, int error, int eof, int events);
// A larger extension: a copy with both filters registered again (the caller retires the old record).
us_poll_t* us_poll_resize(us_poll_t* poll, us_loop_t* loop, unsigned old_extension, unsigned new_extension);

// Groups, listening, connecting.
void us_socket_group_init(us_socket_group_t* group, us_loop_t* loop, const SocketKindCallbacks* callbacks, void* owner);
void us_socket_group_link_socket(us_socket_group_t* group, us_socket_t* socket);
void us_socket_group_unlink_socket(us_socket_group_t* group, us_socket_t* socket);
void us_socket_group_unlink_connecting(us_socket_group_t* group, us_connecting_socket_t* connecting);
void us_socket_group_link_self(us_socket_group_t* group);
void us_socket_group_unlink_self(us_socket_group_t* group);
void us_socket_group_close(us_socket_group_t* group);
void us_socket_group_close_members(us_socket_group_t* group, int with_listen);
us_listen_socket_t* us_socket_group_listen(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, const char* host,
                                           int port, uint32_t options, int extension_size, int* error);
us_listen_socket_t* us_socket_group_listen_unix(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, const char* path,
                                                size_t path_length, uint32_t options, int extension_size, int* error);
// Listens on a descriptor that already listens (handed over by another process); it becomes the
// layer's. Null with `*error` set when it is not a listening socket.
us_listen_socket_t* us_socket_group_listen_fd(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, int fd, uint32_t options,
                                              int extension_size, int* error);
// Takes a connection another process accepted (handed over as a descriptor) as if `group`'s
// listener had accepted it: its kind's on_open runs with the peer's address. The descriptor
// becomes the layer's (even when on_open closes it); null, the descriptor left open, when it is no
// connected stream socket.
us_socket_t* us_socket_group_accept_fd(us_socket_group_t* group, uint8_t kind, int fd, uint32_t options, int extension_size);
void us_listen_socket_close(us_listen_socket_t* listen_socket);
// Stops or restarts taking connections; the socket keeps listening.
void us_listen_socket_set_accepting(us_listen_socket_t* listen_socket, bool accepting);
int us_listen_socket_port(us_listen_socket_t* listen_socket);
void* us_socket_group_connect(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, const char* host, int port,
                              uint32_t options, int extension_size, int* is_connected);
// local: the address and port to bind before connecting (null: the system's choice); a bind that
// fails sets *failed_at_bind.
us_socket_t* us_socket_group_connect_address(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx,
                                             const struct sockaddr* address, uint32_t options, int extension_size,
                                             const struct sockaddr* local = nullptr, bool* failed_at_bind = nullptr);
us_socket_t* us_socket_group_connect_unix(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, const char* path,
                                          size_t path_length, uint32_t options, int extension_size);
void us_socket_after_open(us_socket_t* socket, int failed);
void us_connecting_socket_dns_resolved(us_connecting_socket_t* connecting);
void us_connecting_socket_after_resolve(us_connecting_socket_t* connecting);
int us_connecting_socket_start_attempts(us_connecting_socket_t* connecting, int maximum);
void us_connecting_socket_close(us_connecting_socket_t* connecting);
void us_connecting_socket_free(us_connecting_socket_t* connecting);
us_socket_t* us_socket_group_adopt(us_socket_t* socket, us_socket_group_t* group, uint8_t kind, int old_extension, int new_extension);
int us_connecting_socket_get_error(us_connecting_socket_t* connecting);
int us_connecting_socket_is_closed(us_connecting_socket_t* connecting);
void us_connecting_socket_timeout(us_connecting_socket_t* connecting, unsigned seconds);
void us_connecting_socket_long_timeout(us_connecting_socket_t* connecting, unsigned minutes);

// Internal to the layer: the closed list, the batch entries of a poll, kind dispatch of errors.
void us_internal_loop_push_closed(us_loop_t* loop, us_socket_t* socket);
// A writer thread has sent what it held of the socket: its writable callback, as after a poll's.
void us_internal_offload_drained(us_socket_t* socket);
us_connecting_socket_t* us_internal_dispatch_connecting_error(us_connecting_socket_t* connecting, int code);
void us_internal_sweep_link(us_loop_t* loop);
void us_internal_sweep_unlink(us_loop_t* loop);
void us_internal_accept(us_listen_socket_t* listen_socket);
void us_internal_close_spare_descriptor(us_loop_t* loop);
void us_internal_dispatch_other(us_poll_t* poll, int error, int eof, int events);
void us_internal_socket_shutdown_plain(us_socket_t* socket);
