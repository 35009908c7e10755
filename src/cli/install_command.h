#pragma once
// `kiv install` (`kiv i`), `kiv add` and `kiv remove`: the project's package.json (edited first by
// add and remove) resolved as npm lays it out and installed into node_modules.

#include <string>
#include <unordered_map>

#include "cli/options/command_context.h"
#include "sys/any_error.h"

namespace kiv::cli::InstallCommand {

// `kept_versions`, for `kiv update --interactive`: the direct dependencies that stay at their
// versions, decided by the caller instead of by the update's names.
[[noreturn]] void exec(Command::Tag tag, const std::unordered_map<std::string, std::string>* kept_versions = nullptr);

}
