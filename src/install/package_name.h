// Whether a text can name a registry package, by the rules npm keeps for names already published
// (so capitals, as in JSONStream, pass): checked before a name is asked of a registry, written into
// package.json or made into a folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::install {

// Why `name` cannot be a package name ("name cannot start with a period", ...), or nothing.
std::optional<std::string> package_name_problem(std::string_view name);

}
