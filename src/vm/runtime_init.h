#pragma once
// Process-wide start-up of the script runtime: the engine, the generated classes, the runtime hooks
// of the global object and the globals of every area. Engine-free.

#include <string_view>
#include <vector>

namespace kiv {
namespace Host {
struct RuntimeHooks;
}

namespace vm {

// Fills the hooks of an area above the virtual machine (the module loader's).
using RuntimeHooksFiller = void (*)(Host::RuntimeHooks& hooks);

// Starts the engine (once per process; later calls only count the use) with the `KIV_JSC_`
// options of the environment, then registers classes, hooks and globals. Call on the main thread
// before the first VM. `caller_flag` is the command's engine flag (the REPL passes true);
// `fill_upper_hooks` adds the hooks of the areas above this one.
void initialize_runtime_once(bool caller_flag = false, RuntimeHooksFiller fill_upper_hooks = nullptr);

// Whether the arguments after the program name ask for an expression to be evaluated ("-e", "-p",
// "--eval", "--print", "--eval=...", "--print=..."), scanning options up to the first argument that
// is not one.
bool is_eval_mode(const std::vector<std::string_view>& arguments);
// Whether the runtime's options (up to the entry, "--" or -e/-p) include --experimental-shadow-realm.
bool wants_shadow_realm(const std::vector<std::string_view>& arguments);

}  // namespace vm
}  // namespace kiv
