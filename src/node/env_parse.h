#pragma once
// util.parseEnv's grammar on UTF-8 bytes: `KEY=value` lines (also `KEY: value` and `export KEY=`),
// quoted values that may span lines (double quotes turn \n and \r into line ends), `#` comments,
// the last definition of a key winning at its first place. Text it cannot read is skipped line by
// line; nothing is expanded. Engine-free.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::node_env {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// The variables of `text` in order of their first appearance.
EnvEntries parse_env(std::string_view text);

}  // namespace kiv::node_env
