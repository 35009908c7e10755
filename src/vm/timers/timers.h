#pragma once
// The timers of one script thread. Every timer, whoever owns it (script timeouts, engine run-loop
// timers, the HTTP Date header, client timeouts, the test runner), is an EventLoopTimer embedded in
// its owner and kept in a pairing heap ordered by deadline; the blocking step asks the heap how long
// it may sleep and fires what is due. A second heap holds timers armed while the test runner's fake
// timers are on, so fake time never wakes the loop. One lock guards both heaps; it is never held
// while a timer fires, so a fire function may arm or cancel timers, its own included.
// Engine-free: the heap and the registry are plain native code.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/unfair_lock.h"
#include "sys/array_hash_map.h"

namespace kiv {

class VirtualMachine;
struct TimerObjectState;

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
    TimerTime plus_ms(uint32_t ms) const;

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
    DNSResolver = 5,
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

class Timers;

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

    // Whether this timer fires before `other` (the heap order).
    bool goes_before(const EventLoopTimer& other) const;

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

// One pairing heap: insertion is constant time, removing the root amortised logarithmic, and it
// allocates nothing (the links live in the timers).
// Script timers sharing a millisecond deadline are armed in the order they fire, so each one is
// appended to a chain behind the last one armed with that millisecond instead of becoming a heap
// node: only a chain's first timer sits in the heap, and popping it puts its follower in. Thousands
// of timers armed in one turn with a few delays make a heap of a few nodes. Two chains may share a
// millisecond (a tail slot taken by another millisecond meanwhile, the sequence wrap); the heap
// orders their heads as it orders any two timers.
struct TimerHeap {
    EventLoopTimer* root = nullptr;
    // The last timer of a chain, direct-mapped by its millisecond; a slot may hold another
    // millisecond's tail, or be null. The tail's millisecond and sequence are kept beside it, so
    // that arming decides without reading the tail.
    struct ChainTail {
        EventLoopTimer* timer = nullptr;
        uint64_t millisecond = 0;
        uint32_t sequence = 0;
    };
    static constexpr unsigned chain_slots = 256;
    ChainTail chain_tails[chain_slots] = {};
    // Heap nodes (chain heads and unchained timers; zero exactly when the heap is empty) and the
    // engine timers (kind 7) among them: changed under the lock, read without it by the loop's
    // turn, which skips the lock and the clock when there is nothing to look at (a change it
    // misses is seen the next turn).
    std::atomic<uint32_t> node_count {0};
    std::atomic<uint32_t> engine_timer_count {0};

    bool empty() const { return root == nullptr; }
    EventLoopTimer* peek() const { return root; }

    // Puts an unarmed timer into the heap of `timers` it belongs to (the macro heap in macro mode, the
    // fake-time heap while fake timers are on and its kind allows it) and marks it active. Caller
    // holds the lock.
    static void insert(Timers& timers, EventLoopTimer* timer);
    // Links a timer into this heap; sets neither state nor heap byte.
    void push(EventLoopTimer* timer);
    // Appends an unarmed script timer to the chain of its millisecond when it may go there (it
    // fires after that chain's last timer); false otherwise, the timer untouched. Touches the
    // chains alone, which only the thread that owns the script timers changes: needs no lock.
    bool append_to_chain(EventLoopTimer* timer);
    // Takes an armed timer out of this heap and clears its links; the caller sets state and heap.
    void remove(EventLoopTimer* timer);
    // Takes the root out (null when empty) and clears its links.
    EventLoopTimer* pop();

    // Takes every timer for which `leaves` is true out of this heap at once, appending them to
    // `taken` with their links cleared (their state and heap byte as they were: the caller marks
    // them), and rebuilds the heap from the others: one walk instead of a removal each. Returns how
    // many left.
    size_t take_out_if(bool (*leaves)(const EventLoopTimer& timer), std::vector<EventLoopTimer*>& taken);

    // Calls `visit` with every timer in this heap, chain members included, in no particular order.
    // `visit` must not change the heap.
    template<typename Visit>
    void for_each(Visit visit) const;
    // In a depth-first walk over the heap links, the node after `node` and all below it (null at the
    // end): its next sibling, or the next sibling of the nearest ancestor that has one.
    static EventLoopTimer* past_subtree(EventLoopTimer* node)
    {
        while (node && !node->next) {
            // Back to the run's first sibling, whose prev is the parent (null for the root).
            while (node->prev && node->prev->child != node)
                node = node->prev;
            node = node->prev;
        }
        return node ? node->next : nullptr;
    }

private:
    static EventLoopTimer* meld(EventLoopTimer* a, EventLoopTimer* b);
    static EventLoopTimer* meld_children(EventLoopTimer* first);
    ChainTail& tail_slot(const EventLoopTimer* timer);
    void unlink_from_chain(EventLoopTimer* timer);
    void after_heap_node_left(EventLoopTimer* timer);
};

template<typename Visit>
void TimerHeap::for_each(Visit visit) const
{
    // Depth-first over the heap links, without a stack; each heap node brings its chain.
    EventLoopTimer* node = root;
    while (node) {
        for (EventLoopTimer* member = node; member; member = member->chain_next)
            visit(member);
        node = node->child ? node->child : past_subtree(node);
    }
}

// The generic timer of kind 0: firing calls `callback` with this record.
struct CallbackTimer {
    void* context = nullptr;
    void (*callback)(CallbackTimer* owner) = nullptr;
    EventLoopTimer timer{EventLoopTimerKind::CallbackTimer};
};

// Kind 4: a callback bound to a VM, skipped once the VM shuts down.
struct VMCallbackTimer {
    EventLoopTimer timer{EventLoopTimerKind::VMCallbackTimer};
    void (*callback)(void* context) = nullptr;
    void* context = nullptr;
    VirtualMachine* vm = nullptr;
};

// The event-loop delay monitor (kind 20): a histogram installed by monitorEventLoopDelay receives
// how much later than the resolution each sample came.
struct EventLoopDelayMonitor {
    EventLoopTimer timer{EventLoopTimerKind::EventLoopDelayMonitor};
    void* histogram = nullptr;
    void (*record)(void* histogram, int64_t delay_ns) = nullptr;
    int64_t last_sample_ns = 0;
    int32_t resolution_ms = 10;
    bool enabled = false;
};

enum class ScriptTimerKind : uint8_t {
    SetTimeout = 0,
    SetInterval = 1,
    SetImmediate = 2,
};

class Timers {
public:
    Timers();
    ~Timers();
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    // The timers of the current thread (null until its VM set them up).
    static Timers* current();
    static void set_current(Timers* timers);

    // Now on the timer clock: the monotonic clock, or the process-wide fixed clock while one is set.
    static TimerTime now();
    static TimerTime monotonic_now();
    // The test runner's fixed clock in nanoseconds; clear_fixed_clock goes back to the real clock.
    static void set_fixed_clock_ns(int64_t ns);
    static void clear_fixed_clock();

    // Arms an unarmed timer; takes the lock itself (with the lock held use TimerHeap::insert).
    void insert_locked(EventLoopTimer* timer);
    // Takes an active timer off its heap and marks it cancelled; takes the lock itself.
    void remove_locked(EventLoopTimer* timer);
    // (Re)arms a timer at `deadline`, in any state; timers that order by sequence get the next one.
    // Takes the lock itself.
    void update(EventLoopTimer* timer, const TimerTime& deadline);
    // The same with the lock already held.
    void update_holding_lock(EventLoopTimer* timer, const TimerTime& deadline);

    // How long the blocking step may sleep: zero with immediates pending or a timer due, none when
    // nothing limits the wait. A due engine timer fires here, before the wait. `quic_next_us` is
    // negative when there is no QUIC tick.
    std::optional<TimerTime> get_timeout(bool has_immediates, bool has_quic, int64_t quic_next_us, VirtualMachine* vm);
    // Fires every timer of the main heap (the macro heap in macro mode) due at one reading of the
    // clock.
    void drain_timers(VirtualMachine* vm);

    // While the test runner's fake timers are on, newly armed timers go to the fake-time heap.
    bool fake_timers() const { return fake_timers_flag != 0; }
    void set_fake_timers(bool on) { fake_timers_flag = on ? 1 : 0; }

    // While the VM is in macro mode, newly armed timers go to the macro heap, and the blocking step
    // waits for and fires only those: the program's timers wait for the end of the transpile. When
    // macro mode ends, what is left in the macro heap joins the main heap.
    void set_macro_mode(bool on);
    bool macro_mode() const { return macro_mode_flag != 0; }
    bool has_macro_timers();

    // Timers that keep the process alive (script timeouts and intervals, DNS and subprocess
    // timers) and immediates: the first counted one of each holds the VM's socket loop (one
    // registered poll, one active handle), the last one gives it back.
    void add_timer_reference(VirtualMachine* vm, int delta);
    void add_immediate_reference(VirtualMachine* vm, int delta);

    // Script timers.
    int32_t take_next_id() { return next_id++; }
    TimerObjectState* find_by_id(int32_t id);
    ArrayHashMap<int32_t, TimerObjectState*>& id_map(ScriptTimerKind kind) { return id_maps[static_cast<unsigned>(kind)]; }
    // Removes an id from a map; shrinks a map whose spare room passed 256 KiB.
    bool remove_id(ScriptTimerKind kind, int32_t id);
    // Cancels every script timer in the heaps (test-isolation reset, exit, end of a worker).
    void cancel_script_timers(VirtualMachine* vm);

    plat::UnfairLock lock;
    TimerHeap main_heap;
    TimerHeap fake_heap;
    TimerHeap macro_heap;
    uint8_t fake_timers_flag = 0;
    uint8_t macro_mode_flag = 0;
    uint32_t sequence_counter = 0;  // 25 bits, wraps
    int32_t referenced_timer_count = 0;
    int32_t referenced_immediate_count = 0;

    EventLoopDelayMonitor delay_monitor;
    // Re-arms once a second while servers of the socket loop send the cached Date header.
    EventLoopTimer date_header_timer{EventLoopTimerKind::DateHeader};

    ArrayHashMap<int32_t, TimerObjectState*> id_maps[3];
    int32_t next_id = 1;
    uint8_t warned_negative_delay = 0;
    uint8_t warned_nan_delay = 0;

};

}  // namespace kiv
