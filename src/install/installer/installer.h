#pragma once
// `kiv install`'s work once the tree is known: every package brought into the cache, node_modules
// made to match the plan (folders that already hold the right version stay, the rest are removed),
// the packages linked in from the cache on the worker pool, their executables linked, and the
// lifecycle scripts of trusted packages run. Nothing is written outside node_modules, the cache
// and the folders of the plan.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "install/installer/file_install.h"
#include "install/installer/install_plan.h"
#include "install/installer/tarball_fetch.h"
#include "install/package_manager.h"

namespace kiv::install {

// hoisted: npm's node_modules; isolated: a store of one folder per package version under
// node_modules/.kiv, each package seeing only its own dependencies, linked beside it.
enum class InstallLayout : uint8_t { hoisted, isolated };

struct InstallOptions {
    InstallLayout layout = InstallLayout::hoisted;
    bool run_scripts = true;
    bool verbose = false;
    bool silent = false;
    InstallMethod method = InstallMethod::hardlink;
    FetchSettings fetch;
    // The global folder: packages `kiv link` registered there (links the plan does not name) stay.
    bool keep_unplanned_links = false;
    // --filter: what the members it leaves out (and the root) installed earlier stays, and the
    // root's own scripts run only when it is selected.
    bool keep_unplanned_packages = false;
    bool root_selected = true;
    // --force: every package is placed again, whatever its folder holds.
    bool reinstall = false;
    // The isolated layout's global store (the cache's "links" folder), or empty for none: entries
    // every project may share live there, linked from the project.
    std::string global_store_dir;
    // For the scripts' npm_config_user_agent.
    std::string user_agent = "kiv";
};

struct InstallOutcome {
    size_t added = 0;
    size_t removed = 0;
    size_t unchanged = 0;
    size_t downloaded = 0;
    // The fetch's requests and extraction jobs (a retry counted again).
    uint64_t tasks_scheduled = 0;
    size_t bins_linked = 0;
    size_t scripts_run = 0;
    // Per package of the plan: the digest its tarball was checked against or was given (empty for
    // links and for packages already in the cache), for the lockfile.
    std::vector<std::string> integrity;
    // Per package of the plan: the executables its package.json declares, when the install read
    // it (a package it placed, or one the plan knew no executables of), for the lockfile.
    std::vector<std::optional<BinDeclaration>> bins;
    // Packages with lifecycle scripts that were not run because they are not trusted.
    std::vector<std::string> blocked;
    // Optional packages left out because they could not be fetched or built.
    std::vector<std::string> dropped;
    // One line per failure; the install failed when any is here or `script_failure` is set.
    std::vector<std::string> errors;
    std::string script_failure;
    int exit_code = 0;
    // node_modules could not be written into (its one error is the message to show).
    bool permission_denied = false;

    bool failed() const { return !errors.empty() || !script_failure.empty(); }
};

// Installs `plan` into the project of `manager` (its working directory is the project root).
InstallOutcome install_packages(PackageManager& manager, const InstallPlan& plan, const InstallOptions& options);

// The name of a planned package's folder in the cache (its registry's, or its tarball URL's).
std::string cache_folder_name(PackageManager& manager, const PlannedPackage& package);

// The lines printed after an install: the root's added dependencies, the counts and the time.
// `latest_versions` (by package name, may be null): a direct registry dependency below its
// "latest" version gets "(vX available)" after its line.
std::string install_summary(const InstallPlan& plan, const InstallOutcome& outcome, double seconds,
    const std::unordered_map<std::string, std::string>* latest_versions = nullptr);

// The version to name in an "available" note: `latest` when it is newer than `installed` (a
// pre-release installed never gets one); none otherwise.
std::optional<std::string> newer_latest_version(std::string_view installed, std::string_view latest);

// Whether a package may run its lifecycle scripts: listed in the root's trustedDependencies, or,
// when the root gives no such list, in the built-in list of well-known packages that build native
// code.
bool is_trusted_package(std::string_view name, const std::optional<std::vector<std::string>>& trusted);
// The built-in list, in its order.
std::span<const std::string_view> default_trusted_packages();

} // namespace kiv::install
