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

#include "base/array_hash_map.h"
#include "platform/unfair_lock.h"
#include "sys/event_loop_timer.h"

namespace kiv {

class VirtualMachine;
class Timers;
struct TimerObjectState;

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

    // Timers that keep the process alive (script timeouts and intervals, subprocess timers) and
    // immediates: the first counted one of each holds the VM's socket loop (one registered poll,
    // one active handle), the last one gives it back.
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
