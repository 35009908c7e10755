/*
 * Works out which package version goes into which node_modules folder, as high in the tree as it
 * fits and nested where versions clash. build adds the root and the workspace members, turns their
 * dependency groups into edges and works through a queue of nodes, shallowest first. For each
 * node, process finds the unmet edges, choose picks a version, and place_one climbs the ancestors,
 * asking can_place how high the package may go. Nodes, queries and override rules refer to each
 * other by index, and a removed node is only marked, so indices stay valid. Where an edge leads is
 * not stored but looked up by resolve, so each placement can change what other edges reach and may
 * send their nodes back to the queue.
 */
#include "install/ideal_tree.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "install/dependency.h"
#include "install/version_pins.h"

namespace kiv::install {

namespace {

// Collation weights: npm sorts with the "en" locale, where punctuation comes first (in this
// order), then digits, then letters, case deciding only between otherwise equal texts.
int collation_weight(unsigned char c)
{
    // The classes lie in separate bands: '_' weighs 10 and '$' 41, '0' weighs 100, 'a' and 'A'
    // both 200. Any other byte, such as a space or part of a non-ASCII character, gets 300 plus
    // its value and sorts after the letters.
    static constexpr std::string_view punctuation = "_-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";
    if (c >= '0' && c <= '9')
        return 100 + (c - '0');
    if (c >= 'a' && c <= 'z')
        return 200 + (c - 'a');
    if (c >= 'A' && c <= 'Z')
        return 200 + (c - 'A');
    const size_t at = punctuation.find(static_cast<char>(c));
    if (at != std::string_view::npos)
        return 10 + static_cast<int>(at);
    return 300 + c;
}

bool same_version(const ManifestVersion* a, const ManifestVersion* b)
{
    // Two null versions are equal, a null and a real one are not. The text says nothing about
    // which package it belongs to, so callers compare the manifest names as well.
    return a == b || (a != nullptr && b != nullptr && a->text == b->text);
}

// What follows "workspace:": a folder ("../b", "./packages/b"), another member's name and a range
// ("b@^1.0.0", an alias), or a range for the member of the dependency's own name. "*", "^", "~"
// and nothing take the member at whatever version it has.
struct WorkspaceSpecifier {
    // Empty when the specifier names no member; the edge's own name is then looked for.
    std::string_view name;
    std::string_view range;
    // Set only for the folder form, where name and range stay empty.
    std::string_view folder;
    bool any_version = false;
};

WorkspaceSpecifier split_workspace_specifier(std::string_view rest)
{
    WorkspaceSpecifier out;
    if (rest.starts_with('.') || rest.starts_with('/')) {
        out.folder = rest;
        out.any_version = true;
        return out;
    }
    out.range = rest;
    // The search starts at 1 so that the '@' of a scope is not taken for the separator: "b@^1.0.0"
    // gives name "b" and range "^1.0.0", and "@s/b@^1.0.0" is cut at its second '@'. A text
    // without a separator is a range as a whole.
    if (const size_t at = rest.find('@', 1); at != std::string_view::npos) {
        out.name = rest.substr(0, at);
        out.range = rest.substr(at + 1);
    }
    out.any_version = out.range.empty() || out.range == "*" || out.range == "^" || out.range == "~";
    return out;
}

// A member's folder as the tree keys it: relative to the root, '/'-separated, no trailing '/'.
std::string workspace_folder(std::string_view base, std::string_view folder)
{
    // From "packages/a" the folder "../b" becomes "packages/b"; from the root, whose path is
    // empty, "./packages/b/" becomes "packages/b" once the trailing '/' is dropped. An absolute
    // folder replaces the base, as std::filesystem joins paths.
    std::string path = (std::filesystem::path(base) / std::filesystem::path(folder)).lexically_normal().generic_string();
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

} // namespace

// Compares by weight, then by length, then by case, and returns -1, 0 or 1. "a-b" comes before
// "a1" because '-' weighs 11 and '1' 101, "ab" comes before "abc", and "a" before "A".
int locale_order(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        const int wa = collation_weight(static_cast<unsigned char>(a[i]));
        const int wb = collation_weight(static_cast<unsigned char>(b[i]));
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // Equal but for case: lower case first.
    for (size_t i = 0; i < n; i++) {
        // The weights were equal, so the bytes can differ only in case, and the lower-case letter
        // has the larger code: 'a' is 97, 'A' is 65.
        if (a[i] != b[i])
            return a[i] > b[i] ? -1 : 1;
    }
    return 0;
}

// Gives the node its id, depth and path but does not enter it among its parent's children. The
// caller does that, since a replacement takes over an existing entry instead of adding one. m_seen
// grows in step with m_nodes, so one id serves both.
uint32_t IdealTree::add_node(std::string name, Chosen chosen, uint32_t parent)
{
    const uint32_t id = static_cast<uint32_t>(m_nodes.size());
    TreeNode node;
    node.name = std::move(name);
    node.manifest = chosen.manifest;
    node.version = chosen.version;
    node.parent = parent;
    if (parent != none) {
        const TreeNode& up = m_nodes[parent];
        node.depth = up.depth + 1;
        // Below the root the path is "node_modules/a", below that package
        // "node_modules/a/node_modules/b", and below a member in "packages/x" it is
        // "packages/x/node_modules/b".
        node.path = up.path.empty() ? "node_modules/" + node.name : up.path + "/node_modules/" + node.name;
    }
    m_nodes.push_back(std::move(node));
    m_seen.push_back(false);
    return id;
}

// Turns a name and a specifier into an edge. What the edge is given here decides how choose meets
// it later: a workspace member, a tarball URL or a registry query. An edge that gets none of these
// is still recorded, and choose reports it.
void IdealTree::set_edge(TreeNode& node, std::string_view name, std::string_view spec, EdgeKind kind)
{
    TreeEdge edge;
    edge.name = std::string(name);
    edge.spec = std::string(spec);
    edge.kind = kind;
    std::string_view range = spec;
    edge.package_name = edge.name;
    // Registry packages never name workspace members; theirs stay unsupported specifiers.
    if (node.is_top && spec.starts_with("workspace:")) {
        set_workspace_target(node, edge, spec.substr(10));
        // An empty range would pass the test for a registry query further down; edge.workspace is
        // what keeps one from being made.
        range = {};
    }
    // A catalog entry stands in for "catalog:"; the edge keeps the specifier as written.
    bool unresolved = false;
    if (std::optional<std::string_view> catalog = catalog_reference(spec)) {
        const PinnedVersion* entry = m_pins != nullptr ? m_pins->catalog_entry(*catalog, edge.name) : nullptr;
        // A catalog without this entry leaves an empty range, which must not be read as a request
        // to the registry. The flag keeps the edge without a query, and choose then names the
        // missing entry.
        unresolved = entry == nullptr;
        range = entry != nullptr ? std::string_view(entry->literal) : std::string_view();
    }
    // Comes after the catalog lookup, so a catalog entry may itself be an alias. The edge keeps
    // the name the package is installed under, while package_name is the one fetched: "a" with
    // "npm:b@^1" stays "a" in the tree and asks the registry for "b".
    if (range.starts_with("npm:")) {
        const AliasedRange aliased = split_npm_alias(edge.name, range);
        edge.package_name = std::string(aliased.package);
        range = aliased.range;
    }
    const DependencyVersionTag tag = infer_dependency_version_tag(range);
    // Local tarballs reach the tree as "file:" and an absolute path; a relative one would depend on
    // who reads it.
    if (!unresolved && tag == DependencyVersionTag::tarball
        && (range.starts_with("https://") || range.starts_with("http://") || range.starts_with("file:/")))
        edge.tarball_url = std::string(range);
    // A git repository's commit is packed as a tarball; the edge keeps the specifier as its key.
    if (!unresolved && (tag == DependencyVersionTag::git || tag == DependencyVersionTag::github))
        edge.tarball_url = std::string(range);
    if (!unresolved && !edge.workspace && (tag == DependencyVersionTag::npm || tag == DependencyVersionTag::dist_tag || range.empty())) {
        // A range that does not parse leaves the edge without a query, which choose turns into a
        // failure.
        if (auto query = RegistryQuery::parse(range)) {
            edge.query = static_cast<uint32_t>(m_queries.size());
            m_queries.push_back(std::move(*query));
        }
    }
    // A node has one edge per name. A later call for the same name overwrites the earlier edge,
    // which is how later dependency groups and overrides win.
    for (TreeEdge& existing : node.edges) {
        if (existing.name == edge.name) {
            existing = std::move(edge);
            return;
        }
    }
    node.edges.push_back(std::move(edge));
}

void IdealTree::set_workspace_target(const TreeNode& from, TreeEdge& edge, std::string_view rest)
{
    edge.workspace = true;
    const WorkspaceSpecifier wanted = split_workspace_specifier(rest);
    const std::string folder = wanted.folder.empty() ? std::string() : workspace_folder(from.path, wanted.folder);
    const std::string_view name = wanted.name.empty() ? std::string_view(edge.name) : wanted.name;
    // Members are the nodes from 1 to the number of workspace manifests, because build adds them
    // right after the root. They must all be there before the first workspace edge is set.
    for (uint32_t id = 1; id <= m_workspace_manifests.size() && id < m_nodes.size(); id++) {
        const TreeNode& member = m_nodes[id];
        if (member.is_folder || (folder.empty() ? member.name != name : member.path != folder))
            continue;
        edge.package_name = member.name;
        if (!wanted.any_version) {
            // A tag ("workspace:latest") means the member as it is, as pnpm reads it.
            std::optional<RegistryQuery> query = RegistryQuery::parse(wanted.range);
            // edge.member stays none, and workspace_failure later finds the member by name and
            // blames the range.
            if (!query)
                return;
            if (!query->is_tag) {
                edge.query = static_cast<uint32_t>(m_queries.size());
                m_queries.push_back(std::move(*query));
            }
        }
        // The member is recorded even if its version misses the range. choose makes that check,
        // and with the member known, workspace_failure can tell a wrong version from a member that
        // does not exist.
        edge.member = id;
        return;
    }
}

// Searches again as set_workspace_target did, to tell four cases apart: the member's version does
// not fit, the folder holds no member, the member exists but the range does not parse, or nobody
// has that name. It needs an edge whose specifier begins with "workspace:", as the first 10
// characters are cut off unchecked.
std::string IdealTree::workspace_failure(const TreeEdge& edge, uint32_t from) const
{
    const TreeNode& depender = m_nodes[from];
    const std::string asked = "\"" + edge.name + "@" + edge.spec + "\" (a dependency of "
        + (depender.path.empty() ? std::string("the root package") : depender.path) + ")";
    if (edge.member != none) {
        const TreeNode& member = m_nodes[edge.member];
        return "No workspace package satisfies " + asked + ": " + member.path + " is " + member.name + "@"
            + member.version->text;
    }
    const WorkspaceSpecifier wanted = split_workspace_specifier(std::string_view(edge.spec).substr(10));
    if (!wanted.folder.empty())
        return "Workspace dependency " + asked + " not found: no workspace package is in "
            + workspace_folder(depender.path, wanted.folder);
    const std::string_view name = wanted.name.empty() ? std::string_view(edge.name) : wanted.name;
    for (uint32_t id = 1; id <= m_workspace_manifests.size() && id < m_nodes.size(); id++) {
        if (!m_nodes[id].is_folder && m_nodes[id].name == name)
            return "Invalid workspace range " + asked + ": \"" + std::string(wanted.range) + "\" is no version range";
    }
    return "Workspace dependency " + asked + " not found: no workspace package is named \"" + std::string(name) + "\"";
}

void IdealTree::set_overrides(std::vector<OverrideRule> rules)
{
    m_overrides = std::move(rules);
    // Runs parallel to m_overrides: the query index of a rule's key range, or none for a rule
    // without one.
    m_override_ranges.assign(m_overrides.size(), none);
    for (size_t i = 0; i < m_overrides.size(); i++) {
        if (m_overrides[i].key_range.empty())
            continue;
        // A key range that is no range never matches, as npm drops such a key.
        std::optional<RegistryQuery> query = RegistryQuery::parse(m_overrides[i].key_range);
        if (!query) {
            // Rules refer to each other by index, so a dead rule is blanked instead of erased; an
            // empty name equals no named edge.
            m_overrides[i].name.clear();
            continue;
        }
        m_override_ranges[i] = static_cast<uint32_t>(m_queries.size());
        m_queries.push_back(std::move(*query));
    }
}

// Searches the children of the rule in force, then those of each enclosing rule outwards, so the
// innermost match wins, and among the children of one rule the first that fits. set_group_edges
// starts at rule 0 for the root and the members; a start of none finds nothing.
uint32_t IdealTree::override_for(uint32_t rule, const TreeEdge& edge) const
{
    for (uint32_t at = rule; at != none && at < m_overrides.size(); at = m_overrides[at].parent) {
        for (uint32_t child : m_overrides[at].children) {
            const OverrideRule& candidate = m_overrides[child];
            if (candidate.name != edge.name)
                continue;
            // A keyed rule ("name@range") takes the ranges it could meet; a specifier that is no
            // range (a tag, a tarball) cannot be compared, and npm applies the rule to it.
            const uint32_t key_range = m_override_ranges[child];
            if (key_range != none && edge.query != none && !m_queries[key_range].intersects(m_queries[edge.query]))
                continue;
            return child;
        }
    }
    return none;
}

// Needs a node with a version, so it is not for the root. The steps build on each other: groups
// are merged first, bundled names are taken out next, so no override can apply to them, and
// dependents are registered from the final list.
void IdealTree::add_manifest_edges(uint32_t id)
{
    TreeNode& node = m_nodes[id];
    const ManifestVersion& version = *node.version;
    // Later groups win for a name listed twice, as in npm: peers, then dependencies, then optional.
    for (const auto& [name, spec] : version.peer_dependencies) {
        const bool optional = std::find(version.optional_peers.begin(), version.optional_peers.end(), name)
            != version.optional_peers.end();
        set_edge(node, name, spec, optional ? EdgeKind::peer_optional : EdgeKind::peer);
    }
    for (const auto& [name, spec] : version.dependencies)
        set_edge(node, name, spec, EdgeKind::prod);
    for (const auto& [name, spec] : version.optional_dependencies)
        set_edge(node, name, spec, EdgeKind::optional);
    // Bundled dependencies come inside the package's tarball, not from the tree.
    if (version.bundles_all) {
        node.edges.clear();
    } else if (!version.bundled.empty()) {
        std::erase_if(node.edges, [&](const TreeEdge& edge) {
            return std::find(version.bundled.begin(), version.bundled.end(), edge.name) != version.bundled.end();
        });
    }
    // Overrides replace what registry packages ask for; the root's own ranges stand as written.
    if (!m_overrides.empty()) {
        struct Replaced {
            std::string name;
            EdgeKind kind;
            uint32_t rule;
        };
        // Matches are collected before any is applied, because set_edge writes into the list being
        // walked and each rule must be matched against the range the package asked for, not
        // against a replaced one.
        std::vector<Replaced> replaced;
        for (const TreeEdge& edge : node.edges) {
            const uint32_t rule = override_for(node.override_rule, edge);
            if (rule != none && m_overrides[rule].spec)
                replaced.push_back({edge.name, edge.kind, rule});
        }
        for (const auto& [name, kind, rule] : replaced) {
            set_edge(node, name, *m_overrides[rule].spec, kind);
            // set_edge has put a fresh edge in the old one's place, so the rule has to be noted on
            // it again.
            for (TreeEdge& edge : node.edges) {
                if (edge.name == name)
                    edge.override_rule = rule;
            }
        }
        for (TreeEdge& edge : node.edges) {
            // A rule without a specifier changes no range, but it is remembered so that its nested
            // rules take effect below the package this edge brings.
            if (edge.override_rule == none)
                edge.override_rule = override_for(node.override_rule, edge);
        }
    }
    // Lists, for each name, the nodes that have an edge of that name. Nodes are not taken out on
    // removal, so readers must skip the removed ones, as for_each_edge_in does.
    for (const TreeEdge& edge : node.edges)
        m_dependents[edge.name].push_back(id);
}

const TreeEdge* IdealTree::edge_named(uint32_t node, std::string_view name) const
{
    for (const TreeEdge& edge : m_nodes[node].edges) {
        if (edge.name == name)
            return &edge;
    }
    return nullptr;
}

// Follows the module lookup of Node.js: the node's own children first, then those of each
// ancestor. A workspace member's parent is the root, so a member also sees what lies at the top.
// Only the name is matched; whether the version fits is for satisfies to say.
uint32_t IdealTree::resolve(uint32_t from, std::string_view name) const
{
    for (uint32_t at = from; at != none; at = m_nodes[at].parent) {
        const auto& children = m_nodes[at].children;
        if (children.empty())
            continue;
        auto found = children.find(name);
        if (found != children.end())
            return found->second;
    }
    return none;
}

bool IdealTree::chosen_satisfies(Chosen chosen, const TreeEdge& edge) const
{
    // Only the member's own manifest counts, compared by address, so a registry package of the
    // same name and version does not meet a workspace edge.
    if (edge.workspace)
        return edge.member != none && chosen.manifest == m_nodes[edge.member].manifest
            && (edge.query == none || m_queries[edge.query].accepts(*chosen.manifest, *chosen.version));
    if (!edge.tarball_url.empty())
        return chosen.version != nullptr
            && (chosen.version->tarball_url == edge.tarball_url
                // A git specifier is met by the commit it resolved to.
                || (chosen.version->tarball_url.starts_with("git+") && m_loader.get_tarball(edge.tarball_url) == chosen.manifest));
    // The folder name is not enough: where "a" is an alias of package "b", a plain dependency on
    // "a" is not met by it, however well the version fits.
    if (chosen.manifest == nullptr || edge.query == none || chosen.manifest->name != edge.package_name)
        return false;
    return m_queries[edge.query].accepts(*chosen.manifest, *chosen.version);
}

bool IdealTree::satisfies(uint32_t node, const TreeEdge& edge) const
{
    return chosen_satisfies({m_nodes[node].manifest, m_nodes[node].version}, edge);
}

// A node counts as its own descendant. for_each_edge_in relies on this to include the edges of the
// package that holds the target in its node_modules.
bool IdealTree::is_descendant_of(uint32_t node, uint32_t ancestor) const
{
    for (uint32_t at = node; at != none; at = m_nodes[at].parent) {
        if (at == ancestor)
            return true;
    }
    return false;
}

// Visits the edges that currently lead to `node`. Starting from the nodes that have an edge of its
// name, it keeps those at or below the node's parent whose lookup ends here; one with a closer
// copy of its own drops out. For the root there are no visits.
template <typename Visit> void IdealTree::for_each_edge_in(uint32_t node, Visit&& visit) const
{
    const TreeNode& target = m_nodes[node];
    auto dependents = m_dependents.find(target.name);
    if (dependents == m_dependents.end() || target.parent == none)
        return;
    for (uint32_t from : dependents->second) {
        if (m_nodes[from].removed || !is_descendant_of(from, target.parent))
            continue;
        if (resolve(from, target.name) != node)
            continue;
        if (const TreeEdge* edge = edge_named(from, target.name))
            visit(from, *edge);
    }
}

// True when the replacement is the named package and meets each edge that now leads to `current`.
// With no such edges the name alone decides.
bool IdealTree::can_replace(Chosen replacement, std::string_view package_name, uint32_t current) const
{
    if (replacement.manifest == nullptr || replacement.manifest->name != package_name)
        return false;
    bool ok = true;
    for_each_edge_in(current, [&](uint32_t, const TreeEdge& edge) {
        if (ok && !chosen_satisfies(replacement, edge))
            ok = false;
    });
    return ok;
}

bool IdealTree::can_dedupe(uint32_t node) const
{
    const uint32_t parent = m_nodes[node].parent;
    // A package directly under the root has nothing above it to fall back on.
    if (parent == none || m_nodes[parent].parent == none)
        return false;
    size_t edges_in = 0;
    for_each_edge_in(node, [&](uint32_t, const TreeEdge&) { edges_in++; });
    if (edges_in == 0)
        return true;
    // The lookup starts above the parent, because from the parent it would find the node itself.
    const uint32_t other = resolve(m_nodes[parent].parent, m_nodes[node].name);
    if (other == none)
        return false;
    const TreeNode& a = m_nodes[other];
    const TreeNode& b = m_nodes[node];
    if (a.manifest->name == b.manifest->name && same_version(a.version, b.version))
        return true;
    if (!can_replace({a.manifest, a.version}, b.manifest->name, node))
        return false;
    // A fitting copy higher up must also be at least as new: a nested 1.2.0 stays when the upper
    // copy is 1.1.0, even if the ranges accept both.
    return semver::Version::order(a.version->version, a.version->text, b.version->version, b.version->text) >= 0;
}

void IdealTree::enqueue(uint32_t node)
{
    if (std::find(m_queue.begin(), m_queue.end(), node) == m_queue.end())
        m_queue.push_back(node);
}

// Records why an edge cannot be met. Optional edges leave no record, and a message already on the
// list is not added again, so a miss shared by several dependents shows once.
void IdealTree::fail(const TreeEdge& edge, uint32_t from, std::string message)
{
    (void)from;
    if (edge.is_optional())
        return;
    for (const ResolveFailure& failure : m_failures) {
        if (failure.message == message)
            return;
    }
    m_failures.push_back({edge.package_name, std::move(message)});
}

// Picks the manifest and version for an edge. When nothing fits it passes the reason to fail and
// returns an empty Chosen, and callers skip that edge. Workspace and tarball edges are settled
// before the query test, as they can lack a query and would be reported as unsupported there.
IdealTree::Chosen IdealTree::choose(const TreeEdge& edge, uint32_t from)
{
    if (edge.workspace) {
        if (edge.member != none) {
            const TreeNode& member = m_nodes[edge.member];
            if (chosen_satisfies({member.manifest, member.version}, edge))
                return {member.manifest, member.version};
        }
        fail(edge, from, workspace_failure(edge, from));
        return {};
    }
    if (!edge.tarball_url.empty()) {
        const PackageManifest* manifest = m_loader.get_tarball(edge.tarball_url);
        if (manifest == nullptr) {
            const std::string_view why = m_loader.failure(edge.tarball_url);
            fail(edge, from, edge.tarball_url.starts_with("file:") ? "Dependency \"" + edge.name + "\": " + std::string(why) : std::string(why));
            return {};
        }
        return {manifest, &manifest->versions.front()};
    }
    if (edge.query == none) {
        if (std::optional<std::string_view> catalog = catalog_reference(edge.spec)) {
            fail(edge, from, "No catalog entry for \"" + edge.name + "\" in "
                    + (catalog->empty() ? std::string("the default catalog") : "catalog \"" + std::string(*catalog) + "\""));
            return {};
        }
        fail(edge, from, "Unsupported dependency \"" + edge.name + "\": \"" + edge.spec
                + "\" (only registry ranges, versions, tags and tarball URLs are resolved)");
        return {};
    }
    const PackageManifest* manifest = m_loader.get(edge.package_name);
    const std::string wanted = edge.package_name + "@" + m_queries[edge.query].text;
    if (manifest == nullptr) {
        if (m_loader.not_found(edge.package_name))
            fail(edge, from, "\"" + wanted + "\" is not in this registry (" + std::string(m_loader.failure(edge.package_name)) + ")");
        else
            fail(edge, from, std::string(m_loader.failure(edge.package_name)));
        return {};
    }
    const RegistryQuery& query = m_queries[edge.query];
    // Kept versions apply only to what the root and the members ask for themselves, and only while
    // the range still accepts them: a kept 1.2.0 is passed over once the range is ^2.0.0. This
    // runs before pick_version, so the release age limit does not apply to a kept version.
    if (m_kept != nullptr && from < m_nodes.size() && m_nodes[from].is_top) {
        if (auto kept = m_kept->find(edge.name); kept != m_kept->end()) {
            for (const ManifestVersion& version : manifest->versions) {
                if (version.text == kept->second && query.accepts(*manifest, version))
                    return {manifest, &version};
            }
        }
    }
    const PickResult picked = pick_version(*manifest, query, m_release_age ? &*m_release_age : nullptr);
    // `blocked` separates versions held back by their age from a range that nothing matches, so
    // the message can say which it was.
    if (picked.version == nullptr && picked.blocked) {
        char age[32];
        // This format prints whole seconds without a decimal part, 86400 and not 86400.000000.
        std::snprintf(age, sizeof(age), "%.15g", m_release_age_seconds);
        if (query.is_tag)
            fail(edge, from, "Package \"" + edge.package_name + "\" with tag \"" + query.text
                    + "\" not found (all versions blocked by minimum-release-age: " + age + " seconds)");
        else
            fail(edge, from, "No version matching \"" + edge.package_name + "\" found for specifier \"" + query.text
                    + "\" (blocked by minimum-release-age: " + age + " seconds)");
        return {};
    }
    if (picked.version == nullptr) {
        fail(edge, from, "No matching version found for " + wanted + ".");
        return {};
    }
    return {manifest, picked.version};
}

// Asks for the manifests of unmet edges as soon as a package is placed, ahead of the moment
// process reaches it and choose needs them. Optional peers are left out, because an absent one is
// not installed.
void IdealTree::request_problem_manifests(uint32_t node)
{
    for (const TreeEdge& edge : m_nodes[node].edges) {
        if (edge.query == none || edge.workspace || edge.kind == EdgeKind::peer_optional)
            continue;
        const uint32_t to = resolve(node, edge.name);
        if (to == none || !satisfies(to, edge))
            m_loader.request(edge.package_name);
    }
}

// Finds the lowest node whose node_modules may take the package. A package that lists the name as
// a peer must share it with its surroundings, so the climb passes it: for a package with peer "r",
// the search for a place for "r" begins at the package's parent. The root is accepted whatever its
// edges.
uint32_t IdealTree::deepest_nesting_target(uint32_t start, std::string_view name) const
{
    for (uint32_t at = start; at != none; at = m_nodes[at].parent) {
        if (m_nodes[at].parent == none)
            return at;
        const TreeEdge* edge = edge_named(at, name);
        if (edge == nullptr || !edge->is_peer())
            return at;
    }
    return 0;
}

const std::vector<std::pair<std::string, std::optional<RegistryQuery>>>& IdealTree::peer_queries(
    const ManifestVersion* version) const
{
    // Peer ranges are parsed once per version and cached under its address, so a manifest must not
    // move while the tree is in use. An empty query marks a range that is not checked.
    auto [slot, inserted] = m_peer_queries.try_emplace(version);
    if (inserted) {
        // Optional peers count too: npm loads them into the peer set, so a version beside the
        // target that misses their range keeps the package from being placed there.
        // A name that is also an ordinary dependency is one: npm's edge of that name is the
        // dependency's.
        auto ordinary = [&](std::string_view name) {
            for (const auto* group : {&version->dependencies, &version->optional_dependencies}) {
                for (const auto& entry : *group) {
                    if (entry.first == name)
                        return true;
                }
            }
            return false;
        };
        for (const auto& [name, spec] : version->peer_dependencies) {
            if (ordinary(name))
                continue;
            // Aliased peers are not checked here; they are rare and resolve as ordinary edges.
            slot->second.emplace_back(name, spec.starts_with("npm:") ? std::nullopt : RegistryQuery::parse(spec));
        }
    }
    return slot->second;
}

// Judges a single spot for the package. `self` gets the verdict before the peers are looked at: if
// it is not conflict while the result is, only the package's peers stand in the way, and place_one
// can fall back on that spot.
IdealTree::Placement IdealTree::can_place(uint32_t target, uint32_t from, const TreeEdge& edge, Chosen dep,
    uint32_t start, Placement& self) const
{
    self = Placement::conflict;
    const TreeEdge* target_edge = edge_named(target, edge.name);
    // This package expects the name from above as a peer, so no copy may go inside it.
    if (target_edge != nullptr && target_edge->is_peer() && !m_nodes[target].is_top)
        return Placement::conflict;
    auto child = m_nodes[target].children.find(edge.name);
    const uint32_t current = child == m_nodes[target].children.end() ? none : child->second;
    // A copy here would be the first one the target itself finds. If the target asks for x@^1 and
    // the package is x@2, its own dependency would break.
    if (current == none && target_edge != nullptr && target != from && !chosen_satisfies(dep, *target_edge))
        return Placement::conflict;

    // The peers a placed package brings must fit beside it.
    const auto& peers = peer_queries(dep.version);
    auto with_peers = [&](Placement state) {
        self = state;
        for (const auto& [peer_name, query] : peers) {
            auto peer = m_nodes[target].children.find(peer_name);
            // Only peers already present at this spot can clash. Absent ones are placed later, and
            // the package does not clash with an entry of its own name, which it would replace.
            if (!query || peer == m_nodes[target].children.end() || peer->first == edge.name)
                continue;
            const TreeNode& present = m_nodes[peer->second];
            if (!query->accepts(*present.manifest, *present.version))
                return Placement::conflict;
        }
        return state;
    };

    if (current != none && m_nodes[current].is_top) {
        // A workspace member's link stays; a range it does not meet nests a registry copy deeper.
        if (satisfies(current, edge)) {
            self = Placement::keep;
            return Placement::keep;
        }
        return Placement::conflict;
    }
    if (current != none) {
        const TreeNode& present = m_nodes[current];
        const bool same = present.manifest->name == dep.manifest->name && same_version(present.version, dep.version);
        if (same && satisfies(current, edge)) {
            self = Placement::keep;
            return Placement::keep;
        }
        const bool try_replace = semver::Version::order(dep.version->version, dep.version->text,
                                     present.version->version, present.version->text)
            >= 0;
        // An equal or newer version may take over if each dependent of the present copy accepts
        // it: 1.4.0 replaces 1.2.0 when they all ask for ^1.0.0. If only the peers object, the
        // checks below may still find the present copy good enough.
        if (try_replace && can_replace(dep, present.manifest->name, current)) {
            const Placement placed = with_peers(Placement::replace);
            if (placed != Placement::conflict)
                return placed;
        }
        if (satisfies(current, edge)) {
            self = Placement::keep;
            return Placement::keep;
        }
        if (target != start)
            return Placement::conflict;
        // The package that asks holds the clashing copy in its own node_modules and cannot nest
        // any deeper, so its own dependency wins. place_one queues the dependents this leaves
        // unmet.
        if (!edge.is_peer() && target == from)
            return with_peers(Placement::replace);
        return Placement::conflict;
    }

    // The spot is free, but packages below it may be using a copy from higher up, which the new
    // one would hide. It is a conflict if one of them is content now and would not accept the new
    // version; edges already unmet do not count.
    if (target != from) {
        const uint32_t shadowed = resolve(target, edge.name);
        if (shadowed != none) {
            bool breaks = false;
            for_each_edge_in(shadowed, [&](uint32_t dependent, const TreeEdge& in) {
                if (!breaks && is_descendant_of(dependent, target) && satisfies(shadowed, in) && !chosen_satisfies(dep, in))
                    breaks = true;
            });
            if (breaks)
                return Placement::conflict;
        }
    }
    return with_peers(Placement::ok);
}

void IdealTree::detach(uint32_t node)
{
    TreeNode& gone = m_nodes[node];
    if (gone.parent != none) {
        auto& siblings = m_nodes[gone.parent].children;
        auto found = siblings.find(gone.name);
        // The entry is erased only if it still points to this node, because a replacement may have
        // taken over the name.
        if (found != siblings.end() && found->second == node)
            siblings.erase(found);
    }
    std::vector<uint32_t> stack {node};
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        m_nodes[at].removed = true;
        for (const auto& [name, child] : m_nodes[at].children)
            stack.push_back(child);
    }
}

void IdealTree::remove_with_orphans(uint32_t node)
{
    // The node and what only it needed: everything it reaches, less what is still wanted from outside.
    std::vector<uint32_t> set {node};
    std::vector<bool> in_set(m_nodes.size(), false);
    in_set[node] = true;
    // The list grows while it is walked, so the loop goes by index until no new package turns up.
    // The root, which has no parent, is kept out.
    for (size_t i = 0; i < set.size(); i++) {
        for (const TreeEdge& edge : m_nodes[set[i]].edges) {
            const uint32_t to = resolve(set[i], edge.name);
            if (to != none && !in_set[to] && m_nodes[to].parent != none) {
                in_set[to] = true;
                set.push_back(to);
            }
        }
    }
    // A node below a member of the set goes away with it, so its edges do not count as outside
    // demand.
    auto inside = [&](uint32_t at) {
        for (; at != none; at = m_nodes[at].parent) {
            if (in_set[at])
                return true;
        }
        return false;
    };
    // Sparing one package can make another one wanted: if b is needed from outside, then so is c,
    // which only b uses, and c may have been tested already. The passes repeat until one of them
    // changes nothing.
    bool changed = true;
    while (changed) {
        changed = false;
        // Entry 0 is the node to be removed, which goes no matter who still points to it.
        for (size_t i = 1; i < set.size(); i++) {
            const uint32_t candidate = set[i];
            if (!in_set[candidate])
                continue;
            bool wanted = false;
            for_each_edge_in(candidate, [&](uint32_t from, const TreeEdge& edge) {
                if (!wanted && !inside(from) && satisfies(candidate, edge))
                    wanted = true;
            });
            if (wanted) {
                in_set[candidate] = false;
                changed = true;
            }
        }
    }
    for (uint32_t at : set) {
        // A node nested in one detached earlier in this loop is already marked.
        if (in_set[at] && !m_nodes[at].removed)
            detach(at);
    }
}

// Removes the node if a copy higher up can stand in for it. With `descend`, a node that stays has
// its children tested in turn, down through the subtree; without it only the node itself is
// tested.
void IdealTree::prune_dedupable(uint32_t node, bool descend)
{
    std::vector<uint32_t> stack {node};
    bool first = true;
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        if (m_nodes[at].removed)
            continue;
        if (can_dedupe(at)) {
            remove_with_orphans(at);
        } else if (descend || !first) {
            std::vector<uint32_t> kids;
            for (const auto& [name, child] : m_nodes[at].children)
                kids.push_back(child);
            // Sorted in descending order because the stack is popped from the back, so the child
            // with the smallest path is tested first.
            std::sort(kids.begin(), kids.end(),
                [&](uint32_t a, uint32_t b) { return locale_order(m_nodes[a].path, m_nodes[b].path) > 0; });
            stack.insert(stack.end(), kids.begin(), kids.end());
        }
        if (first && !descend)
            return;
        first = false;
    }
}

void IdealTree::place(uint32_t from, const TreeEdge& edge, Chosen dep, uint32_t peer_start)
{
    // Peers of peers are placed from a stack of their own, not by recursion: a registry can chain
    // peers as deep as it likes.
    std::vector<PendingPeer> peers;
    place_one(from, edge, dep, peer_start, peers);
    while (!peers.empty()) {
        PendingPeer next = std::move(peers.back());
        peers.pop_back();
        // Placements made since this peer was pushed may have removed its dependent or put a
        // fitting copy within reach.
        if (m_nodes[next.dependent].removed)
            continue;
        const uint32_t to = resolve(next.dependent, next.edge.name);
        if (to != none && satisfies(to, next.edge))
            continue;
        // Chosen as the dependent's requester wants it when it names the package too.
        Chosen chosen;
        // Without this a wide peer range could bring in a version that the requester itself
        // refuses. If the peer asks for r@>=1 and the requester for r@^1, a 1.x is taken although
        // a 2.x exists. When the two ranges do not agree, the peer's own range decides.
        if (const TreeEdge* wanted = edge_named(next.requester, next.edge.name); wanted != nullptr && wanted->query != none && !wanted->workspace) {
            const PackageManifest* manifest = m_loader.get(wanted->package_name);
            if (manifest != nullptr) {
                const PickResult picked = pick_version(*manifest, m_queries[wanted->query], m_release_age ? &*m_release_age : nullptr);
                if (picked.version != nullptr && chosen_satisfies({manifest, picked.version}, next.edge))
                    chosen = {manifest, picked.version};
            }
        }
        if (chosen.manifest == nullptr)
            chosen = choose(next.edge, next.dependent);
        if (chosen.manifest != nullptr)
            place_one(next.dependent, next.edge, chosen, next.start, peers);
    }
}

// Places one package and pushes its peers for place to handle. The edge may have been met since
// its version was chosen, so that is checked first. After an insertion the surroundings are
// brought into line: dependents that are now unmet are queued again, and nested copies that became
// redundant are pruned.
void IdealTree::place_one(uint32_t from, const TreeEdge& edge, Chosen dep, uint32_t peer_start,
    std::vector<PendingPeer>& peers)
{
    const uint32_t reached = resolve(from, edge.name);
    if (reached != none && satisfies(reached, edge))
        return;
    const uint32_t start = deepest_nesting_target(peer_start != none ? peer_start : from, edge.name);
    uint32_t target = none;
    Placement state = Placement::conflict;
    uint32_t self_target = none;
    Placement self_state = Placement::conflict;
    // Climbs from the lowest permitted spot towards the root and remembers the last one without a
    // conflict, so the package ends up as high as it can go. The first conflict ends the climb,
    // since from beyond it the package would be out of reach or break something on the way.
    for (uint32_t at = start; at != none; at = m_nodes[at].parent) {
        const TreeEdge* at_edge = edge_named(at, edge.name);
        if (!m_nodes[at].is_top && at_edge != nullptr && at_edge->is_peer())
            continue;
        Placement self;
        const Placement placement = can_place(at, from, edge, dep, start, self);
        // Noted before the conflict test, so the spot that ends the climb counts too if only the
        // peers clash there.
        if (self != Placement::conflict) {
            self_target = at;
            self_state = self;
        }
        if (placement == Placement::conflict)
            break;
        target = at;
        state = placement;
    }
    if (target == none) {
        if (self_target == none)
            return;
        // No spot is free of conflict, so the highest one where nothing but the package's peers
        // clashed is used.
        target = self_target;
        state = self_state;
    }
    if (state == Placement::keep) {
        // Nothing is added, as the copy already there serves this edge, but copies nested below it
        // may have become redundant.
        prune_dedupable(target, true);
        return;
    }
    // A package that is its own ancestor's dependency links back to it instead of nesting again.
    for (uint32_t at = target; at != none && !m_nodes[at].is_top; at = m_nodes[at].parent) {
        if (m_nodes[at].manifest->name == dep.manifest->name && same_version(m_nodes[at].version, dep.version))
            return;
    }

    const uint32_t placed = add_node(edge.name, dep, target);
    if (edge.workspace)
        m_nodes[placed].linked_member = edge.member;
    // Nested rules of the override that brought it apply below it.
    m_nodes[placed].override_rule = edge.override_rule != none && !m_overrides[edge.override_rule].children.empty()
        ? edge.override_rule
        : m_nodes[from].override_rule;
    auto existing = m_nodes[target].children.find(edge.name);
    const bool replacing = existing != m_nodes[target].children.end();
    if (replacing) {
        const uint32_t old = existing->second;
        // The new package keeps the old one's nested packages; they may still be needed.
        for (const auto& [name, child] : m_nodes[old].children) {
            // The new node has the old one's name and parent, and so the same path and depth; what
            // the children have recorded for themselves stays correct.
            m_nodes[child].parent = placed;
            m_nodes[placed].children.emplace(name, child);
        }
        // Emptied because the children now hang from the new node; the old one must not lead to
        // them any more.
        m_nodes[old].children.clear();
        m_nodes[old].removed = true;
        existing->second = placed;
    } else {
        m_nodes[target].children.emplace(edge.name, placed);
    }
    add_manifest_edges(placed);

    std::vector<uint32_t> reevaluate;
    for_each_edge_in(placed, [&](uint32_t dependent, const TreeEdge& in) {
        if (dependent == from && in.name == edge.name)
            return;
        if (!satisfies(placed, in))
            reevaluate.push_back(dependent);
    });
    for (uint32_t dependent : reevaluate) {
        // A replacement can break dependents that were processed and content before, so their mark
        // is cleared and they are processed again. Otherwise only those not processed yet are
        // queued.
        if (replacing)
            m_seen[dependent] = false;
        if (!m_seen[dependent])
            enqueue(dependent);
    }

    // Deeper copies that the new one can stand in for go.
    std::vector<uint32_t> same_name;
    for (uint32_t id = 0; id < m_nodes.size(); id++) {
        const TreeNode& node = m_nodes[id];
        if (id != placed && !node.removed && node.name == edge.name && node.parent != none
            && m_nodes[node.parent].parent != none && is_descendant_of(id, target))
            same_name.push_back(id);
    }
    for (uint32_t id : same_name) {
        // Pruning one copy also removes what only it needed, which can include later entries of
        // this list.
        if (m_nodes[id].removed)
            continue;
        prune_dedupable(id, false);
        // A copy that has to stay may still hold packages that are now available above it, so its
        // direct children are tested as well.
        if (!m_nodes[id].removed) {
            std::vector<uint32_t> kids;
            for (const auto& [name, child] : m_nodes[id].children)
                kids.push_back(child);
            for (uint32_t kid : kids)
                prune_dedupable(kid, false);
        }
    }

    enqueue(placed);
    request_problem_manifests(placed);

    // Its peers go where it can see them, the first one (and its own peers) first.
    const size_t first = peers.size();
    for (const TreeEdge& peer : m_nodes[placed].edges) {
        // Optional peers are not pushed. An absent one is not installed, and one that is present
        // but does not fit is left to process.
        if (peer.kind == EdgeKind::peer)
            peers.push_back({placed, from, peer, start});
    }
    // place takes from the back, so this package's entries are reversed: peers p and q lie as q,
    // p, and p comes off first. The entries before `first` were pushed for other packages and keep
    // their order.
    std::reverse(peers.begin() + static_cast<std::ptrdiff_t>(first), peers.end());
}

// Meets the edges of one node that lead nowhere or to a version that does not fit. It works in
// three rounds: request the manifests, choose the versions, then place. The edges are copied, so
// the work does not depend on the node's own list while placing changes the tree.
void IdealTree::process(uint32_t node)
{
    std::vector<TreeEdge> problems;
    for (const TreeEdge& edge : m_nodes[node].edges) {
        const uint32_t to = resolve(node, edge.name);
        if (to == none) {
            if (edge.kind != EdgeKind::peer_optional)
                problems.push_back(edge);
        } else if (!satisfies(to, edge)) {
            problems.push_back(edge);
        }
    }
    if (problems.empty())
        return;
    // Everything is requested before the first choose, so the loader knows the whole list before
    // it is asked for a single result.
    for (const TreeEdge& edge : problems) {
        if (edge.query != none && !edge.workspace)
            m_loader.request(edge.package_name);
    }
    struct Task {
        TreeEdge edge;
        Chosen dep;
    };
    std::vector<Task> tasks;
    for (TreeEdge& edge : problems) {
        Chosen dep;
        if (edge.kind == EdgeKind::peer_optional) {
            // An optional peer that is present but wrong takes a fitting copy from elsewhere in the tree first.
            const uint32_t start = m_nodes[node].parent != none ? m_nodes[node].parent : node;
            std::vector<uint32_t> queue;
            for (const auto& [name, child] : m_nodes[start].children)
                queue.push_back(child);
            // The vector serves as a breadth-first queue over everything below the starting node,
            // so the shallowest fitting copy is taken.
            for (size_t i = 0; i < queue.size() && dep.manifest == nullptr; i++) {
                const TreeNode& candidate = m_nodes[queue[i]];
                if (candidate.name == edge.name && satisfies(queue[i], edge))
                    dep = {candidate.manifest, candidate.version};
                for (const auto& [name, child] : candidate.children)
                    queue.push_back(child);
            }
        }
        if (dep.manifest == nullptr)
            dep = choose(edge, node);
        if (dep.manifest != nullptr)
            tasks.push_back({std::move(edge), dep});
    }
    // Whoever is placed first gets the upper spot, so sorting by name keeps the tree independent
    // of the order in which the groups list their dependencies.
    std::stable_sort(tasks.begin(), tasks.end(),
        [](const Task& a, const Task& b) { return locale_order(a.edge.name, b.edge.name) < 0; });
    for (const Task& task : tasks) {
        // Placing an earlier dependency can prune this very node, and its remaining edges then no
        // longer matter.
        if (m_nodes[node].removed)
            break;
        place(node, task.edge, task.dep, none);
    }
}

// Marks what the edges lead to from the root and detaches the rest. Detaching takes nested
// packages along, and none of those can be in use: a lookup finds them only from their parent or
// from below it, so with the parent unreached they are unreached too.
void IdealTree::prune_unreachable()
{
    std::vector<bool> reached(m_nodes.size(), false);
    std::vector<uint32_t> stack {0};
    reached[0] = true;
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        for (const TreeEdge& edge : m_nodes[at].edges) {
            const uint32_t to = resolve(at, edge.name);
            if (to != none && !reached[to]) {
                reached[to] = true;
                stack.push_back(to);
            }
        }
    }
    for (uint32_t id = 1; id < m_nodes.size(); id++) {
        if (!m_nodes[id].removed && !reached[id])
            detach(id);
    }
}

void IdealTree::set_group_edges(uint32_t id, const RootDependencies& groups)
{
    // npm's order: a name in several groups takes the last one's kind.
    TreeNode& node = m_nodes[id];
    for (const auto& [name, spec] : groups.peer_dependencies)
        set_edge(node, name, spec, EdgeKind::peer);
    for (const auto& [name, spec] : groups.dependencies)
        set_edge(node, name, spec, EdgeKind::prod);
    for (const auto& [name, spec] : groups.optional_dependencies)
        set_edge(node, name, spec, EdgeKind::optional);
    for (const auto& [name, spec] : groups.dev_dependencies)
        set_edge(node, name, spec, EdgeKind::dev);
    for (TreeEdge& edge : node.edges) {
        // For the root and the members the rule is only remembered, to steer the packages this
        // edge brings in; the range here is not replaced.
        if (!m_overrides.empty() && !edge.workspace)
            edge.override_rule = override_for(0, edge);
        m_dependents[edge.name].push_back(id);
        // Relies on build having entered all members among the root's children. Otherwise the
        // members themselves would be requested from the registry.
        if (edge.query != none && !edge.workspace && resolve(id, edge.name) == none)
            m_loader.request(edge.package_name);
    }
}

void IdealTree::build(const RootDependencies& root, const std::vector<Workspace>& workspaces)
{
    // The root must be node 0 and the members must follow as 1, 2 and so on in the order given;
    // the index i + 1 below and the member searches count on it.
    add_node("", {}, none);
    m_nodes[0].is_top = true;
    RootDependencies root_groups = root;
    auto names_member = [&](const std::string& name) {
        for (const auto* group : {&root.dependencies, &root.dev_dependencies, &root.optional_dependencies, &root.peer_dependencies}) {
            for (const auto& [listed, spec] : *group) {
                if (listed == name && spec.starts_with("workspace:"))
                    return true;
            }
        }
        return false;
    };
    for (const Workspace& workspace : workspaces) {
        // The root depends on each member; "*" is met by the member whatever its version, unless
        // the root names it with a "workspace:" range of its own. A folder is depended on by
        // whoever names it.
        if (!workspace.folder && !names_member(workspace.name))
            root_groups.dependencies.emplace_back(workspace.name, "*");
    }
    for (const Workspace& workspace : workspaces) {
        auto manifest = std::make_unique<PackageManifest>();
        manifest->name = workspace.name;
        ManifestVersion version;
        version.text = workspace.version.empty() ? std::string("0.0.0") : workspace.version;
        const semver::Version::ParseResult parsed = semver::Version::parse(version.text);
        // A version that does not parse keeps its text as written, and only the parsed form stays
        // at its default.
        if (parsed.valid)
            version.version = parsed.version();
        manifest->versions.push_back(std::move(version));
        const uint32_t id = add_node(workspace.name, {manifest.get(), &manifest->versions.back()}, 0);
        // The node already holds pointers into this manifest. They stay valid because the move
        // passes on ownership and leaves the object where it is.
        m_workspace_manifests.push_back(std::move(manifest));
        TreeNode& node = m_nodes[id];
        node.is_top = true;
        node.is_folder = workspace.folder;
        // add_node filled in depth 1 and a path under node_modules. A member stands beside the
        // root instead: depth 0 lets it be processed before any placed package, and its real
        // folder is the base for the paths below it.
        node.depth = 0;
        node.path = workspace.path;
        m_nodes[0].children.emplace(workspace.name, id);
    }
    // Edges are set only now that all members exist, since workspace specifiers and the lookups in
    // set_group_edges search among them.
    set_group_edges(0, root_groups);
    enqueue(0);
    for (size_t i = 0; i < workspaces.size(); i++) {
        set_group_edges(static_cast<uint32_t>(i + 1), workspaces[i].dependencies);
        enqueue(static_cast<uint32_t>(i + 1));
    }
    while (!m_queue.empty()) {
        // The shallowest node is next, so direct dependencies claim the upper spots before those
        // of deeper packages; nodes of equal depth go by path.
        auto first = std::min_element(m_queue.begin(), m_queue.end(), [&](uint32_t a, uint32_t b) {
            if (m_nodes[a].depth != m_nodes[b].depth)
                return m_nodes[a].depth < m_nodes[b].depth;
            return locale_order(m_nodes[a].path, m_nodes[b].path) < 0;
        });
        const uint32_t node = *first;
        m_queue.erase(first);
        // A node is processed once unless place_one clears its mark after a replacement.
        if (m_seen[node] || m_nodes[node].removed)
            continue;
        m_seen[node] = true;
        process(node);
    }
    prune_unreachable();
}

// Lists each remaining package as name@version, sorted, with nested copies of the same version
// counted once. The name is the one it is installed under, so an alias shows as the alias. The
// root is skipped because it has no version.
std::vector<std::string> IdealTree::package_set() const
{
    std::vector<std::string> out;
    for (size_t id = 1; id < m_nodes.size(); id++) {
        const TreeNode& node = m_nodes[id];
        if (!node.removed)
            out.push_back(node.name + "@" + node.version->text);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace kiv::install
