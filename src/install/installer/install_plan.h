#pragma once
// What an install puts into node_modules: one entry per folder of the hoisted layout, each with
// the package to fetch and the packages it reaches from its folder (for the order of lifecycle
// scripts). Made from the resolved tree, or by a lockfile reader from its own records.

#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "install/package_bin.h"

namespace kiv::install {

class IdealTree;
struct WorkspaceFilter;

struct PlannedPackage {
    // Relative to the project root: "node_modules/a/node_modules/b", "packages/x/node_modules/y".
    std::string path;
    // The folder name; differs from `package_name` for an "npm:" alias.
    std::string name;
    std::string package_name;
    std::string version;
    // A registry or remote tarball's URL, or "file:" and a local tarball's path.
    std::string tarball_url;
    // The registry's "sha512-..." or "sha1-hex:..."; empty when it published none.
    std::string integrity;
    // A workspace member or a "file:" folder: its folder relative to the root; linked, not copied.
    std::string link_target;
    // Reached only through optional dependencies: a failure to fetch or build drops it.
    bool optional = false;
    // With `link_target`: a "file:" folder rather than a workspace member.
    bool folder = false;
    // The executables the lockfile records; none known means the installed package.json says.
    std::optional<BinDeclaration> bin;
    // The package reached through dependencies, in order, as indexes of the plan.
    std::vector<uint32_t> dependencies;
    // The specifier of each of `dependencies`, as written.
    std::vector<std::string> dependency_specifiers;
};

struct InstallPlan {
    std::vector<PlannedPackage> packages;
    // The root's direct dependencies (name and the plan's index), for the summary.
    std::vector<std::pair<std::string, uint32_t>> direct;
};

struct PlanOptions {
    // npm's --omit=dev (--production): what only the top packages' devDependencies bring.
    bool omit_dev = false;
    // --omit=optional: what only optional dependencies bring.
    bool omit_optional = false;
    // --omit=peer: what only peer dependencies bring.
    bool omit_peer = false;
    // --filter: only the members it selects are installed, with what they bring; the root's own
    // dependencies only when `root_selected`. Members are matched by their folder under
    // `project_dir` and their name.
    const WorkspaceFilter* members = nullptr;
    bool root_selected = true;
    std::string project_dir;

    bool filtering() const { return members != nullptr; }
    bool selects_member(std::string_view folder, std::string_view name) const;
};

// The hoisted layout of `tree`; packages made for another os or cpu are left out with whatever
// only they bring, and so is what the options omit.
InstallPlan plan_from_tree(const IdealTree& tree, const PlanOptions& options = {});

} // namespace kiv::install
