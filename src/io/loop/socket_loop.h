#pragma once
// The thread's I/O loop: one kqueue with a wake-up port, the counters that keep a process alive
// (registered polls, active handles), one-shot and repeating timers, descriptor watches, and the
// owner that the loop belongs to (a script event loop or a small loop). Engine-free: the small loop of background
// threads uses it without a VM.
//
// Counters: `num_polls` counts registrations that keep the loop running; `active` counts the handles
// that keep it alive. A loop whose `active` is 0 is idle: the run loops above it stop turning.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/kqueue.h"

namespace kiv {

class SocketLoop;
struct SocketTimer;
struct SocketWatch;

using SocketTimerCallback = void (*)(SocketTimer* timer);
// `readable`: the read filter fired, or either filter saw the peer's end; `writable`: the write
// filter fired.
using SocketWatchCallback = void (*)(SocketWatch* watch, bool readable, bool writable);

// A timer of the loop. It fires on the loop's thread inside `run_once`. Timers do not count as
// active handles: the owner adds to `active` when its timer must keep the loop alive.
struct SocketTimer {
    SocketLoop* loop = nullptr;
    void* context = nullptr;
    SocketTimerCallback callback = nullptr;
    uint64_t ident = 0;
    int64_t repeat_ms = 0;
    bool armed = false;
    bool repeating_armed = false;
    // While armed: a monotonic time (ns) not later than the next expiry, so that a poll can be
    // skipped while no timer can be due.
    int64_t due_ns = 0;
    // The loop's list of its timers.
    SocketTimer* previous_in_loop = nullptr;
    SocketTimer* next_in_loop = nullptr;
    SocketTimer* next_closed = nullptr;

    // Arms the timer: first firing after `first_ms`, then every `repeat_ms` (0: once). A `first_ms`
    // of 0 with no repeat disarms it.
    void set(SocketTimerCallback on_fire, int64_t first_ms, int64_t repeat_ms);
    // Disarms and frees the timer; an expiry the loop has already read is dropped.
    void close();
};

// A descriptor another owner than the socket layer watches on the loop (the DNS channels' sockets):
// level-triggered, reported on the loop's thread inside `run_once`. A registered watch counts in
// `num_polls`, not in `active`: its owner holds the loop while it has work.
struct SocketWatch {
    SocketLoop* loop = nullptr;
    void* context = nullptr;
    SocketWatchCallback callback = nullptr;
    int fd = -1;
    bool reading = false;
    bool writing = false;
    bool closed = false;
    SocketWatch* next_closed = nullptr;

    // The interest from now on; false for both leaves the descriptor unwatched. False when the
    // kernel refused a registration (errno set).
    bool set(bool readable, bool writable);
    // Forgets the descriptor (call before closing it) and frees the watch; an event of it the loop
    // has already read is dropped.
    void close();
};

class SocketLoop {
public:
    enum class OwnerKind : uint8_t { none = 0, event_loop = 1, mini_event_loop = 2 };

    // Called for every ready registration other than the loop's own wake-up port and timers
    // (file polls register with their own udata).
    using ReadyCallback = void (*)(SocketLoop* loop, const plat::kevent64_s& event);

    // Events whose udata carries `tag` above bit `shift` go to `handler` instead of `on_ready` (the
    // file polls, which register with their own udata). One such user per process, registered
    // before its first registration.
    static void register_tagged_handler(uint64_t tag, unsigned shift, ReadyCallback handler);

    // The calling thread's loop, created on first use; every VM and small loop of a thread shares it.
    static SocketLoop* thread_loop();
    // The calling thread's loop when it was created, else null.
    static SocketLoop* thread_loop_if_created();
    // Creates the calling thread's loop unless it exists; false with errno when it cannot be made.
    static bool try_create_thread_loop();
    // A loop of its own (not the thread's). Null with errno when the kqueue or the port fails.
    static SocketLoop* create();
    // Closes a loop made with `create`.
    void destroy();
    // Closes the calling thread's loop, if it made one (a worker thread at its end).
    static void destroy_thread_loop();

    // One turn: waits up to `timeout_ms` (negative: until an event; 0: poll), then dispatches the
    // ready events. Returns the number of events dispatched (the wake-up included).
    int run_once(int64_t timeout_ms);
    // The same with a wait in nanoseconds (a timer's deadline without rounding to milliseconds).
    int run_once_ns(int64_t timeout_ns);
    // Ends a wait of `run_once` from any thread; wake-ups before the wait collapse into one.
    void wakeup();
    // The same from the loop's own thread, which is not waiting: its next wait only polls. No
    // system call, so work a thread posts to itself costs no write and no read of the port.
    void wakeup_from_own_thread() { own_thread_wakeup = true; }

    // A new unarmed timer on this loop; null when out of timer identifiers (errno set).
    SocketTimer* create_timer(void* context);
    // A new watch of `fd` with no interest yet.
    SocketWatch* create_watch(int fd, void* context, SocketWatchCallback callback);

    // Saturating changes of `active`.
    void ref() { if (active != UINT32_MAX) ++active; }
    void unref() { if (active) --active; }
    // Takes (`on`) or gives back one hold that keeps the loop running: a poll counted and a
    // reference. Callers pair the calls themselves.
    void hold(bool on)
    {
        if (on) {
            num_polls++;
            ref();
        } else {
            if (num_polls)
                num_polls--;
            unref();
        }
    }

    int kqueue_fd() const { return kq; }

    OwnerKind owner_kind = OwnerKind::none;
    void* owner = nullptr;
    // Registrations that keep the loop running, and the handles that keep it alive.
    uint32_t num_polls = 0;
    uint32_t active = 0;
    // Wake-ups asked for and not yet seen by a turn.
    std::atomic<uint32_t> pending_wakeups { 0 };
    // A wake-up of the loop's own thread (only that thread reads or writes it).
    bool own_thread_wakeup = false;
    // Set when the engine's run loop of the owning thread got a timer or work since its last cycle.
    std::atomic<bool> engine_run_loop_woken { true };
    // The engine VM of the owning script thread (a JSC::VM*), for handlers that call into script.
    void* engine_vm = nullptr;
    ReadyCallback on_ready = nullptr;
    // Per-loop data of the HTTP server layer: servers that send the cached `Date` header, and its
    // text.
    int32_t date_header_users = 0;
    char date_header[32] = {};
    // Number of turns run so far.
    uint64_t iteration = 0;
    // Time spent waiting in the poll (ns), the events it reported, and those a poll that did not
    // wait found ready (eventLoopUtilization, nodeTiming.uvMetricsInfo). Written by the loop's thread
    // only; `idle_ns` is read by others too (a parent reads its worker's).
    std::atomic<uint64_t> idle_ns {0};
    // When the wait under way began (0 when none): another thread's reading counts it as idle so
    // far, so a loop asleep for long does not look busy.
    std::atomic<uint64_t> idle_wait_start_ns {0};
    // The idle time up to now, a wait under way included; any thread may ask.
    uint64_t idle_time_ns() const;
    uint64_t events_dispatched = 0;
    // Events the last poll reported: how busy the loop is (io/socket/send_offload.cpp).
    int32_t last_turn_events = 0;
    uint64_t events_waiting = 0;
    // The socket layer on this loop (io/socket/usockets.h) and its work before each wait and after each
    // dispatch, so that turns run by the event loop run it too.
    void* socket_layer = nullptr;
    void (*before_wait)(SocketLoop* loop) = nullptr;
    void (*after_dispatch)(SocketLoop* loop) = nullptr;
    // The loop goes away while its socket layer may live on (a worker's thread ends).
    void (*before_destroy)(SocketLoop* loop) = nullptr;
    // Around a long or open-ended wait: the engine gives up the thread's heap access meanwhile, so that
    // a collection in flight finishes on the collector's thread instead of holding the shared
    // marking helpers until this thread runs script again.
    void (*blocking_wait_begin)(void* owner) = nullptr;
    void (*blocking_wait_end)(void* owner) = nullptr;
    void* blocking_wait_owner = nullptr;

private:
    SocketLoop() = default;
    bool open();
    int wait_and_dispatch(int64_t timeout_ns);
    void fire_timer(SocketTimer* timer, int64_t expirations);
    // Whether a zero-wait poll could report anything: a wake-up not yet seen, a registration other
    // than the wake-up port and the timers, or a timer that may be due.
    bool poll_may_report() const;
    void link_timer(SocketTimer* timer);
    void unlink_timer(SocketTimer* timer);

    // Closed timers and watches the current turn may still hold events of: freed once the
    // outermost dispatch is over.
    void free_closed();

    friend struct SocketTimer;
    friend struct SocketWatch;

    int kq = -1;
    uint32_t wake_port = 0;
    uint8_t wake_buffer[32] = {};
    uint64_t next_timer_ident = 1;
    SocketTimer* timers = nullptr;
    uint32_t timer_count = 0;
    uint32_t dispatch_depth = 0;
    SocketTimer* closed_timers = nullptr;
    SocketWatch* closed_watches = nullptr;
};

}  // namespace kiv
