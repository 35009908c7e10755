#pragma once
// Defines and drops a user gives (the command line, `Kiv.build`, the runtime's settings): keys
// checked as identifier chains, values classified as a global's name or a JSON value, and the
// valueless entries that drop calls. One reading for every caller, so a define means the same
// whether it reaches a run or a bundle.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/defines.h"

namespace kiv::user_defines {

// "a.b.c" as its parts (empty parts kept).
std::vector<std::string_view> split_dots(std::string_view text);
// Every part of a define key must be an identifier; the first one that is not is reported.
void check_key(std::string_view key, std::vector<std::string>& errors);
// One user define: an identifier chain replaces the name by that global, anything else must be a
// JSON value (true, false, null, a number, a string, an array or an object).
std::optional<DefineData> parse(std::string_view key, std::string_view value, std::vector<std::string>& errors);
// A drop: calls through the name (`console.log(x)` for "console") go; "debugger" also removes
// `debugger;` statements.
void add_drop(DefineTable& table, std::string_view name);

} // namespace kiv::user_defines
