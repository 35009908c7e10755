#pragma once
// `kiv outdated`: the direct registry dependencies older than the registry's latest version.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/any_error.h"

namespace kiv::cli::OutdatedCommand {

// `patterns` filter the dependency names ("!" negates); `all_workspaces` (--recursive) or
// `filters` (--filter) choose workspaces other than the root and add the Workspace column.
// Ends the process.
AnyErrorCode run(std::span<const std::string_view> patterns, const std::string& root, bool all_workspaces,
    const std::vector<std::string>& filters);

} // namespace kiv::cli::OutdatedCommand
