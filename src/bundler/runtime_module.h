#pragma once
// The runtime module: the small functions the linker and printer call instead of repeating code in
// every output (CommonJS interop, export definitions, lazy initialisers, class-member helpers,
// `using` declarations). Every build carries it as source index 0; tree shaking keeps only what
// the output uses.

#include <string_view>

#include "bundler/bundle_graph.h"

namespace kiv::bundler {

// The path text of the runtime's row and the specifier the parser's helper imports use.
inline constexpr std::string_view runtime_path = "runtime";
inline constexpr std::string_view runtime_specifier = "kiv:wrap";

// The module's text for a target: browser and server-side rendering share the default text.
std::string_view runtime_module_text(Target target);

} // namespace kiv::bundler
