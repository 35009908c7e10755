#pragma once

#include "engine/lazy_values.h"
// The global queueMicrotask(callback): the callback runs as a microtask of the engine's queue; an
// exception it throws is reported as an uncaught exception at the event loop.

namespace kiv::Host {

// Registers the global (lazy values queue_microtask and its trampoline); call before the first global object is made.
void register_queue_microtask_global();

inline constexpr unsigned queue_microtask_value_id = lazy_value::queue_microtask;

}  // namespace kiv::Host
