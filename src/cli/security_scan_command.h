#pragma once
// The configured security scanner ([install.security] scanner in kivfig.toml) at the command line:
// before kiv install, add and update place packages, and as `kiv pm scan` over the lockfile.

#include <string>
#include <string_view>
#include <vector>

#include "install/installer/install_plan.h"
#include "install/security_scan.h"

namespace kiv::cli::security_scan {

// The packages of a plan as the scanner reads them: registry and tarball packages only, each with
// the range the project asks for it with (a direct dependency) and the path that brings it.
std::vector<install::ScanPackage> packages_of(const install::InstallPlan& plan, std::string_view project_root);

// Runs the scanner, when one is configured, over what the install is about to place. Returns when
// the install may go on; otherwise calls `abandon` (which restores what the command changed) and
// ends the process. `adding`: the packages `kiv add` names (the scanner itself may be among them).
void before_install(std::string_view project_root, const install::InstallPlan& plan, const std::vector<std::string>& adding,
    void (*abandon)(void*), void* context);

// kiv pm scan: the scanner over the packages of the project's lockfile.
[[noreturn]] void pm_scan(std::string_view project_root);

} // namespace kiv::cli::security_scan
