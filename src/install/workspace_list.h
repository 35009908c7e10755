#pragma once
// The "workspaces" patterns of a root package.json expanded into member folders: each pattern
// is a path or a glob ("packages/*", "apps/**", "!packages/legacy"), matched against folders
// that hold a package.json, whose name and version are read through the package.json cache.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/package_json_cache.h"

namespace kiv::install {

struct WorkspaceEntry {
    // Relative to the root package's folder, '/'-separated, without "./".
    std::string path;
    std::string name;
    std::optional<std::string> version;
    // The member's package.json path and where its name stands in it.
    std::string manifest_path;
    int32_t name_loc = -1;
};

// One pattern of the list, as written, with where it stands in the root manifest.
struct WorkspacePattern {
    std::string_view text;
    int32_t loc = -1;
};

// Members in pattern order, each folder once; a pattern naming a folder without a readable
// package.json, or a member without a name, is reported at the pattern.
std::expected<std::vector<WorkspaceEntry>, AnyErrorCode> expand_workspaces(PackageJsonCache& cache,
    logger::Log& log, const logger::Source& root_source, std::string_view root_dir,
    const std::vector<WorkspacePattern>& patterns);

// '*' any run of bytes but '/', '?' one byte; the rest literal.
bool workspace_glob_match(std::string_view pattern, std::string_view name);

} // namespace kiv::install
