#pragma once
// What the script runners read from a package.json: the run command's view (name, version,
// scripts, config) plus the dependency names and the "workspaces" list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_command.h"

namespace kiv::cli::scripts {

struct PackageManifest {
    RunCommand::PackageJson package;
    bool has_scripts = false;               // a "scripts" object was present
    std::vector<std::string> dependency_names; // dependencies, devDependencies, optionalDependencies, peerDependencies
    enum class Workspaces : uint8_t { absent, list, invalid, not_strings };
    Workspaces workspaces = Workspaces::absent;
    std::vector<std::string> workspace_patterns;
};

// Parses package.json text as JSON; none when it is not valid JSON or its root is not an object.
// An empty text counts as an empty object.
std::optional<PackageManifest> parse_package_manifest(std::string_view path, std::string_view text);

// The reader installed into the run command.
std::optional<RunCommand::PackageJson> read_package_json(std::string_view path, std::string_view text);

// Installs the package.json reader and the workspace and multi-script runners into the run command.
void install_into_run_command();

}
