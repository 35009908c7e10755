#pragma once
// Socket kinds and their callback tables. Every socket of the socket layer carries an 8-bit kind.
// Kind 0 is invalid and kind 1 is the plain group kind; every other kind is an id handed out when
// its owner registers it, with the shape of its table. A group-shaped kind takes its callbacks from
// the socket's group (listeners, script sockets, the server core). The other shapes get a table of
// their own, built once: each filled slot reads the socket's owner (the first word of its
// extension, through the socket layer's access functions), ignores the event when the owner has
// let go, normalises the arguments and hands the event to the operations registered with the kind.
// Engine-free.

#include <cstdint>

namespace kiv::sockets {

struct Socket;            // the socket layer's stream socket
struct ConnectingSocket;  // a connect in progress

using SocketKind = uint8_t;
inline constexpr SocketKind invalid_kind = 0;
// The kind of a socket whose group's table serves it, registered by nobody.
inline constexpr SocketKind group_kind = 1;
// Ids handed out are below this.
inline constexpr unsigned max_socket_kinds = 32;

// Which slots a kind's table fills.
enum class KindShape : uint8_t {
    // The group's own table.
    group,
    // Every slot but the descriptor's.
    stream,
    // A stream whose long timeout does nothing (script sockets, the database clients).
    quiet_long_timeout,
    // An accepted connection: the listener makes its owner, then it becomes the connected kind.
    accepted,
    // A stream adopted after an upgrade: no open event.
    adopted,
    // Data, descriptors, writable, close, timeout and end (the inter-process channel).
    channel,
};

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
// `owner` is the socket's owner. For an accepted kind, `on_accepted_open` gets the listener and
// returns the connection's new owner (null: the socket stays unowned); the table then stores it,
// turns the socket into the connected kind, arms its idle timeout and calls that kind's `on_open`.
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

// Hands out the next kind, whose table has `shape` and calls `operations` (unused for a group
// kind); an accepted kind names the kind its connections become. Owners register at start-up,
// before sockets of the kind exist. Stops the process when the ids run out or `connected` is no
// registered kind.
SocketKind register_kind(KindShape shape, const OwnerOperations& operations = {}, SocketKind connected = invalid_kind);

// The table of a registered kind that has one, else null.
const SocketKindCallbacks* kind_table(SocketKind kind);
// The callbacks of a socket of `kind` whose group table is `group_table`; kind 0 and kinds not
// handed out stop the process.
const SocketKindCallbacks& callbacks_of(uint8_t kind, const void* group, const SocketKindCallbacks* group_table);

// The abortive close of the access table (an owner that ends its socket from a handler).
void close_socket(Socket* socket, int32_t code);

}  // namespace kiv::sockets
