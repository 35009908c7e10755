#pragma once
// Resolving a project without installing it: its package.json's dependency groups become the
// tree npm would lay out, against the registries of its .npmrc files.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "install/package_manager.h"
#include "install/version_pick.h"

namespace kiv::install {

class IdealTree;

struct ResolveProjectOptions {
    EngineVersions engines;
    bool use_disk_cache = true;
    // Seconds a version must have been published for; absent, every version may be chosen.
    std::optional<double> minimum_release_age_seconds;
    // Direct dependencies held at these versions (name to version text) while their ranges allow
    // them; others resolve to the newest their ranges allow.
    std::unordered_map<std::string, std::string> kept_versions;
    // Given the tree once it is built, while the documents it points into are alive (an install
    // plans its node_modules from it).
    std::function<void(const IdealTree&)> with_tree;
};

struct ResolvedProject {
    // "name@version", sorted, each once.
    std::vector<std::string> packages;
    // One message per dependency that could not be resolved; the project is unresolved when any is.
    std::vector<std::string> errors;
    // Set with `errors`, and for a package.json whose problems are in the manager's log.
    bool failed = false;
    // The meta hash of the lockfile the resolution fills (one package per name and version).
    std::array<uint8_t, 32> meta_hash {};
    size_t requests_sent = 0;
    size_t disk_hits = 0;
    // The resolution's requests and parse jobs (a retry counted again).
    uint64_t tasks_scheduled = 0;
    // The version each loaded registry document tags "latest" (within the minimum release age),
    // by package name, for the summary's "available" notes.
    std::unordered_map<std::string, std::string> latest_versions;
};

// Reads the root package.json of `manager` (its syntax and ranges are checked as an install checks
// them; problems go to the manager's log and make `errors` non-empty) and resolves it.
ResolvedProject resolve_project(PackageManager& manager, const ResolveProjectOptions& options);

} // namespace kiv::install
