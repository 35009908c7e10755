#pragma once
// Globals of code evaluated from the command line (the eval and print options): 40 built-in modules
// as global properties that load their module through the registry on each read, and the CommonJS
// names (`require`, `module`, `__filename`, `__dirname`) of a module named "[repl]" in the top-level
// directory. Engine-facing.

#include <span>
#include <string_view>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::builtins {

// Adds the 40 module globals in table order. Each read returns the registry's value for its module
// (building it on first use; a failure throws on that read and the next read tries again); an
// assignment replaces the property with a plain data property.
void install_builtin_module_globals(Host::GlobalObject* global);

// The global names and registry ids of the module globals, in the order they are added.
struct ModuleGlobal {
    std::string_view name;
    unsigned id;
};
std::span<const ModuleGlobal> builtin_module_globals();

// Adds `require`, `module`, `__filename` (`directory` followed by "/[repl]") and `__dirname`
// (`directory`) for a CommonJS module object that stands for the evaluated code (its loaded flag set).
// Stops at the first exception, which stays pending for the caller.
void install_eval_commonjs_globals(Host::GlobalObject* global, std::string_view directory);

}  // namespace kiv::builtins
