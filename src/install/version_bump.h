#pragma once
// npm version's new version: "major", "minor", "patch", "premajor", "preminor", "prepatch" and
// "prerelease" step the current version as semver's increment does (with an optional pre-release
// identifier), anything else must be a valid version itself ("v1.2.3" is taken as 1.2.3).

#include <optional>
#include <string>
#include <string_view>

namespace kiv::install {

// None when the current version (for a step) or the requested one is not a version.
std::optional<std::string> bump_version(std::string_view current, std::string_view request, std::string_view preid);

} // namespace kiv::install
