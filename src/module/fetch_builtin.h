#pragma once
// The record of a built-in module named by any of its specifiers ("fs", "node:fs", "kiv",
// "@vercel/fetch"...), for the callers that need a built-in module's exports by name. Engine-free
// apart from the built-in module sources it asks.

#include <cstdint>
#include <optional>
#include <string_view>

#include "module/resolved_source.h"

namespace kiv::module_loader {

// The canonical name of the built-in module `specifier` names through the alias table, when that
// name is one of the built-in modules' canonical specifiers (HardcodedModule::names()); none otherwise.
std::optional<std::string_view> builtin_canonical_name(std::string_view specifier);

// The id of a canonical built-in module name in the built-in module table; none for other names.
std::optional<uint8_t> builtin_module_id(std::string_view canonical_name);

// `ModuleLoader::fetch_builtin_module`: true when `specifier` names a built-in module and its
// record was produced into `out`; false (with `out` untouched) otherwise.
bool fetch_builtin_module(std::string_view specifier, ResolvedSource& out);

}  // namespace kiv::module_loader
