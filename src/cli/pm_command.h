#pragma once
// `kiv pm <subcommand>` (also `kiv list` and `kiv whoami`): the subcommand word, the help and the
// utilities that need only the project's files — the executable directory, the package cache and
// the package runner's temporary directories, and the lockfile-migration guard. The utilities that
// read or write the lockfile or talk to the registry belong to the package manager and say so.

#include <span>
#include <string>
#include <string_view>

#include "sys/any_error.h"
#include "sys/env_map.h"

namespace kiv::logger {
class Log;
}
namespace kiv::install {
struct ResolvedProject;
}
namespace kiv::cli::Command {
struct Context;
}

namespace kiv::cli {

namespace PackageManagerCommand {

AnyErrorCode exec();

// The subcommand word: leading "pm" words are skipped, "list" is "ls", and an argument 1 of exactly
// "whoami" gives "whoami". `positionals` holds the command word when one was given.
std::string_view subcommand_word(std::span<const std::string> positionals, std::span<const std::string_view> arguments);

// The package cache directory: KIV_INSTALL_CACHE_DIR, the configured cache directory, KIV_INSTALL's
// install/cache, XDG_CACHE_HOME's or HOME's .kiv/install/cache, else node_modules/.kiv-cache under
// the project root. Relative values are taken from the project root.
std::string cache_directory_path(const EnvMap& env, std::string_view configured, std::string_view project_root);

// Deletes the entries of `tmpdir` named "kivx-<uid>-..."; returns how many went and whether any
// failed (each failure printed).
struct KivxCleanup {
    size_t deleted = 0;
    bool failed = false;
};
KivxCleanup delete_kivx_directories(std::string_view tmpdir, unsigned uid);

// After a project was resolved: prints the manager's log on standard error and gives the error
// lines of a resolution that failed (empty when it did not).
std::string report_resolution(const logger::Log& log, const install::ResolvedProject& project);

}

namespace pack_command {
// The pack entry: the banner (unless --quiet or --silent), then the archive.
[[noreturn]] void run(const Command::Context& context, const std::string& package_json_path);
}

}
