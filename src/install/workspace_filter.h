#pragma once
// Which workspace packages a `--filter` run or install selects: "*" (or "**") every named package,
// a pattern beginning with "." a folder (relative to where the command started), any other a glob
// on package names; a leading "!" selects what the rest does not match. `kiv run --filter` and
// `kiv install --filter` ask the same filter.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::install {

struct WorkspaceFilter {
    enum class Kind : uint8_t { name, path };
    struct Pattern {
        // A path pattern is absolute, with "/" separators and no trailing one.
        std::string pattern;
        Kind kind = Kind::name;
    };
    std::vector<Pattern> patterns;
    bool selects_all = false;
    bool has_name_patterns = false;

    static WorkspaceFilter init(const std::vector<std::string>& patterns, std::string_view start_dir);
    // `dir`: the package's absolute folder; `name`: its package.json name (maybe empty).
    bool selects(std::string_view dir, std::string_view name) const;
};

} // namespace kiv::install
