#pragma once
// The timer record every owner embeds (script timeouts, engine run-loop timers, the HTTP Date
// header, AbortSignal.timeout, client timeouts, the test runner): its deadline on the timer clock,
// its pairing-heap links and its kind, which says what firing it does. The heap and the registry
// that arm and fire these records are the VM's (`vm/timers/timers.h`); areas below the VM embed the
// record without them. Engine-free.

#include <cstdint>

namespace kiv {

class VirtualMachine;

// A point on the timer clock (or a span of it): whole seconds and 0 to 999,999,999 nanoseconds.
struct TimerTime {
    int64_t sec = 0;
    int64_t nsec = 0;

    static constexpr int64_t ns_per_second = 1'000'000'000;

    static constexpr TimerTime from_ns(int64_t ns)
    {
        int64_t sec = ns / ns_per_second;
        int64_t rem = ns % ns_per_second;
        if (rem < 0) {
            rem += ns_per_second;
            sec -= 1;
        }
        return {sec, rem};
    }
    // Nanoseconds since the clock's origin, saturating at the ends of the signed 64-bit range.
    int64_t to_ns() const;
    // Whole milliseconds since the clock's origin (saturating before the division).
    int64_t to_ms() const { return to_ns() / 1'000'000; }
    TimerTime plus_ms(uint64_t ms) const;

    friend constexpr bool operator==(const TimerTime&, const TimerTime&) = default;
    friend constexpr bool operator<(const TimerTime& a, const TimerTime& b)
    {
        return a.sec < b.sec || (a.sec == b.sec && a.nsec < b.nsec);
    }
    friend constexpr bool operator<=(const TimerTime& a, const TimerTime& b) { return !(b < a); }
};

// Who owns a timer and what firing it does. The numbers are fixed: owners elsewhere register their
// fire function for their kind (EventLoopTimer::set_fire_function).
enum class EventLoopTimerKind : uint8_t {
    CallbackTimer = 0,          // CallbackTimer below: calls its callback with the owner
    TimeoutObject = 1,          // setTimeout / setInterval
    ImmediateObject = 2,        // setImmediate
    WorkPoolTask = 3,           // a worker-pool task scheduled after a delay
    VMCallbackTimer = 4,        // VMCallbackTimer below: a callback bound to a VM
    Reserved5 = 5,
    Reserved6 = 6,
    EngineTimer = 7,            // the engine's own run-loop timers
    PostgresConnectTimeout = 8,
    PostgresMaxLifetime = 9,
    MySQLConnectTimeout = 10,
    MySQLMaxLifetime = 11,
    RedisConnectTimeout = 12,
    RedisReconnect = 13,
    SubprocessTimeout = 14,
    ShellDeadlines = 15,
    Reserved16 = 16,
    AbortSignalTimeout = 17,
    DateHeader = 18,            // inside Timers
    TestRunnerTimeout = 19,
    EventLoopDelayMonitor = 20, // inside Timers
    CronJob = 21,
};
inline constexpr unsigned event_loop_timer_kind_count = 22;

enum class EventLoopTimerState : uint8_t {
    Pending = 0,   // never armed
    Active = 1,    // in a heap
    Cancelled = 2,
    Fired = 3,
};

enum class TimerHeapId : uint8_t {
    None = 0,
    Main = 1,
    FakeTime = 2,
    // Armed while the VM was in macro mode: only these fire until the macro is over.
    Macro = 3,
};

struct EventLoopTimer {
    using FireFunction = void (*)(EventLoopTimer* timer, const TimerTime& now, VirtualMachine* vm);

    TimerTime deadline;
    // Pairing-heap links: the first child; the parent when this is a first child, otherwise the
    // previous sibling (null for the root and outside a heap); the next sibling.
    // Script timers of one millisecond form a chain in arming order, and only its first timer is a
    // heap node. The others are chain members: `prev` is the timer before it in the chain (whose
    // chain_next is this one, which tells a member from a heap node), child and next are null.
    EventLoopTimer* child = nullptr;
    EventLoopTimer* prev = nullptr;
    EventLoopTimer* next = nullptr;
    // The next timer of the chain.
    EventLoopTimer* chain_next = nullptr;
    EventLoopTimerKind kind = EventLoopTimerKind::CallbackTimer;
    EventLoopTimerState state = EventLoopTimerState::Pending;
    TimerHeapId heap = TimerHeapId::None;

    constexpr EventLoopTimer() = default;
    explicit constexpr EventLoopTimer(EventLoopTimerKind k) : kind(k) {}

    bool is_active() const { return state == EventLoopTimerState::Active; }
    // A chain member outside the heap (not a chain's first timer). Only script kinds chain: for the
    // others (engine timers removed from other threads) the predecessor's chain link, which the
    // owning thread appends to without the lock, is not read.
    bool is_chain_member() const { return orders_by_sequence(kind) && prev && prev->chain_next == this; }

    // Script timers (kinds 1, 2) and AbortSignal.timeout (17) order by millisecond, then by the
    // order they were armed in.
    static constexpr bool orders_by_sequence(EventLoopTimerKind kind)
    {
        return kind == EventLoopTimerKind::TimeoutObject || kind == EventLoopTimerKind::ImmediateObject
            || kind == EventLoopTimerKind::AbortSignalTimeout;
    }
    // Kinds that always use the real clock, even while fake timers are on.
    static constexpr bool never_fake(EventLoopTimerKind kind)
    {
        return (0x380088u >> static_cast<unsigned>(kind)) & 1u;
    }

    // The owner's 32-bit word whose low 25 bits are the arming sequence: just before the timer for
    // kinds 1 and 2, just after it for kind 17. Only for kinds that order by sequence.
    uint32_t* sequence_word()
    {
        return kind == EventLoopTimerKind::AbortSignalTimeout ? reinterpret_cast<uint32_t*>(this + 1) : reinterpret_cast<uint32_t*>(this) - 1;
    }
    // The owner changes the word's other bits (its flags) without the lock while the timer is in the
    // heap, and other threads compare heap nodes under the lock: both sides access it atomically.
    uint32_t sequence() const { return __atomic_load_n(const_cast<EventLoopTimer*>(this)->sequence_word(), __ATOMIC_RELAXED) & sequence_mask; }

    // Whether this timer fires before `other` (the heap order). Inlined into the heap's melds: they
    // compare once per node they pass.
    [[gnu::always_inline]] bool goes_before(const EventLoopTimer& other) const
    {
        if (deadline.sec != other.deadline.sec)
            return deadline.sec < other.deadline.sec;
        const bool a_by_ms = orders_by_sequence(kind);
        const bool b_by_ms = orders_by_sequence(other.kind);
        const int64_t a_key = a_by_ms ? deadline.nsec - deadline.nsec % 1'000'000 : deadline.nsec;
        const int64_t b_key = b_by_ms ? other.deadline.nsec - other.deadline.nsec % 1'000'000 : other.deadline.nsec;
        if (a_key != b_key)
            return a_key < b_key;
        if (!a_by_ms || !b_by_ms)
            return false;
        // The one armed first fires first, also across the wrap of the 25-bit counter.
        return ((other.sequence() - sequence()) & sequence_mask) < 0xFFFFFFu;
    }

    // Fires a due timer by its kind; called without the Timers lock.
    void fire(const TimerTime& now, VirtualMachine* vm);

    // Installs the fire function of a kind whose owner lives outside the timer code (process
    // start-up, before any timer of that kind is armed). A kind without one is marked fired and
    // does nothing.
    static void set_fire_function(EventLoopTimerKind kind, FireFunction fire);
    // The fire function installed for a kind (tests put it back after replacing it).
    static FireFunction fire_function(EventLoopTimerKind kind);

    static constexpr uint32_t sequence_mask = (1u << 25) - 1;
};

}  // namespace kiv
