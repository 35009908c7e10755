#pragma once
// Kiv.semver: `satisfies(version, range)` and `order(a, b)` over the package manager's own version
// and range code, so a script judges versions exactly as dependency resolution does.

namespace kiv::format_bindings {

// Registers the lazy namespace member; call before the first global object is made.
void register_semver_member();

}  // namespace kiv::format_bindings
