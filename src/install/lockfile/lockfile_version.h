#pragma once
// `kiv pm version` gave a package a new version; its project's lockfiles follow, as npm 11 keeps
// package-lock.json: package-lock.json's "version" and the package's own entry, and kiv.lock's or
// kiv.lockb's version of a workspace member (they record no version for the root). Otherwise a
// frozen install would find the lockfile out of date with the member it records.

#include <string>
#include <string_view>
#include <vector>

namespace kiv::install {

struct RecordedVersion {
    // The lockfiles rewritten, as paths.
    std::vector<std::string> changed_files;
    // Empty on success.
    std::string error;
};

// `package_dir` is the folder of the package.json that now says `version`.
RecordedVersion record_package_version(std::string_view package_dir, std::string_view version);

} // namespace kiv::install
