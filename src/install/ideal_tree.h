#pragma once
// The dependency tree a project resolves to, laid out as npm lays out node_modules: each
// dependency goes as high in the tree as it can without breaking another package's dependency on
// the same name, a version already in reach that satisfies a range is used again, and peer
// dependencies are placed where their dependent can see them. Registry documents come from a
// `ManifestSource`; what is chosen from them follows `pick_version`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "install/manifest_loader.h"
#include "install/version_pick.h"

namespace kiv::install {

enum class EdgeKind : uint8_t { prod, dev, optional, peer, peer_optional };

struct TreeEdge {
    // The folder name it is found under.
    std::string name;
    // The specifier as written.
    std::string spec;
    // The registry package ("npm:" aliases name another one).
    std::string package_name;
    EdgeKind kind = EdgeKind::prod;
    // The override rule that replaced the specifier, or none.
    uint32_t override_rule = UINT32_MAX;
    // A remote tarball's URL; such an edge is met only by the package from that URL.
    std::string tarball_url;
    // Index into the tree's queries; none for a specifier that is no registry range or tag.
    uint32_t query = UINT32_MAX;
    // A "workspace:" specifier of the root, a member or a folder: met only by the member it names
    // (`member`, none when no member fits), within `query` when that is set.
    bool workspace = false;
    uint32_t member = UINT32_MAX;

    bool is_peer() const { return kind == EdgeKind::peer || kind == EdgeKind::peer_optional; }
    bool is_optional() const { return kind == EdgeKind::optional || kind == EdgeKind::peer_optional; }
};

// Names looked up by view, without making a string for each lookup.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view> {}(name); }
};
using NameMap = std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>>;

struct TreeNode {
    std::string name;
    const PackageManifest* manifest = nullptr;
    const ManifestVersion* version = nullptr;
    uint32_t parent = UINT32_MAX;
    uint32_t depth = 0;
    // "node_modules/a/node_modules/b"; empty for the root.
    std::string path;
    NameMap children;
    std::vector<TreeEdge> edges;
    // The project root and its workspace members: their own peers never conflict, and a member is
    // never replaced by a registry copy.
    bool is_top = false;
    // A "file:" folder dependency, linked as a workspace member is.
    bool is_folder = false;
    // A link to a member under another name ("x": "workspace:y@*"): the member's node.
    uint32_t linked_member = UINT32_MAX;
    // The override rule whose nested rules apply to this package's dependencies.
    uint32_t override_rule = 0;
    bool removed = false;
};

// npm's "overrides": rules by name, each with the specifier it forces (absent for a rule that only
// holds rules for its package's own dependencies) and those nested rules; a key "name@range" limits
// the rule to the dependencies whose range meets that one. Rule 0 is the root; a
// package reached through a rule with nested rules sees those first, then the outer ones.
struct OverrideRule {
    std::string name;
    std::optional<std::string> spec;
    uint32_t parent = UINT32_MAX;
    std::vector<uint32_t> children;
    // The range of a key "name@range", which limits the rule to the dependencies whose range
    // meets it; empty for a plain name.
    std::string key_range;
};

// A dependency that could not be resolved, with the message npm's wording suggests.
struct VersionPins;

struct ResolveFailure {
    std::string package;
    std::string message;
};

class IdealTree {
public:
    static constexpr uint32_t none = UINT32_MAX;

    explicit IdealTree(ManifestSource& loader) : m_loader(loader) {}

    // The root's dependency groups: dependencies, devDependencies, optionalDependencies,
    // peerDependencies, as name and specifier pairs.
    struct RootDependencies {
        std::vector<std::pair<std::string, std::string>> dependencies;
        std::vector<std::pair<std::string, std::string>> dev_dependencies;
        std::vector<std::pair<std::string, std::string>> optional_dependencies;
        std::vector<std::pair<std::string, std::string>> peer_dependencies;
    };
    // A workspace member: linked from the root's node_modules, its own dependencies resolved from
    // its folder and placed at the root when nothing conflicts.
    struct Workspace {
        std::string name;
        std::string version;
        // Relative to the root, as npm's lockfile keys it ("packages/a").
        std::string path;
        RootDependencies dependencies;
        // A "file:" folder dependency rather than a member of "workspaces".
        bool folder = false;
    };
    // Builds the tree; failures of required dependencies are listed (optional ones are dropped).
    void build(const RootDependencies& root, const std::vector<Workspace>& workspaces = {});
    // Rules read from the root package.json's "overrides", given before `build`; rule 0 is the root.
    void set_overrides(std::vector<OverrideRule> rules);
    // The catalogs "catalog:" specifiers of the root and the workspaces name; kept by the caller
    // until `build` returns.
    void set_catalogs(const VersionPins* pins) { m_pins = pins; }

    // Direct dependencies of the root and the workspace members that stay at these versions (name to
    // version text) while their ranges still allow them; `kiv update <names>` holds the others.
    void set_kept_versions(const std::unordered_map<std::string, std::string>* kept) { m_kept = kept; }

    // Versions younger than the minimum release age are passed over (ages in seconds).
    void set_minimum_release_age(double seconds, double now_ms)
    {
        m_release_age_seconds = seconds;
        m_release_age = ReleaseAgeFilter {now_ms - seconds * 1000.0};
    }

    const std::vector<TreeNode>& nodes() const { return m_nodes; }
    const std::vector<ResolveFailure>& failures() const { return m_failures; }
    // "name@version" of every package in the tree, sorted, each once.
    std::vector<std::string> package_set() const;

private:
    enum class Placement : uint8_t { conflict, keep, replace, ok };
    struct Chosen {
        const PackageManifest* manifest = nullptr;
        const ManifestVersion* version = nullptr;
    };

    uint32_t add_node(std::string name, Chosen chosen, uint32_t parent);
    void set_edge(TreeNode& node, std::string_view name, std::string_view spec, EdgeKind kind);
    void set_workspace_target(const TreeNode& from, TreeEdge& edge, std::string_view rest);
    std::string workspace_failure(const TreeEdge& edge, uint32_t from) const;
    void set_group_edges(uint32_t node, const RootDependencies& groups);
    // The rule for `name` seen from `rule` (its nested rules, then the outer ones), or none.
    uint32_t override_for(uint32_t rule, const TreeEdge& edge) const;
    void add_manifest_edges(uint32_t node);
    const TreeEdge* edge_named(uint32_t node, std::string_view name) const;

    uint32_t resolve(uint32_t from, std::string_view name) const;
    bool satisfies(uint32_t node, const TreeEdge& edge) const;
    bool chosen_satisfies(Chosen chosen, const TreeEdge& edge) const;
    bool is_descendant_of(uint32_t node, uint32_t ancestor) const;
    // Every (from, edge) of the live tree that resolves to `node`.
    template <typename Visit> void for_each_edge_in(uint32_t node, Visit&& visit) const;
    bool can_replace(Chosen replacement, std::string_view package_name, uint32_t current) const;
    bool can_dedupe(uint32_t node) const;

    Chosen choose(const TreeEdge& edge, uint32_t from);
    void request_problem_manifests(uint32_t node);
    void process(uint32_t node);
    uint32_t deepest_nesting_target(uint32_t start, std::string_view name) const;
    const std::vector<std::pair<std::string, std::optional<RegistryQuery>>>& peer_queries(
        const ManifestVersion* version) const;
    Placement can_place(uint32_t target, uint32_t from, const TreeEdge& edge, Chosen dep, uint32_t start,
        Placement& self) const;
    // A peer edge of a package just placed, waiting to be placed beside it.
    struct PendingPeer {
        uint32_t dependent = 0;
        // Whoever brought the dependent in; its own range for the peer is preferred.
        uint32_t requester = 0;
        TreeEdge edge;
        uint32_t start = 0;
    };
    void place(uint32_t from, const TreeEdge& edge, Chosen dep, uint32_t peer_start);
    void place_one(uint32_t from, const TreeEdge& edge, Chosen dep, uint32_t peer_start, std::vector<PendingPeer>& peers);
    void prune_dedupable(uint32_t node, bool descend);
    void remove_with_orphans(uint32_t node);
    void detach(uint32_t node);
    void prune_unreachable();
    void enqueue(uint32_t node);
    void fail(const TreeEdge& edge, uint32_t from, std::string message);

    ManifestSource& m_loader;
    std::optional<ReleaseAgeFilter> m_release_age;
    std::vector<OverrideRule> m_overrides;
    const VersionPins* m_pins = nullptr;
    const std::unordered_map<std::string, std::string>* m_kept = nullptr;
    // Index into the queries of each rule's key range; none for a plain name.
    std::vector<uint32_t> m_override_ranges;
    // The documents standing for workspace members, whose nodes are 1 to their count.
    std::vector<std::unique_ptr<PackageManifest>> m_workspace_manifests;
    double m_release_age_seconds = 0;
    std::vector<TreeNode> m_nodes;
    std::vector<RegistryQuery> m_queries;
    std::vector<uint32_t> m_queue;
    std::vector<bool> m_seen;
    std::vector<ResolveFailure> m_failures;
    // Name to the nodes that have an edge of that name, so that the edges into a node are found
    // without walking the whole tree.
    std::unordered_map<std::string, std::vector<uint32_t>, NameHash, std::equal_to<>> m_dependents;
    // The peers of each chosen version, parsed once.
    mutable std::unordered_map<const ManifestVersion*, std::vector<std::pair<std::string, std::optional<RegistryQuery>>>> m_peer_queries;
};

// npm's order of names and paths (its locale comparison): punctuation before digits before
// letters, letters without regard to case first.
int locale_order(std::string_view a, std::string_view b);

} // namespace kiv::install
