#pragma once
// The lockfile in memory, as far as the package.json reader fills it: one string pool that every
// `semver::String` of the model points into, the package table, the dependency and resolution
// lists that packages own ranges of, and the maps keyed by name hash (trusted, patched and
// workspace packages).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/semver_string.h"
#include "install/dependency.h"
#include "install/tarball_extract.h"
#include "install/resolution.h"

namespace kiv::install {

// A package's stretch of the dependency list (or of the resolution list).
struct ListRange {
    uint32_t offset = 0;
    uint32_t length = 0;
};

struct PackageBin {
    enum class Tag : uint8_t { none = 0, file = 1, named_file = 2, dir = 3, map = 4 };
    Tag tag = Tag::none;
    // file and dir: the path; named_file: the command name, then its path.
    semver::String first;
    semver::String second;
    // map: two external strings per command (its name, then its path) in the external-string list.
    ListRange map;
};

// The six lifecycle scripts in their run order.
struct PackageScripts {
    static constexpr const char* names[6] = {"preinstall", "install", "postinstall", "preprepare", "prepare",
        "postprepare"};
    semver::String scripts[6];
    bool filled = false;
};

struct PackageMeta {
    enum class Origin : uint8_t { local = 0, npm = 1, tarball = 2 };
    // Whether the package has install scripts: older lockfiles did not say.
    enum class InstallScript : uint8_t { unknown = 0, no = 1, yes = 2 };
    static constexpr uint16_t every_cpu = 0xFFE;
    static constexpr uint16_t every_os = 0x1FE;
    Origin origin = Origin::local;
    uint16_t cpu = every_cpu;
    uint16_t os = every_os;
    // The package's own id, checked against the package count when a lockfile is read.
    uint32_t id = 0;
    semver::String man_dir;
    Integrity integrity;
    InstallScript has_install_script = InstallScript::no;
};

struct Package {
    semver::String name;
    uint64_t name_hash = 0;
    Resolution resolution;
    ListRange dependencies;
    ListRange resolutions;
    PackageMeta meta;
    PackageBin bin;
    PackageScripts scripts;
    // In memory only: false for a package imported from a lockfile that does not record
    // executables (yarn.lock, a pnpm "hasBin" entry); the install reads its package.json instead.
    bool bin_recorded = true;
    // In memory only: false for a registry package whose source lockfile gave no tarball URL.
    bool tarball_url_recorded = true;
};

struct PatchedDependency {
    semver::String path;
    std::optional<uint64_t> content_hash;
    // "name@version" or "name", as package.json gives it.
    semver::String key;
};

inline constexpr uint32_t unresolved_package_id = 0xFFFFFFFFu;
inline constexpr uint32_t invalid_dependency_id = 0xFFFFFFFFu;
// The dependency id of the root tree, which stands for the project itself.
inline constexpr uint32_t root_tree_dependency_id = 0xFFFFFFFEu;

// One node_modules folder: the dependency whose package folder holds it (the project for tree 0),
// the enclosing tree, and the dependencies installed in it (a range of `hoisted_dependencies`).
struct Tree {
    uint32_t id = 0;
    uint32_t dependency_id = root_tree_dependency_id;
    uint32_t parent = 0xFFFFFFFFu;
    ListRange dependencies;
};
static_assert(sizeof(Tree) == 20);

struct Lockfile {
    // The binary form's version (3 is written) and the text form's `lockfileVersion`.
    uint32_t format = 3;
    uint32_t text_lockfile_version = 2;
    // 0 or 1; 2 while no lockfile has set it.
    uint8_t config_version = 2;
    // The string pool with its de-duplication map of long texts.
    LockfileStringBuilder strings;
    std::vector<Package> packages;
    std::vector<Dependency> dependencies;
    // One package id per dependency; unresolved_package_id until resolution.
    std::vector<uint32_t> resolutions;
    std::vector<semver::ExternalString> external_strings;
    // The node_modules layout: tree 0 is the project's own folder.
    std::vector<Tree> trees;
    std::vector<uint32_t> hoisted_dependencies;
    // Low 32 bits of the name hash to the name; absent when the project lists none.
    std::optional<std::unordered_map<uint32_t, std::string>> trusted_dependencies;
    std::unordered_map<uint64_t, PatchedDependency> patched_dependencies;
    std::unordered_map<uint64_t, semver::String> workspace_paths;
    std::unordered_map<uint64_t, semver::Version> workspace_versions;
    // Versions package.json forces by name ("overrides", or yarn's "resolutions"): name and
    // literal, one per name hash.
    std::vector<Dependency> overrides;
    // The version tables that "catalog:" specifiers name; the default catalog has the empty name.
    struct Catalog {
        semver::String name;
        std::vector<Dependency> entries;
    };
    std::vector<Catalog> catalogs;

    // The lifecycle script commands the lockfile records, one list per script of
    // `PackageScripts::names`, and the meta hash last computed over it (lockfile_meta_hash.h).
    std::array<std::vector<std::string>, 6> scripts;
    std::array<uint8_t, 32> meta_hash {};

    // Ranges of `dependencies` still to resolve, in the order they were pushed.
    std::vector<ListRange> dependency_queue;
    size_t dependency_queue_head = 0;

    std::string_view buffer() const { return strings.bytes.view(); }
    void push_dependency_list(uint32_t first, uint32_t length) { dependency_queue.push_back({first, length}); }
};

} // namespace kiv::install
