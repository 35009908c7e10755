#include "vm/timers/abort_signal_timeout.h"

#include "base/panic.h"
#include "vm/event_loop.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"
#include "web/abort_signal_timeout.h"

namespace kiv {

namespace {

// Now plus `ms` on the timer clock (the fixed clock while one is set).
TimerTime deadline_after(uint64_t ms)
{
    // The caller allows at most 2^53-1 ms; more would not fit the clock.
    if (ms > static_cast<uint64_t>(INT64_MAX))
        panic_with_message("AbortSignal.timeout: delay does not fit the timer clock");
    return Timers::now().plus_ms(ms);
}

void arm(AbortSignalTimeout* timeout, uint64_t ms)
{
    Timers* timers = Timers::current();
    if (!timers)
        panic_with_message("AbortSignal.timeout armed on a thread without timers");
    // update() records the next arming sequence and inserts under the lock.
    timers->update(&timeout->timer, deadline_after(ms));
}

void cancel(AbortSignalTimeout* timeout)
{
    if (Timers* timers = Timers::current(); timers && timeout->armed())
        timers->remove_locked(&timeout->timer);
}

void fire(EventLoopTimer* timer, const TimerTime&, VirtualMachine* vm)
{
    timer->heap = TimerHeapId::None;
    const bool was_cancelled = timer->state == EventLoopTimerState::Cancelled;
    timer->state = EventLoopTimerState::Fired;
    if (was_cancelled)
        return;
    if (!vm)
        vm = VirtualMachine::get();
    EventLoop* loop = vm ? vm->event_loop : nullptr;
    if (loop)
        loop->enter();
    web::abort_timeout_fired(AbortSignalTimeout::from_timer(timer));
    if (loop)
        loop->exit();
}

}  // namespace

void install_abort_signal_timeouts()
{
    EventLoopTimer::set_fire_function(EventLoopTimerKind::AbortSignalTimeout, fire);
    web::set_abort_timeout_hooks({arm, cancel});
}

void cancel_abort_signal_timeouts(Timers& timers, const std::vector<EventLoopTimer*>& found)
{
    for (EventLoopTimer* timer : found) {
        auto* timeout = AbortSignalTimeout::from_timer(timer);
        if (!timeout->armed())
            continue;
        timers.remove_locked(timer);
        web::abort_timeout_cancelled(timeout);
    }
}

}  // namespace kiv
