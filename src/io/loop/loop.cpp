/*
 * Builds the us_loop_t layer on top of kiv::SocketLoop, which does the actual kernel waiting.
 * Creating a loop installs hooks on that base: a turn runs before_wait, then on_ready for socket
 * events, then after_dispatch. Closed sockets are parked on a list and freed once the outermost
 * turn has dispatched its events. One sweep timer per loop drives the socket timeouts, and
 * `num_polls` counts what keeps us_loop_run going.
 */
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "io/tls/tls.h"
#include "io/socket/udp.h"
#include "io/socket/usockets.h"
#include "io/socket/send_offload.h"
#include "io/loop/socket_loop.h"
#include "base/panic.h"

namespace {

constexpr int sweep_interval_ms = LIBUS_TIMEOUT_GRANULARITY * 1000;

void sweep(us_loop_t* loop);

void on_sweep_timer(kiv::SocketTimer* timer) { sweep(static_cast<us_loop_t*>(timer->context)); }

void take_dns_ready(us_loop_t* loop)
{
    // The list is detached under the lock and handled without it, so other threads can add to it
    // meanwhile; what they add waits for the next call.
    us_connecting_socket_t* list;
    {
        std::lock_guard<std::mutex> guard(loop->dns_ready_lock);
        list = loop->dns_ready_head;
        loop->dns_ready_head = nullptr;
    }
    // The list is newest first; resolutions are handled in arrival order.
    us_connecting_socket_t* ordered = nullptr;
    while (list) {
        us_connecting_socket_t* next = list->next_pending;
        list->next_pending = ordered;
        ordered = list;
        list = next;
    }
    while (ordered) {
        // The successor is read and the link cleared before the call, because the closed list
        // threads connecting sockets through the same field.
        us_connecting_socket_t* next = ordered->next_pending;
        ordered->next_pending = nullptr;
        us_connecting_socket_after_resolve(ordered);
        ordered = next;
    }
}

void run_low_priority(us_loop_t* loop)
{
    // At most five queued sockets are resumed per turn: 12 waiting ones take three turns, with 5,
    // 5 and 2. A closed one uses up a place too.
    loop->low_priority_budget = 5;
    while (loop->low_priority_head && loop->low_priority_budget > 0) {
        us_socket_t* socket = loop->low_priority_head;
        loop->low_priority_head = socket->next;
        if (socket->next)
            socket->next->prev = nullptr;
        // `next` serves the queue and the group's list alike, so the socket must be out of the
        // first before it is linked into the second.
        socket->next = nullptr;
        socket->group->low_priority_count--;
        if (!us_socket_is_closed(socket)) {
            us_socket_group_link_socket(socket->group, socket);
            us_poll_change(&socket->poll, loop, us_poll_events(&socket->poll) | LIBUS_SOCKET_READABLE);
        }
        socket->flags = uint8_t((socket->flags & ~US_SOCKET_LOW_PRIORITY_MASK) | US_SOCKET_LOW_PRIORITY_DEQUEUED);
        loop->low_priority_budget--;
    }
}

void before_wait(kiv::SocketLoop* base)
{
    auto* loop = static_cast<us_loop_t*>(base->socket_layer);
    loop->run_depth++;
    loop->iteration++;
    take_dns_ready(loop);
    run_low_priority(loop);
    if (loop->pre_callback)
        loop->pre_callback(loop);
}

void after_dispatch(kiv::SocketLoop* base)
{
    auto* loop = static_cast<us_loop_t*>(base->socket_layer);
    // Clearing the flag before the callback folds several wake-ups into one call, yet keeps a
    // request made during the callback for a later turn.
    if (loop->wakeup_requested.exchange(false) && loop->wakeup_callback)
        loop->wakeup_callback(loop);
    take_dns_ready(loop);
    kiv::sockets::offload::run_waiters(loop);
    // before_wait raised `run_depth`. A turn run from inside a callback has depth 2 and frees
    // nothing, since the outer dispatch may still be using a closed socket.
    if (loop->run_depth <= 1)
        us_loop_free_closed(loop);
    if (loop->post_callback)
        loop->post_callback(loop);
    loop->run_depth--;
}

void before_destroy(kiv::SocketLoop* base)
{
    if (auto* loop = static_cast<us_loop_t*>(base->socket_layer))
        kiv::sockets::offload::loop_ending(loop);
}

void on_ready(kiv::SocketLoop*, const kiv::plat::kevent64_s& event)
{
    if (!event.udata)
        return;
    auto* poll = reinterpret_cast<us_poll_t*>(event.udata);
    int bits = 0;
    if (event.filter == kiv::plat::EVFILT_READ)
        bits = LIBUS_SOCKET_READABLE;
    else if (event.filter == kiv::plat::EVFILT_WRITE)
        bits = LIBUS_SOCKET_WRITABLE;
    int error = (event.flags & kiv::plat::EV_ERROR) ? 1 : 0;
    int eof = (event.flags & kiv::plat::EV_EOF) ? 1 : 0;
    int interest = us_poll_events(poll);
    // The one-shot write filter has fired even when the interest bit was already dropped.
    if (((interest | (error ? 4 : 0) | (eof ? 8 : 0)) & (bits | (error ? 4 : 0) | (eof ? 8 : 0))) == 0)
        return;
    // An error or end of file sets the same bit on both sides of the test, so it gets through
    // whatever the interest is, possibly with no ready events.
    us_socket_ready(poll, error, eof, interest & bits);
}

// One pass over every group: short timeouts each sweep, long timeouts every 15th.
void sweep(us_loop_t* loop)
{
    // The iterators live in the loop and the group, not in locals, so that code unlinking an entry
    // from inside a callback can move them on.
    loop->sweep_group_iterator = loop->groups_head;
    while (us_socket_group_t* group = loop->sweep_group_iterator) {
        group->sweep_counter++;
        // Both stamps stay within 0 to 239, so 255 can mark a timeout as unset. Sweep 500 gives a
        // short stamp of 20 and a long one of 33, which lasts from sweep 495 to 509.
        uint8_t short_ts = uint8_t(group->sweep_counter % 240);
        uint8_t long_ts = uint8_t((group->sweep_counter / 15) % 240);
        group->short_timestamp = short_ts;
        group->long_timestamp = long_ts;
        bool group_left = false;
        us_socket_t* socket = group->sockets_head;
        while (socket) {
            group->socket_iterator = socket;
            bool called = false;
            if (socket->timeout == short_ts) {
                // Disarmed before the callback, which may set a new timeout that must not be
                // overwritten.
                socket->timeout = 255;
                called = true;
                const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
                if (callbacks->on_timeout)
                    callbacks->on_timeout(us_kind_socket(socket));
                // With both timeouts due, the long one runs only if the first callback left the
                // socket in place; otherwise the socket must not be read.
                if (group->socket_iterator == socket && socket->long_timeout == long_ts) {
                    socket->long_timeout = 255;
                    if (callbacks->on_long_timeout)
                        callbacks->on_long_timeout(us_kind_socket(socket));
                }
            } else if (socket->long_timeout == long_ts) {
                socket->long_timeout = 255;
                called = true;
                const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
                if (callbacks->on_long_timeout)
                    callbacks->on_long_timeout(us_kind_socket(socket));
            }
            // If a callback moved the loop's iterator, this group is no longer to be touched; the
            // outer loop goes on from the new position.
            if (called && loop->sweep_group_iterator != group) {
                group_left = true;
                break;
            }
            if (group->socket_iterator != socket)
                socket = group->socket_iterator;  // unlinked: the iterator names its successor
            else
                socket = socket->next;
        }
        if (group_left)
            continue;
        group->socket_iterator = nullptr;
        loop->sweep_group_iterator = group->next_group;
    }
}

// What the fixed kind tables (socket_kinds.h) need of this layer; set before the first socket exists.
void install_socket_access()
{
    static const bool installed = [] {
        kiv::sockets::SocketAccess access;
        access.owner = [](kiv::sockets::Socket* socket) { return *static_cast<void**>(us_socket_ext(socket)); };
        access.connecting_owner = [](kiv::sockets::ConnectingSocket* connecting) {
            return *static_cast<void**>(us_connecting_socket_ext(connecting));
        };
        access.group_owner = [](kiv::sockets::Socket* socket) { return socket->group ? socket->group->owner : nullptr; };
        access.set_owner = [](kiv::sockets::Socket* socket, void* owner) { *static_cast<void**>(us_socket_ext(socket)) = owner; };
        access.set_kind = [](kiv::sockets::Socket* socket, kiv::sockets::SocketKind kind) { socket->kind = uint8_t(kind); };
        access.close = [](kiv::sockets::Socket* socket, int32_t code) {
            if (socket->ssl)
                us_socket_close_tls(socket, code, nullptr);
            else
                us_socket_close(socket, code, nullptr);
        };
        access.group_tick = [](kiv::sockets::Socket* socket) { return socket->group->short_timestamp; };
        access.set_timeouts = [](kiv::sockets::Socket* socket, uint8_t timeout, uint8_t long_timeout) {
            socket->timeout = timeout;
            socket->long_timeout = long_timeout;
        };
        kiv::sockets::set_socket_access(access);
        return true;
    }();
    (void)installed;
}

}  // namespace

us_loop_t* us_create_loop(void*, void (*wakeup_cb)(us_loop_t*), void (*pre_cb)(us_loop_t*),
                          void (*post_cb)(us_loop_t*), unsigned extension_size)
{
    install_socket_access();
    // Rounds the struct up to a multiple of 16 so the extension behind it is aligned: 200 bytes
    // would become 208. calloc leaves the extension zeroed.
    size_t head = (sizeof(us_loop_t) + 15) & ~size_t(15);
    void* memory = std::calloc(1, head + extension_size);
    if (!memory)
        return nullptr;
    auto* loop = new (memory) us_loop_t();
    loop->extension_size = extension_size;
    kiv::SocketLoop* base = kiv::SocketLoop::thread_loop();
    if (base->socket_layer) {
        // The thread's loop already carries a socket layer: this one gets a loop of its own.
        base = kiv::SocketLoop::create();
        if (!base) {
            loop->~us_loop_t();
            std::free(memory);
            return nullptr;
        }
        loop->owns_base = true;
    }
    loop->base = base;
    base->socket_layer = loop;
    base->before_wait = before_wait;
    base->after_dispatch = after_dispatch;
    base->before_destroy = before_destroy;
    base->on_ready = on_ready;
    loop->recv_buffer = us_recv_buffer_allocate();
    loop->send_buffer = static_cast<char*>(std::malloc(LIBUS_SEND_BUFFER_LENGTH));
    loop->sweep_timer = base->create_timer(loop);
    loop->wakeup_callback = wakeup_cb;
    loop->pre_callback = pre_cb;
    loop->post_callback = post_cb;
    if (!loop->recv_buffer || !loop->send_buffer || !loop->sweep_timer) {
        us_loop_free(loop);
        errno = ENOMEM;
        return nullptr;
    }
    return loop;
}

namespace {

us_recv_buffer_allocator_t recv_buffer_allocator { std::malloc, std::free };
std::atomic<bool> recv_buffer_handed_out { false };

}  // namespace

void us_set_recv_buffer_allocator(us_recv_buffer_allocator_t allocator)
{
    if (allocator.allocate == recv_buffer_allocator.allocate && allocator.release == recv_buffer_allocator.release)
        return;
    // A buffer must go back to the allocator it came from, so the pair is fixed once a buffer has
    // been requested. Setting the same pair again is accepted at any time.
    if (recv_buffer_handed_out.load(std::memory_order_acquire))
        kiv::panic_with_message("the receive buffer allocator changed after a buffer was allocated");
    recv_buffer_allocator = allocator;
}

char* us_recv_buffer_allocate()
{
    recv_buffer_handed_out.store(true, std::memory_order_release);
    return static_cast<char*>(recv_buffer_allocator.allocate(LIBUS_RECV_BUFFER_LENGTH + LIBUS_RECV_BUFFER_PADDING * 2));
}

void us_recv_buffer_free(char* buffer)
{
    if (buffer)
        recv_buffer_allocator.release(buffer);
}

void us_loop_free(us_loop_t* loop)
{
    // Open sockets are not closed here; us_loop_close_all_groups has to have done that.
    us_loop_free_closed(loop);
    us_internal_free_loop_tls_data(loop);
    us_internal_close_spare_descriptor(loop);
    us_recv_buffer_free(loop->recv_buffer);
    std::free(loop->send_buffer);
    if (loop->sweep_timer)
        loop->sweep_timer->close();
    if (kiv::SocketLoop* base = loop->base) {
        // A base shared with the thread outlives this loop, so the hooks must go before the memory
        // does, or its next turn would call into freed memory.
        base->socket_layer = nullptr;
        base->before_wait = nullptr;
        base->after_dispatch = nullptr;
        base->before_destroy = nullptr;
        base->on_ready = nullptr;
        if (loop->owns_base)
            base->destroy();
    }
    loop->~us_loop_t();
    std::free(loop);
}

us_loop_t* us_loop_of_socket_loop(kiv::SocketLoop* base) { return static_cast<us_loop_t*>(base->socket_layer); }

void us_loop_run_once(us_loop_t* loop, int64_t timeout_ms)
{
    if (loop->num_polls <= 0)
        return;
    loop->base->run_once(timeout_ms);
}

void us_loop_run(us_loop_t* loop)
{
    // The count falls as closed sockets are freed at the end of a turn, so this ends after the
    // turn that frees the last one, provided no other counted poll is left.
    while (loop->num_polls > 0)
        loop->base->run_once(-1);
}

void us_wakeup_loop(us_loop_t* loop)
{
    // The flag is stored before the wake-up, so the turn it causes finds it set.
    loop->wakeup_requested.store(true);
    loop->base->wakeup();
}

void us_internal_loop_push_closed(us_loop_t* loop, us_socket_t* socket)
{
    // The closed list reuses `next`, so the socket has to be out of its group's list by now.
    socket->next = loop->closed_head;
    loop->closed_head = socket;
}

void us_loop_free_closed(us_loop_t* loop)
{
    while (us_socket_t* socket = loop->closed_head) {
        loop->closed_head = socket->next;
        loop->num_polls--;
        std::free(socket);
    }
    us_internal_free_closed_udp(loop);
    while (us_connecting_socket_t* connecting = loop->closed_connecting_head) {
        loop->closed_connecting_head = connecting->next_pending;
        std::free(connecting);
    }
}

bool us_loop_close_all_groups(us_loop_t* loop)
{
    bool closed = false;
    for (us_socket_group_t* group = loop->groups_head; group;) {
        us_socket_group_t* next = group->next_group;
        if (group->sockets_head || group->connecting_head) {
            us_socket_group_close_members(group, 0);
            closed = true;
        }
        group = next;
    }
    return closed;
}

void us_internal_sweep_link(us_loop_t* loop)
{
    // The first user starts the periodic timer and the last one stops it, so a loop without users
    // is not woken for sweeps. Each link needs exactly one unlink.
    if (loop->sweep_users++ == 0)
        loop->sweep_timer->set(on_sweep_timer, sweep_interval_ms, sweep_interval_ms);
}

void us_internal_sweep_unlink(us_loop_t* loop)
{
    if (--loop->sweep_users == 0)
        loop->sweep_timer->set(on_sweep_timer, 0, 0);
}

// Timers.

namespace {

void on_timer(kiv::SocketTimer* timer)
{
    auto* record = static_cast<us_timer_t*>(timer->context);
    if (record->callback)
        record->callback(record);
}

}  // namespace

us_timer_t* us_create_timer(us_loop_t* loop, int fall_through, unsigned extension_size)
{
    size_t head = (sizeof(us_loop_callback_t) + 15) & ~size_t(15);
    void* memory = std::calloc(1, head + extension_size);
    if (!memory)
        return nullptr;
    auto* timer = new (memory) us_loop_callback_t();
    us_poll_init(&timer->poll, 0, POLL_TYPE_CALLBACK);
    timer->loop = loop;
    timer->fall_through = fall_through ? 1 : 0;
    timer->timer = loop->base->create_timer(timer);
    if (!timer->timer) {
        std::free(memory);
        return nullptr;
    }
    // A fall-through timer is left out of the count, so us_loop_run can end while it is armed.
    if (!fall_through)
        loop->num_polls++;
    return timer;
}

void us_timer_set(us_timer_t* timer, void (*callback)(us_timer_t*), int ms, int repeat_ms)
{
    timer->callback = callback;
    // With 100 and 250 it fires after 100 ms, then every 250 ms; with 0 and 250 the first firing
    // is at 250. Two zeros disarm it.
    timer->timer->set(on_timer, ms, repeat_ms);
}

void us_timer_close(us_timer_t* timer, int fall_through)
{
    // `fall_through` must match the value used at creation, or the poll count drifts. Closing
    // detaches the callback, so an expiry already fetched in this turn can't reach the freed
    // record.
    timer->timer->close();
    if (!fall_through)
        timer->loop->num_polls--;
    std::free(timer);
}
