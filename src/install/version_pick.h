#pragma once
// Choosing a version of a registry document the way npm does: the version behind "latest" when the
// range accepts it and it is usable, else the best match, where usable means not deprecated and
// accepted by the engines in use, and higher versions win among equals.

#include <optional>
#include <string>
#include <string_view>

#include "formats/semver_range.h"
#include "install/package_manifest.h"

namespace kiv::install {

// The node and npm versions a version's "engines" are checked against; empty checks nothing.
struct EngineVersions {
    std::string node;
    std::string npm;
};

// Sets `engine_ok` of every version; done once per document, so the choice itself reads a flag.
void mark_engine_compatibility(PackageManifest& manifest, const EngineVersions& engines);

// What a registry dependency asks for: a range (also "*" and "") or a dist-tag.
struct RegistryQuery {
    bool is_tag = false;
    // The range or tag text; the range's strings point into it.
    std::string text;
    semver::QueryGroup range;
    // "*", "" and "x": any version, pre-releases included, as npm's validity check reads it.
    bool any = false;

    // Nothing for a text that is neither a range nor a tag npm would accept.
    static std::optional<RegistryQuery> parse(std::string_view text);

    // Whether an installed version satisfies the dependency (npm's validity test).
    bool accepts(const PackageManifest& manifest, const ManifestVersion& version) const;
    // Whether the version matches the range when choosing (pre-releases only when named).
    bool matches(const ManifestVersion& version) const;
    // Whether some version could satisfy both ranges (npm's range intersection; a tag intersects
    // everything, as npm applies a keyed override to any specifier it cannot compare).
    bool intersects(const RegistryQuery& other) const;
};

// Versions published after `latest_allowed_ms` are passed over (the minimum release age).
struct ReleaseAgeFilter {
    double latest_allowed_ms = 0;
};

struct PickResult {
    const ManifestVersion* version = nullptr;
    // No version was chosen because the release-age filter removed every candidate.
    bool blocked = false;
};

PickResult pick_version(const PackageManifest& manifest, const RegistryQuery& query,
    const ReleaseAgeFilter* filter = nullptr);

} // namespace kiv::install
