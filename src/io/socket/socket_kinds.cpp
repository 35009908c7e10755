#include "io/socket/socket_kinds.h"

#include <array>
#include <atomic>

#include "base/panic.h"

namespace kiv::sockets {

namespace {

SocketAccess access;
std::array<OwnerOperations, socket_kind_count> operations;
std::array<std::atomic<bool>, socket_kind_count> registered {};

// Passed on for empty data, so that no owner sees a null pointer.
const uint8_t no_bytes[1] = { 0 };

constexpr unsigned index_of(SocketKind kind) { return static_cast<unsigned>(kind); }

template<SocketKind K>
const OwnerOperations& ops() { return operations[index_of(K)]; }

template<SocketKind K>
Socket* on_open(Socket* socket, int32_t, const uint8_t*, int32_t address_length)
{
    if (address_length < 0)
        panic_with_message("socket open with a negative address length");
    void* owner = access.owner(socket);
    if (owner && ops<K>().on_open)
        ops<K>().on_open(owner, socket);
    return socket;
}

// Kinds 4 and 5: the listener (owner of the socket's group) makes the connection's owner; later
// events use the connected kind's table.
template<SocketKind K, SocketKind Connected>
Socket* on_accepted_open(Socket* socket, int32_t, const uint8_t*, int32_t address_length)
{
    if (address_length < 0)
        panic_with_message("socket open with a negative address length");
    void* listener = access.group_owner ? access.group_owner(socket) : nullptr;
    if (!listener || !ops<K>().on_accepted_open)
        return socket;
    void* owner = ops<K>().on_accepted_open(listener, socket);
    if (!owner)
        return socket;
    access.set_owner(socket, owner);
    access.set_kind(socket, Connected);
    if (access.set_timeouts) {
        uint8_t tick = access.group_tick ? access.group_tick(socket) : 0;
        access.set_timeouts(socket, static_cast<uint8_t>((tick + accepted_idle_ticks) % 240), no_timeout);
    }
    if (ops<Connected>().on_open)
        ops<Connected>().on_open(owner, socket);
    return socket;
}

template<SocketKind K>
Socket* on_data(Socket* socket, const uint8_t* bytes, int32_t length)
{
    if (length < 0)
        panic_with_message("socket data length does not fit a signed 32-bit integer");
    void* owner = access.owner(socket);
    if (!owner || !ops<K>().on_data)
        return socket;
    if (!bytes || length == 0) {
        bytes = no_bytes;
        length = 0;
    }
    ops<K>().on_data(owner, socket, bytes, static_cast<uint32_t>(length));
    return socket;
}

template<SocketKind K>
Socket* on_fd(Socket* socket, int32_t fd)
{
    if (void* owner = access.owner(socket); owner && ops<K>().on_fd)
        ops<K>().on_fd(owner, socket, fd);
    return socket;
}

template<SocketKind K, auto member>
Socket* on_event(Socket* socket)
{
    if (void* owner = access.owner(socket); owner && ops<K>().*member)
        (ops<K>().*member)(owner, socket);
    return socket;
}

template<SocketKind K>
Socket* on_close(Socket* socket, int32_t code, void*)
{
    if (void* owner = access.owner(socket); owner && ops<K>().on_close)
        ops<K>().on_close(owner, socket, code);
    return socket;
}

// A filled slot that does nothing.
Socket* nothing(Socket* socket) { return socket; }

// The socket is closed first (abortive, code 1), then the owner hears of it.
template<SocketKind K>
Socket* on_connect_error(Socket* socket, int32_t code)
{
    void* owner = access.owner(socket);
    access.close(socket, 1);
    if (owner && ops<K>().on_connect_error)
        ops<K>().on_connect_error(owner, socket, code);
    return socket;
}

template<SocketKind K>
ConnectingSocket* on_connecting_error(ConnectingSocket* connecting, int32_t error_no)
{
    void* owner = access.connecting_owner ? access.connecting_owner(connecting) : nullptr;
    if (owner && ops<K>().on_connecting_error)
        ops<K>().on_connecting_error(owner, error_no);
    return connecting;
}

template<SocketKind K>
Socket* on_handshake(Socket* socket, int32_t success, VerifyError error, void*)
{
    if (void* owner = access.owner(socket); owner && ops<K>().on_handshake)
        ops<K>().on_handshake(owner, socket, success != 0, error);
    return socket;
}

// The slots every kind fills alike.
template<SocketKind K>
constexpr SocketKindCallbacks common()
{
    SocketKindCallbacks table;
    table.on_open = on_open<K>;
    table.on_data = on_data<K>;
    table.on_writable = on_event<K, &OwnerOperations::on_writable>;
    table.on_close = on_close<K>;
    table.on_timeout = on_event<K, &OwnerOperations::on_timeout>;
    table.on_long_timeout = on_event<K, &OwnerOperations::on_long_timeout>;
    table.on_end = on_event<K, &OwnerOperations::on_end>;
    table.on_connect_error = on_connect_error<K>;
    table.on_connecting_error = on_connecting_error<K>;
    table.on_handshake = on_handshake<K>;
    return table;
}

// Script sockets and the database clients: the long timeout does nothing.
template<SocketKind K>
constexpr SocketKindCallbacks quiet_long_timeout()
{
    SocketKindCallbacks table = common<K>();
    table.on_long_timeout = nothing;
    return table;
}

template<SocketKind K, SocketKind Connected>
constexpr SocketKindCallbacks accepted()
{
    SocketKindCallbacks table = common<Connected>();
    table.on_open = on_accepted_open<K, Connected>;
    table.on_long_timeout = nullptr;
    table.on_connect_error = nullptr;
    table.on_connecting_error = nullptr;
    return table;
}

template<SocketKind K>
constexpr SocketKindCallbacks websocket_client()
{
    SocketKindCallbacks table = common<K>();
    table.on_open = nullptr;  // adopted after the upgrade
    return table;
}

constexpr SocketKindCallbacks ipc_table()
{
    SocketKindCallbacks table = common<SocketKind::ipc>();
    table.on_fd = on_fd<SocketKind::ipc>;
    table.on_long_timeout = nullptr;
    table.on_connect_error = nullptr;
    table.on_connecting_error = nullptr;
    table.on_handshake = nullptr;
    return table;
}

// Kinds 2 to 18 in kind order.
constexpr SocketKindCallbacks fixed_tables[17] = {
    quiet_long_timeout<SocketKind::tcp>(),
    quiet_long_timeout<SocketKind::tls>(),
    accepted<SocketKind::accepted_tcp, SocketKind::tcp>(),
    accepted<SocketKind::accepted_tls, SocketKind::tls>(),
    common<SocketKind::http_client>(),
    common<SocketKind::http_client_tls>(),
    common<SocketKind::websocket_upgrade>(),
    common<SocketKind::websocket_upgrade_tls>(),
    websocket_client<SocketKind::websocket_client>(),
    websocket_client<SocketKind::websocket_client_tls>(),
    quiet_long_timeout<SocketKind::postgres>(),
    quiet_long_timeout<SocketKind::postgres_tls>(),
    quiet_long_timeout<SocketKind::mysql>(),
    quiet_long_timeout<SocketKind::mysql_tls>(),
    quiet_long_timeout<SocketKind::redis>(),
    quiet_long_timeout<SocketKind::redis_tls>(),
    ipc_table(),
};

}  // namespace

void set_socket_access(const SocketAccess& socket_access) { access = socket_access; }

void register_owner_operations(SocketKind kind, const OwnerOperations& owner_operations)
{
    unsigned index = index_of(kind);
    if (index < 2 || index > 18)
        return;
    bool expected = false;
    if (registered[index].compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        operations[index] = owner_operations;
}

const SocketKindCallbacks* fixed_table(SocketKind kind)
{
    unsigned index = index_of(kind);
    return index >= 2 && index <= 18 ? &fixed_tables[index - 2] : nullptr;
}

const SocketKindCallbacks& callbacks_of(uint8_t kind, const void* group, const SocketKindCallbacks* group_table)
{
    if (kind == 0)
        panic_fmt("us_socket_t with kind=invalid (group=%p)", group);
    if (kind > 22)
        panic_fmt("internal error: entered unreachable code: invalid SocketKind discriminant %u from C", static_cast<unsigned>(kind));
    if (kind == 1 || kind >= 19) {
        if (!group_table)
            panic_with_message("group vtable");
        return *group_table;
    }
    return fixed_tables[kind - 2];
}

void close_socket(Socket* socket, int32_t code) { access.close(socket, code); }

}  // namespace kiv::sockets
