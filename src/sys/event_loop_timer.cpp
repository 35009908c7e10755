/*
 * Does the timer clock's arithmetic and dispatches due timers through one process-wide table
 * indexed by kind. Owners fill their slots with set_fire_function before arming timers, because
 * the table has no lock.
 */
#include "sys/event_loop_timer.h"

#include <climits>

namespace kiv {

int64_t TimerTime::to_ns() const
{
    // The product needs 128 bits: beyond about 9.2 billion seconds it no longer fits in 64.
    __int128 ns = static_cast<__int128>(sec) * ns_per_second + nsec;
    if (ns > INT64_MAX)
        return INT64_MAX;
    if (ns < INT64_MIN)
        return INT64_MIN;
    return static_cast<int64_t>(ns);
}

TimerTime TimerTime::plus_ms(uint64_t ms) const
{
    // With both parts below one second the nanosecond sum stays under two, so one carry is enough:
    // 1 s 999,000,000 ns plus 1500 ms gives 2 s 1,499,000,000 ns, then 3 s 499,000,000 ns.
    TimerTime out {sec + static_cast<int64_t>(ms / 1000), nsec + static_cast<int64_t>(ms % 1000) * 1'000'000};
    if (out.nsec >= ns_per_second) {
        out.sec += 1;
        out.nsec -= ns_per_second;
    }
    return out;
}

namespace {

void fire_nothing(EventLoopTimer* timer, const TimerTime&, VirtualMachine*)
{
    timer->state = EventLoopTimerState::Fired;
    timer->heap = TimerHeapId::None;
    timer->child = timer->prev = timer->next = nullptr;
    timer->chain_next = nullptr;
}

// Every kind's owner installs its fire function at start-up (the timer code its own kinds 0 and 20).
EventLoopTimer::FireFunction fire_table[event_loop_timer_kind_count] = {
    fire_nothing, fire_nothing, fire_nothing, fire_nothing, fire_nothing, fire_nothing,
    fire_nothing, fire_nothing, fire_nothing, fire_nothing, fire_nothing, fire_nothing,
    fire_nothing, fire_nothing, fire_nothing, fire_nothing, fire_nothing, fire_nothing,
    fire_nothing, fire_nothing, fire_nothing, fire_nothing,
};
static_assert(sizeof(fire_table) / sizeof(fire_table[0]) == event_loop_timer_kind_count);

}  // namespace

void EventLoopTimer::fire(const TimerTime& now, VirtualMachine* vm)
{
    // A kind outside the table uses slot 6, a reserved kind, instead of reading past the end.
    fire_table[static_cast<uint8_t>(kind) < event_loop_timer_kind_count ? static_cast<uint8_t>(kind) : 6](this, now, vm);
}

EventLoopTimer::FireFunction EventLoopTimer::fire_function(EventLoopTimerKind kind)
{
    return fire_table[static_cast<uint8_t>(kind) < event_loop_timer_kind_count ? static_cast<uint8_t>(kind) : 6];
}

void EventLoopTimer::set_fire_function(EventLoopTimerKind kind, FireFunction fire)
{
    // Null puts fire_nothing back, so a slot is always callable.
    if (static_cast<uint8_t>(kind) < event_loop_timer_kind_count)
        fire_table[static_cast<uint8_t>(kind)] = fire ? fire : fire_nothing;
}

}  // namespace kiv
