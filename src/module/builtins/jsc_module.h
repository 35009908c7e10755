#pragma once
// kiv:jsc (registry id 145): the engine's introspection and tuning functions (descriptions of values,
// collections, heap statistics, the sampling profiler, optimisation switches, the time zone, values as
// bytes in the thread-message form through serialize/deserialize).
// Engine-facing.

namespace kiv::builtins {

// Registers the module's generator (start-up).
void register_kiv_jsc();

}  // namespace kiv::builtins
