#pragma once
// The VM's table of registered macro functions (`Kiv.registerMacro`, called by the generated
// macro entry modules) and the texts of those entry modules, by specifier, for the module loader.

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

// The entry module text for a "macro://" specifier made on this thread, or none.
std::optional<std::string_view> entry_module_source(std::string_view specifier);
// Keeps the text of an entry module until the thread ends.
void add_entry_module(std::string_view specifier, std::string contents);

} // namespace kiv::macro
