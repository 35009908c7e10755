#pragma once
// The global queueMicrotask(callback): the callback runs as a microtask of the engine's queue; an
// exception it throws is reported as an uncaught exception at the event loop.

namespace kiv::Host {

// Registers the global (lazy value slots 235 and 236); call before the first global object is made.
void register_queue_microtask_global();

inline constexpr unsigned queue_microtask_value_id = 235;

}  // namespace kiv::Host
