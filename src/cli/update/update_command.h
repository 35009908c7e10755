#pragma once
// `kiv update [names...]`: the project's registry dependencies moved to the newest versions their
// package.json ranges allow (or, with --latest, to the registry's latest, the range rewritten in
// its own style), installed, and recorded in the lockfile. Named dependencies move alone; the
// others keep their locked versions. `--interactive` picks them in the terminal instead.

#include <functional>
#include <span>
#include <string>
#include <unordered_map>

#include "sys/any_error.h"

namespace kiv::cli::UpdateCommand {

// The dispatch's entry: the interactive form, or the install command's update road.
AnyErrorCode exec();

// For the install command's update road, before it resolves: checks that every name is a declared
// dependency, rewrites package.json's ranges for --latest, and gives the versions the lockfile
// holds for the direct dependencies that are not to move. Ends the process on bad input, and
// after listing the new ranges for `--latest --dry-run`.
std::unordered_map<std::string, std::string> prepare(const std::string& root, const std::string& package_json,
    std::span<const std::string> names, bool latest, bool dry_run);

// The lockfile's versions of the registry dependencies of the root and its members that
// `moves` does not name.
std::unordered_map<std::string, std::string> locked_versions(const std::string& root, const std::function<bool(std::string_view)>& moves);

} // namespace kiv::cli::UpdateCommand
