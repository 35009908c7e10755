#pragma once
// Socket kinds and their callback tables. Every socket of the socket layer carries an 8-bit kind;
// kinds 1 and 19 to 22 take their callbacks from their group, kinds 2 to 18 from seventeen fixed
// tables built here once. Each filled slot of a fixed table reads the socket's owner (the first
// word of its extension, through the socket layer's access functions), ignores the event when the
// owner has let go, normalises the arguments and hands the event to the operations that the
// owner's subsystem registered for the kind. Every owner, the inter-process
// channel's too, registers its operations at start-up. Engine-free.

#include <cstdint>

namespace kiv::sockets {

struct Socket;            // the socket layer's stream socket
struct ConnectingSocket;  // a connect in progress

enum class SocketKind : uint8_t {
    invalid = 0,
    server = 1,
    tcp = 2,
    tls = 3,
    accepted_tcp = 4,
    accepted_tls = 5,
    http_client = 6,
    http_client_tls = 7,
    websocket_upgrade = 8,
    websocket_upgrade_tls = 9,
    websocket_client = 10,
    websocket_client_tls = 11,
    postgres = 12,
    postgres_tls = 13,
    mysql = 14,
    mysql_tls = 15,
    redis = 16,
    redis_tls = 17,
    ipc = 18,
    // 19 to 22: further server-layer kinds, from the group's table.
};
inline constexpr unsigned socket_kind_count = 23;

// The TLS verification result handed to `on_handshake`.
struct VerifyError {
    int32_t error_no = 0;
    const char* code = nullptr;
    const char* reason = nullptr;
};

// Eleven slots in the socket layer's order; an empty slot means the event is not handled.
struct SocketKindCallbacks {
    Socket* (*on_open)(Socket*, int32_t is_client, const uint8_t* address, int32_t address_length) = nullptr;
    Socket* (*on_data)(Socket*, const uint8_t* bytes, int32_t length) = nullptr;
    Socket* (*on_fd)(Socket*, int32_t fd) = nullptr;
    Socket* (*on_writable)(Socket*) = nullptr;
    Socket* (*on_close)(Socket*, int32_t code, void* reason) = nullptr;
    Socket* (*on_timeout)(Socket*) = nullptr;
    Socket* (*on_long_timeout)(Socket*) = nullptr;
    Socket* (*on_end)(Socket*) = nullptr;
    Socket* (*on_connect_error)(Socket*, int32_t code) = nullptr;
    ConnectingSocket* (*on_connecting_error)(ConnectingSocket*, int32_t error_no) = nullptr;
    Socket* (*on_handshake)(Socket*, int32_t success, VerifyError error, void* custom) = nullptr;
};

// What the slot functions need of the socket layer (set once by it, before any socket exists).
struct SocketAccess {
    void* (*owner)(Socket*) = nullptr;                // first word of the extension
    void* (*connecting_owner)(ConnectingSocket*) = nullptr;
    void* (*group_owner)(Socket*) = nullptr;          // the Listener of an accepted socket
    void (*set_owner)(Socket*, void* owner) = nullptr;
    void (*set_kind)(Socket*, SocketKind kind) = nullptr;
    // The abortive close: the TLS close when a TLS layer is active, else the plain one.
    void (*close)(Socket*, int32_t code) = nullptr;
    // The current tick (0 to 239) of the socket's group's 4-second timeout clock, and the socket's
    // short and long timeout bytes (absolute ticks, 255 for none).
    uint8_t (*group_tick)(Socket*) = nullptr;
    void (*set_timeouts)(Socket*, uint8_t timeout, uint8_t long_timeout) = nullptr;
};
// An accepted connection's idle timeout: 30 ticks (120 seconds) after the group's current tick.
inline constexpr uint8_t accepted_idle_ticks = 30;
inline constexpr uint8_t no_timeout = 255;
void set_socket_access(const SocketAccess& access);

// An owner's operations for one kind (empty members: the owner does nothing for that event).
// `owner` is the socket's owner. For kinds 4 and 5, `on_accepted_open` gets the listener and returns
// the connection's new owner (null: the socket stays unowned); the table then stores it, turns the
// socket into kind 2 or 3, arms its idle timeout and calls that kind's `on_open`.
struct OwnerOperations {
    void (*on_open)(void* owner, Socket*) = nullptr;
    void* (*on_accepted_open)(void* listener, Socket*) = nullptr;
    void (*on_data)(void* owner, Socket*, const uint8_t* bytes, uint32_t length) = nullptr;
    void (*on_fd)(void* owner, Socket*, int32_t fd) = nullptr;
    void (*on_writable)(void* owner, Socket*) = nullptr;
    void (*on_close)(void* owner, Socket*, int32_t code) = nullptr;
    void (*on_timeout)(void* owner, Socket*) = nullptr;
    void (*on_long_timeout)(void* owner, Socket*) = nullptr;
    void (*on_end)(void* owner, Socket*) = nullptr;
    void (*on_connect_error)(void* owner, Socket*, int32_t code) = nullptr;
    void (*on_connecting_error)(void* owner, int32_t code) = nullptr;
    void (*on_handshake)(void* owner, Socket*, bool success, const VerifyError& error) = nullptr;
};
// Owners register once at start-up, before sockets of the kind exist (kinds 2 to 18; the first
// registration of a kind stays).
void register_owner_operations(SocketKind kind, const OwnerOperations& operations);

// The fixed table of a kind (2 to 18), null for the others.
const SocketKindCallbacks* fixed_table(SocketKind kind);
// The callbacks of a socket of `kind` whose group table is `group_table`: kinds 1 and 19 to 22 from
// the group, 2 to 18 from the fixed tables; kind 0 and kinds above 22 stop the process.
const SocketKindCallbacks& callbacks_of(uint8_t kind, const void* group, const SocketKindCallbacks* group_table);

// The abortive close of the access table (an owner that ends its socket from a handler).
void close_socket(Socket* socket, int32_t code);

}  // namespace kiv::sockets
