#pragma once
// What the root package.json pins by name: npm's "overrides" (nested rules included) or, without
// them, yarn's "resolutions", and the catalogs that "catalog:" specifiers name. The tree resolves
// through the rules; the lockfile records the flat entries and the catalogs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/ideal_tree.h"

namespace kiv::logger {
class Log;
struct Source;
} // namespace kiv::logger

namespace kiv::install {

struct PlacedProject;

struct PinnedVersion {
    std::string name;
    std::string literal;
    bool operator==(const PinnedVersion&) const = default;
    auto operator<=>(const PinnedVersion&) const = default;
};

struct PinnedCatalog {
    // Empty for the default catalog ("catalog").
    std::string name;
    std::vector<PinnedVersion> entries;
    bool operator==(const PinnedCatalog&) const = default;
};

struct VersionPins {
    // For the tree; rule 0 is the root.
    std::vector<OverrideRule> rules;
    // The rules that force one version by name alone, sorted by name: what a lockfile records.
    std::vector<PinnedVersion> overrides;
    // Some rule nests or limits itself to a range, which a lockfile cannot record.
    bool nested = false;
    // The default catalog first when there is one, then the named ones by name; entries by name.
    std::vector<PinnedCatalog> catalogs;
    // "overrides" that is not an object: the package.json does not install.
    bool invalid = false;

    // The entry that "catalog:<catalog>" gives `name`, or none.
    const PinnedVersion* catalog_entry(std::string_view catalog, std::string_view name) const;
};

// `root` gives the root's own specifiers, which "$name" values stand for. Problems go to `log`
// at their places in `source` (override and resolution problems as warnings, catalog problems as
// errors); `log` may be null.
VersionPins read_version_pins(const logger::Source& source, const IdealTree::RootDependencies& root, logger::Log* log);

// The same from a package.json path, with no messages; absent when the file cannot be read.
std::optional<VersionPins> read_version_pins_at(const std::string& path);

// Puts the flat overrides and the catalogs into the project a lockfile is built from.
void record_version_pins(const VersionPins& pins, PlacedProject& project);

// The catalog name of a "catalog:" specifier (trimmed), or none for any other specifier.
std::optional<std::string_view> catalog_reference(std::string_view spec);

} // namespace kiv::install
