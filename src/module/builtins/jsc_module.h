#pragma once
// kiv:jsc (registry id 142): the engine's introspection and tuning functions (descriptions of values,
// collections, heap statistics, the sampling profiler, optimisation switches, the time zone).
// Engine-facing.

namespace kiv::builtins {

// Registers the module's generator (start-up).
void register_kiv_jsc();

}  // namespace kiv::builtins
