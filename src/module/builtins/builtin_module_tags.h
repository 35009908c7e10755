#pragma once
// Registry tags of the built-in modules: the number the module loader stores in a built-in module's
// resolved source instead of text, from which the engine side builds the module. A tag is 512 plus
// the module's id in the internal module registry (builtin_modules.generated.h, numbered by the
// build from src/builtins/module_registry.txt): the modules whose source is embedded, then from
// first_native_tag those whose exports are produced natively. Pure over bytes: no allocation, no
// state, any thread. Engine-free.

#include <cstdint>
#include <string_view>

#include "builtin_modules.generated.h"

namespace kiv::HardcodedModule {

inline constexpr uint32_t first_tag = 512;
inline constexpr uint32_t first_native_tag = first_tag + builtins::first_native_id;
inline constexpr uint32_t last_tag = first_tag + builtins::module_count - 1;
static_assert(builtins::module_count <= first_tag, "a tag is 512 plus an id below 512");

// The tag of the built-in module whose canonical specifier (its registry name, or "@vercel/fetch")
// is exactly `specifier`, else 0. No case folding and no prefix handling: bare Node names are mapped
// to "node:" forms before this is asked.
uint32_t map_specifier(std::string_view specifier);

inline bool is_native_tag(uint32_t tag) { return tag >= first_native_tag && tag <= last_tag; }
// The module's number in the internal module registry.
inline uint32_t registry_number(uint32_t tag) { return tag - first_tag; }

} // namespace kiv::HardcodedModule
