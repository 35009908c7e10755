#pragma once
// The native timer of a signal made by AbortSignal.timeout(ms): a timer of kind 17 on the thread's
// timer heap, owned by its signal. While armed it holds one native reference to the signal, so the
// signal lives until it fires or is cancelled. Engine-free.

#include <cstddef>
#include <cstdint>

#include "sys/event_loop_timer.h"

namespace kiv {

namespace WebCore {
struct AbortSignal;
}

struct AbortSignalTimeout {
    EventLoopTimer timer{EventLoopTimerKind::AbortSignalTimeout};
    // The arming sequence; the heap reads it just after the timer.
    uint32_t sequence = 0;
    WebCore::AbortSignal* owner = nullptr;

    // The "armed" byte: 1 while the timer waits in a heap.
    bool armed() const { return timer.state == EventLoopTimerState::Active; }
    const TimerTime& deadline() const { return timer.deadline; }

    static AbortSignalTimeout* from_timer(EventLoopTimer* t)
    {
        return reinterpret_cast<AbortSignalTimeout*>(reinterpret_cast<char*>(t) - offsetof(AbortSignalTimeout, timer));
    }
};
static_assert(offsetof(AbortSignalTimeout, sequence) == sizeof(EventLoopTimer), "the timer heap reads the sequence right after the timer");

namespace web {

// The timer side, installed by the VM at start-up: `arm` puts an unarmed timer on the current
// thread's timers `ms` milliseconds from now, `cancel` takes an armed one off.
struct AbortTimeoutHooks {
    void (*arm)(AbortSignalTimeout* timeout, uint64_t ms) = nullptr;
    void (*cancel)(AbortSignalTimeout* timeout) = nullptr;
};
void set_abort_timeout_hooks(const AbortTimeoutHooks& hooks);

// Called by the timers when a signal's timeout is due (inside the loop's entry bracket): aborts
// the signal with the TimeoutError reason unless it was aborted already, then drops the timer's
// reference to it.
void abort_timeout_fired(AbortSignalTimeout* timeout);
// Drops the reference of a timeout taken off the heap without firing (exit, end of a worker).
void abort_timeout_cancelled(AbortSignalTimeout* timeout);

}  // namespace web
}  // namespace kiv
