#pragma once
// Generators of the native built-in modules this build has: node:constants, node:process, kiv,
// node:module (over the CommonJS area's object), kiv:jsc (jsc_module.h) and node:util/types,
// utf-8-validate, abort-controller (value_check_modules.h).
// Each appends export names and values pairwise, `default` first (the registry keeps the default;
// the ES module fetch turns the list into named exports), and makes fresh objects on every run.
// Engine-facing.

#include <span>
#include <string_view>

namespace JSC {
class JSGlobalObject;
}
namespace kiv::Host {
class GlobalObject;
}

namespace kiv::builtins {

// Registers the generators above with the registry (start-up, once).
void register_native_exports();

// The runtime global object a generator builds its values on: `global` itself when it is one, else
// the main thread's (a plain engine global has no runtime slots).
Host::GlobalObject* generator_global(JSC::JSGlobalObject* global);

// One row of the node:constants table; `text` is set for the two cipher-list entries.
struct ConstantRow {
    std::string_view name;
    int32_t value;
    std::string_view text;
};
// The 212 rows, in export order.
std::span<const ConstantRow> node_constants();

}  // namespace kiv::builtins
