#pragma once
// Where the lockfile meets `kiv install`: the resolved tree recorded as a lockfile (only what the
// plan installs on this machine), a lockfile turned back into the plan without asking the
// registry anything, and the check that package.json still asks for what the lockfile records.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/installer/install_plan.h"
#include "install/lockfile.h"

namespace kiv::install {

class IdealTree;

// The packages of `plan`, with the ranges their tree edges ask for, for the project whose root
// package.json is at `root`; nothing on success, else why.
std::optional<std::string> lockfile_from_tree(const IdealTree& tree, const InstallPlan& plan, std::string_view root,
    Lockfile& lockfile);

// The node_modules layout the lockfile's trees describe, less what `options` omit (the lockfile
// itself keeps the whole tree); fails on an unsafe or damaged chain.
std::expected<InstallPlan, std::string> plan_from_lockfile(const Lockfile& lockfile, const PlanOptions& options = {});

// Gives the lockfile's packages that have no digest the ones the install computed for them
// (`integrity`, one per package of `plan`); true when any was learned.
bool learn_integrity(Lockfile& lockfile, const InstallPlan& plan, const std::vector<std::string>& integrity);

// Records the executables the install read from the package.json of the lockfile's packages
// (`bins`, one per package of `plan`) where the lockfile holds others or none known; true when
// any changed.
bool learn_bins(Lockfile& lockfile, const InstallPlan& plan, const std::vector<std::optional<BinDeclaration>>& bins);

// Gives the registry packages whose source lockfile named no tarball (npm's lockfile leaves
// "resolved" out for some registries) the URL `tarball_url(name, version)` of the registry the
// project uses, so that they are not fetched from the public registry by a guess.
void place_unrecorded_tarballs(Lockfile& lockfile, const std::function<std::string(std::string_view, std::string_view)>& tarball_url);

// Records package.json's "trustedDependencies" (`trusted`) where the names of it that the
// lockfile's packages have differ from the ones recorded; true when they did.
bool learn_trusted(Lockfile& lockfile, const std::optional<std::vector<std::string>>& trusted);

// True when the root package.json at `root` (and each workspace member's) lists exactly the
// dependencies, ranges and groups the lockfile records for it.
bool lockfile_matches_package_json(const Lockfile& lockfile, std::string_view root);

} // namespace kiv::install
