#pragma once
// The well-known global member accesses every transpiler's define table starts with: reading
// `Math.PI` or naming `console.log` has no side effects, so an unused one can be dropped.

#include <string_view>
#include <vector>

namespace kiv {

class DefineTable;

// The dotted names in table order (`Symbol.for` last).
const std::vector<std::string_view>& builtin_global_define_names();

// Adds the built-in entries: no value (the access stays as written), removable when unused.
// `symbol_for_unwrappable` also lets an unused `Symbol.for(...)` call give way to its arguments.
void add_builtin_global_defines(DefineTable& table, bool symbol_for_unwrappable = false);

} // namespace kiv
