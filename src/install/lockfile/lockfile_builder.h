#pragma once
// Every road into a lockfile (kiv.lock, a migrated npm, yarn or pnpm lockfile, a resolved tree)
// first describes the project as packages placed at install paths, and this builder turns that
// description into the `Lockfile`: one package per name and resolution, each dependency linked to
// the package that a lookup from its place finds (node's rule: the folder itself, then each
// enclosing node_modules), and one hoisting tree per node_modules folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "install/lockfile.h"
#include "install/package_bin.h"

namespace kiv::install {

struct PlacedDependency {
    std::string name;
    // The specifier as the package lists it.
    std::string literal;
    uint8_t behavior = DependencyBehavior::prod;
};

struct PlacedPackage {
    // The install path: names from the root joined by "/" (a scoped name counts as one), as
    // kiv.lock keys its packages ("a", "a/@s/b").
    std::string key;
    // The package's own name (an alias only names the folder).
    std::string name;
    ResolutionTag tag = ResolutionTag::npm;
    // npm: the version; folder, symlink, workspace, tarballs: the path or URL; git and github:
    // the repository text.
    std::string resolution;
    // npm: the tarball URL; git and github: the resolved commit.
    std::string url;
    Integrity integrity;
    std::vector<PlacedDependency> dependencies;
    uint16_t os = PackageMeta::every_os;
    uint16_t cpu = PackageMeta::every_cpu;
    bool has_install_script = false;
    BinDeclaration bin;
    // False when the source records no executables (yarn.lock; pnpm's "hasBin").
    bool bin_recorded = true;
    // False when the source gives no tarball URL for a registry package (`url` is then a guess).
    bool url_recorded = true;
};

struct PlacedWorkspace {
    std::string name;
    // Relative to the root ("packages/a").
    std::string path;
    std::string version;
    std::vector<PlacedDependency> dependencies;
    BinDeclaration bin;
};

struct PlacedCatalog {
    // Empty for the default catalog.
    std::string name;
    std::vector<PlacedDependency> entries;
};

struct PlacedProject {
    std::string root_name;
    std::vector<PlacedDependency> root_dependencies;
    BinDeclaration root_bin;
    std::vector<PlacedWorkspace> workspaces;
    std::vector<PlacedPackage> packages;
    std::optional<std::vector<std::string>> trusted_dependencies;
    // "patchedDependencies": the patched package ("name@version") to its patch file.
    std::vector<std::pair<std::string, std::string>> patched_dependencies;
    // What package.json pins by name, and its catalogs (behaviour 0).
    std::vector<PlacedDependency> overrides;
    std::vector<PlacedCatalog> catalogs;
    uint32_t text_lockfile_version = 2;
    uint8_t config_version = 2;
};

// Fills `lockfile` (reset first). A failure is one message: a duplicate install path, a version
// that does not parse, a required dependency that nothing provides, an unsafe folder name.
std::optional<std::string> build_lockfile(const PlacedProject& project, Lockfile& lockfile);

// A package graph without a layout (yarn and pnpm record which version each range resolved to,
// not where it is installed): every dependency names the entry it uses. `hoist_packages` lays it
// out the way npm and yarn do: each package as near the root as it can go without hiding another
// version of the same name from a package that needs that one.
struct GraphEntry {
    PlacedPackage package;
    // Per dependency of `package.dependencies`: the entry it resolves to, or none.
    std::vector<uint32_t> targets;
};
inline constexpr uint32_t no_graph_entry = 0xFFFFFFFFu;
// `root_targets` (and each workspace's) give the entry of each root dependency, in order.
void hoist_packages(PlacedProject& project, const std::vector<GraphEntry>& entries,
    const std::vector<uint32_t>& root_targets, const std::vector<std::vector<uint32_t>>& workspace_targets);

// npm's "os" and "cpu" lists: listed names allow, "!name" forbids; only negations start from
// every platform.
struct PlatformList {
    bool is_os = true;
    uint16_t allowed = 0;
    uint16_t denied = 0;

    void add(std::string_view name);
    uint16_t set() const;
};

// A bin declaration into the lockfile's string pool (a map's pairs into its external strings),
// and back.
PackageBin store_bin(Lockfile& lockfile, const BinDeclaration& bin);
BinDeclaration load_bin(const Lockfile& lockfile, const PackageBin& bin);

// A version text parsed against the lockfile's string pool, so that its pre-release and build tags
// point there; nothing for a text that is no plain version.
std::optional<semver::Version> pooled_version(Lockfile& lockfile, std::string_view text);

// The folder name of an install path: its last component ("a/@s/b" -> "@s/b").
std::string_view key_folder_name(std::string_view key);

// The enclosing install path of a key ("a/@s/b" -> "a", "@s/b" -> ""); nothing for a key whose
// scoped components are malformed.
std::optional<std::string_view> parent_key(std::string_view key);

// Install paths to what is installed there, looked up by view.
struct InstallKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view> {}(key); }
};
using InstallKeyMap = std::unordered_map<std::string, uint32_t, InstallKeyHash, std::equal_to<>>;

// What node's lookup of `name` from the folder at `key` finds: key/name, then name under each
// enclosing path, then name at the root. `malformed` is set for a key whose scoped parts are broken.
std::optional<uint32_t> find_from_key(const InstallKeyMap& keys, std::string_view key, std::string_view name,
    std::string& scratch, bool& malformed);

// The set of name@version (or name@resolution) texts of the packages after the root, sorted,
// each once: what migration tests compare with the source lockfile.
std::vector<std::string> lockfile_package_set(const Lockfile& lockfile);

} // namespace kiv::install
