/*
 * Runs stream sockets on an event loop: it registers descriptors, sends, receives, pauses, shuts
 * down and closes, and turns readiness reports into callbacks. Each poll keeps descriptor, type
 * and wanted events in one 32-bit word, and us_poll_change goes to the kernel only when that word
 * changes. Reports enter at us_socket_ready, which runs the writable callback, then the reads,
 * then settles an end or error. A send that falls short waits for the next writable report; with
 * offload on, a writer thread's drain enters by the same path. Callbacks may close or move a
 * socket, so pointers held across them are checked again.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "io/socket/bsd_calls.h"
#include "io/tls/tls.h"
#include "io/socket/usockets.h"
#include "base/panic.h"
#include "io/loop/socket_loop.h"
#include "io/socket/send_offload.h"

namespace plat = kiv::plat;

namespace {

// Layout of us_poll_t::word: bits 0 to 26 hold the descriptor, 27 to 29 the type, 30 the writable
// interest and 31 the readable one. Descriptor 5 of type 1 with readable interest is 0x88000005.
// The shifts by 27 and 5 in the accessors below depend on this layout.
constexpr uint32_t poll_fd_mask = (1u << 27) - 1;
constexpr uint32_t writable_bit = 1u << 30;
constexpr uint32_t readable_bit = 1u << 31;

// Sends changes to the queue and collects failures only; it returns 0, or -1 with errno set.
// Callers pass at most two changes, one per filter, which is why two error slots are enough.
int apply_changes(int kq, plat::kevent64_s* changes, int count)
{
    plat::kevent64_s errors[2];
    int result;
    do {
        result = plat::kevent64(kq, changes, count, errors, 2, plat::KEVENT_FLAG_ERROR_EVENTS, nullptr);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return -1;
    for (int i = 0; i < result; ++i) {
        // ENOENT is no failure here: a one-shot write filter is gone once it has fired, so
        // deleting it later finds nothing.
        if ((errors[i].flags & plat::EV_ERROR) && errors[i].data != 0 && errors[i].data != ENOENT) {
            errno = int(errors[i].data);
            return -1;
        }
    }
    return 0;
}

plat::kevent64_s change(int fd, int16_t filter, uint16_t flags, void* udata)
{
    plat::kevent64_s event {};
    event.ident = uint64_t(fd);
    event.filter = filter;
    event.flags = flags;
    event.udata = reinterpret_cast<uint64_t>(udata);
    return event;
}

// Turns the step from the old interest to the new into the fewest filter changes. The exclusive-or
// picks the bits that differ: readable to readable plus writable yields one write add, while
// readable to nothing yields a read delete and a one-shot write add, which the swap then puts
// first. It trusts old_events to match what is registered.
int kqueue_change(int kq, int fd, int old_events, int new_events, void* udata)
{
    plat::kevent64_s changes[2];
    int count = 0;
    if ((old_events ^ new_events) & LIBUS_SOCKET_READABLE)
        changes[count++] = change(fd, plat::EVFILT_READ, (new_events & LIBUS_SOCKET_READABLE) ? plat::EV_ADD : plat::EV_DELETE, udata);
    if (new_events == 0 && !(old_events & LIBUS_SOCKET_WRITABLE)) {
        // Still hear about the peer's end.
        changes[count++] = change(fd, plat::EVFILT_WRITE, plat::EV_ADD | plat::EV_ONESHOT, udata);
    } else if ((old_events ^ new_events) & LIBUS_SOCKET_WRITABLE) {
        changes[count++] = change(fd, plat::EVFILT_WRITE, (new_events & LIBUS_SOCKET_WRITABLE) ? (plat::EV_ADD | plat::EV_ONESHOT) : plat::EV_DELETE, udata);
    }
    if (!count)
        return 0;
    // Adds before deletes: a delete that left the descriptor without filters would drop its
    // registration, and the add after it would make it again (three system calls instead of one).
    if (count == 2 && (changes[0].flags & plat::EV_DELETE) && !(changes[1].flags & plat::EV_DELETE))
        std::swap(changes[0], changes[1]);
    return apply_changes(kq, changes, count);
}

// Records the interest in the word only, leaving descriptor and type bits alone. The kernel learns
// of it from the change its callers send next to it.
void set_events(us_poll_t* poll, int events)
{
    poll->word = (poll->word & ~(readable_bit | writable_bit)) | ((events & LIBUS_SOCKET_READABLE) ? readable_bit : 0)
        | ((events & LIBUS_SOCKET_WRITABLE) ? writable_bit : 0);
}

inline bool tls_is_shut_down(us_socket_t* socket) { return socket->ssl && us_socket_tls_is_shut_down(socket); }

// For a TLS socket the TLS layer decides, not the poll type. Code that must know whether the raw
// write side is shut tests the poll type itself, as us_socket_raw_send does.
inline bool socket_shut_down(us_socket_t* socket)
{
    if (socket->ssl)
        return us_socket_tls_is_shut_down(socket);
    return us_poll_type(&socket->poll) == POLL_TYPE_SOCKET_SHUT_DOWN;
}


}  // namespace

// Shifting left by 5 drops the type and interest bits, and the signed shift back restores the
// sign, so 5 comes back as 5 and a stored -1 (27 one bits) comes back as -1.
int us_poll_fd(const us_poll_t* poll) { return int32_t(poll->word << 5) >> 5; }
int us_poll_type(const us_poll_t* poll) { return int((poll->word >> 27) & 7); }
void us_poll_set_type(us_poll_t* poll, int type) { poll->word = (poll->word & ~(7u << 27)) | (uint32_t(type & 7) << 27); }
int us_poll_events(const us_poll_t* poll)
{
    return ((poll->word & readable_bit) ? LIBUS_SOCKET_READABLE : 0) | ((poll->word & writable_bit) ? LIBUS_SOCKET_WRITABLE : 0);
}
// Overwrites the whole word, so the interest starts empty until us_poll_start records one.
void us_poll_init(us_poll_t* poll, int fd, int type) { poll->word = (uint32_t(fd) & poll_fd_mask) | (uint32_t(type & 7) << 27); }

int us_poll_start(us_poll_t* poll, us_loop_t* loop, int events)
{
    set_events(poll, events);
    plat::kevent64_s changes[2];
    int count = 0;
    int fd = us_poll_fd(poll);
    if (events & LIBUS_SOCKET_READABLE)
        changes[count++] = change(fd, plat::EVFILT_READ, plat::EV_ADD, poll);
    // With no interest at all the one-shot write filter is still registered, so the descriptor
    // stays known to the queue, as kqueue_change does when interest drops from readable to
    // nothing.
    if ((events & LIBUS_SOCKET_WRITABLE) || events == 0)
        changes[count++] = change(fd, plat::EVFILT_WRITE, plat::EV_ADD | plat::EV_ONESHOT, poll);
    return apply_changes(loop->base->kqueue_fd(), changes, count);
}

// Does nothing when the recorded interest already equals the wanted one. The record therefore has
// to follow the filters: us_socket_ready clears the writable bit after the one-shot filter fires,
// or a request to arm it again would be skipped here.
void us_poll_change(us_poll_t* poll, us_loop_t* loop, int events)
{
    int old_events = us_poll_events(poll);
    if (old_events == events)
        return;
    set_events(poll, events);
    kqueue_change(loop->base->kqueue_fd(), us_poll_fd(poll), old_events, events, poll);
}

// Call this before the descriptor is closed. Number and type stay in the word, so us_poll_fd and
// us_poll_type still answer afterwards, and us_socket_close relies on the type for its choice of
// callbacks.
void us_poll_stop(us_poll_t* poll, us_loop_t* loop)
{
    int old_events = us_poll_events(poll);
    if (old_events)
        set_events(poll, 0);
    // The epoll registration lives on the open file: forget it before the caller closes the number.
    plat::kqueue_forget_fd(loop->base->kqueue_fd(), us_poll_fd(poll));
}

bool us_loop_watches_fd(us_loop_t* loop, int fd) { return plat::kqueue_watches_fd(loop->base->kqueue_fd(), fd); }

// Grows a socket's extension by copying it to a new block. The old block is neither freed nor
// marked here, so the caller still has to deal with it. Null means no memory, and the old poll is
// then untouched; a size that is not larger returns the same poll.
us_poll_t* us_poll_resize(us_poll_t* poll, us_loop_t* loop, unsigned old_extension, unsigned new_extension)
{
    if (new_extension <= old_extension)
        return poll;
    // The extension starts at the header size rounded up to 16, so a header of 100 bytes would put
    // it at 112. us_socket_from_fd uses the same sum, and the two must agree or the copy would cut
    // the extension at the wrong place.
    size_t head = (sizeof(us_socket_t) + 15) & ~size_t(15);
    auto* copy = static_cast<us_poll_t*>(std::calloc(1, head + new_extension));
    if (!copy)
        return nullptr;
    std::memcpy(copy, poll, head + old_extension);
    // Both blocks exist from here on, so the loop counts one poll more.
    loop->num_polls++;
    int fd = us_poll_fd(copy);
    // Adding filters that exist replaces their user data, so later reports carry the copy's
    // address and not the old block's. Both filters are added whatever the old interest was, and
    // the copy's word is set to match.
    plat::kevent64_s changes[2] = {
        change(fd, plat::EVFILT_READ, plat::EV_ADD, copy),
        change(fd, plat::EVFILT_WRITE, plat::EV_ADD | plat::EV_ONESHOT, copy),
    };
    apply_changes(loop->base->kqueue_fd(), changes, 2);
    set_events(copy, LIBUS_SOCKET_READABLE | LIBUS_SOCKET_WRITABLE);
    return copy;
}

// The table is looked up again for each event instead of being kept in the socket, so a change by
// us_socket_set_kind holds from the next callback on. A socket without a group passes a null table
// to the lookup.
const SocketKindCallbacks* us_socket_callbacks(const us_socket_t* socket)
{
    return &kiv::sockets::callbacks_of(socket->kind, socket->group, socket->group ? socket->group->callbacks : nullptr);
}

// Wraps an open descriptor in a new socket and links it into the group. On null the descriptor is
// still open and remains the caller's to close.
us_socket_t* us_socket_from_fd(us_socket_group_t* group, uint8_t kind, SSL_CTX* ssl_ctx, int extension_size, int fd, int ipc)
{
    us_loop_t* loop = group->loop;
    size_t head = (sizeof(us_socket_t) + 15) & ~size_t(15);
    auto* socket = static_cast<us_socket_t*>(std::calloc(1, head + size_t(extension_size)));
    if (!socket)
        return nullptr;
    // Construction gives the header its default member values; the extension behind it keeps the
    // zeros from calloc.
    new (socket) us_socket_t();
    loop->num_polls++;
    us_poll_init(&socket->poll, fd, POLL_TYPE_SOCKET);
    // Registration comes before linking into the group, so a failure has only the poll count, the
    // registration and the block to undo.
    if (us_poll_start(&socket->poll, loop, LIBUS_SOCKET_READABLE | LIBUS_SOCKET_WRITABLE) != 0) {
        loop->num_polls--;
        plat::kqueue_forget_fd(loop->base->kqueue_fd(), fd);
        std::free(socket);
        return nullptr;
    }
    socket->kind = kind;
    socket->extension_size = uint32_t(extension_size);
    socket->flags = ipc ? US_SOCKET_IPC : 0;
    us_sys_nodelay(fd, 1);
    us_socket_group_link_socket(group, socket);
    if (ssl_ctx)
        us_socket_attach_tls(socket, ssl_ctx, 1, nullptr, nullptr);
    return socket;
}

int us_socket_is_closed(const us_socket_t* socket) { return (socket->flags & US_SOCKET_CLOSED) ? 1 : 0; }
int us_socket_is_shut_down(const us_socket_t* socket) { return socket_shut_down(const_cast<us_socket_t*>(socket)) ? 1 : 0; }
us_loop_t* us_socket_loop(const us_socket_t* socket) { return socket->group->loop; }
int us_socket_fd(const us_socket_t* socket) { return us_poll_fd(&socket->poll); }

// Returns how many bytes were accepted, and 0 instead of a negative value on failure. If 600 of
// 1000 bytes go, it returns 600, marks the write as failed and arms the writable event; the caller
// keeps the other 400 and sends them from the writable callback.
int us_socket_raw_send(us_socket_t* socket, const char* data, int length)
{
    if (us_socket_is_closed(socket) || us_poll_type(&socket->poll) == POLL_TYPE_SOCKET_SHUT_DOWN)
        return 0;
    if (socket->offload) {
        switch (kiv::sockets::offload::write(socket, data, length, nullptr, 0)) {
        case kiv::sockets::offload::Take::taken:
            // The full length is reported although the bytes may still wait in the writer; a later
            // send error there shows up through failed_send.
            return length;
        case kiv::sockets::offload::Take::refused:
            // No poll change here: the descriptor may well be writable while the writer is full,
            // and the writable callback comes from the writer's drain.
            socket->flags |= US_SOCKET_LAST_WRITE_FAILED;
            return 0;
        case kiv::sockets::offload::Take::direct:
            break;
        }
    }
    ssize_t written;
    do {
        written = ::send(us_poll_fd(&socket->poll), data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (written < 0 && errno == EINTR);
    // Only the first real error is kept. A full send buffer is ordinary back-pressure and leaves
    // no error behind.
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && !socket->write_error)
        socket->write_error = uint8_t(errno);
    if (written != length) {
        socket->flags |= US_SOCKET_LAST_WRITE_FAILED;
        us_poll_change(&socket->poll, socket->group->loop, LIBUS_SOCKET_READABLE | LIBUS_SOCKET_WRITABLE);
    }
    return written < 0 ? 0 : int(written);
}

int us_socket_write(us_socket_t* socket, const char* data, int length)
{
    if (socket->ssl)
        return us_socket_tls_write(socket, data, length);
    return us_socket_raw_send(socket, data, length);
}

// Sends header and payload as one stream with one system call. The result counts across both
// parts: with a header of 100 bytes and a payload of 1000, a result of 600 means the whole header
// and 500 bytes of payload went.
int us_socket_write2(us_socket_t* socket, const char* header, int header_length, const char* payload, int payload_length)
{
    if (us_socket_is_closed(socket) || us_poll_type(&socket->poll) == POLL_TYPE_SOCKET_SHUT_DOWN || tls_is_shut_down(socket))
        return 0;
    if (socket->offload && !socket->ssl) {
        switch (kiv::sockets::offload::write(socket, header, header_length, payload, payload_length)) {
        case kiv::sockets::offload::Take::taken:
            return header_length + payload_length;
        case kiv::sockets::offload::Take::refused:
            socket->flags |= US_SOCKET_LAST_WRITE_FAILED;
            return 0;
        case kiv::sockets::offload::Take::direct:
            break;
        }
    }
    iovec parts[2] = { { const_cast<char*>(header), size_t(header_length) }, { const_cast<char*>(payload), size_t(payload_length) } };
    ssize_t written;
    do {
        written = ::writev(us_poll_fd(&socket->poll), parts, 2);
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && !socket->write_error)
        socket->write_error = uint8_t(errno);
    if (written != header_length + payload_length)
        us_poll_change(&socket->poll, socket->group->loop, LIBUS_SOCKET_READABLE | LIBUS_SOCKET_WRITABLE);
    return written < 0 ? 0 : int(written);
}

// Sends bytes together with a copy of a descriptor over a Unix socket. The kernel duplicates the
// descriptor for the receiver, so the caller's own stays open. It travels with the first byte, so
// after a short but non-zero result the rest must be sent without it.
int us_socket_write_fd(us_socket_t* socket, const char* data, int length, int fd)
{
    if (us_socket_is_closed(socket) || us_poll_type(&socket->poll) == POLL_TYPE_SOCKET_SHUT_DOWN || tls_is_shut_down(socket))
        return 0;
    iovec part { const_cast<char*>(data), size_t(length) };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    // The length field leaves out the trailing padding that CMSG_SPACE adds to the buffer, hence
    // the two different macros.
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ssize_t written;
    do {
        written = ::sendmsg(us_poll_fd(&socket->poll), &message, MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
    if (written != length) {
        socket->flags |= US_SOCKET_LAST_WRITE_FAILED;
        us_poll_change(&socket->poll, socket->group->loop, LIBUS_SOCKET_READABLE | LIBUS_SOCKET_WRITABLE);
    }
    return written < 0 ? 0 : int(written);
}

// Closes once: a second call returns at the first test, so on_close cannot run twice. Code 1 asks
// for a reset, and other codes are simply passed to on_close. The block is not freed here but
// handed to the loop, which lets callers further up the stack still read its closed flag.
us_socket_t* us_socket_close(us_socket_t* socket, int code, void* reason)
{
    if (us_socket_is_closed(socket))
        return socket;
    us_loop_t* loop = socket->group->loop;
    // A queued socket sits in the loop's low-priority list and not in the group's, and both lists
    // use the same prev and next. Taking it out of the wrong one would corrupt the other. This
    // branch reverses what us_socket_ready did when it queued the socket.
    if (socket->flags & US_SOCKET_LOW_PRIORITY_QUEUED) {
        if (socket->prev)
            socket->prev->next = socket->next;
        else
            loop->low_priority_head = socket->next;
        if (socket->next)
            socket->next->prev = socket->prev;
        socket->prev = socket->next = nullptr;
        socket->flags &= uint8_t(~US_SOCKET_LOW_PRIORITY_MASK);
        socket->group->low_priority_count--;
        us_socket_group_unlink_self(socket->group);
    } else {
        us_socket_group_unlink_socket(socket->group, socket);
    }
    int fd = us_poll_fd(&socket->poll);
    us_poll_stop(&socket->poll, loop);
    if (socket->offload)
        kiv::sockets::offload::forget(socket);
    // Behind bytes a writer thread still sends, the close goes to that writer: the number stays
    // taken until they went.
    if (!socket->offload || !kiv::sockets::offload::close(socket, code == 1)) {
        if (code == 1) {
            // Linger on with zero seconds makes the close drop unsent data and send a reset
            // instead of an orderly end.
            linger option { 1, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        }
        ::close(fd);
    }
    // Set before the callbacks, so a close or write made from within on_close returns at once.
    socket->flags |= US_SOCKET_CLOSED;
    us_socket_t* result = socket;
    // A socket that is still connecting or listening was not announced as open, so it gets no
    // on_close from here.
    if (us_poll_type(&socket->poll) != POLL_TYPE_SEMI_SOCKET) {
        const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
        if (socket->ssl)
            us_internal_tls_make_current(socket, nullptr, 0);
        if (callbacks->on_close)
            result = callbacks->on_close(us_kind_socket(socket), code, reason);
    }
    // TLS state is freed only after on_close, which may still want to use it.
    if (socket->ssl)
        us_internal_tls_free(socket);
    us_internal_loop_push_closed(loop, socket);
    return result ? result : socket;
}

void us_socket_shutdown(us_socket_t* socket)
{
    if (socket->ssl)
        us_socket_tls_shutdown(socket);
    else
        us_internal_socket_shutdown_plain(socket);
}

// The raw shut-down of the write side, without the TLS layer (used by the TLS layer itself).
void us_internal_socket_shutdown_plain(us_socket_t* socket)
{
    if (us_socket_is_closed(socket) || us_poll_type(&socket->poll) == POLL_TYPE_SOCKET_SHUT_DOWN)
        return;
    // The type changes first, so from here on raw writes return 0 and a second shut-down does
    // nothing. Writable interest is then dropped, as there is nothing left to send.
    us_poll_set_type(&socket->poll, POLL_TYPE_SOCKET_SHUT_DOWN);
    int events = us_poll_events(&socket->poll);
    if (events & LIBUS_SOCKET_WRITABLE)
        us_poll_change(&socket->poll, socket->group->loop, events & LIBUS_SOCKET_READABLE);
    if (!socket->offload || !kiv::sockets::offload::shutdown(socket))
        us_sys_shutdown_write(us_poll_fd(&socket->poll));
}

void us_socket_shutdown_read(us_socket_t* socket) { ::shutdown(us_poll_fd(&socket->poll), SHUT_RD); }

// Keeps only writable interest, so unread bytes stay in the kernel and push back on the peer while
// our own writes go on.
void us_socket_pause(us_socket_t* socket)
{
    if (us_socket_is_closed(socket) || (socket->flags & US_SOCKET_PAUSED))
        return;
    us_poll_change(&socket->poll, socket->group->loop, LIBUS_SOCKET_WRITABLE);
    socket->flags |= US_SOCKET_PAUSED;
}

void us_socket_resume(us_socket_t* socket)
{
    if (!(socket->flags & US_SOCKET_PAUSED))
        return;
    // The flag is cleared even on a closed socket; only the poll must be left alone there, as its
    // descriptor may be closed already.
    socket->flags &= uint8_t(~US_SOCKET_PAUSED);
    if (us_socket_is_closed(socket))
        return;
    if (socket_shut_down(socket))
        us_poll_change(&socket->poll, socket->group->loop, LIBUS_SOCKET_READABLE);
    else
        us_poll_change(&socket->poll, socket->group->loop, LIBUS_SOCKET_READABLE | LIBUS_SOCKET_WRITABLE);
}

void us_socket_nodelay(us_socket_t* socket, int enabled)
{
    if (!socket_shut_down(socket))
        us_sys_nodelay(us_poll_fd(&socket->poll), enabled);
}

int us_socket_keepalive(us_socket_t* socket, int enabled, unsigned delay)
{
    if (socket_shut_down(socket))
        return 0;
    return us_sys_keepalive(us_poll_fd(&socket->poll), enabled, delay);
}

// Reading SO_ERROR also clears it, and a failed send has usually taken the error before. The error
// stored by the send is therefore the fallback.
int us_socket_get_error(us_socket_t* socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(us_poll_fd(&socket->poll), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error ? error : socket->write_error;
}

namespace {

// Here length is capacity on entry and size on return. A 16-byte IPv6 address with room for 4
// copies nothing and sets the length to 0, as does a failed lookup.
void copy_address(int result, const us_sys_addr_t& address, char* buffer, int* length)
{
    if (result != 0 || address.ip_length == 0 || *length < address.ip_length) {
        *length = 0;
        return;
    }
    std::memcpy(buffer, address.ip, address.ip_length);
    *length = address.ip_length;
}

}  // namespace

void us_socket_local_address(us_socket_t* socket, char* buffer, int* length)
{
    us_sys_addr_t address;
    copy_address(us_sys_local_address(us_poll_fd(&socket->poll), &address), address, buffer, length);
}

void us_socket_remote_address(us_socket_t* socket, char* buffer, int* length)
{
    us_sys_addr_t address;
    copy_address(us_sys_remote_address(us_poll_fd(&socket->poll), &address), address, buffer, length);
}

// Takes no capacity, so the buffer must have room for the longest address, 16 bytes for IPv6. On a
// result of 0 neither buffer nor port has been written.
int us_socket_remote_address_port(char* buffer, us_socket_t* socket, int* port)
{
    us_sys_addr_t address;
    if (us_sys_remote_address(us_poll_fd(&socket->poll), &address) != 0 || address.ip_length == 0)
        return 0;
    std::memcpy(buffer, address.ip, address.ip_length);
    *port = address.port;
    return address.ip_length;
}

int us_socket_local_port(us_socket_t* socket)
{
    us_sys_addr_t address;
    if (us_sys_local_address(us_poll_fd(&socket->poll), &address) != 0)
        return -1;
    return address.port;
}

// The caller must know which kind it gets: a pointer to the TLS state, or the descriptor number
// cast to a pointer, in which case descriptor 0 looks like null.
void* us_socket_native_handle(us_socket_t* socket)
{
    if (socket->ssl)
        return socket->ssl;
    return reinterpret_cast<void*>(intptr_t(us_poll_fd(&socket->poll)));
}

void us_socket_set_kind(us_socket_t* socket, uint8_t kind) { socket->kind = kind; }

// Stores the tick at which the timeout is due, in units of four seconds rounded up. Ten seconds
// are 3 units, so with the group's stamp at 238 the result is 241 % 240 = 1. The modulo yields 0
// to 239, which leaves 255 free to mean no timeout. Spans must stay below 240 units to be told
// apart.
void us_socket_timeout(us_socket_t* socket, unsigned seconds)
{
    socket->timeout = seconds == 0 ? 255 : uint8_t((socket->group->short_timestamp + (seconds + 3) / 4) % 240);
}

// The same scheme in whole minutes on the group's second stamp: 5 minutes at stamp 237 give 242 %
// 240 = 2.
void us_socket_long_timeout(us_socket_t* socket, unsigned minutes)
{
    socket->long_timeout = minutes == 0 ? 255 : uint8_t((socket->group->long_timestamp + minutes) % 240);
}

namespace {

// The errno of a send that failed on this socket, here or on a writer thread. A send that meets a
// peer's reset takes the connection's error, and the reads after it find only the end.
int failed_send(us_socket_t* socket)
{
    if (socket->write_error)
        return socket->write_error;
    return socket->offload ? kiv::sockets::offload::failure(socket) : 0;
}

// A moved socket's prev no longer links a list but points to its newer copy. The loop follows
// several moves in a row and passes null through, so a callback's result can go straight in.
us_socket_t* follow_moves(us_socket_t* socket)
{
    while (socket && (socket->flags & US_SOCKET_MOVED))
        socket = socket->prev;
    return socket;
}

// Reads until the kernel is empty, the reader stops or its turns are used up. It sets
// end_of_stream to 1 when a read met the end and to -1 when the end must wait for a later turn;
// otherwise the caller's value stays.
void read_pass_loop(us_socket_t* socket, int error, int& end_of_stream)
{
    us_loop_t* loop = socket->group->loop;
    int passes = 0;
    while (true) {
        // One buffer serves the whole loop and is overwritten by the next read, so a handler must
        // use or copy the bytes before it returns.
        char* buffer = loop->recv_buffer + LIBUS_RECV_BUFFER_PADDING;
        ssize_t length;
        int fd = us_poll_fd(&socket->poll);
        if (socket->flags & US_SOCKET_IPC) {
            iovec part { buffer, size_t(LIBUS_RECV_BUFFER_LENGTH) };
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message {};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            do {
                // The close-on-exec flag is set as the descriptor arrives, leaving no gap in which
                // another thread's exec could inherit it.
                length = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            } while (length < 0 && errno == EINTR);
            cmsghdr* header = length > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
            if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS && header->cmsg_len >= CMSG_LEN(sizeof(int))) {
                int received;
                std::memcpy(&received, CMSG_DATA(header), sizeof received);
                const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
                if (callbacks->on_fd) {
                    // The descriptor is delivered before the bytes that came with it and belongs
                    // to the handler from then on; without a handler it is closed below so that it
                    // does not leak. If the handler closes the socket, those bytes are not
                    // delivered.
                    socket = callbacks->on_fd(us_kind_socket(socket), received);
                    if (!socket || us_socket_is_closed(socket))
                        return;
                } else {
                    ::close(received);
                }
            }
        } else {
            do {
                length = ::recv(fd, buffer, LIBUS_RECV_BUFFER_LENGTH, MSG_DONTWAIT);
            } while (length < 0 && errno == EINTR);
        }
        if (length == 0) {
            end_of_stream = 1;
            return;
        }
        if (length < 0) {
            // An empty socket is the normal way out. Another error closes the socket with its
            // errno as the code.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                us_socket_close(socket, errno, nullptr);
            return;
        }
        us_socket_t* next;
        if (socket->ssl) {
            next = us_socket_tls_on_data(socket, buffer, int(length));
        } else {
            const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
            next = callbacks->on_data ? callbacks->on_data(us_kind_socket(socket), reinterpret_cast<const uint8_t*>(buffer), int(length)) : socket;
        }
        if (!next)
            return;
        socket = follow_moves(next);
        // Turns are counted only without an error. After 11 nearly full reads the other sockets
        // get their chance; with an error reported the limit is off, so more of what the peer sent
        // is delivered before the close.
        if (!error)
            passes++;
        // A reader that paused takes nothing more: the rest waits in the kernel, as after readStop.
        if (us_socket_is_closed(socket) || (socket->flags & US_SOCKET_PAUSED))
            return;
        // A short read took what had come: the peer's FIN that the poll reported with it is read
        // on the next turn (the descriptor stays readable), so what other sockets got in this turn
        // is seen before the end, as with a reader that reads until the system returns 0.
        if (length < LIBUS_RECV_BUFFER_LENGTH - 24 * 1024) {
            // After an error the value stays 0, so the end or error reported by the poll is acted
            // on in this same turn.
            if (!error)
                end_of_stream = -1;
            return;
        }
        // Out of turns with bytes still waiting: the poll's end report (the peer's FIN) lies
        // behind them, so the caller must not end the stream this turn.
        if (!(passes < 11)) {
            end_of_stream = -1;
            return;
        }
    }
}

}  // namespace

// Handles one report for one poll. The order matters: writable first, then readable, then end or
// error, with a check after each callback that the socket is still open and a step to its newer
// copy if it moved.
void us_socket_ready(us_poll_t* poll, int error, int eof, int events)
{
    switch (us_poll_type(poll)) {
    case POLL_TYPE_SEMI_SOCKET: {
        auto* socket = reinterpret_cast<us_socket_t*>(poll);
        if (us_socket_is_closed(socket))
            return;
        // Connecting and listening sockets share one type and differ by interest: writable alone
        // means a connection attempt, anything else a listener with peers to accept.
        int interest = us_poll_events(poll);
        if ((interest & LIBUS_SOCKET_WRITABLE) && !(interest & LIBUS_SOCKET_READABLE))
            us_socket_after_open(socket, error || eof);
        else
            us_internal_accept(reinterpret_cast<us_listen_socket_t*>(socket));
        return;
    }
    case POLL_TYPE_CALLBACK:
    case POLL_TYPE_UDP:
        us_internal_dispatch_other(poll, error, eof, events);
        return;
    case POLL_TYPE_SOCKET:
    case POLL_TYPE_SOCKET_SHUT_DOWN:
        break;
    default:
        return;
    }
    // The socket may have been moved after this report was queued, so the address in it can be an
    // old one.
    auto* socket = follow_moves(reinterpret_cast<us_socket_t*>(poll));
    if (us_socket_is_closed(socket))
        return;
    us_loop_t* loop = socket->group->loop;
    if (!error && (events & LIBUS_SOCKET_WRITABLE)) {
        // Cleared before the callback, so that afterwards the flag tells whether a write made
        // inside it fell short again.
        socket->flags &= uint8_t(~US_SOCKET_LAST_WRITE_FAILED);
        socket->poll.word &= ~writable_bit;  // the one-shot filter has fired
        us_socket_t* next;
        if (socket->ssl) {
            next = us_socket_tls_on_writable(socket);
        } else {
            const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
            next = callbacks->on_writable ? callbacks->on_writable(us_kind_socket(socket)) : socket;
        }
        if (!next)
            return;
        socket = follow_moves(next);
        if (us_socket_is_closed(socket))
            return;
        int interest = us_poll_events(&socket->poll);
        // A socket waiting for a writer thread hears from the writer, not from the poll.
        if ((socket->flags & US_SOCKET_LAST_WRITE_FAILED) && !socket_shut_down(socket) && !(socket->offload & kiv::sockets::offload::waiting_bit)) {
            if (!(interest & LIBUS_SOCKET_WRITABLE))
                us_poll_change(&socket->poll, loop, interest | LIBUS_SOCKET_WRITABLE);
        } else if (interest & LIBUS_SOCKET_WRITABLE) {
            // With nothing left to send, writable interest goes, since an idle socket is nearly
            // always writable and would be reported again and again.
            us_poll_change(&socket->poll, loop, interest & LIBUS_SOCKET_READABLE);
        }
    }
    int end_of_stream = eof;
    // A socket paused since the poll reported it reads nothing, and its end waits behind the bytes
    // it has not read: the reads after the resume find both, as node's do after readStart.
    bool paused = socket->flags & US_SOCKET_PAUSED;
    // An end that arrives together with a writable report is kept in spite of the pause; the
    // half-open branch below reads that pair as hung up both ways.
    if (paused && !(events & LIBUS_SOCKET_WRITABLE) && !error)
        end_of_stream = 0;
    if ((events & LIBUS_SOCKET_READABLE) && !paused) {
        if (socket->ssl && (socket->tls_flags & 3) == 0) {
            // This socket has already waited in the queue, so it is read without using the budget
            // and cannot be put off twice in a row.
            if (socket->flags & US_SOCKET_LOW_PRIORITY_DEQUEUED) {
                socket->flags &= uint8_t(~US_SOCKET_LOW_PRIORITY_MASK);
            } else if (loop->low_priority_budget < 1) {
                // Too many handshakes this turn: read this one in a later turn.
                us_poll_change(&socket->poll, loop, us_poll_events(&socket->poll) & LIBUS_SOCKET_WRITABLE);
                socket->group->low_priority_count++;
                // It must leave the group's list before prev and next are reused for the loop's
                // queue. The queued flag set at the end tells us_socket_close which list to take
                // it from.
                us_socket_group_unlink_socket(socket->group, socket);
                us_socket_group_link_self(socket->group);
                socket->prev = nullptr;
                socket->next = loop->low_priority_head;
                if (loop->low_priority_head)
                    loop->low_priority_head->prev = socket;
                loop->low_priority_head = socket;
                socket->flags = uint8_t((socket->flags & ~US_SOCKET_LOW_PRIORITY_MASK) | US_SOCKET_LOW_PRIORITY_QUEUED);
                return;
            } else {
                loop->low_priority_budget--;
            }
        }
        // read_pass_loop works on its own copy of the pointer, so moves made in there are found
        // again from the address held before the call.
        us_socket_t* before = socket;
        int read_end = 0;
        read_pass_loop(socket, error, read_end);
        socket = follow_moves(before);
        if (us_socket_is_closed(socket))
            return;
        // Paused by one of these reads, or out of turns, with bytes still waiting: the end comes
        // after them.
        if (read_end > 0)
            end_of_stream = 1;
        else if (read_end < 0 || (socket->flags & US_SOCKET_PAUSED))
            end_of_stream = 0;
    }
    if (end_of_stream && !us_socket_is_closed(socket)) {
        bool half_open = socket->flags & US_SOCKET_ALLOW_HALF_OPEN;
        if (socket->ssl) {
            // Our side had already ended, so the peer's end completes the connection and nothing
            // is left to wait for.
            if (us_socket_tls_is_shut_down(socket)) {
                us_socket_close(socket, 0, nullptr);
            } else if (!half_open) {
                us_socket_close_tls(socket, 0, nullptr);
                if (!us_socket_is_closed(socket))
                    us_socket_close(socket, 0, nullptr);
            } else if (us_socket_tls_received_close_notify(socket)) {
                // The peer ended with close_notify, then its stream: half-open, ours writes on.
                us_poll_change(&socket->poll, loop, us_poll_events(&socket->poll) & LIBUS_SOCKET_WRITABLE);
            } else {
                // Half-open, but the stream ended without close_notify: reading stops and the TLS
                // layer closes our side, while the socket itself is not closed directly here.
                us_poll_change(&socket->poll, loop, us_poll_events(&socket->poll) & LIBUS_SOCKET_WRITABLE);
                us_socket_close_tls(socket, 0, nullptr);
            }
        } else if (us_poll_type(&socket->poll) == POLL_TYPE_SOCKET_SHUT_DOWN) {
            // Both directions have now ended, so this is an orderly close with code 0 and no
            // on_end.
            us_socket_close(socket, 0, nullptr);
        } else if (int failed = failed_send(socket); failed > 1) {
            // The end the read found is the reset a send took first: the socket fails with it, as
            // it would had the read come first.
            us_socket_close(socket, failed, nullptr);
        } else if (!half_open) {
            // The handler may close or move the socket or return null, so its result is checked
            // before the close that follows an end when half-open is not allowed.
            const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
            if (callbacks->on_end)
                socket = follow_moves(callbacks->on_end(us_kind_socket(socket)));
            if (socket && !us_socket_is_closed(socket))
                us_socket_close(socket, 0, nullptr);
        } else if ((events & LIBUS_SOCKET_WRITABLE) && (socket->flags & US_SOCKET_LAST_WRITE_FAILED)) {
            // Hung up both ways while writes of ours wait: they can never go, so the socket fails
            // (as a write's EPIPE) instead of ending once more.
            int code = us_socket_get_error(socket);
            // Code 1 would ask us_socket_close for a reset and 0 would look like an orderly end,
            // so both become EPIPE.
            us_socket_close(socket, code > 1 ? code : EPIPE, nullptr);
        } else {
            // A descriptor at its end stays readable, so read interest must go or the same end
            // would be reported on each turn. Our writes can go on.
            us_poll_change(&socket->poll, loop, us_poll_events(&socket->poll) & LIBUS_SOCKET_WRITABLE);
            const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
            if (callbacks->on_end)
                callbacks->on_end(us_kind_socket(socket));
        }
        return;
    }
    // An error without an end closes with code 1, a reset. It comes last, so the bytes read above
    // have already reached the handler.
    if (error && !us_socket_is_closed(socket))
        us_socket_close(socket, 1, nullptr);
}

// Called once a writer thread has sent what it held. It poses as a writable report, so the flags,
// the callback and the interest are handled just as for the poll's own. The socket may have moved
// or closed while it waited, so both are checked first.
void us_internal_offload_drained(us_socket_t* socket)
{
    socket = follow_moves(socket);
    if (!socket || us_socket_is_closed(socket))
        return;
    us_socket_ready(&socket->poll, 0, 0, LIBUS_SOCKET_WRITABLE);
}
