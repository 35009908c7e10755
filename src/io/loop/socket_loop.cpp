#include "io/loop/socket_loop.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <utility>

#include "base/panic.h"
#include "platform/clock.h"
#include "platform/mach_port_waker.h"

namespace kiv {

namespace {

thread_local SocketLoop* thread_socket_loop = nullptr;

// The user whose registrations carry a tag in the top bits of their udata (set once, before main).
uint64_t tagged_udata_tag = 0;
unsigned tagged_udata_shift = 64;
SocketLoop::ReadyCallback tagged_ready = nullptr;

uint64_t monotonic_ns()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

// Timer registrations carry this in ext[0] so that they never mix with file polls.
constexpr uint64_t timer_marker = 0x6b69762d74696d72ull;

plat::kevent64_s timer_change(const SocketTimer* timer, uint16_t flags, int64_t ms)
{
    plat::kevent64_s change {};
    change.ident = timer->ident;
    change.filter = plat::EVFILT_TIMER;
    change.flags = flags;
    change.data = ms;
    change.udata = reinterpret_cast<uint64_t>(timer);
    change.ext[0] = timer_marker;
    return change;
}

// Descriptor watches carry this in ext[0], apart from the socket layer's polls and the file polls.
constexpr uint64_t watch_marker = 0x6b69762d77617463ull;

// Past this many timers the skip check would cost more than the poll it saves.
constexpr uint32_t max_timers_checked = 16;

bool apply(int kq, const plat::kevent64_s& change)
{
    while (true) {
        int result = plat::kevent64(kq, &change, 1, nullptr, 0, plat::KEVENT_FLAG_ERROR_EVENTS, nullptr);
        if (result >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

SocketLoop* SocketLoop::thread_loop()
{
    if (!thread_socket_loop) {
        thread_socket_loop = create();
        if (!thread_socket_loop)
            panic_fmt("Failed to create the event loop: errno %d", errno);
    }
    return thread_socket_loop;
}

SocketLoop* SocketLoop::thread_loop_if_created() { return thread_socket_loop; }

bool SocketLoop::try_create_thread_loop()
{
    if (!thread_socket_loop)
        thread_socket_loop = create();
    return thread_socket_loop != nullptr;
}

void SocketLoop::destroy_thread_loop()
{
    if (SocketLoop* loop = std::exchange(thread_socket_loop, nullptr))
        loop->destroy();
}

SocketLoop* SocketLoop::create()
{
    auto* loop = new (std::nothrow) SocketLoop();
    if (!loop)
        panic_with_message("Out of memory creating the event loop");
    if (!loop->open()) {
        int saved = errno;
        delete loop;
        errno = saved;
        return nullptr;
    }
    return loop;
}

bool SocketLoop::open()
{
    kq = plat::kqueue();
    if (kq < 0)
        return false;
    wake_port = plat::MachPortWaker::init(kq, wake_buffer, sizeof wake_buffer);
    if (!wake_port) {
        int saved = errno;
        plat::kqueue_close(kq);
        kq = -1;
        errno = saved;
        return false;
    }
    return true;
}

void SocketLoop::destroy()
{
    if (before_destroy)
        before_destroy(this);
    free_closed();
    for (SocketTimer* timer = timers; timer; timer = timer->next_in_loop)
        timer->loop = nullptr;
    if (thread_socket_loop == this)
        thread_socket_loop = nullptr;
    if (wake_port)
        plat::MachPortWaker::close(kq, wake_port);
    if (kq >= 0)
        plat::kqueue_close(kq);
    delete this;
}

void SocketLoop::wakeup()
{
    pending_wakeups.fetch_add(1, std::memory_order_seq_cst);
    plat::MachPortWaker::wake(wake_port);
}

bool SocketLoop::poll_may_report() const
{
    if (pending_wakeups.load(std::memory_order_acquire) != 0)
        return true;
    if (timer_count > max_timers_checked)
        return true;
    // The wake-up port is the one registration every loop has.
    if (plat::kqueue_watch_count(kq) > 1)
        return true;
    int64_t now = 0;
    for (const SocketTimer* timer = timers; timer; timer = timer->next_in_loop) {
        if (!timer->armed)
            continue;
        if (!now)
            now = int64_t(plat::clock_uptime_raw_ns());
        if (timer->due_ns <= now)
            return true;
    }
    return false;
}

uint64_t SocketLoop::idle_time_ns() const
{
    // The start is read on both sides of the total: when it changed, the wait ended (its time is
    // in the total, which is read again) or another began (not counted yet).
    uint64_t start = idle_wait_start_ns.load(std::memory_order_acquire);
    uint64_t total = idle_ns.load(std::memory_order_acquire);
    if (idle_wait_start_ns.load(std::memory_order_acquire) != start)
        return idle_ns.load(std::memory_order_acquire);
    if (!start)
        return total;
    uint64_t now = monotonic_ns();
    return total + (now > start ? now - start : 0);
}

int SocketLoop::run_once(int64_t timeout_ms)
{
    return run_once_ns(timeout_ms > 0 ? (timeout_ms > INT64_MAX / 1'000'000 ? INT64_MAX : timeout_ms * 1'000'000) : timeout_ms);
}

int SocketLoop::run_once_ns(int64_t timeout_ns)
{
    if (before_wait)
        before_wait(this);
    int count = wait_and_dispatch(timeout_ns);
    if (after_dispatch)
        after_dispatch(this);
    return count;
}

int SocketLoop::wait_and_dispatch(int64_t timeout_ns)
{
    if (own_thread_wakeup) {
        own_thread_wakeup = false;
        timeout_ns = 0;
    }
    // A zero-wait turn with nothing that could be ready (only a quiet wake-up port and timers not
    // yet due) is answered without the system call: turns that only run immediates stay cheap.
    // A wake-up from another thread raises `pending_wakeups` first, so it is never missed.
    if (timeout_ns == 0 && !poll_may_report()) {
        ++iteration;
        return 0;
    }
    constexpr int capacity = 64;
    plat::kevent64_s events[capacity];
    timespec wait {};
    const timespec* wait_pointer = nullptr;
    unsigned flags = 0;
    if (timeout_ns == 0) {
        flags = plat::KEVENT_FLAG_IMMEDIATE;
    } else if (timeout_ns > 0) {
        wait.tv_sec = timeout_ns / 1'000'000'000;
        wait.tv_nsec = timeout_ns % 1'000'000'000;
        wait_pointer = &wait;
    }
    // Only a wait that may block counts as idle; a poll never sleeps.
    uint64_t wait_start = timeout_ns != 0 ? monotonic_ns() : 0;
    idle_wait_start_ns.store(wait_start, std::memory_order_release);
    // Only a long or open-ended sleep gives up the heap: a collection the engine's collector thread
    // takes over may stop the world for some milliseconds, which a short wait would pay on waking.
    constexpr int64_t long_wait_ns = 50'000'000;
    const bool blocking = (timeout_ns < 0 || timeout_ns >= long_wait_ns) && blocking_wait_begin;
    if (blocking)
        blocking_wait_begin(blocking_wait_owner);
    int count = plat::kevent64(kq, nullptr, 0, events, capacity, flags, wait_pointer);
    if (blocking)
        blocking_wait_end(blocking_wait_owner);
    if (wait_start) {
        idle_ns.store(idle_ns.load(std::memory_order_relaxed) + (monotonic_ns() - wait_start), std::memory_order_release);
        idle_wait_start_ns.store(0, std::memory_order_release);
    }
    ++iteration;
    if (count < 0)
        return 0;  // EINTR: the caller's next turn looks again
    events_dispatched += uint64_t(count);
    last_turn_events = count;
    if (!wait_start)
        events_waiting += uint64_t(count);
    ++dispatch_depth;
    for (int i = 0; i < count; ++i) {
        const plat::kevent64_s& event = events[i];
        if (event.filter == plat::EVFILT_MACHPORT && event.ident == wake_port) {
            pending_wakeups.store(0, std::memory_order_relaxed);
            continue;
        }
        if (event.filter == plat::EVFILT_TIMER && event.ext[0] == timer_marker) {
            fire_timer(reinterpret_cast<SocketTimer*>(event.udata), event.data);
            continue;
        }
        if (event.ext[0] == watch_marker && (event.filter == plat::EVFILT_READ || event.filter == plat::EVFILT_WRITE)) {
            auto* watch = reinterpret_cast<SocketWatch*>(event.udata);
            if (!watch->closed && watch->callback) {
                bool end = event.flags & plat::EV_EOF;
                watch->callback(watch, event.filter == plat::EVFILT_READ || end, event.filter == plat::EVFILT_WRITE);
            }
            continue;
        }
        if (tagged_ready && (event.udata >> tagged_udata_shift) == tagged_udata_tag) {
            tagged_ready(this, event);
            continue;
        }
        if (on_ready)
            on_ready(this, event);
    }
    if (--dispatch_depth == 0)
        free_closed();
    return count;
}

void SocketLoop::register_tagged_handler(uint64_t tag, unsigned shift, ReadyCallback handler)
{
    tagged_udata_tag = tag;
    tagged_udata_shift = shift;
    tagged_ready = handler;
}

void SocketLoop::fire_timer(SocketTimer* timer, int64_t expirations)
{
    if (!timer->armed)
        return;
    if (timer->repeat_ms > 0) {
        // The first firing may differ from the period: switch to the period once.
        if (!timer->repeating_armed) {
            timer->due_ns = int64_t(plat::clock_uptime_raw_ns()) + timer->repeat_ms * 1'000'000;
            apply(kq, timer_change(timer, plat::EV_ADD | plat::EV_ENABLE, timer->repeat_ms));
            timer->repeating_armed = true;
        } else {
            // The kernel's next expiry is at least one period per expiration read after the last.
            timer->due_ns += (expirations > 0 ? expirations : 1) * timer->repeat_ms * 1'000'000;
        }
    } else {
        timer->armed = false;
    }
    if (timer->callback)
        timer->callback(timer);
}

SocketTimer* SocketLoop::create_timer(void* context)
{
    auto* timer = new (std::nothrow) SocketTimer();
    if (!timer) {
        errno = ENOMEM;
        return nullptr;
    }
    timer->loop = this;
    timer->context = context;
    timer->ident = next_timer_ident++;
    link_timer(timer);
    return timer;
}

void SocketLoop::link_timer(SocketTimer* timer)
{
    timer->previous_in_loop = nullptr;
    timer->next_in_loop = timers;
    if (timers)
        timers->previous_in_loop = timer;
    timers = timer;
    ++timer_count;
}

void SocketLoop::unlink_timer(SocketTimer* timer)
{
    if (timer->previous_in_loop)
        timer->previous_in_loop->next_in_loop = timer->next_in_loop;
    else if (timers == timer)
        timers = timer->next_in_loop;
    if (timer->next_in_loop)
        timer->next_in_loop->previous_in_loop = timer->previous_in_loop;
    timer->previous_in_loop = timer->next_in_loop = nullptr;
    --timer_count;
}

SocketWatch* SocketLoop::create_watch(int fd, void* context, SocketWatchCallback callback)
{
    auto* watch = new SocketWatch();
    watch->loop = this;
    watch->fd = fd;
    watch->context = context;
    watch->callback = callback;
    return watch;
}

void SocketLoop::free_closed()
{
    while (SocketTimer* timer = closed_timers) {
        closed_timers = timer->next_closed;
        delete timer;
    }
    while (SocketWatch* watch = closed_watches) {
        closed_watches = watch->next_closed;
        delete watch;
    }
}

bool SocketWatch::set(bool readable, bool writable)
{
    bool was_registered = reading || writing;
    plat::kevent64_s changes[2] {};
    int count = 0;
    auto add = [&](int16_t filter, bool on) {
        plat::kevent64_s& change = changes[count++];
        change.ident = uint64_t(fd);
        change.filter = filter;
        change.flags = on ? plat::EV_ADD : plat::EV_DELETE;
        change.udata = reinterpret_cast<uint64_t>(this);
        change.ext[0] = watch_marker;
    };
    if (readable != reading)
        add(plat::EVFILT_READ, readable);
    if (writable != writing)
        add(plat::EVFILT_WRITE, writable);
    bool applied = true;
    for (int i = 0; i < count; ++i) {
        bool adding = changes[i].flags & plat::EV_ADD;
        // A removal the kernel refuses leaves nothing watched either.
        bool now = apply(loop->kqueue_fd(), changes[i]) ? adding : false;
        if (adding && !now)
            applied = false;
        (changes[i].filter == plat::EVFILT_READ ? reading : writing) = now;
    }
    bool registered = reading || writing;
    if (registered && !was_registered)
        ++loop->num_polls;
    else if (!registered && was_registered && loop->num_polls)
        --loop->num_polls;
    return applied;
}

void SocketWatch::close()
{
    if (reading || writing) {
        plat::kqueue_forget_fd(loop->kqueue_fd(), fd);
        reading = writing = false;
        if (loop->num_polls)
            --loop->num_polls;
    }
    closed = true;
    if (!loop->dispatch_depth) {
        delete this;
        return;
    }
    next_closed = loop->closed_watches;
    loop->closed_watches = this;
}

void SocketTimer::set(SocketTimerCallback on_fire, int64_t first_ms, int64_t repeat)
{
    callback = on_fire;
    repeat_ms = repeat;
    int kq = loop->kqueue_fd();
    if (armed)
        apply(kq, timer_change(this, plat::EV_DELETE, 0));
    armed = false;
    repeating_armed = false;
    if (first_ms <= 0 && repeat <= 0)
        return;
    int64_t first = first_ms > 0 ? first_ms : repeat;
    bool periodic_now = repeat > 0 && first == repeat;
    // Read before arming: the kernel's expiry is never earlier.
    due_ns = int64_t(plat::clock_uptime_raw_ns()) + first * 1'000'000;
    uint16_t flags = plat::EV_ADD | plat::EV_ENABLE | (repeat > 0 ? 0 : plat::EV_ONESHOT);
    if (repeat > 0 && !periodic_now)
        flags |= plat::EV_ONESHOT;
    if (apply(kq, timer_change(this, flags, first))) {
        armed = true;
        repeating_armed = periodic_now;
    }
}

void SocketTimer::close()
{
    if (loop) {
        if (armed)
            apply(loop->kqueue_fd(), timer_change(this, plat::EV_DELETE, 0));
        armed = false;
        callback = nullptr;
        loop->unlink_timer(this);
        if (loop->dispatch_depth) {
            next_closed = loop->closed_timers;
            loop->closed_timers = this;
            return;
        }
    }
    delete this;
}

}  // namespace kiv
