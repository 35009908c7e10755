/*
 * Turns a resolved dependency tree into a lockfile, a lockfile into the list of packages to
 * install, and keeps a loaded lockfile up to date. Going in, tree nodes are flattened into a
 * PlacedProject for build_lockfile; going out, the lockfile's trees become an InstallPlan whose
 * edges are positions in its own package list. Both ways resolve dependencies through maps keyed
 * by install path, "a/b" being b placed inside a. The learn functions match plan entries to
 * lockfile packages by name@version or tarball address, so both sides must spell those keys alike.
 * The last function compares a lockfile with the package.json files on disk.
 */
#include "install/lockfile/install_lockfile.h"

#include <algorithm>
#include <functional>
#include <fcntl.h>
#include <unordered_map>
#include <unordered_set>

#include "install/ideal_tree.h"
#include "install/installer/package_fields.h"
#include "install/lockfile/lockfile_builder.h"
#include "install/lockfile/migrate.h"
#include "install/lockfile/text_lockfile.h"
#include "install/lockfile/tree_path.h"
#include "install/name_hash.h"
#include "install/platform_filter.h"
#include "install/version_pins.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// The bits must agree with the groups read_package_json_groups reports, since
// lockfile_matches_package_json later compares the two.
uint8_t behavior_of(EdgeKind kind)
{
    switch (kind) {
    case EdgeKind::prod: return DependencyBehavior::prod;
    case EdgeKind::dev: return DependencyBehavior::dev;
    case EdgeKind::optional: return DependencyBehavior::optional;
    case EdgeKind::peer: return DependencyBehavior::peer;
    // Two bits are set here. When normalize in lockfile_matches_package_json meets both, the peer
    // bit wins, because it is tested first.
    case EdgeKind::peer_optional: return DependencyBehavior::peer | DependencyBehavior::optional;
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can still warn when a new kind is not handled.
    return DependencyBehavior::prod;
}

// The node's install path: the folder names from the root down.
std::string key_of_node(const std::vector<TreeNode>& nodes, uint32_t id)
{
    // Collected from the node up to the root, then joined in reverse. For b inside a the chain is
    // [b, a] and the key is "a/b". The root, id 0, is left out, so its own key is empty.
    std::vector<uint32_t> chain;
    for (uint32_t at = id; at != 0 && at != IdealTree::none; at = nodes[at].parent)
        chain.push_back(at);
    std::string key;
    // Testing before decrementing lets the unsigned index stop after 0 instead of wrapping round.
    for (size_t i = chain.size(); i-- > 0;) {
        if (!key.empty())
            key += '/';
        key += nodes[chain[i]].name;
    }
    return key;
}

// How an install plan names a lockfile package: name@version, or its tarball's address (a local
// one as "file:<path>"); empty for the kinds a plan does not name so.
std::string plan_key_of(const Package& package, std::string_view buffer)
{
    // The result is looked up in the maps that learn_integrity and learn_bins fill from a plan, so
    // it has to match package_name + "@" + version, or tarball_url, character for character.
    const Resolution& resolution = package.resolution;
    if (resolution.tag == ResolutionTag::npm) {
        fmt::StringSink version;
        resolution.value.npm.version.display(buffer, version);
        return std::string(package.name.slice(buffer)) + "@" + version.text;
    }
    // plan_from_lockfile puts the same "file:" in front of a local tarball's path; the two must
    // change together or the lookup finds nothing.
    if (resolution.tag == ResolutionTag::local_tarball)
        return "file:" + std::string(resolution.value.text.slice(buffer));
    if (resolution.tag == ResolutionTag::remote_tarball)
        return std::string(resolution.value.text.slice(buffer));
    // Callers take an empty key to mean that nothing can be learned for this package, and skip it.
    return {};
}

} // namespace

// Fills a PlacedProject in three steps: the root's data, then one entry for each installed node,
// then the removal of edges that lead nowhere. The removal comes last because it looks in the map
// of installed keys, which is complete only after the loop. The return value is that of
// build_lockfile.
std::optional<std::string> lockfile_from_tree(const IdealTree& tree, const InstallPlan& plan, std::string_view root,
    Lockfile& lockfile)
{
    const std::vector<TreeNode>& nodes = tree.nodes();
    // Holds views of the plan's path strings, so the plan has to stay unchanged while the set is
    // in use.
    std::unordered_set<std::string_view> planned;
    for (const PlannedPackage& package : plan.packages)
        planned.insert(package.path);
    PlacedProject project;
    auto edges_of = [&](const TreeNode& node, std::vector<PlacedDependency>& out) {
        for (const TreeEdge& edge : node.edges)
            out.push_back({edge.name, edge.spec, behavior_of(edge.kind)});
    };
    // Node 0 is the root, so the tree must hold at least that node.
    edges_of(nodes[0], project.root_dependencies);
    // The root's own name is in its package.json (the tree knows it by its folder), and so are
    // its own dependencies: the tree's edges to workspace members are not among them.
    const std::string root_json = std::string(root.empty() ? "." : root) + "/package.json";
    if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, root_json)) {
        std::vector<PlacedDependency> listed;
        PackageFields fields = read_package_fields(*text, root_json);
        project.patched_dependencies = std::move(fields.patched);
        project.trusted_dependencies = std::move(fields.trusted);
        // If package.json cannot be read, or its groups cannot, the erase is skipped and the root
        // keeps the tree's edges unfiltered.
        if (read_package_json_groups(*text, &project.root_name, listed)) {
            std::erase_if(project.root_dependencies, [&](const PlacedDependency& dependency) {
                return std::none_of(listed.begin(), listed.end(), [&](const PlacedDependency& own) { return own.name == dependency.name; });
            });
        }
    }
    if (std::optional<VersionPins> pins = read_version_pins_at(root_json))
        record_version_pins(*pins, project);
    // A member's or a local folder's executables, from its own package.json.
    auto folder_bin = [&](std::string_view path) {
        // An empty root means the current directory. A folder whose package.json cannot be read
        // gets an empty declaration, not an error.
        const std::string json = std::string(root.empty() ? "." : root) + "/" + std::string(path) + "/package.json";
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, json);
        return text ? read_package_fields(*text, json).bin : BinDeclaration {};
    };
    InstallKeyMap installed;
    // Starts at 1 because the root is described by the project itself and is not a placed package.
    for (uint32_t id = 1; id < nodes.size(); id++) {
        const TreeNode& node = nodes[id];
        if (node.removed || node.version == nullptr)
            continue;
        // The plan lists a linked folder by its link, not by where it lies: a member named a in
        // packages/a is looked up as "node_modules/a", the form plan_from_lockfile gives such
        // packages too. Other nodes are looked up by their own path.
        if (!planned.contains(node.is_top ? "node_modules/" + node.name : node.path))
            continue;
        PlacedPackage package;
        package.key = key_of_node(nodes, id);
        package.name = node.manifest != nullptr && !node.manifest->name.empty() ? node.manifest->name : node.name;
        installed.emplace(package.key, id);
        // A member is recorded twice: as a workspace, which carries its dependencies and
        // executables, and as a package, which carries only its key, name and folder. Its
        // dependencies are therefore filtered through project.workspaces further down.
        if (node.is_top && !node.is_folder) {
            PlacedWorkspace workspace;
            workspace.name = node.name;
            workspace.path = node.path;
            workspace.version = node.version->text;
            workspace.bin = folder_bin(node.path);
            edges_of(node, workspace.dependencies);
            project.workspaces.push_back(std::move(workspace));
            package.tag = ResolutionTag::workspace;
            package.resolution = node.path;
        } else if (node.linked_member != IdealTree::none) {
            // Another name for a member: its package, found at this path too.
            package.tag = ResolutionTag::workspace;
            package.resolution = nodes[node.linked_member].path;
        } else if (node.is_top) {
            package.tag = ResolutionTag::folder;
            package.resolution = node.path;
            package.bin = folder_bin(node.path);
            // A local folder has no workspace entry, so unlike a member it keeps its edges on the
            // package itself.
            edges_of(node, package.dependencies);
        } else {
            package.tag = ResolutionTag::npm;
            package.resolution = node.version->text;
            package.url = node.version->tarball_url;
            package.integrity = Integrity::parse(node.version->integrity);
            package.os = node.version->os;
            package.cpu = node.version->cpu;
            package.has_install_script = node.version->has_install_script;
            package.bin = node.version->bin;
            edges_of(node, package.dependencies);
        }
        project.packages.push_back(std::move(package));
    }
    // A required dependency of a package that this machine does not install (made for another
    // platform) is not recorded: the lockfile holds what is installed here.
    std::string scratch;
    // Drops an edge only if it is neither optional nor peer and nothing installed answers to it
    // when searched from the package's own key. Optional and peer edges stay even with no package
    // behind them. The malformed flag is not looked at here; `scratch` is shared by the calls as a
    // work buffer.
    auto keep_installed = [&](std::string_view key, std::vector<PlacedDependency>& dependencies) {
        std::erase_if(dependencies, [&](const PlacedDependency& dependency) {
            bool malformed = false;
            const DependencyBehavior behavior {dependency.behavior};
            return !behavior.is_optional() && !behavior.is_peer() && !find_from_key(installed, key, dependency.name, scratch, malformed);
        });
    };
    // The empty key is the root's, as key_of_node would give it. A member is searched from its
    // name, which is its key as a top-level node.
    keep_installed("", project.root_dependencies);
    for (PlacedWorkspace& workspace : project.workspaces)
        keep_installed(workspace.name, workspace.dependencies);
    for (PlacedPackage& package : project.packages)
        keep_installed(package.key, package.dependencies);
    return build_lockfile(project, lockfile);
}

// Works in passes that depend on each other: the key of each tree, the placements meant for other
// platforms, the packages with their paths, the edges between them, and last the removal of what
// the options leave out. Edges need the full index of keys, so no package can be linked while the
// list is still growing. A bad tree path or a package kind that cannot be installed fails the
// whole plan.
std::expected<InstallPlan, std::string> plan_from_lockfile(const Lockfile& lockfile, const PlanOptions& options)
{
    const std::string_view buffer = lockfile.buffer();
    const size_t tree_count = lockfile.trees.size();
    // Each tree's node_modules folder: a member's or a local folder's own, else inside its parent's.
    std::vector<std::string> folders(tree_count);
    // A tree's key is its place in names alone, used to look packages up; its folder is the place
    // on disk. For a member in packages/m these differ: key "m", folder "packages/m/node_modules".
    std::vector<std::string> keys(tree_count);
    TreePath path;
    for (uint32_t t = 0; t < tree_count; t++) {
        TreePath::relative_path(lockfile, t, path);
        if (path.error != TreePath::Error::none)
            return std::unexpected(path.message());
        // Copied out, because `path` is used again for the next tree.
        keys[t] = path.view();
    }
    // Works out a folder once and keeps it in `folders`. It climbs until it meets a tree whose
    // folder is known, or tree 0, then fills in from the outermost tree down, so a parent's folder
    // is ready when its child needs it. With tree 0 at "node_modules", the tree of package a
    // inside it gets "node_modules/a/node_modules".
    auto folder_of = [&](uint32_t t) -> const std::string& {
        std::vector<uint32_t> chain;
        for (uint32_t at = t; at < tree_count && folders[at].empty(); at = lockfile.trees[at].parent) {
            chain.push_back(at);
            // Tree 0 is the top whatever its parent field holds, so the climb must not read on
            // from it.
            if (at == 0)
                break;
        }
        for (size_t i = chain.size(); i-- > 0;) {
            const uint32_t at = chain[i];
            const Tree& tree = lockfile.trees[at];
            if (at == 0 || tree.dependency_id >= lockfile.dependencies.size()) {
                folders[at] = "node_modules";
                continue;
            }
            const uint32_t package_id = lockfile.resolutions[tree.dependency_id];
            const Package* package = package_id < lockfile.packages.size() ? &lockfile.packages[package_id] : nullptr;
            // What is installed for a linked package goes inside its real folder, so the parent
            // tree's folder plays no part here.
            if (package != nullptr
                && (package->resolution.tag == ResolutionTag::workspace || package->resolution.tag == ResolutionTag::folder)) {
                folders[at] = std::string(package->resolution.value.text.slice(buffer)) + "/node_modules";
            } else {
                const std::string& parent = tree.parent < tree_count ? folders[tree.parent] : folders[0];
                folders[at] = parent + "/" + std::string(lockfile.dependencies[tree.dependency_id].name.slice(buffer)) + "/node_modules";
            }
        }
        return folders[t];
    };
    // Packages made for another os or cpu are left out here, with everything installed inside them
    // (the lockfile records them for every platform, as npm's does).
    auto key_in = [&](uint32_t t, const Dependency& dependency) {
        // Must build the same string as the key made for `index` below. In a tree with an empty
        // key, the package's key is just its name.
        return keys[t].empty() ? std::string(dependency.name.slice(buffer)) : keys[t] + "/" + std::string(dependency.name.slice(buffer));
    };
    // Filled for all trees before any package is planned, because a tree is judged by its
    // ancestors too.
    std::unordered_set<std::string> foreign;
    for (uint32_t t = 0; t < tree_count; t++) {
        const Tree& tree = lockfile.trees[t];
        for (uint32_t i = 0; i < tree.dependencies.length; i++) {
            const uint32_t dependency_id = lockfile.hoisted_dependencies[tree.dependencies.offset + i];
            const uint32_t package_id = lockfile.resolutions[dependency_id];
            // An id past the end of the list belongs to a dependency with no package, which has no
            // platform to test.
            if (package_id < lockfile.packages.size()
                && (!platform_admits(PlatformFilterKind::os, lockfile.packages[package_id].meta.os)
                    || !platform_admits(PlatformFilterKind::cpu, lockfile.packages[package_id].meta.cpu)))
                foreign.insert(key_in(t, lockfile.dependencies[dependency_id]));
        }
    }
    auto inside_foreign = [&](uint32_t t) {
        // Climbs from the tree towards the root, looking for a left-out package. If "a" is
        // foreign, the tree "a/b" is not in the set itself, but its parent "a" is, so both are
        // skipped. The step limit ends the climb even if the parent links form a loop.
        for (uint32_t at = t, steps = 0; at != 0 && at < tree_count && steps <= TreePath::max_depth; at = lockfile.trees[at].parent, steps++) {
            if (foreign.contains(keys[at]))
                return true;
        }
        return false;
    };

    InstallPlan plan;
    InstallKeyMap index;
    // Runs parallel to plan.packages: placed[p] holds the key and the lockfile package id of
    // plan.packages[p]. The edge pass depends on that match.
    std::vector<std::pair<std::string, uint32_t>> placed;
    for (uint32_t t = 0; t < tree_count; t++) {
        const Tree& tree = lockfile.trees[t];
        if (!foreign.empty() && inside_foreign(t))
            continue;
        const std::string& folder = folder_of(t);
        for (uint32_t i = 0; i < tree.dependencies.length; i++) {
            const uint32_t dependency_id = lockfile.hoisted_dependencies[tree.dependencies.offset + i];
            const uint32_t package_id = lockfile.resolutions[dependency_id];
            // Package 0 is the project itself and is not installed; an id past the list means the
            // dependency was not resolved.
            if (package_id >= lockfile.packages.size() || package_id == 0)
                continue;
            const Dependency& dependency = lockfile.dependencies[dependency_id];
            const Package& package = lockfile.packages[package_id];
            if (!foreign.empty() && foreign.contains(key_in(t, dependency)))
                continue;
            PlannedPackage planned;
            planned.name = dependency.name.slice(buffer);
            planned.package_name = package.name.slice(buffer);
            planned.path = folder + "/" + planned.name;
            planned.optional = dependency.behavior.is_optional();
            planned.integrity = package.meta.integrity.display();
            const Resolution& resolution = package.resolution;
            switch (resolution.tag) {
            case ResolutionTag::npm: {
                fmt::StringSink version;
                resolution.value.npm.version.display(buffer, version);
                planned.version = std::move(version.text);
                planned.tarball_url = resolution.value.npm.url.slice(buffer);
                break;
            }
            // These are links to a folder. The link goes into the top node_modules whichever tree
            // listed the package, so the path set above is replaced.
            case ResolutionTag::workspace:
            case ResolutionTag::folder:
            case ResolutionTag::symlink: {
                planned.link_target = resolution.value.text.slice(buffer);
                planned.path = "node_modules/" + planned.name;
                // Without a recorded version the field stays empty, which is no error.
                if (auto version = lockfile.workspace_versions.find(package.name_hash); version != lockfile.workspace_versions.end()) {
                    fmt::StringSink text;
                    version->second.display(buffer, text);
                    planned.version = std::move(text.text);
                }
                break;
            }
            case ResolutionTag::local_tarball:
                planned.tarball_url = "file:" + std::string(resolution.value.text.slice(buffer));
                break;
            case ResolutionTag::remote_tarball:
                planned.tarball_url = resolution.value.text.slice(buffer);
                break;
            // Leaving such a package out would give an incomplete install without a word, so the
            // plan is refused.
            default:
                return std::unexpected("the lockfile's package \"" + planned.package_name + "\" cannot be installed from the lockfile");
            }
            // A linked folder is read where it is: its package.json may have changed since.
            if (planned.link_target.empty() && package.bin_recorded)
                planned.bin = load_bin(lockfile, package.bin);
            // Built before `planned` is moved from, since it needs the name.
            std::string key = keys[t].empty() ? planned.name : keys[t] + "/" + planned.name;
            // The size before push_back is the position this package is about to take. If a key
            // comes up twice, the index keeps the first.
            index.emplace(key, static_cast<uint32_t>(plan.packages.size()));
            placed.emplace_back(std::move(key), package_id);
            plan.packages.push_back(std::move(planned));
        }
    }
    // An edge the install leaves out: a dev dependency (only the root, members and local folders
    // record any) under --omit=dev, an optional one under --omit=optional.
    auto omitted = [&](DependencyBehavior behavior) {
        // A dependency listed under both dev and prod survives --omit=dev, because the prod bit
        // keeps it.
        return (options.omit_dev && behavior.has(DependencyBehavior::dev) && !behavior.has(DependencyBehavior::prod))
            || (options.omit_optional && behavior.is_optional()) || (options.omit_peer && behavior.is_peer());
    };
    // Filtering counts as omitting although it drops no kind of edge: the members not selected
    // still have to be removed by the walk below.
    const bool omitting = options.omit_dev || options.omit_optional || options.omit_peer || options.filtering();
    // With something omitted, what the kept edges reach from the root and the linked packages.
    // With --filter only the selected members start (and the root when it is selected); a folder
    // comes with whoever depends on it.
    std::vector<uint8_t> reached(omitting ? plan.packages.size() : 0, 0);
    std::vector<uint32_t> stack;
    std::string scratch;
    bool malformed = false;
    auto is_member = [&](size_t p) {
        return !plan.packages[p].link_target.empty() && lockfile.packages[placed[p].second].resolution.tag == ResolutionTag::workspace;
    };
    // Unfiltered, each linked package is a starting point, even when no root dependency names it.
    // Filtered, only selected members are; a linked folder has to be reached through an edge.
    auto starts = [&](size_t p) {
        if (plan.packages[p].link_target.empty())
            return false;
        if (!options.filtering())
            return true;
        return is_member(p) && options.selects_member(plan.packages[p].link_target, plan.packages[p].package_name);
    };
    for (size_t p = 0; p < placed.size(); p++) {
        const Package& package = lockfile.packages[placed[p].second];
        // `reached` has no elements when nothing is omitted, so `omitting` must be tested before
        // it is written to.
        if (omitting && starts(p)) {
            reached[p] = 1;
            stack.push_back(static_cast<uint32_t>(p));
        }
        for (uint32_t d = package.dependencies.offset; d < package.dependencies.offset + package.dependencies.length; d++) {
            const Dependency& dependency = lockfile.dependencies[d];
            if (omitted(dependency.behavior))
                continue;
            // A member's dependencies are found from its own folder, whose key is its name too.
            if (std::optional<uint32_t> to = find_from_key(index, placed[p].first, dependency.name.slice(buffer), scratch, malformed);
                to && *to != p) {
                // The two lists stay parallel: specifier n is the range that asked for dependency
                // n. A dependency with no planned package, such as one for another platform, adds
                // no edge, and neither does one that leads back to the package itself.
                plan.packages[p].dependencies.push_back(*to);
                plan.packages[p].dependency_specifiers.emplace_back(dependency.version.literal.slice(buffer));
            }
        }
    }
    // The root has no entry in `placed`, so its edges are followed separately. They are looked up
    // by bare name, because its dependencies sit at the top level.
    if (!lockfile.packages.empty()) {
        const Package& root = lockfile.packages[0];
        for (uint32_t d = root.dependencies.offset; d < root.dependencies.offset + root.dependencies.length; d++) {
            const Dependency& dependency = lockfile.dependencies[d];
            const std::string_view name = dependency.name.slice(buffer);
            auto to = index.find(name);
            if (to == index.end() || omitted(dependency.behavior))
                continue;
            // Under a filter, a member is followed only if it is selected, and anything else only
            // if the root is. With just member m selected, a root dependency on lodash is passed
            // over here, yet lodash is still installed if m reaches it.
            if (options.filtering() && (is_member(to->second) ? !starts(to->second) : !options.root_selected))
                continue;
            if (omitting && !reached[to->second]) {
                reached[to->second] = 1;
                stack.push_back(to->second);
            }
            // A workspace edge can make its member reached, but it is not reported as a direct
            // dependency.
            if (!dependency.behavior.is_workspace())
                plan.direct.emplace_back(std::string(name), to->second);
        }
    }
    if (!omitting)
        return plan;
    // A package is marked when it is pushed, so it enters the stack once and dependency cycles
    // come to an end.
    while (!stack.empty()) {
        const uint32_t p = stack.back();
        stack.pop_back();
        for (const uint32_t to : plan.packages[p].dependencies) {
            if (!reached[to]) {
                reached[to] = 1;
                stack.push_back(to);
            }
        }
    }
    // Keep what was reached, in order, and renumber the edges.
    std::vector<uint32_t> renumbered(plan.packages.size(), UINT32_MAX);
    // Order is kept while positions shift: if 0 and 2 of three packages are reached, 2 becomes 1,
    // and an edge to 2 must then say 1.
    InstallPlan kept;
    for (size_t p = 0; p < plan.packages.size(); p++) {
        if (!reached[p])
            continue;
        renumbered[p] = static_cast<uint32_t>(kept.packages.size());
        kept.packages.push_back(std::move(plan.packages[p]));
    }
    // Whatever a kept package depends on was reached through it, so each edge here has a new
    // number and none turns into the UINT32_MAX mark.
    for (PlannedPackage& package : kept.packages) {
        for (uint32_t& to : package.dependencies)
            to = renumbered[to];
    }
    for (const auto& [name, to] : plan.direct) {
        if (renumbered[to] != UINT32_MAX)
            kept.direct.emplace_back(name, renumbered[to]);
    }
    return kept;
}

// integrity[i] belongs to plan.packages[i], and an empty string means nothing was computed.
// Returns true if at least one package gained a digest, so the caller can tell whether the
// lockfile differs now.
bool learn_integrity(Lockfile& lockfile, const InstallPlan& plan, const std::vector<std::string>& integrity)
{
    // What was computed while unpacking packages that arrived with no digest, by name@version and
    // by tarball URL (a tarball resolution knows no version).
    std::unordered_map<std::string, std::string_view> learned;
    for (size_t i = 0; i < plan.packages.size() && i < integrity.size(); i++) {
        const PlannedPackage& package = plan.packages[i];
        // A packed git commit's bytes depend on the git that packed it; the commit pins it.
        if (!package.integrity.empty() || integrity[i].empty() || package.tarball_url.starts_with("git+"))
            continue;
        // Both names are entered because plan_key_of picks one by the kind of resolution: an npm
        // package is found by name@version, a tarball by its address. The same package placed in
        // several folders gives the same key, and the first digest stands.
        if (!package.version.empty())
            learned.emplace(package.package_name + "@" + package.version, integrity[i]);
        if (!package.tarball_url.empty())
            learned.emplace(package.tarball_url, integrity[i]);
    }
    if (learned.empty())
        return false;
    const std::string_view buffer = lockfile.buffer();
    bool changed = false;
    for (Package& package : lockfile.packages) {
        // A digest already recorded is never replaced.
        if (package.meta.integrity.algorithm != Integrity::Algorithm::none)
            continue;
        const std::string key = plan_key_of(package, buffer);
        if (key.empty())
            continue;
        if (auto found = learned.find(key); found != learned.end()) {
            package.meta.integrity = Integrity::parse(found->second);
            // Text that parses to no known algorithm leaves the package without a digest and does
            // not count as a change.
            changed = changed || package.meta.integrity.algorithm != Integrity::Algorithm::none;
        }
    }
    return changed;
}

// bins[i] belongs to plan.packages[i], and an empty optional means its executables were not read.
// The map points into `bins` instead of copying the declarations.
bool learn_bins(Lockfile& lockfile, const InstallPlan& plan, const std::vector<std::optional<BinDeclaration>>& bins)
{
    // By name@version, or by tarball URL for a tarball resolution; linked folders are not recorded
    // from here (the lockfile's entry for them comes from their package.json when it is built).
    std::unordered_map<std::string, const BinDeclaration*> read;
    for (size_t i = 0; i < plan.packages.size() && i < bins.size(); i++) {
        const PlannedPackage& package = plan.packages[i];
        if (!bins[i] || !package.link_target.empty())
            continue;
        if (!package.version.empty())
            read.emplace(package.package_name + "@" + package.version, &*bins[i]);
        if (!package.tarball_url.empty())
            read.emplace(package.tarball_url, &*bins[i]);
    }
    if (read.empty())
        return false;
    bool changed = false;
    for (Package& package : lockfile.packages) {
        // Taken anew for each package, because store_bin below writes to the lockfile, and a view
        // from before could point at a string buffer that has since moved.
        const std::string_view buffer = lockfile.buffer();
        const std::string key = plan_key_of(package, buffer);
        if (key.empty())
            continue;
        auto found = read.find(key);
        if (found == read.end())
            continue;
        // An unrecorded package counts as changed even if both declarations are empty: that it has
        // no executables is itself worth recording.
        const bool same = package.bin_recorded && load_bin(lockfile, package.bin) == *found->second;
        package.bin_recorded = true;
        if (same)
            continue;
        package.bin = store_bin(lockfile, *found->second);
        changed = true;
    }
    return changed;
}

// Gives npm packages whose tarball address was not recorded the one `tarball_url` makes from name
// and version. The flag set at the end makes a second call pass them by.
void place_unrecorded_tarballs(Lockfile& lockfile, const std::function<std::string(std::string_view, std::string_view)>& tarball_url)
{
    for (Package& package : lockfile.packages) {
        if (package.tarball_url_recorded || package.resolution.tag != ResolutionTag::npm)
            continue;
        // append below may move the string buffer, so the view is not carried over from one
        // package to the next.
        const std::string_view buffer = lockfile.buffer();
        fmt::StringSink version;
        package.resolution.value.npm.version.display(buffer, version);
        // The address is finished in a string of its own before append runs, since the name passed
        // in still points into the buffer being extended.
        const std::string url = tarball_url(package.name.slice(buffer), version.text);
        package.resolution.value.npm.url = lockfile.strings.append(url);
        package.tarball_url_recorded = true;
    }
}

// Compares only the trusted names that some package has, so trusting a package outside the
// lockfile changes nothing. Returns true when the recorded list was replaced.
bool learn_trusted(Lockfile& lockfile, const std::optional<std::vector<std::string>>& trusted)
{
    // What kiv.lock records: the names package.json trusts that some package of the lockfile has.
    const std::string_view buffer = lockfile.buffer();
    std::unordered_set<std::string_view> names;
    // Starts at 1 to leave out the project's own name.
    for (size_t id = 1; id < lockfile.packages.size(); id++)
        names.insert(lockfile.packages[id].name.slice(buffer));
    // Sorting and removing repeats makes the order in package.json irrelevant. Trusting b, a, a
    // and an absent z gives [a, b], equal to a recorded [a, b]. A missing list and one with no
    // used names also compare equal.
    auto used = [&](const std::optional<std::vector<std::string>>& list) {
        std::vector<std::string> out;
        if (list) {
            for (const std::string& name : *list) {
                if (names.contains(name))
                    out.push_back(name);
            }
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    std::optional<std::vector<std::string>> recorded;
    if (lockfile.trusted_dependencies) {
        recorded.emplace();
        for (const auto& [hash, name] : *lockfile.trusted_dependencies)
            recorded->push_back(name);
    }
    if (used(recorded) == used(trusted))
        return false;
    // Once the used names differ, the full list is stored, including names no package has yet.
    // emplace() starts from an empty map, so names no longer trusted disappear.
    if (trusted) {
        auto& map = lockfile.trusted_dependencies.emplace();
        for (const std::string& name : *trusted)
            map.emplace(truncated_name_hash(name), name);
    } else {
        lockfile.trusted_dependencies.reset();
    }
    return true;
}

// Answers false at the first difference, in this order: the root's dependencies, overrides,
// catalogs, patches, then each member. A root or member package.json that is missing or cannot be
// read also gives false, since the lockfile cannot be shown to match it.
bool lockfile_matches_package_json(const Lockfile& lockfile, std::string_view root)
{
    if (lockfile.packages.empty())
        return false;
    const std::string_view buffer = lockfile.buffer();
    // A member's version counts too: the "workspace:" ranges that named it were checked against it.
    auto matches = [&](const Package& package, const std::string& folder, bool member) {
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, folder + "/package.json");
        std::vector<PlacedDependency> wanted;
        if (!text || !read_package_json_groups(*text, nullptr, wanted))
            return false;
        if (member) {
            std::string recorded;
            if (auto version = lockfile.workspace_versions.find(package.name_hash); version != lockfile.workspace_versions.end()) {
                fmt::StringSink sink;
                version->second.display(buffer, sink);
                recorded = std::move(sink.text);
            }
            // A version the lockfile cannot hold (not a plain version) is recorded as none.
            std::string current = read_package_fields(*text, folder + "/package.json").version;
            // A plain version is valid, has no wildcard and uses up the whole text. "1.2.3" is
            // kept, while "1.x" is cleared and so equals a member with no recorded version.
            const semver::Version::ParseResult parsed = semver::Version::parse(current);
            if (!parsed.valid || parsed.wildcard != semver::Version::Wildcard::none || parsed.len != current.size())
                current.clear();
            if (recorded != current)
                return false;
            // kiv.lock records a member's executables too.
            if (read_package_fields(*text, folder + "/package.json").bin != load_bin(lockfile, package.bin))
                return false;
        }
        std::vector<std::tuple<std::string_view, std::string_view, uint8_t>> have;
        for (uint32_t d = package.dependencies.offset; d < package.dependencies.offset + package.dependencies.length; d++) {
            const Dependency& dependency = lockfile.dependencies[d];
            // Bits outside the four package.json groups are masked off, and an edge with none of
            // the four is skipped, as package.json could not have listed it there.
            const uint8_t groups = dependency.behavior.bits & (DependencyBehavior::prod | DependencyBehavior::dev | DependencyBehavior::optional | DependencyBehavior::peer);
            if (groups == 0)
                continue;
            have.emplace_back(dependency.name.slice(buffer), dependency.version.literal.slice(buffer), groups);
        }
        // package.json lists an optional peer under peerDependencies alone.
        std::vector<std::tuple<std::string_view, std::string_view, uint8_t>> asked;
        for (const PlacedDependency& dependency : wanted) {
            bool merged = false;
            // A name listed in several groups becomes one entry with the bits joined and the first
            // range kept. Without this, one recorded edge would be compared with two.
            for (auto& [name, literal, bits] : asked) {
                if (name == dependency.name) {
                    bits = dependency.behavior == DependencyBehavior::optional ? (bits | DependencyBehavior::optional) : (bits | dependency.behavior);
                    merged = true;
                }
            }
            if (!merged)
                asked.emplace_back(dependency.name, dependency.literal, dependency.behavior);
        }
        // Run on both lists, so the same rule applies to each. An edge with prod and optional
        // becomes optional, and one with peer and optional becomes peer. Sorting then makes the
        // order of listing irrelevant.
        auto normalize = [](auto& list) {
            // npm repeats optional dependencies under dependencies, and package.json marks optional
            // peers elsewhere: a peer compares as a peer, an optional one as optional.
            for (auto& [name, literal, bits] : list) {
                if (bits & DependencyBehavior::peer)
                    bits = DependencyBehavior::peer;
                else if (bits & DependencyBehavior::optional)
                    bits = DependencyBehavior::optional;
            }
            std::sort(list.begin(), list.end());
        };
        normalize(have);
        normalize(asked);
        return have == asked;
    };
    const std::string base(root.empty() ? "." : root);
    // The false flag skips the version and executables checks, which are made for members alone.
    if (!matches(lockfile.packages[0], base, false))
        return false;
    // The pins decide versions anywhere in the tree: a changed one means resolving again. Rules
    // that nest are not recorded, so a lockfile never stands for them.
    std::optional<VersionPins> pins = read_version_pins_at(base + "/package.json");
    // Pins that cannot be read or are invalid give nothing to compare, so the answer is to resolve
    // again.
    if (!pins || pins->nested || pins->invalid)
        return false;
    std::vector<PinnedVersion> recorded;
    for (const Dependency& dependency : lockfile.overrides)
        recorded.push_back({std::string(dependency.name.slice(buffer)), std::string(dependency.version.literal.slice(buffer))});
    // Only the recorded side is sorted here, so the comparison relies on read_version_pins_at
    // giving its overrides in this same order. The catalogs below rely on it too.
    std::sort(recorded.begin(), recorded.end());
    if (recorded != pins->overrides)
        return false;
    std::vector<PinnedCatalog> catalogs;
    for (const Lockfile::Catalog& catalog : lockfile.catalogs) {
        PinnedCatalog& pinned = catalogs.emplace_back();
        pinned.name = catalog.name.slice(buffer);
        for (const Dependency& entry : catalog.entries)
            pinned.entries.push_back({std::string(entry.name.slice(buffer)), std::string(entry.version.literal.slice(buffer))});
        std::sort(pinned.entries.begin(), pinned.entries.end());
    }
    // An unnamed catalog without entries pins nothing. It is removed from both sides, so that
    // having it on one side alone is not a difference.
    std::erase_if(catalogs, [](const PinnedCatalog& catalog) { return catalog.name.empty() && catalog.entries.empty(); });
    std::sort(catalogs.begin(), catalogs.end(), [](const PinnedCatalog& a, const PinnedCatalog& b) { return a.name < b.name; });
    std::vector<PinnedCatalog> asked = pins->catalogs;
    std::erase_if(asked, [](const PinnedCatalog& catalog) { return catalog.name.empty() && catalog.entries.empty(); });
    if (catalogs != asked)
        return false;
    // A patch added, moved or dropped is recorded anew.
    std::vector<std::pair<std::string, std::string>> patched;
    for (const auto& [hash, patch] : lockfile.patched_dependencies)
        patched.emplace_back(patch.key.slice(buffer), patch.path.slice(buffer));
    std::vector<std::pair<std::string, std::string>> patches_asked;
    if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, base + "/package.json"))
        patches_asked = read_package_fields(*text, base + "/package.json").patched;
    // The lockfile's patches come out in the order of their map and the others in the order they
    // were read, so both are sorted before comparing.
    std::sort(patched.begin(), patched.end());
    std::sort(patches_asked.begin(), patches_asked.end());
    if (patched != patches_asked)
        return false;
    // A member's folder is its resolution text, taken relative to the root. The true flag adds its
    // version and executables to the comparison.
    for (const Package& package : lockfile.packages) {
        if (package.resolution.tag == ResolutionTag::workspace
            && !matches(package, base + "/" + std::string(package.resolution.value.text.slice(buffer)), true))
            return false;
    }
    return true;
}

} // namespace kiv::install
