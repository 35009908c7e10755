/*
 * Turns raw socket-layer events into calls on registered owners, through callback tables indexed
 * by an 8-bit kind. The slot functions are templates instantiated per possible id, so a slot knows
 * its kind at compile time and finds its operations at a fixed index. Registration copies an
 * owner's operations under a lock, builds the kind's table from those slots according to its
 * shape, and publishes the id last. Dispatch then fetches the table without the lock. The access
 * functions must be set before events arrive, because the slots reach a socket's owner through
 * them.
 */
#include "io/socket/socket_kinds.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "base/panic.h"

namespace kiv::sockets {

namespace {

// The slots call owner, set_owner, set_kind and close unchecked, so these must be filled; the
// other four are tested for null first.
SocketAccess access;
std::array<OwnerOperations, max_socket_kinds> operations;
std::array<KindShape, max_socket_kinds> shapes { KindShape::group, KindShape::group };
std::array<SocketKind, max_socket_kinds> connected_kinds {};
std::array<SocketKindCallbacks, max_socket_kinds> tables {};
// Kinds below this are handed out; written under the lock, read by every dispatch.
std::atomic<unsigned> handed_out { group_kind + 1 };
std::mutex registration_lock;

// Passed on for empty data, so that no owner sees a null pointer.
const uint8_t no_bytes[1] = { 0 };

template<unsigned K>
const OwnerOperations& ops() { return operations[K]; }

template<unsigned K>
Socket* on_open(Socket* socket, int32_t, const uint8_t*, int32_t address_length)
{
    if (address_length < 0)
        panic_with_message("socket open with a negative address length");
    void* owner = access.owner(socket);
    if (owner && ops<K>().on_open)
        ops<K>().on_open(owner, socket);
    return socket;
}

// An accepted kind: the listener (owner of the socket's group) makes the connection's owner; later
// events use the connected kind's table.
template<unsigned K>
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
    SocketKind connected = connected_kinds[K];
    // Owner and kind are both in place before the connected kind's on_open runs, so that handler
    // may already use the socket as its own, and may replace the timeout armed below.
    access.set_owner(socket, owner);
    access.set_kind(socket, connected);
    if (access.set_timeouts) {
        // The sum is computed as int, so it does not wrap at 256 before the modulo: at tick 220,
        // 220 + 30 = 250 gives timeout 10 on the 240-tick clock. Without group_tick the count
        // starts from 0.
        uint8_t tick = access.group_tick ? access.group_tick(socket) : 0;
        access.set_timeouts(socket, static_cast<uint8_t>((tick + accepted_idle_ticks) % 240), no_timeout);
    }
    if (operations[connected].on_open)
        operations[connected].on_open(owner, socket);
    return socket;
}

template<unsigned K>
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

template<unsigned K>
Socket* on_fd(Socket* socket, int32_t fd)
{
    if (void* owner = access.owner(socket); owner && ops<K>().on_fd)
        ops<K>().on_fd(owner, socket, fd);
    return socket;
}

// Serves the events that carry nothing but the socket. The template takes a pointer to an
// OwnerOperations field, so writable, timeout, long timeout and end share one body. The field's
// value is still read at event time, because operations are registered after these functions are
// built.
template<unsigned K, auto member>
Socket* on_event(Socket* socket)
{
    if (void* owner = access.owner(socket); owner && ops<K>().*member)
        (ops<K>().*member)(owner, socket);
    return socket;
}

template<unsigned K>
Socket* on_close(Socket* socket, int32_t code, void*)
{
    if (void* owner = access.owner(socket); owner && ops<K>().on_close)
        ops<K>().on_close(owner, socket, code);
    return socket;
}

// A filled slot that does nothing.
Socket* nothing(Socket* socket) { return socket; }

// The socket is closed first (abortive, code 1), then the owner hears of it.
template<unsigned K>
Socket* on_connect_error(Socket* socket, int32_t code)
{
    // Fetched before the close, so the report does not depend on what closing leaves in the
    // socket's extension.
    void* owner = access.owner(socket);
    access.close(socket, 1);
    if (owner && ops<K>().on_connect_error)
        ops<K>().on_connect_error(owner, socket, code);
    return socket;
}

template<unsigned K>
ConnectingSocket* on_connecting_error(ConnectingSocket* connecting, int32_t error_no)
{
    void* owner = access.connecting_owner ? access.connecting_owner(connecting) : nullptr;
    if (owner && ops<K>().on_connecting_error)
        ops<K>().on_connecting_error(owner, error_no);
    return connecting;
}

template<unsigned K>
Socket* on_handshake(Socket* socket, int32_t success, VerifyError error, void*)
{
    if (void* owner = access.owner(socket); owner && ops<K>().on_handshake)
        ops<K>().on_handshake(owner, socket, success != 0, error);
    return socket;
}

// The slots every stream shape fills alike, and the open and descriptor slots the shapes add.
struct KindSlots {
    SocketKindCallbacks common;
    Socket* (*accepted_open)(Socket*, int32_t, const uint8_t*, int32_t);
    Socket* (*fd)(Socket*, int32_t);
};

template<unsigned K>
constexpr KindSlots slots_of()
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
    return { table, on_accepted_open<K>, on_fd<K> };
}

template<std::size_t... K>
constexpr std::array<KindSlots, sizeof...(K)> all_slots(std::index_sequence<K...>)
{
    return { slots_of<K>()... };
}

// One set of slot functions per id, each reading its id's operations without a lookup.
constexpr std::array<KindSlots, max_socket_kinds> kind_slots = all_slots(std::make_index_sequence<max_socket_kinds>());

// Slots are chosen by shape and not by which operations are filled, so a slot may be present while
// its operation is empty; the slot checks for that itself.
SocketKindCallbacks table_of(SocketKind kind, KindShape shape, SocketKind connected)
{
    const KindSlots& slots = kind_slots[kind];
    SocketKindCallbacks table = slots.common;
    switch (shape) {
    case KindShape::group:
        return {};
    case KindShape::stream:
        break;
    case KindShape::quiet_long_timeout:
        table.on_long_timeout = nothing;
        break;
    case KindShape::accepted:
        // The connected kind's slots, opened by the listener.
        table = kind_slots[connected].common;
        // The open slot stays with the accepted kind's id, since it needs that id's
        // on_accepted_open and connected_kinds entry. With kind 5 accepting into kind 4, open runs
        // on_accepted_open<5> while data runs on_data<4>.
        table.on_open = slots.accepted_open;
        table.on_long_timeout = nullptr;
        table.on_connect_error = nullptr;
        table.on_connecting_error = nullptr;
        break;
    case KindShape::adopted:
        table.on_open = nullptr;
        break;
    case KindShape::channel:
        table.on_fd = slots.fd;
        table.on_long_timeout = nullptr;
        table.on_connect_error = nullptr;
        table.on_connecting_error = nullptr;
        table.on_handshake = nullptr;
        break;
    }
    return table;
}

}  // namespace

void set_socket_access(const SocketAccess& socket_access) { access = socket_access; }

SocketKind register_kind(KindShape shape, const OwnerOperations& owner_operations, SocketKind connected)
{
    std::lock_guard<std::mutex> guard(registration_lock);
    unsigned kind = handed_out.load(std::memory_order_relaxed);
    if (kind >= max_socket_kinds)
        panic_fmt("more than %u socket kinds registered", max_socket_kinds - 2);
    // The connected kind must have a smaller id, which rules out the new kind itself and kinds yet
    // to come, and must have a table of its own, since its sockets are dispatched through it.
    if (shape == KindShape::accepted && (connected <= group_kind || connected >= kind || shapes[connected] == KindShape::group))
        panic_fmt("accepted socket kind %u names no connected kind (%u)", kind, unsigned(connected));
    operations[kind] = owner_operations;
    shapes[kind] = shape;
    connected_kinds[kind] = connected;
    tables[kind] = table_of(SocketKind(kind), shape, connected);
    // Stored last with release: a reader whose acquire load sees the new count also sees the shape
    // and table written above.
    handed_out.store(kind + 1, std::memory_order_release);
    return SocketKind(kind);
}

const SocketKindCallbacks* kind_table(SocketKind kind)
{
    if (kind >= handed_out.load(std::memory_order_acquire) || shapes[kind] == KindShape::group)
        return nullptr;
    return &tables[kind];
}

// Kind 0 is tested first because it too has the group shape and would otherwise be answered with
// the group's table. The relaxed load orders nothing else, so the table contents rely on
// registration having finished before sockets of the kind appear.
const SocketKindCallbacks& callbacks_of(uint8_t kind, const void* group, const SocketKindCallbacks* group_table)
{
    if (kind == invalid_kind)
        panic_fmt("us_socket_t with kind=invalid (group=%p)", group);
    if (kind >= handed_out.load(std::memory_order_relaxed))
        panic_fmt("internal error: entered unreachable code: invalid SocketKind discriminant %u from C", static_cast<unsigned>(kind));
    if (shapes[kind] == KindShape::group) {
        if (!group_table)
            panic_with_message("group vtable");
        return *group_table;
    }
    return tables[kind];
}

void close_socket(Socket* socket, int32_t code) { access.close(socket, code); }

}  // namespace kiv::sockets
