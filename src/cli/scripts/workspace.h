#pragma once
// Workspace package discovery: the workspace root and its member patterns and a walker over the
// matching package.json files (the --filter selection is install::WorkspaceFilter).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/any_error.h"

namespace kiv::cli {

// The workspace root (nearest package.json upwards with a "workspaces" list) and its patterns,
// each with "/package.json" appended; without one, "**/package.json" below the start directory.
// A malformed list ends the process with a message.
std::expected<std::string, AnyErrorCode> find_workspace_patterns(std::vector<std::string>& patterns,
    std::string_view start_dir);

struct WorkspacePackageWalker {
    const std::vector<std::string>* patterns = nullptr;
    std::string root;
    size_t index = 0;
    std::vector<std::string> matches; // of the current pattern, in walk order
    size_t next_match = 0;
    bool walk_active = false;

    static WorkspacePackageWalker init(const std::vector<std::string>& patterns, std::string_view root);
    // The next package.json path, or none at the end.
    std::optional<std::string> next();
    void deinit();
    static bool skip_entry(std::string_view name);
};

// The directory of a package.json path, trailing separators removed (one byte at least).
std::string package_dir_of(std::string_view manifest_path);

}
