#pragma once
// The modules a build leaves out and imports as written: the user's externals sorted into wildcard
// patterns, package names and absolute paths, plus what the target always keeps out (the runtime's
// own "kiv:" modules; Node's built-in modules for the node target). Engine-free.
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "toolchain/logger.h"

namespace kiv::linker {

struct ExternalModules {
    std::vector<std::pair<std::string, std::string>> patterns; // prefix, suffix
    std::unordered_set<std::string> node_modules;              // package names
    std::unordered_set<std::string> abs_paths;

    // Each external: with one "*" a pattern (text before and after the star); ".", "..", or a path
    // starting with "/", "./" or "../" joined to `top_level_dir`; anything else a package name. A
    // second "*" is logged as an error and ends the reading: the sets keep what was read, the
    // patterns only the runtime's own.
    static ExternalModules init(std::span<const std::string> externals, std::string_view top_level_dir, logger::Log& log,
                                bool node_target);
};

} // namespace kiv::linker
