/*
 * Keeps the sockets, listeners and connection attempts of a group on linked lists and carries each
 * from its descriptor to its first callback. A group joins its loop's list with its first member
 * and leaves it when empty, so the link and unlink functions work in pairs. Connecting by name
 * goes from a host lookup through a connecting object, which runs several attempts side by side
 * until one opens, to an ordinary socket. Closed objects are put on the loop's closed lists
 * instead of being freed on the spot, so callers further up the stack can still test their flags.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "io/socket/bsd_calls.h"
#include "io/dns/host_lookup.h"
#include "io/tls/tls.h"
#include "io/socket/udp.h"
#include "io/socket/usockets.h"
#include "io/socket/send_offload.h"
#include "base/panic.h"
#include "io/loop/socket_loop.h"

namespace {

// Rounds the header size up to a multiple of 16, so extension bytes allocated after it keep the
// alignment of the block: a size of 200 gives 215 & ~15 = 208.
constexpr size_t socket_head = (sizeof(us_socket_t) + 15) & ~size_t(15);
constexpr size_t connecting_head = (sizeof(us_connecting_socket_t) + 15) & ~size_t(15);

// The block comes zeroed from calloc and the constructor writes the header alone, so the extension
// starts as zeros, which an owner pointer kept there reads as null. A negative extension size
// counts as 0. Running out of memory panics, so callers do not test the result.
us_socket_t* new_socket(int extension_size)
{
    void* memory = std::calloc(1, socket_head + size_t(extension_size > 0 ? extension_size : 0));
    if (!memory)
        kiv::panic_with_message("Out of memory allocating a socket");
    auto* socket = new (memory) us_socket_t();
    socket->extension_size = uint32_t(extension_size > 0 ? extension_size : 0);
    return socket;
}

// Sockets on the loop's low-priority queue are on none of the three lists, so their count has to
// be tested too; without it a group could leave the loop while it still owns queued sockets.
bool group_is_empty(const us_socket_group_t* group)
{
    return !group->sockets_head && !group->connecting_head && !group->listen_head && group->low_priority_count == 0;
}

void close_attempt(us_socket_t* socket, int code)
{
    if (socket->ssl)
        us_socket_close_tls(socket, code, nullptr);
    else
        us_socket_close(socket, code, nullptr);
}

}  // namespace

// Overwrites the whole group, so it must not be run on one that still has members. The group is
// not put on the loop's list here; the first socket, listener or connecting object does that.
void us_socket_group_init(us_socket_group_t* group, us_loop_t* loop, const SocketKindCallbacks* callbacks, void* owner)
{
    *group = us_socket_group_t();
    group->loop = loop;
    group->callbacks = callbacks;
    group->owner = owner;
}

// Harmless to repeat: each link function calls it without asking whether the group already had
// members.
void us_socket_group_link_self(us_socket_group_t* group)
{
    if (group->linked)
        return;
    us_loop_t* loop = group->loop;
    group->prev_group = nullptr;
    group->next_group = loop->groups_head;
    if (loop->groups_head)
        loop->groups_head->prev_group = group;
    loop->groups_head = group;
    group->linked = 1;
}

// Does nothing while the group still has a member, so the unlink functions can call it after each
// removal and only the last one takes effect.
void us_socket_group_unlink_self(us_socket_group_t* group)
{
    if (!group->linked || !group_is_empty(group))
        return;
    us_loop_t* loop = group->loop;
    // A sweep standing on this group is moved on to the next one, because next_group is cleared
    // below and the sweep would otherwise end early or stay on a group that has left the list.
    if (loop->sweep_group_iterator == group)
        loop->sweep_group_iterator = group->next_group;
    if (group->prev_group)
        group->prev_group->next_group = group->next_group;
    else
        loop->groups_head = group->next_group;
    if (group->next_group)
        group->next_group->prev_group = group->prev_group;
    group->prev_group = group->next_group = nullptr;
    group->linked = 0;
}

// Puts the socket at the head of the group's list. The call to us_internal_sweep_link is matched
// by one us_internal_sweep_unlink at removal, so a socket must be unlinked from its old group
// before it is linked again.
void us_socket_group_link_socket(us_socket_group_t* group, us_socket_t* socket)
{
    if (us_socket_is_closed(socket))
        return;
    socket->group = group;
    socket->prev = nullptr;
    socket->next = group->sockets_head;
    if (group->sockets_head)
        group->sockets_head->prev = socket;
    group->sockets_head = socket;
    us_socket_group_link_self(group);
    us_internal_sweep_link(group->loop);
}

void us_socket_group_unlink_socket(us_socket_group_t* group, us_socket_t* socket)
{
    // A walk over the group that has reached this socket is moved past it before its next pointer
    // is cleared, so a callback may remove the very socket the walk is on.
    if (group->socket_iterator == socket)
        group->socket_iterator = socket->next;
    // A socket with no prev that is not the head is not on the list. Returning at that point keeps
    // a second unlink from taking the sweep count down twice.
    if (socket->prev)
        socket->prev->next = socket->next;
    else if (group->sockets_head == socket)
        group->sockets_head = socket->next;
    else
        return;  // not linked
    if (socket->next)
        socket->next->prev = socket->prev;
    socket->prev = socket->next = nullptr;
    us_internal_sweep_unlink(group->loop);
    us_socket_group_unlink_self(group);
}

namespace {

void link_connecting(us_socket_group_t* group, us_connecting_socket_t* connecting)
{
    connecting->group = group;
    connecting->prev_connecting = nullptr;
    connecting->next_connecting = group->connecting_head;
    if (group->connecting_head)
        group->connecting_head->prev_connecting = connecting;
    group->connecting_head = connecting;
    us_socket_group_link_self(group);
    us_internal_sweep_link(group->loop);
}

}  // namespace

// Works like the unlinking of sockets: an object that is not on the list is left alone, so
// free_connecting can call this even after a group close has already taken it off.
void us_socket_group_unlink_connecting(us_socket_group_t* group, us_connecting_socket_t* connecting)
{
    if (connecting->prev_connecting)
        connecting->prev_connecting->next_connecting = connecting->next_connecting;
    else if (group->connecting_head == connecting)
        group->connecting_head = connecting->next_connecting;
    else
        return;
    if (connecting->next_connecting)
        connecting->next_connecting->prev_connecting = connecting->prev_connecting;
    connecting->prev_connecting = connecting->next_connecting = nullptr;
    us_internal_sweep_unlink(group->loop);
    us_socket_group_unlink_self(group);
}

void us_socket_group_close(us_socket_group_t* group) { us_socket_group_close_members(group, 1); }

// Listeners go first, so no new connection arrives while the rest are being closed. With
// with_listen at 0 they stay open and keep the group on its loop.
void us_socket_group_close_members(us_socket_group_t* group, int with_listen)
{
    if (with_listen) {
        while (us_listen_socket_t* listen_socket = group->listen_head)
            us_listen_socket_close(listen_socket);
    }
    while (us_connecting_socket_t* connecting = group->connecting_head) {
        us_connecting_socket_close(connecting);
        // us_connecting_socket_close returns at once for an object already marked closed, for
        // example when its error callback is what closes the group. Such an object would stay at
        // the head and this loop would not end, so it is taken off here.
        if (group->connecting_head == connecting)
            us_socket_group_unlink_connecting(group, connecting);
    }
    for (us_socket_t* socket = group->sockets_head; socket;) {
        // Read before the close, since unlinking clears socket->next.
        us_socket_t* next = socket->next;
        // A connect still in progress is reported as a connect error with ECONNABORTED, not as a
        // close. The callback may close the socket itself, as ClientCallbacks::connect_error does,
        // hence the test before closing it here.
        if (us_poll_type(&socket->poll) == POLL_TYPE_SEMI_SOCKET) {
            const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
            if (callbacks->on_connect_error)
                callbacks->on_connect_error(us_kind_socket(socket), ECONNABORTED);
            if (!us_socket_is_closed(socket))
                us_socket_close(socket, 1, nullptr);
        } else if (socket->ssl) {
            us_socket_close_tls(socket, 0, nullptr);
        } else {
            us_socket_close(socket, 0, nullptr);
        }
        socket = next;
    }
    // TLS sockets waiting for the peer's close_notify are closed at once.
    while (us_socket_t* socket = group->sockets_head)
        us_socket_close(socket, 1, nullptr);
    // Queued sockets sit on one list of the loop shared by its groups, so the list is walked and
    // filtered by group.
    if (group->low_priority_count > 0) {
        for (us_socket_t* socket = group->loop->low_priority_head; socket;) {
            us_socket_t* next = socket->next;
            if (socket->group == group)
                close_attempt(socket, 0);
            socket = next;
        }
    }
}

namespace {

// Holds one descriptor number in reserve. The result is -1 when none can be had, which the callers
// keep in spare_fd to mean that there is no spare.
int open_spare_descriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

void us_internal_close_spare_descriptor(us_loop_t* loop)
{
    if (loop->spare_fd >= 0)
        ::close(loop->spare_fd);
    loop->spare_fd = -1;
}

namespace {

// Takes over fd, which us_listen_socket_close later closes. A listener has the same poll type as a
// connect in progress; what differs is that it is polled for reading and the connect for writing.
// The half-open flag set here is handed on to accepted sockets.
us_listen_socket_t* make_listen_socket(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, int fd, uint32_t options,
                                       int extension_size)
{
    us_loop_t* loop = group->loop;
    loop->num_polls++;
    auto* listen_socket = static_cast<us_listen_socket_t*>(std::calloc(1, sizeof(us_listen_socket_t)));
    if (!listen_socket)
        kiv::panic_with_message("Out of memory allocating a listen socket");
    new (listen_socket) us_listen_socket_t();
    us_poll_init(&listen_socket->s.poll, fd, POLL_TYPE_SEMI_SOCKET);
    us_poll_start(&listen_socket->s.poll, loop, LIBUS_SOCKET_READABLE);
    // The spare is taken now, while descriptors can still be had, because
    // refuse_waiting_connections needs it once they have run out.
    if (loop->spare_fd < 0)
        loop->spare_fd = open_spare_descriptor();
    listen_socket->s.group = group;
    listen_socket->s.kind = kind;
    listen_socket->s.flags = (options & LIBUS_SOCKET_ALLOW_HALF_OPEN) ? US_SOCKET_ALLOW_HALF_OPEN : 0;
    listen_socket->listen_group = group;
    listen_socket->accepted_extension_size = extension_size;
    listen_socket->accepted_kind = kind;
    if (ssl_ctx) {
        // The listener holds its own reference, so the caller may drop its reference to the
        // context after listening.
        us_internal_ssl_ctx_up_ref(ssl_ctx);
        listen_socket->ssl_ctx = ssl_ctx;
    }
    listen_socket->next_listen = group->listen_head;
    group->listen_head = listen_socket;
    us_socket_group_link_self(group);
    return listen_socket;
}

}  // namespace

us_listen_socket_t* us_socket_group_listen(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, const char* host,
                                           int port, uint32_t options, int extension_size, int* error)
{
    int fd = us_sys_listen(host && *host ? host : nullptr, port, options, error);
    if (fd < 0)
        return nullptr;
    return make_listen_socket(group, kind, ssl_ctx, fd, options, extension_size);
}

// Takes a descriptor that is already listening. On each failure it is left open and still belongs
// to the caller; on success the group owns it.
us_listen_socket_t* us_socket_group_listen_fd(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, int fd, uint32_t options,
                                              int extension_size, int* error)
{
    int accepting = 0;
    socklen_t length = sizeof accepting;
    // SO_ACCEPTCONN is set only on a socket that listen was called on, so a connected or merely
    // bound socket is refused here instead of failing later in accept.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 || !accepting) {
        *error = fd < 0 || errno == EBADF ? EBADF : EINVAL;
        return nullptr;
    }
    // A listener this loop already holds: a second owner would steal its connections, and
    // closing either would close the other's descriptor.
    if (us_loop_watches_fd(group->loop, fd)) {
        *error = EEXIST;
        return nullptr;
    }
    // The accept loop runs until accept finds nothing more, so on a blocking descriptor it would
    // hang the whole loop after the last waiting connection.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        *error = errno;
        return nullptr;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return make_listen_socket(group, kind, ssl_ctx, fd, options, extension_size);
}

us_listen_socket_t* us_socket_group_listen_unix(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, const char* path,
                                                size_t path_length, uint32_t options, int extension_size, int* error)
{
    int fd = us_sys_listen_unix(path, path_length, options, error);
    if (fd < 0)
        return nullptr;
    return make_listen_socket(group, kind, ssl_ctx, fd, options, extension_size);
}

// The port is asked of the descriptor, so a listener opened on port 0 gives the number the system
// picked. The result is -1 when the address cannot be read.
int us_listen_socket_port(us_listen_socket_t* listen_socket)
{
    us_sys_addr_t address;
    if (us_sys_local_address(us_poll_fd(&listen_socket->s.poll), &address) != 0)
        return -1;
    return address.port;
}

void us_listen_socket_close(us_listen_socket_t* listen_socket)
{
    if (us_socket_is_closed(&listen_socket->s))
        return;
    us_socket_group_t* group = listen_socket->listen_group;
    us_loop_t* loop = group->loop;
    int fd = us_poll_fd(&listen_socket->s.poll);
    // Polling stops while the descriptor is still open; once closed, its number can be given to
    // another file at once.
    us_poll_stop(&listen_socket->s.poll, loop);
    ::close(fd);
    // The timer's context is this listener, so a pending retry must not outlive it.
    if (listen_socket->resume_timer) {
        listen_socket->resume_timer->close();
        listen_socket->resume_timer = nullptr;
    }
    us_internal_listen_socket_tls_teardown(listen_socket);
    // link points at the pointer that leads to each entry, so removing the head needs no case of
    // its own.
    for (us_listen_socket_t** link = &group->listen_head; *link; link = &(*link)->next_listen) {
        if (*link == listen_socket) {
            *link = listen_socket->next_listen;
            break;
        }
    }
    listen_socket->s.flags |= US_SOCKET_CLOSED;
    us_socket_group_unlink_self(group);
    // The memory stays valid for now: us_internal_accept may be running on this very listener and
    // tests its closed flag after each on_open.
    us_internal_loop_push_closed(loop, &listen_socket->s);
}

namespace {

constexpr int listener_retry_ms = 100;

// Ends the pause begun by refuse_waiting_connections. If accepting was switched off during the
// pause, that choice wins and the listener stays unpolled.
void on_listener_retry(kiv::SocketTimer* timer)
{
    auto* listen_socket = static_cast<us_listen_socket_t*>(timer->context);
    if (!us_socket_is_closed(&listen_socket->s) && !listen_socket->accepting_stopped)
        us_poll_change(&listen_socket->s.poll, listen_socket->listen_group->loop, LIBUS_SOCKET_READABLE);
}

// Accepting failed for want of a descriptor. The waiting connections keep the listener readable,
// so the loop would turn without rest until a descriptor frees. With the loop's spare descriptor
// let go for the moment, each is accepted and closed at once (its client sees the connection end,
// as under libuv); then the spare is taken again. Without a spare (another thread took the number
// meanwhile) the listener is left unpolled for a while instead.
void refuse_waiting_connections(us_listen_socket_t* listen_socket)
{
    us_loop_t* loop = listen_socket->listen_group->loop;
    int listen_fd = us_poll_fd(&listen_socket->s.poll);
    if (loop->spare_fd < 0)
        loop->spare_fd = open_spare_descriptor();
    if (loop->spare_fd >= 0) {
        us_internal_close_spare_descriptor(loop);
        int fd;
        // An interrupted call and a client that gave up before being accepted do not end the loop.
        // Another error does, either because the queue is empty or because the freed number was
        // taken by someone else.
        while ((fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0 || errno == EINTR || errno == ECONNABORTED) {
            if (fd >= 0)
                ::close(fd);
        }
        // Worked out before the spare is reopened, since open may overwrite errno.
        bool drained = errno == EAGAIN || errno == EWOULDBLOCK;
        loop->spare_fd = open_spare_descriptor();
        if (drained)
            return;
    }
    // The timer is made on the first shortage and reused for later ones. If none can be made, the
    // listener simply stays polled.
    if (!listen_socket->resume_timer)
        listen_socket->resume_timer = loop->base->create_timer(listen_socket);
    if (!listen_socket->resume_timer)
        return;
    us_poll_change(&listen_socket->s.poll, loop, 0);
    listen_socket->resume_timer->set(on_listener_retry, listener_retry_ms, 0);
}

}  // namespace

// While accepting is off, new connections wait in the kernel's queue. The choice is also kept in
// accepting_stopped, because the retry timer would otherwise start the polling again.
void us_listen_socket_set_accepting(us_listen_socket_t* listen_socket, bool accepting)
{
    if (us_socket_is_closed(&listen_socket->s))
        return;
    listen_socket->accepting_stopped = accepting ? 0 : 1;
    us_poll_change(&listen_socket->s.poll, listen_socket->listen_group->loop, accepting ? LIBUS_SOCKET_READABLE : 0);
}

// Accepts until the queue is empty, so one readable event can bring many sockets. The closed flag
// is tested on each turn because on_open may close the listener. Each socket is linked to the
// group before on_open runs, so the callback can already close it or move it to another group.
void us_internal_accept(us_listen_socket_t* listen_socket)
{
    us_socket_group_t* group = listen_socket->listen_group;
    us_loop_t* loop = group->loop;
    while (!us_socket_is_closed(&listen_socket->s)) {
        us_sys_addr_t address;
        int fd = us_sys_accept(us_poll_fd(&listen_socket->s.poll), &address);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE)
                refuse_waiting_connections(listen_socket);
            return;
        }
        loop->num_polls++;
        us_socket_t* socket = new_socket(listen_socket->accepted_extension_size);
        us_poll_init(&socket->poll, fd, POLL_TYPE_SOCKET);
        us_poll_start(&socket->poll, loop, LIBUS_SOCKET_READABLE);
        socket->kind = listen_socket->accepted_kind;
        socket->flags = listen_socket->s.flags & US_SOCKET_ALLOW_HALF_OPEN;
        // Send offload is switched on for plain sockets only; a listener with a TLS context leaves
        // it off.
        if (listen_socket->offload_sends && !listen_socket->ssl_ctx)
            socket->offload = kiv::sockets::offload::enabled_bit;
        us_sys_nodelay(fd, 1);
        us_socket_group_link_socket(group, socket);
        const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
        us_socket_t* result;
        if (listen_socket->ssl_ctx) {
            // TLS is attached before on_open, so the callback already sees a TLS socket, but the
            // handshake starts after it, and only if the socket is still open and still has its
            // TLS state.
            us_socket_attach_tls(socket, listen_socket->ssl_ctx, 0, nullptr, listen_socket);
            us_internal_tls_make_current(socket, nullptr, 0);
            result = callbacks->on_open ? callbacks->on_open(us_kind_socket(socket), 0, reinterpret_cast<const uint8_t*>(address.ip), address.ip_length) : socket;
            if (result && !us_socket_is_closed(result) && result->ssl)
                us_socket_tls_handshake(result);
        } else {
            result = callbacks->on_open ? callbacks->on_open(us_kind_socket(socket), 0, reinterpret_cast<const uint8_t*>(address.ip), address.ip_length) : socket;
        }
        if (!result)
            continue;
        // us_socket_group_adopt with a larger extension leaves the old socket marked as moved,
        // with its prev pointing at the copy. The loop follows such steps until it reaches the
        // live socket, also when it was moved more than once.
        while (result->flags & US_SOCKET_MOVED)
            result = result->prev;
        // Handles the socket as readable right away, without waiting for the loop to report it.
        if (listen_socket->read_on_accept && !us_socket_is_closed(result))
            us_socket_ready(&result->poll, 0, 0, LIBUS_SOCKET_READABLE);
    }
}

// Takes over a stream descriptor that is already connected. A null result means it was refused and
// still belongs to the caller; once the checks are passed the result is not null, even if on_open
// closed the socket, so the caller must not close the descriptor then.
us_socket_t* us_socket_group_accept_fd(us_socket_group_t* group, uint8_t kind, int fd, uint32_t options, int extension_size)
{
    int type = 0;
    socklen_t length = sizeof type;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return nullptr;
    us_sys_addr_t address;
    if (us_sys_remote_address(fd, &address) != 0)
        return nullptr;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return nullptr;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    us_loop_t* loop = group->loop;
    loop->num_polls++;
    us_socket_t* socket = new_socket(extension_size);
    us_poll_init(&socket->poll, fd, POLL_TYPE_SOCKET);
    us_poll_start(&socket->poll, loop, LIBUS_SOCKET_READABLE);
    socket->kind = kind;
    socket->flags = (options & LIBUS_SOCKET_ALLOW_HALF_OPEN) ? US_SOCKET_ALLOW_HALF_OPEN : 0;
    // Unix-domain sockets have no Nagle delay to switch off, so the option is set for the two IP
    // families alone.
    if (address.storage.ss_family == AF_INET || address.storage.ss_family == AF_INET6)
        us_sys_nodelay(fd, 1);
    us_socket_group_link_socket(group, socket);
    const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
    us_socket_t* result = callbacks->on_open ? callbacks->on_open(us_kind_socket(socket), 0, reinterpret_cast<const uint8_t*>(address.ip), address.ip_length) : socket;
    // Taken even when on_open closed it at once.
    if (!result)
        return socket;
    while (result->flags & US_SOCKET_MOVED)
        result = result->prev;
    return result;
}

namespace {

// A connection attempt on a descriptor whose connect is in progress.
us_socket_t* start_connect(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, int fd, uint32_t options, int extension_size)
{
    us_loop_t* loop = group->loop;
    loop->num_polls++;
    us_socket_t* socket = new_socket(extension_size);
    us_poll_init(&socket->poll, fd, POLL_TYPE_SEMI_SOCKET);
    // A non-blocking connect makes the socket writable when it ends, in success or failure.
    us_poll_start(&socket->poll, loop, LIBUS_SOCKET_WRITABLE);
    socket->kind = kind;
    socket->group = group;
    socket->flags = (options & LIBUS_SOCKET_ALLOW_HALF_OPEN) ? US_SOCKET_ALLOW_HALF_OPEN : 0;
    if (ssl_ctx) {
        us_socket_attach_tls(socket, ssl_ctx, 1, nullptr, nullptr);
        // Attaching TLS can close the socket. It was not linked yet, so the caller gets a closed
        // socket and not null, and has to test for that.
        if (us_socket_is_closed(socket))
            return socket;
    }
    us_socket_group_link_socket(group, socket);
    return socket;
}

}  // namespace

us_socket_t* us_socket_group_connect_address(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx,
                                             const sockaddr* address, uint32_t options, int extension_size,
                                             const sockaddr* local, bool* failed_at_bind)
{
    int fd = us_sys_connect(address, local);
    // us_sys_connect gives -2 when binding to the local address failed and -1 when the connect
    // did; both come back as null with errno.
    if (failed_at_bind)
        *failed_at_bind = fd == -2;
    if (fd < 0)
        return nullptr;
    us_sys_nodelay(fd, 1);
    return start_connect(group, kind, ssl_ctx, fd, options, extension_size);
}

us_socket_t* us_socket_group_connect_unix(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, const char* path,
                                          size_t path_length, uint32_t options, int extension_size)
{
    int fd = us_sys_connect_unix(path, path_length);
    if (fd < 0)
        return nullptr;
    return start_connect(group, kind, ssl_ctx, fd, options, extension_size);
}

// Returns one of two types. With *is_connected set to 1 it is a us_socket_t whose connect has been
// started, not finished, or null. Otherwise it is a us_connecting_socket_t, or null when the
// lookup had already failed. *is_connected is not written in that second case, so the caller sets
// it to 0 beforehand.
void* us_socket_group_connect(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, const char* host, int port,
                              uint32_t options, int extension_size, int* is_connected)
{
    sockaddr_storage address {};
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, host, &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(uint16_t(port));
        *is_connected = 1;
        return us_socket_group_connect_address(group, kind, ssl_ctx, reinterpret_cast<sockaddr*>(&address), options, extension_size);
    }
    if (::inet_pton(AF_INET6, host, &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(uint16_t(port));
        *is_connected = 1;
        return us_socket_group_connect_address(group, kind, ssl_ctx, reinterpret_cast<sockaddr*>(&address), options, extension_size);
    }
    bool answered = false;
    us_host_lookup* request = us_host_lookup_start(host, &answered);
    if (answered && request->error) {
        errno = request->error;
        us_host_lookup_release(request);
        return nullptr;
    }
    // A lookup already answered with a single address needs no racing of attempts and is connected
    // directly. With two or more addresses the connecting object is used even though the answer is
    // there.
    if (answered && request->results && !request->results->ai_next) {
        std::memcpy(&address, request->results->ai_addr, request->results->ai_addrlen);
        in->sin_port = htons(uint16_t(port));  // same offset for both families
        *is_connected = 1;
        us_socket_t* socket = us_socket_group_connect_address(group, kind, ssl_ctx, reinterpret_cast<sockaddr*>(&address), options, extension_size);
        us_host_lookup_release(request);
        return socket;
    }
    us_loop_t* loop = group->loop;
    void* memory = std::calloc(1, connecting_head + size_t(extension_size > 0 ? extension_size : 0));
    if (!memory)
        kiv::panic_with_message("Out of memory allocating a connecting socket");
    auto* connecting = new (memory) us_connecting_socket_t();
    connecting->options = options;
    connecting->extension_size = extension_size;
    connecting->kind = kind;
    connecting->loop = loop;
    if (ssl_ctx) {
        us_internal_ssl_ctx_up_ref(ssl_ctx);
        connecting->ssl_ctx = ssl_ctx;
    }
    connecting->flags = US_CONNECTING_WAITING_FOR_DNS;
    connecting->port = uint16_t(port);
    connecting->dns_request = request;
    link_connecting(group, connecting);
    // Counted as a poll while it waits for the lookup; us_connecting_socket_after_resolve or
    // us_connecting_socket_close takes the count back, whichever comes first.
    loop->num_polls++;
    bool ready;
    {
        // Testing finished and joining the waiting list happen under one lock. Otherwise a lookup
        // finishing between the two steps would miss this object, and it would wait for good.
        std::lock_guard<std::mutex> guard(request->lock);
        ready = request->finished;
        if (!ready)
            request->waiting.push_back(connecting);
    }
    // An answer that is already there still goes through the loop's list, so no callback runs
    // before the caller has the returned pointer and has filled its extension.
    if (ready) {
        std::lock_guard<std::mutex> guard(loop->dns_ready_lock);
        connecting->next_pending = loop->dns_ready_head;
        loop->dns_ready_head = connecting;
    }
    return connecting;
}

// Touches only the list guarded by dns_ready_lock and then wakes the loop, so the attempts
// themselves are started by the loop and not by whoever finished the lookup.
void us_connecting_socket_dns_resolved(us_connecting_socket_t* connecting)
{
    us_loop_t* loop = connecting->loop;
    {
        std::lock_guard<std::mutex> guard(loop->dns_ready_lock);
        connecting->next_pending = loop->dns_ready_head;
        loop->dns_ready_head = connecting;
    }
    loop->base->wakeup();
}

namespace {

// next_pending chains both the loop's resolved list and its closed list, so this must not be
// called for an object still on the resolved list; adding it to the closed list would break the
// other chain.
void free_connecting(us_connecting_socket_t* connecting)
{
    if (connecting->dns_request) {
        us_host_lookup_release(connecting->dns_request);
        connecting->dns_request = nullptr;
    }
    if (connecting->group)
        us_socket_group_unlink_connecting(connecting->group, connecting);
    if (connecting->ssl_ctx) {
        us_internal_ssl_ctx_free(connecting->ssl_ctx);
        connecting->ssl_ctx = nullptr;
    }
    connecting->next_pending = connecting->loop->closed_connecting_head;
    connecting->loop->closed_connecting_head = connecting;
}

}  // namespace

void us_connecting_socket_after_resolve(us_connecting_socket_t* connecting)
{
    connecting->flags &= uint8_t(~US_CONNECTING_WAITING_FOR_DNS);
    // Closed after the lookup finished: us_connecting_socket_close has already reported the error,
    // unlinked the object and taken back its poll count. What is left is to release the lookup and
    // pass the memory on.
    if (connecting->flags & US_CONNECTING_CLOSED) {
        if (connecting->dns_request) {
            us_host_lookup_release(connecting->dns_request);
            connecting->dns_request = nullptr;
        }
        connecting->next_pending = connecting->loop->closed_connecting_head;
        connecting->loop->closed_connecting_head = connecting;
        return;
    }
    connecting->loop->num_polls--;
    us_host_lookup* request = connecting->dns_request;
    if (request && !request->error) {
        // next_address points into the lookup's results, so the lookup is held until
        // free_connecting.
        connecting->next_address = request->results;
        if (us_connecting_socket_start_attempts(connecting, 4) > 0)
            return;
    } else if (request) {
        connecting->error = request->error;
    }
    // Reached when no attempt could be started. The error reported is the lookup's, else that of
    // the last failed connect, else ECONNABORTED.
    us_connecting_socket_close(connecting);
}

// Addresses whose connect fails at once are skipped and do not count towards maximum. With six
// addresses, a maximum of 4 and the second failing, it starts the first, third, fourth and fifth
// and leaves the sixth for a later call.
int us_connecting_socket_start_attempts(us_connecting_socket_t* connecting, int maximum)
{
    int started = 0;
    us_loop_t* loop = connecting->loop;
    while (connecting->next_address && started < maximum) {
        const addrinfo* entry = connecting->next_address;
        connecting->next_address = entry->ai_next;
        sockaddr_storage address {};
        // The address is copied because the port is written into it, and the lookup's results may
        // serve other waiting connections with other ports.
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen < sizeof address ? entry->ai_addrlen : sizeof address);
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(connecting->port);
        int fd = us_sys_connect(reinterpret_cast<sockaddr*>(&address));
        if (fd < 0) {
            connecting->error = errno;
            continue;
        }
        us_sys_nodelay(fd, 1);
        loop->num_polls++;
        us_socket_t* socket = new_socket(connecting->extension_size);
        socket->kind = connecting->kind;
        socket->flags = (connecting->options & LIBUS_SOCKET_ALLOW_HALF_OPEN) ? US_SOCKET_ALLOW_HALF_OPEN : 0;
        us_poll_init(&socket->poll, fd, POLL_TYPE_SEMI_SOCKET);
        us_socket_group_link_socket(connecting->group, socket);
        socket->timeout = connecting->timeout;
        socket->long_timeout = connecting->long_timeout;
        // Each attempt gets its own copy of the extension, so whichever wins can carry on as the
        // connection. Later changes to the connecting object's extension do not reach attempts
        // already started.
        std::memcpy(us_socket_ext(socket), us_connecting_socket_ext(connecting), size_t(connecting->extension_size));
        socket->connect_next = connecting->attempts_head;
        connecting->attempts_head = socket;
        socket->connecting = connecting;
        us_poll_start(&socket->poll, loop, LIBUS_SOCKET_WRITABLE);
        started++;
    }
    return started;
}

us_connecting_socket_t* us_internal_dispatch_connecting_error(us_connecting_socket_t* connecting, int code)
{
    if (connecting->kind == 0)
        kiv::panic_with_message("us_connecting_socket_t with kind=invalid");
    // Callbacks are looked up through a socket, so a temporary one carries the kind and group of
    // the connecting object.
    us_socket_t probe;
    probe.kind = connecting->kind;
    probe.group = connecting->group;
    const SocketKindCallbacks* callbacks = us_socket_callbacks(&probe);
    if (callbacks->on_connecting_error)
        return callbacks->on_connecting_error(us_kind_connecting(connecting), code);
    return connecting;
}

void us_connecting_socket_close(us_connecting_socket_t* connecting)
{
    if (connecting->flags & US_CONNECTING_CLOSED)
        return;
    // Marked before anything else, so a callback that closes the same object again returns at
    // once.
    connecting->flags |= US_CONNECTING_CLOSED;
    us_loop_t* loop = connecting->loop;
    for (us_socket_t* attempt = connecting->attempts_head; attempt;) {
        us_socket_t* next = attempt->connect_next;
        // The attempts are closed by hand, without callbacks of their own; the owner hears of the
        // failure once, through on_connecting_error.
        us_socket_group_unlink_socket(attempt->group, attempt);
        int fd = us_poll_fd(&attempt->poll);
        us_poll_stop(&attempt->poll, loop);
        ::close(fd);
        attempt->flags |= US_SOCKET_CLOSED;
        if (attempt->ssl)
            us_internal_tls_free(attempt);
        us_internal_loop_push_closed(loop, attempt);
        attempt = next;
    }
    connecting->attempts_head = nullptr;
    if (connecting->error == 0)
        connecting->error = ECONNABORTED;
    if (connecting->flags & US_CONNECTING_WAITING_FOR_DNS) {
        us_host_lookup* request = connecting->dns_request;
        bool finished;
        {
            std::lock_guard<std::mutex> guard(request->lock);
            finished = request->finished;
            if (!finished) {
                auto& waiting = request->waiting;
                for (size_t i = 0; i < waiting.size(); ++i) {
                    if (waiting[i] == connecting) {
                        // The order of the waiting list does not matter, so the last entry fills
                        // the gap.
                        waiting[i] = waiting.back();
                        waiting.pop_back();
                        break;
                    }
                }
            }
        }
        loop->num_polls--;
        if (!finished) {
            connecting->flags &= uint8_t(~US_CONNECTING_WAITING_FOR_DNS);
            // Reported before the object is freed, since the callback still reads its extension.
            us_internal_dispatch_connecting_error(connecting, connecting->error);
            free_connecting(connecting);
        } else {
            // It sits on the loop's resolved list: its after-resolution step frees it.
            us_internal_dispatch_connecting_error(connecting, connecting->error);
            if (connecting->group)
                us_socket_group_unlink_connecting(connecting->group, connecting);
            if (connecting->ssl_ctx) {
                us_internal_ssl_ctx_free(connecting->ssl_ctx);
                connecting->ssl_ctx = nullptr;
            }
        }
        return;
    }
    us_internal_dispatch_connecting_error(connecting, connecting->error);
    free_connecting(connecting);
}

void us_connecting_socket_free(us_connecting_socket_t* connecting) { free_connecting(connecting); }

int us_connecting_socket_get_error(us_connecting_socket_t* connecting) { return connecting->error; }
int us_connecting_socket_is_closed(us_connecting_socket_t* connecting) { return connecting->flags & US_CONNECTING_CLOSED; }

// Stamps count steps of four seconds, rounded up, and wrap at 240. With the group at 238, 10
// seconds are (10 + 3) / 4 = 3 steps, and 241 % 240 gives 1. The value 255 means no timeout and
// cannot come out of the remainder. Attempts take this stamp when they start.
void us_connecting_socket_timeout(us_connecting_socket_t* connecting, unsigned seconds)
{
    connecting->timeout = seconds == 0 ? 255 : uint8_t((connecting->group->short_timestamp + (seconds + 3) / 4) % 240);
}

// Counts whole minutes and wraps in the same way: at 235, 10 minutes give 245 % 240 = 5. The delay
// is expected to be below 240 minutes.
void us_connecting_socket_long_timeout(us_connecting_socket_t* connecting, unsigned minutes)
{
    connecting->long_timeout = minutes == 0 ? 255 : uint8_t((connecting->group->long_timestamp + minutes) % 240);
}

void us_socket_after_open(us_socket_t* socket, int failed)
{
    us_loop_t* loop = socket->group->loop;
    us_connecting_socket_t* connecting = socket->connecting;
    if (failed) {
        if (connecting) {
            for (us_socket_t** link = &connecting->attempts_head; *link; link = &(*link)->connect_next) {
                if (*link == socket) {
                    *link = socket->connect_next;
                    break;
                }
            }
            // Read before the close, while the descriptor can still be asked for its error.
            int error = us_socket_get_error(socket);
            if (error)
                connecting->error = error;
            close_attempt(socket, 1);
            int remaining = 0;
            for (us_socket_t* attempt = connecting->attempts_head; attempt; attempt = attempt->connect_next)
                remaining++;
            if (remaining >= 2)
                return;
            // Two or more attempts still running are left alone. With one left, one more is
            // started beside it; with none left, up to four. The connection as a whole fails only
            // when nothing runs and nothing could be started.
            int started = us_connecting_socket_start_attempts(connecting, remaining == 1 ? 1 : 4);
            if (started == 0 && remaining == 0)
                us_connecting_socket_close(connecting);
            return;
        }
        // A socket connected without a connecting object has no other address to try. Closing it
        // is left to the callback, as ClientCallbacks::connect_error does.
        const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
        if (callbacks->on_connect_error)
            callbacks->on_connect_error(us_kind_socket(socket), 1);
        return;
    }
    // No delay was set when the connect started; it holds once connected.
    us_poll_change(&socket->poll, loop, LIBUS_SOCKET_READABLE);
    us_poll_set_type(&socket->poll, POLL_TYPE_SOCKET);
    // Clears the short timeout that covered the connect, so it does not fire on the open
    // connection.
    socket->timeout = 255;
    if (connecting) {
        // The first attempt to open wins and the others are closed.
        for (us_socket_t* attempt = connecting->attempts_head; attempt;) {
            us_socket_t* next = attempt->connect_next;
            if (attempt != socket)
                close_attempt(attempt, 1);
            attempt = next;
        }
        connecting->attempts_head = nullptr;
        // Raced attempts run without TLS until one wins, so no TLS state is built for the losers.
        if (connecting->ssl_ctx)
            us_socket_attach_tls(socket, connecting->ssl_ctx, 1, nullptr, nullptr);
        // The connecting object goes away on the next line, so the socket must stop pointing at
        // it.
        socket->connecting = nullptr;
        free_connecting(connecting);
    }
    const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
    if (socket->ssl) {
        us_internal_tls_make_current(socket, nullptr, 0);
        us_socket_t* result = callbacks->on_open ? callbacks->on_open(us_kind_socket(socket), 1, nullptr, 0) : socket;
        if (result && !us_socket_is_closed(result) && result->ssl) {
            // on_open may have returned another socket or worked on another TLS connection, so the
            // state is made current again for the socket whose handshake starts.
            us_internal_tls_make_current(result, nullptr, 0);
            us_socket_tls_handshake(result);
        }
    } else if (callbacks->on_open) {
        callbacks->on_open(us_kind_socket(socket), 1, nullptr, 0);
    }
}

// Moves a socket to another group and kind. If the extension grows, the socket moves to new memory
// and the caller must use the returned pointer; the old one remains as a closed forwarder. A
// closed or shut-down socket comes back unchanged, still in its old group.
us_socket_t* us_socket_group_adopt(us_socket_t* socket, us_socket_group_t* group, uint8_t kind, int old_extension, int new_extension)
{
    if (us_socket_is_closed(socket) || us_socket_is_shut_down(socket))
        return socket;
    us_loop_t* loop = socket->group->loop;
    // A queued socket uses prev and next for the loop's low-priority queue and is not on its
    // group's list. For it only the two group counts change, and it keeps its place in the queue.
    bool queued = socket->flags & US_SOCKET_LOW_PRIORITY_QUEUED;
    us_socket_group_t* old_group = socket->group;
    if (!queued) {
        us_socket_group_unlink_socket(old_group, socket);
    } else if (old_group != group) {
        old_group->low_priority_count--;
        group->low_priority_count++;
        socket->group = group;
        us_socket_group_link_self(group);
        us_socket_group_unlink_self(old_group);
    }
    us_socket_t* result = socket;
    if (new_extension != -1 && new_extension > old_extension) {
        auto* copy = reinterpret_cast<us_socket_t*>(us_poll_resize(&socket->poll, loop, unsigned(old_extension), unsigned(new_extension)));
        if (!copy)
            return nullptr;
        copy->extension_size = uint32_t(new_extension);
        socket->flags |= US_SOCKET_CLOSED | US_SOCKET_MOVED;
        socket->ssl = nullptr;  // the copy owns the TLS connection now
        us_internal_loop_push_closed(loop, socket);
        // Leaves the forwarding pointer that us_internal_accept and us_socket_group_accept_fd
        // follow.
        socket->prev = copy;
        if (socket->offload)
            kiv::sockets::offload::moved(socket, copy);
        if (us_connecting_socket_t* connecting = copy->connecting) {
            connecting->attempts_head = copy;
            connecting->kind = kind;
            if (!(connecting->flags & US_CONNECTING_CLOSED)) {
                us_socket_group_unlink_connecting(connecting->group, connecting);
                link_connecting(group, connecting);
            }
            connecting->group = group;
        }
        if (copy->ssl)
            us_internal_tls_moved(copy);
        result = copy;
    }
    result->group = group;
    result->kind = kind;
    // Timeout stamps are measured against the timestamps of a group, so those set under the old
    // group mean nothing in the new one. The caller sets new ones if it wants them.
    result->timeout = 255;
    result->long_timeout = 255;
    if (queued) {
        // The copy took over the queue links, but its neighbours, or the head of the queue, still
        // point at the old memory.
        if (result != socket) {
            if (result->prev)
                result->prev->next = result;
            else
                loop->low_priority_head = result;
            if (result->next)
                result->next->prev = result;
        }
    } else {
        us_socket_group_link_socket(group, result);
    }
    return result;
}

// Acts on UDP polls alone; a poll of another type is ignored.
void us_internal_dispatch_other(us_poll_t* poll, int error, int eof, int events)
{
    // Timers and wake-ups are dispatched by the SocketLoop itself.
    if (us_poll_type(poll) == POLL_TYPE_UDP)
        us_internal_udp_ready(reinterpret_cast<us_udp_socket_t*>(poll), error, eof, events);
}
