#pragma once
// The packages package.json patches ("patchedDependencies"): each gets a patched copy of its cache
// folder, made once and kept in the cache under the folder's name and the patch's hash, so that a
// changed patch is a new folder and the unpatched one stays as the registry published it.

#include <string>
#include <utility>
#include <vector>

#include "install/installer/install_plan.h"
#include "install/installer/tarball_fetch.h"

namespace kiv::install {

struct PatchedCopies {
    // Per package of the plan: its patch's hash in hex (the patched folder's marker), or empty.
    std::vector<std::string> marker_of;
    std::vector<std::string> errors;
};

// Points the item of every patched package at its patched copy, made when it is not in the cache.
// `patched` maps "name@version" or "name" to the patch file, relative to `root`.
PatchedCopies patch_cached_packages(const std::string& root, const std::vector<std::pair<std::string, std::string>>& patched,
    const std::vector<PlannedPackage>& packages, std::vector<FetchItem>& items, std::vector<size_t>& item_of);

// The marker a placed package folder carries, empty for an unpatched one.
std::string read_patch_marker(const std::string& folder);

} // namespace kiv::install
