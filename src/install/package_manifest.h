#pragma once
// A registry's package document (the abbreviated "corgi" form or the full one): every version
// with its dependencies, tarball, integrity, platform masks and publish time, and the dist-tags.
// Versions are kept in version order, oldest first.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/semver_version.h"
#include "install/package_bin.h"

namespace kiv::install {

struct ManifestVersion {
    // The version text; `version`'s tags point into it.
    std::string text;
    semver::Version version;
    std::string tarball_url;
    std::string integrity;
    std::vector<std::pair<std::string, std::string>> dependencies;
    std::vector<std::pair<std::string, std::string>> optional_dependencies;
    std::vector<std::pair<std::string, std::string>> peer_dependencies;
    std::vector<std::string> optional_peers;
    uint16_t os = 0x1FE;
    uint16_t cpu = 0xFFE;
    uint16_t libc = 0x6;
    // Milliseconds since the epoch; 0 when the document gives no time.
    double published_ms = 0;
    bool has_install_script = false;
    // The registry marks the version deprecated (npm passes over such versions when it can).
    bool deprecated = false;
    // "engines": an entry that is no text fails every version check.
    std::optional<std::string> engine_node;
    std::optional<std::string> engine_npm;
    bool engines_invalid = false;
    // Set by `mark_engine_compatibility`: the version accepts the node and npm versions given there.
    bool engine_ok = true;
    // Names listed in bundleDependencies; `bundles_all` when the list is `true`.
    std::vector<std::string> bundled;
    bool bundles_all = false;
    // "bin" and "directories.bin", as the lockfile records them.
    BinDeclaration bin;
};

struct PackageManifest {
    std::string name;
    // Oldest first.
    std::vector<ManifestVersion> versions;
    std::map<std::string, std::string, std::less<>> dist_tags;

    const ManifestVersion* find(std::string_view version_text) const;
    const ManifestVersion* find_by_dist_tag(std::string_view tag) const;
};

// Parses a document; the message says what is wrong with a body that is none.
std::expected<PackageManifest, std::string> parse_package_manifest(std::string_view body, std::string_view expected_name);

// A tarball's own package.json as a document with that one version, its tarball the given URL.
std::expected<PackageManifest, std::string> parse_tarball_package_json(std::string_view json, std::string_view tarball_url);

} // namespace kiv::install
