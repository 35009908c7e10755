#include "vm/timers/timers.h"

#include <climits>
#include <cstddef>
#include <ctime>
#include <vector>

#include "engine/generated/generated_class.h"
#include "vm/timers/timer_objects.h"

namespace kiv {

// ---- clock -------------------------------------------------------------------------------------

namespace {

// The test runner's fixed clock; INT64_MIN means none is set.
std::atomic<int64_t> fixed_clock_ns{INT64_MIN};

thread_local Timers* current_timers = nullptr;

}  // namespace

TimerTime Timers::monotonic_now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return {static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec)};
}

TimerTime Timers::now()
{
    int64_t fixed = fixed_clock_ns.load(std::memory_order_relaxed);
    if (fixed != INT64_MIN)
        return TimerTime::from_ns(fixed);
    return monotonic_now();
}

void Timers::set_fixed_clock_ns(int64_t ns)
{
    // The lowest value is the "none" marker; one nanosecond later is indistinguishable in practice.
    fixed_clock_ns.store(ns == INT64_MIN ? INT64_MIN + 1 : ns, std::memory_order_relaxed);
}

void Timers::clear_fixed_clock()
{
    fixed_clock_ns.store(INT64_MIN, std::memory_order_relaxed);
}

Timers* Timers::current()
{
    return current_timers;
}

void Timers::set_current(Timers* timers)
{
    current_timers = timers;
}

// ---- pairing heap ------------------------------------------------------------------------------

EventLoopTimer* TimerHeap::meld(EventLoopTimer* a, EventLoopTimer* b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (b->goes_before(*a)) {
        EventLoopTimer* t = a;
        a = b;
        b = t;
    }
    // b becomes a's first child.
    b->prev = a;
    b->next = a->child;
    if (a->child)
        a->child->prev = b;
    a->child = b;
    a->next = nullptr;
    a->prev = nullptr;
    return a;
}

EventLoopTimer* TimerHeap::meld_children(EventLoopTimer* first)
{
    if (!first)
        return nullptr;
    // First pass: link pairs left to right, chaining the results through `next` in reverse order
    // so that the second pass can link them right to left.
    EventLoopTimer* pairs = nullptr;
    EventLoopTimer* node = first;
    while (node) {
        EventLoopTimer* a = node;
        EventLoopTimer* b = a->next;
        node = b ? b->next : nullptr;
        a->prev = a->next = nullptr;
        if (b)
            b->prev = b->next = nullptr;
        EventLoopTimer* linked = meld(a, b);
        linked->next = pairs;
        pairs = linked;
    }
    // Second pass: from the rightmost pair to the leftmost.
    EventLoopTimer* result = pairs;
    EventLoopTimer* rest = result->next;
    result->next = nullptr;
    while (rest) {
        EventLoopTimer* following = rest->next;
        rest->next = nullptr;
        result = meld(result, rest);
        rest = following;
    }
    return result;
}

namespace {

// The millisecond a script timer orders by.
uint64_t millisecond_of(const TimerTime& deadline)
{
    return static_cast<uint64_t>(deadline.sec) * 1000u + static_cast<uint64_t>(deadline.nsec / 1'000'000);
}

// Counters written only under the lock: a plain read and write, atomic for the readers without it.
void add(std::atomic<uint32_t>& counter, int delta)
{
    counter.store(counter.load(std::memory_order_relaxed) + static_cast<uint32_t>(delta), std::memory_order_relaxed);
}

void clear_links(EventLoopTimer* timer)
{
    timer->child = timer->prev = timer->next = nullptr;
    timer->chain_next = nullptr;
}

}  // namespace

TimerHeap::ChainTail& TimerHeap::tail_slot(const EventLoopTimer* timer)
{
    return chain_tails[millisecond_of(timer->deadline) % chain_slots];
}

bool TimerHeap::append_to_chain(EventLoopTimer* timer)
{
    const uint64_t millisecond = millisecond_of(timer->deadline);
    ChainTail& slot = chain_tails[millisecond % chain_slots];
    const uint32_t sequence = timer->sequence();
    // The tail of this millisecond, and the new timer fires after it (not so across a wrap of the
    // sequence that was not seen at arming).
    if (!slot.timer || slot.millisecond != millisecond || ((sequence - slot.sequence) & EventLoopTimer::sequence_mask) >= 0xFFFFFFu)
        return false;
    clear_links(timer);
    slot.timer->chain_next = timer;
    timer->prev = slot.timer;
    slot.timer = timer;
    slot.sequence = sequence;
    return true;
}

void TimerHeap::push(EventLoopTimer* timer)
{
    if (EventLoopTimer::orders_by_sequence(timer->kind)) {
        if (append_to_chain(timer))
            return;
        // The first of a chain.
        tail_slot(timer) = {timer, millisecond_of(timer->deadline), timer->sequence()};
    }
    clear_links(timer);
    add(node_count, 1);
    if (timer->kind == EventLoopTimerKind::EngineTimer)
        add(engine_timer_count, 1);
    root = meld(root, timer);
}

// A heap node left the heap (popped or removed): its follower takes its place in the heap, or, when
// it ends its chain, its tail slot is freed.
void TimerHeap::after_heap_node_left(EventLoopTimer* timer)
{
    if (timer->kind == EventLoopTimerKind::EngineTimer)
        add(engine_timer_count, -1);
    if (EventLoopTimer* follower = timer->chain_next) {
        follower->prev = nullptr;
        root = meld(root, follower);
    } else {
        add(node_count, -1);
        if (EventLoopTimer::orders_by_sequence(timer->kind)) {
            ChainTail& slot = tail_slot(timer);
            if (slot.timer == timer)
                slot.timer = nullptr;
        }
    }
    clear_links(timer);
}

// Takes a chain member that is not a heap node out of its chain.
void TimerHeap::unlink_from_chain(EventLoopTimer* timer)
{
    EventLoopTimer* leader = timer->prev;
    leader->chain_next = timer->chain_next;
    if (timer->chain_next) {
        timer->chain_next->prev = leader;
    } else {
        ChainTail& slot = tail_slot(timer);
        if (slot.timer == timer) {
            slot.timer = leader;
            slot.sequence = leader->sequence();
        }
    }
    clear_links(timer);
}

size_t TimerHeap::take_out_if(bool (*leaves)(const EventLoopTimer& timer), std::vector<EventLoopTimer*>& taken)
{
    const size_t before = taken.size();
    std::vector<EventLoopTimer*> kept;
    for_each([&](EventLoopTimer* timer) { (leaves(*timer) ? taken : kept).push_back(timer); });
    if (taken.size() == before)
        return 0;
    root = nullptr;
    for (ChainTail& slot : chain_tails)
        slot = {};
    node_count.store(0, std::memory_order_relaxed);
    engine_timer_count.store(0, std::memory_order_relaxed);
    for (size_t i = before; i < taken.size(); i++)
        clear_links(taken[i]);
    for (EventLoopTimer* timer : kept)
        push(timer);
    return taken.size() - before;
}

EventLoopTimer* TimerHeap::pop()
{
    EventLoopTimer* top = root;
    if (!top)
        return nullptr;
    root = meld_children(top->child);
    after_heap_node_left(top);
    return top;
}

void TimerHeap::remove(EventLoopTimer* timer)
{
    if (timer->is_chain_member()) {
        unlink_from_chain(timer);
        return;
    }
    if (!timer->prev) {
        if (timer == root)
            pop();
        return;
    }
    if (timer->prev->child == timer) {
        timer->prev->child = timer->next;
        if (timer->next)
            timer->next->prev = timer->prev;
    } else {
        timer->prev->next = timer->next;
        if (timer->next)
            timer->next->prev = timer->prev;
    }
    EventLoopTimer* subtree = meld_children(timer->child);
    if (subtree)
        root = meld(root, subtree);
    after_heap_node_left(timer);
}

void TimerHeap::insert(Timers& timers, EventLoopTimer* timer)
{
    timer->state = EventLoopTimerState::Active;
    // The engine's own timers serve the whole VM and stay in the main heap, fired from there. Their
    // kind is tested first: other threads arm them, and the fake-timers switch is the owning
    // thread's, written without the lock.
    if (timer->kind != EventLoopTimerKind::EngineTimer && timers.macro_mode()) {
        timers.macro_heap.push(timer);
        timer->heap = TimerHeapId::Macro;
        return;
    }
    const bool fake = !EventLoopTimer::never_fake(timer->kind) && timers.fake_timers();
    (fake ? timers.fake_heap : timers.main_heap).push(timer);
    timer->heap = fake ? TimerHeapId::FakeTime : TimerHeapId::Main;
}

// ---- registry ----------------------------------------------------------------------------------

Timers::Timers() = default;
Timers::~Timers() = default;

void Timers::insert_locked(EventLoopTimer* timer)
{
    lock.lock();
    TimerHeap::insert(*this, timer);
    lock.unlock();
}

void Timers::remove_locked(EventLoopTimer* timer)
{
    lock.lock();
    if (timer->heap == TimerHeapId::Main)
        main_heap.remove(timer);
    else if (timer->heap == TimerHeapId::FakeTime)
        fake_heap.remove(timer);
    else if (timer->heap == TimerHeapId::Macro)
        macro_heap.remove(timer);
    timer->state = EventLoopTimerState::Cancelled;
    timer->heap = TimerHeapId::None;
    lock.unlock();
}

namespace {

void take_next_sequence(Timers& timers, EventLoopTimer* timer)
{
    timers.sequence_counter = (timers.sequence_counter + 1) & EventLoopTimer::sequence_mask;
    uint32_t* word = timer->sequence_word();
    __atomic_store_n(word, (*word & ~EventLoopTimer::sequence_mask) | timers.sequence_counter, __ATOMIC_RELAXED);
}

}  // namespace

void Timers::update_holding_lock(EventLoopTimer* timer, const TimerTime& deadline)
{
    if (timer->is_active()) {
        if (timer->heap == TimerHeapId::Main)
            main_heap.remove(timer);
        else if (timer->heap == TimerHeapId::FakeTime)
            fake_heap.remove(timer);
        else if (timer->heap == TimerHeapId::Macro)
            macro_heap.remove(timer);
        timer->state = EventLoopTimerState::Cancelled;
        timer->heap = TimerHeapId::None;
    }
    timer->deadline = deadline;
    if (EventLoopTimer::orders_by_sequence(timer->kind))
        take_next_sequence(*this, timer);
    TimerHeap::insert(*this, timer);
}

void Timers::set_macro_mode(bool on)
{
    lock.lock();
    macro_mode_flag = on ? 1 : 0;
    if (!on) {
        while (EventLoopTimer* timer = macro_heap.pop()) {
            main_heap.push(timer);
            timer->heap = TimerHeapId::Main;
        }
    }
    lock.unlock();
}

bool Timers::has_macro_timers()
{
    lock.lock();
    bool any = !macro_heap.empty();
    lock.unlock();
    return any;
}

void Timers::update(EventLoopTimer* timer, const TimerTime& deadline)
{
    // Other threads arm and cancel engine timers only, and those never chain: the sequence, the
    // chains and an unarmed script timer are this thread's alone, and most script timers join a
    // chain, so they are armed without the lock (two atomic operations, a tenth of a setTimeout).
    if (EventLoopTimer::orders_by_sequence(timer->kind) && !timer->is_active() && !macro_mode() && !fake_timers()) {
        timer->deadline = deadline;
        take_next_sequence(*this, timer);
        if (main_heap.append_to_chain(timer)) {
            timer->state = EventLoopTimerState::Active;
            timer->heap = TimerHeapId::Main;
            return;
        }
        lock.lock();
        TimerHeap::insert(*this, timer);
        lock.unlock();
        return;
    }
    lock.lock();
    update_holding_lock(timer, deadline);
    lock.unlock();
}

std::optional<TimerTime> Timers::get_timeout(bool has_immediates, bool has_quic, int64_t quic_next_us, VirtualMachine* vm)
{
    if (has_immediates)
        return TimerTime {0, 0};
    auto quic_wait = [&]() -> std::optional<TimerTime> {
        if (has_quic && quic_next_us >= 0)
            return TimerTime {quic_next_us / 1'000'000, (quic_next_us % 1'000'000) * 1'000};
        return std::nullopt;
    };
    const TimerTime now = Timers::now();
    lock.lock();
    TimerHeap& heap = macro_mode() ? macro_heap : main_heap;
    for (;;) {
        EventLoopTimer* top = heap.peek();
        if (!top) {
            lock.unlock();
            return quic_wait();
        }
        if (now < top->deadline) {
            TimerTime wait {top->deadline.sec - now.sec, top->deadline.nsec - now.nsec};
            lock.unlock();
            if (wait.nsec < 0) {
                wait.nsec += TimerTime::ns_per_second;
                wait.sec -= 1;
            }
            if (auto quic = quic_wait()) {
                if (quic->sec * 1'000'000 + quic->nsec / 1000 < wait.sec * 1'000'000 + wait.nsec / 1000)
                    return quic;
            }
            return wait;
        }
        if (top->kind != EventLoopTimerKind::EngineTimer) {
            lock.unlock();
            return TimerTime {0, 0};
        }
        // A due engine timer fires now so the wait is worked out from what follows it.
        heap.pop();
        top->state = EventLoopTimerState::Fired;
        top->heap = TimerHeapId::None;
        lock.unlock();
        top->fire(now, vm);
        lock.lock();
    }
}

namespace {

// Due script timers fire one after another, each first reading its script object and then the
// callback in it. The next one's object is fetched into the cache while this one fires, and its
// callback while the heap is reordered for the one after.
const TimerObjectState* strong_script_timer(const EventLoopTimer* timer)
{
    if (!timer || timer->kind != EventLoopTimerKind::TimeoutObject)
        return nullptr;
    const auto* state = reinterpret_cast<const TimerObjectState*>(reinterpret_cast<const char*>(timer) - offsetof(TimerObjectState, event_loop_timer));
    if (!js_value::is_cell(state->this_value.weak) || !state->this_value.is_strong())
        return nullptr;
    return state;
}

void prefetch_script_object(const EventLoopTimer* next)
{
    const TimerObjectState* state = strong_script_timer(next);
    if (!state)
        return;
    // The header and the first cached slots (the callback and its arguments).
    const char* cell = reinterpret_cast<const char*>(static_cast<uintptr_t>(state->this_value.weak));
    __builtin_prefetch(cell);
    __builtin_prefetch(cell + 40);
    // GCC takes a function that only prefetches for one without effects and drops its calls.
    asm volatile("" : : "r"(cell));
}

// The native record of the timer after the next one: in a chain the heap reaches it only when it
// pops the next one, with no time left to fetch it.
void prefetch_record_after(const EventLoopTimer* next)
{
    const EventLoopTimer* after = next ? next->chain_next : nullptr;
    if (!after)
        return;
    const char* record = reinterpret_cast<const char*>(after);
    __builtin_prefetch(record - offsetof(TimerObjectState, event_loop_timer));
    __builtin_prefetch(record + sizeof(EventLoopTimer) - 1);
    asm volatile("" : : "r"(record));
}

// Only once the object is in the cache (fetched by prefetch_script_object).
void prefetch_script_callback(const EventLoopTimer* next)
{
    const TimerObjectState* state = strong_script_timer(next);
    if (!state)
        return;
    const EncodedJSValue callback = GeneratedClass__getCachedSlot2(state->this_value.weak);
    if (!js_value::is_cell(callback))
        return;
    const char* cell = reinterpret_cast<const char*>(static_cast<uintptr_t>(callback));
    __builtin_prefetch(cell);
    asm volatile("" : : "r"(cell));
}

}  // namespace

void Timers::drain_timers(VirtualMachine* vm)
{
    TimerHeap& heap = macro_mode() ? macro_heap : main_heap;
    if (heap.node_count.load(std::memory_order_relaxed) == 0)
        return;
    lock.lock();
    if (heap.empty()) {
        lock.unlock();
        return;
    }
    const TimerTime now = Timers::now();
    while (EventLoopTimer* top = heap.peek()) {
        if (now < top->deadline)
            break;
        heap.pop();
        top->state = EventLoopTimerState::Fired;
        top->heap = TimerHeapId::None;
        prefetch_script_object(heap.peek());
        prefetch_record_after(heap.peek());
        lock.unlock();
        top->fire(now, vm);
        lock.lock();
        prefetch_script_callback(heap.peek());
    }
    lock.unlock();
}

TimerObjectState* Timers::find_by_id(int32_t id)
{
    if (auto** found = id_maps[0].get(id))
        return *found;
    if (auto** found = id_maps[1].get(id))
        return *found;
    return nullptr;
}

bool Timers::remove_id(ScriptTimerKind kind, int32_t id)
{
    auto& map = id_map(kind);
    if (!map.swap_remove(id))
        return false;
    const size_t capacity = map.keys_capacity();
    const size_t count = map.count();
    if ((capacity - count) * 12 > 262'144) {
        // Mass creation and clearing of numeric ids must not pin memory: copy into a right-sized map.
        ArrayHashMap<int32_t, TimerObjectState*> smaller;
        smaller.ensure_unused_capacity(count + 8);
        for (uint32_t i = 0; i < count; i++)
            smaller.put_new_unchecked(map.key_at(i), map.value_at(i));
        map = std::move(smaller);
    }
    return true;
}

// ---- firing by kind ----------------------------------------------------------------------------

namespace {

template<typename Owner>
Owner* owner_of(EventLoopTimer* timer)
{
    return reinterpret_cast<Owner*>(reinterpret_cast<char*>(timer) - offsetof(Owner, timer));
}

void mark_fired(EventLoopTimer* timer)
{
    timer->state = EventLoopTimerState::Fired;
    timer->heap = TimerHeapId::None;
    clear_links(timer);
}

void fire_callback_timer(EventLoopTimer* timer, const TimerTime&, VirtualMachine*)
{
    mark_fired(timer);
    CallbackTimer* owner = owner_of<CallbackTimer>(timer);
    if (owner->callback)
        owner->callback(owner);
}

void fire_delay_monitor(EventLoopTimer* timer, const TimerTime& now, VirtualMachine*)
{
    mark_fired(timer);
    EventLoopDelayMonitor* monitor = owner_of<EventLoopDelayMonitor>(timer);
    if (!monitor->enabled || !monitor->histogram)
        return;
    const int64_t now_ns = now.to_ns();
    const int64_t resolution_ns = static_cast<int64_t>(monitor->resolution_ms) * 1'000'000;
    if (monitor->last_sample_ns > 0) {
        const int64_t elapsed = now_ns - monitor->last_sample_ns;
        if (elapsed > resolution_ns && monitor->record)
            monitor->record(monitor->histogram, elapsed - resolution_ns);
    }
    monitor->last_sample_ns = now_ns;
    if (Timers* timers = Timers::current())
        timers->update(timer, now.plus_ms(static_cast<uint32_t>(monitor->resolution_ms > 0 ? monitor->resolution_ms : 0)));
}

// The two kinds whose owners are the timer code's own records.
const bool own_fire_functions_installed = [] {
    EventLoopTimer::set_fire_function(EventLoopTimerKind::CallbackTimer, fire_callback_timer);
    EventLoopTimer::set_fire_function(EventLoopTimerKind::EventLoopDelayMonitor, fire_delay_monitor);
    return true;
}();

}  // namespace

}  // namespace kiv
