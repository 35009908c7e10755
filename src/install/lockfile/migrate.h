#pragma once
// Importing another package manager's lockfile when a project has no kiv.lock or kiv.lockb:
// package-lock.json (versions 2 and 3), then yarn.lock (version 1), then pnpm-lock.yaml (version
// 7 and later), the first that exists. Nothing is saved here; the caller decides.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "install/lockfile.h"
#include "install/lockfile/lockfile_builder.h"

namespace kiv::install {

enum class MigratedFrom : uint8_t { none = 0, package_lock = 1, yarn_lock = 2, pnpm_lock = 3 };

struct MigrationResult {
    enum class State : uint8_t { not_found, failed, loaded };
    State state = State::not_found;
    MigratedFrom from = MigratedFrom::none;
    // The file read ("package-lock.json", ...).
    std::string file_name;
    // failed: the error's name ("NPMLockfileVersionMismatch", "UnsupportedYarnLockfileVersion", ...).
    std::string error;
    // Lines to print on standard error before the result is reported (the importer's warnings,
    // the upgrade advice of an old file).
    std::string messages;
    double elapsed_ms = 0;
};

// Tries the three files in `directory` in order. After a pnpm-lock.yaml import, package.json is
// rewritten with the settings pnpm keeps elsewhere (pnpm_settings.h).
MigrationResult migrate_lockfile(std::string_view directory, Lockfile& lockfile);

// The importers, each from the file's text into a placed project (the lockfile builder lays it
// out); the root package.json's text where the importer needs it. An error is its name, with any
// detail after ": ".
std::optional<std::string> import_package_lock(std::string_view text, PlacedProject& project);
std::optional<std::string> import_yarn_lock(std::string_view text, std::string_view package_json, PlacedProject& project);
// `patch_versions` receives, per patchedDependencies key, the version of the package pnpm patched.
std::optional<std::string> import_pnpm_lock(std::string_view text, std::string_view directory, PlacedProject& project,
    std::unordered_map<std::string, std::string>* patch_versions = nullptr);

// A package.json's name and its four dependency groups, in group order; false when it is not
// a JSON object.
bool read_package_json_groups(std::string_view text, std::string* name, std::vector<PlacedDependency>& out);

} // namespace kiv::install
