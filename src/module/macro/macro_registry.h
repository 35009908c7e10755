#pragma once
// The VM's table of registered macro functions (`Kiv.registerMacro`, called by the generated
// macro entry modules), and the module loader's lookup of those entry modules' texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/js_value.h"

namespace JSC {
class VM;
}

namespace kiv::macro {

// Adds `Kiv.registerMacro` to the namespace table (start-up, before the first global object).
void register_macro_natives();

// The function registered under `id` on this thread's VM, or empty.
EncodedJSValue registered_macro(JSC::VM& vm, uint32_t id);

// The entry module text for a "macro://" specifier that this thread's VM generated
// (`VirtualMachine::load_macro_entry_point`), or none.
std::optional<std::string_view> entry_module_source(std::string_view specifier);

} // namespace kiv::macro
