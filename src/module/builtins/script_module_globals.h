#pragma once
// Globals whose values come from a built-in module written in script: `performance` and
// `PerformanceObserver` are node:perf_hooks' own, made when a program first reads them.

namespace kiv::builtins {

void register_script_module_globals();

}  // namespace kiv::builtins
