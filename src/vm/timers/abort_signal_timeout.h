#pragma once
// The timer side of AbortSignal.timeout: arming and cancelling the signal's native timer (kind 17)
// on the thread's timers, and its firing. Engine-free.

#include <vector>

namespace kiv {

struct EventLoopTimer;
class Timers;
class VirtualMachine;

// Installs the kind-17 fire function and the signal's arm and cancel hooks (once, at start-up).
void install_abort_signal_timeouts();

// Takes every abort-signal timeout still in the heaps of `timers` off them and drops each one's
// reference to its signal (exit, end of a worker). `found` are the kind-17 timers collected under
// the lock; call without holding it.
void cancel_abort_signal_timeouts(Timers& timers, const std::vector<EventLoopTimer*>& found);

}  // namespace kiv
