/*
 * Converts a resolved dependency tree into a flat list of folders to install. Two walks over the
 * edges first mark which nodes are wanted and which of those are required; the nodes are then
 * taken by depth and turned into entries, and a last pass connects the entries by index. Nodes are
 * addressed by their position in the tree and entries by their position in the plan, with one
 * table translating between the two. Filter, omit and platform rules act during the walks, so
 * whatever only a dropped node would bring is never marked.
 */
#include "install/installer/install_plan.h"

#include <algorithm>

#include "install/ideal_tree.h"
#include "install/platform_filter.h"
#include "install/workspace_filter.h"

namespace kiv::install {

namespace {

// The node `name` resolves to from `from`, as Node's module lookup walks up the folders.
uint32_t lookup(const std::vector<TreeNode>& nodes, uint32_t from, std::string_view name)
{
    // Starts with the folders nested in `from` itself and then goes up, so the nearest match wins.
    // Removed nodes are passed over and the search goes on above them.
    for (uint32_t at = from; at != IdealTree::none; at = nodes[at].parent) {
        if (auto found = nodes[at].children.find(name); found != nodes[at].children.end() && !nodes[found->second].removed)
            return found->second;
    }
    return IdealTree::none;
}

bool runs_here(const ManifestVersion& version)
{
    return platform_admits(PlatformFilterKind::os, version.os) && platform_admits(PlatformFilterKind::cpu, version.cpu)
        && platform_admits(PlatformFilterKind::libc, version.libc);
}

} // namespace

bool PlanOptions::selects_member(std::string_view folder, std::string_view name) const
{
    // Without a filter each member counts as selected.
    if (members == nullptr)
        return true;
    return members->selects(project_dir + "/" + std::string(folder), name);
}

InstallPlan plan_from_tree(const IdealTree& tree, const PlanOptions& options)
{
    const std::vector<TreeNode>& nodes = tree.nodes();
    // What is installed: everything reached from the top nodes without passing through a package
    // made for another platform (npm leaves such a package out with whatever only it brings).
    // `required` marks what is reached through required edges alone.
    std::vector<uint8_t> reached(nodes.size(), 0);
    // Serves the `optional` flag: a package that is an optional dependency of one package and a
    // plain one of another is marked here and so is not optional.
    std::vector<uint8_t> required(nodes.size(), 0);
    // Top nodes are exempt from the platform test. For others the version is dereferenced, so
    // callers must check it for null first.
    auto runs = [&](uint32_t id) { return nodes[id].is_top || runs_here(*nodes[id].version); };
    // With --filter the root and the members it does not select start nothing; a "file:" folder
    // comes with whoever depends on it.
    auto is_member = [&](uint32_t id) { return id != 0 && nodes[id].is_top && !nodes[id].is_folder; };
    auto selected = [&](uint32_t id) {
        if (!options.filtering())
            return true;
        if (id == 0)
            return options.root_selected;
        const TreeNode& node = nodes[id];
        // When filtering, a "file:" folder gives false here and is not a starting point; it can
        // still be reached through an edge.
        return is_member(id) && options.selects_member(node.path, node.manifest != nullptr && !node.manifest->name.empty() ? node.manifest->name : node.name);
    };
    // The first walk ignores optional edges and fills `required`; the second follows them and
    // fills `reached`. With `omit_optional` both take the same edges.
    for (const bool optional_edges : {false, true}) {
        std::vector<uint8_t>& mark = optional_edges ? reached : required;
        std::vector<uint32_t> stack;
        for (uint32_t id = 0; id < nodes.size(); id++) {
            if (nodes[id].is_top && !nodes[id].removed && selected(id)) {
                mark[id] = 1;
                stack.push_back(id);
            }
        }
        while (!stack.empty()) {
            const uint32_t id = stack.back();
            stack.pop_back();
            for (const TreeEdge& edge : nodes[id].edges) {
                if (edge.is_optional() && (!optional_edges || options.omit_optional))
                    continue;
                if (edge.is_peer() && options.omit_peer)
                    continue;
                // Dev edges are dropped for top nodes, the root and what it links to, as the
                // option describes.
                if (edge.kind == EdgeKind::dev && options.omit_dev && nodes[id].is_top)
                    continue;
                const uint32_t to = lookup(nodes, id, edge.name);
                // The root's own link to a member is what the filter decides.
                if (id == 0 && to != IdealTree::none && is_member(to) && !selected(to))
                    continue;
                // The mark test ends cycles: if a needs b and b needs a, the second visit finds
                // the mark and stops. A node that does not run here is not pushed, so its own
                // dependencies must be reached by another way to be installed.
                if (to != IdealTree::none && !mark[to] && nodes[to].version != nullptr && runs(to)) {
                    mark[to] = 1;
                    stack.push_back(to);
                }
            }
        }
    }

    // From node id to position in the plan; UINT32_MAX means the node is not installed.
    std::vector<uint32_t> index(nodes.size(), UINT32_MAX);
    InstallPlan plan;
    // By depth, so that a folder's parent is decided first.
    std::vector<uint32_t> order;
    // Begins at 1 because node 0 is the root project, which gets no entry of its own.
    for (uint32_t id = 1; id < nodes.size(); id++) {
        if (!nodes[id].removed && nodes[id].version != nullptr)
            order.push_back(id);
    }
    // The stable sort keeps nodes of equal depth in id order, so the same tree gives the same
    // plan.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return nodes[a].depth < nodes[b].depth; });
    std::vector<uint8_t> skipped(nodes.size(), 0);
    for (const uint32_t id : order) {
        const TreeNode& node = nodes[id];
        const uint32_t parent = node.parent;
        // A node nested in a skipped folder has no place to go, even when it was itself reached.
        // Depth order guarantees that `skipped[parent]` is already final.
        if ((parent != IdealTree::none && skipped[parent]) || !reached[id]) {
            skipped[id] = 1;
            continue;
        }
        PlannedPackage package;
        package.name = node.name;
        package.package_name = node.manifest != nullptr && !node.manifest->name.empty() ? node.manifest->name : node.name;
        package.version = node.version->text;
        package.optional = !required[id];
        // Three cases: a top node is linked under the root's node_modules, a nested node standing
        // for a member links to that member's folder, and the rest carry the URL and hash to
        // fetch.
        if (node.is_top) {
            package.path = "node_modules/" + node.name;
            package.link_target = node.path;
            package.folder = node.is_folder;
        } else if (node.linked_member != IdealTree::none) {
            package.path = node.path;
            package.link_target = nodes[node.linked_member].path;
        } else {
            package.path = node.path;
            package.tarball_url = node.version->tarball_url;
            package.integrity = node.version->integrity;
        }
        // Taken before the push, so the current size is the position the entry will get.
        index[id] = static_cast<uint32_t>(plan.packages.size());
        plan.packages.push_back(std::move(package));
    }
    // A separate pass, since a dependency can come later in the plan than the package that needs
    // it and has no index until the loop above is done.
    for (const uint32_t id : order) {
        if (index[id] == UINT32_MAX)
            continue;
        PlannedPackage& package = plan.packages[index[id]];
        for (const TreeEdge& edge : nodes[id].edges) {
            const uint32_t to = lookup(nodes, id, edge.name);
            // Skips names that resolve to nothing, to the package itself or to a node outside the
            // plan. The two lists grow together, so the same position in both describes one
            // dependency.
            if (to != IdealTree::none && to != id && index[to] != UINT32_MAX) {
                package.dependencies.push_back(index[to]);
                package.dependency_specifiers.push_back(edge.spec);
            }
        }
    }
    // Uses the names the root declares, which for an alias differ from the package's own name. A
    // dependency without an entry in the plan is left out.
    for (const TreeEdge& edge : nodes[0].edges) {
        const uint32_t to = lookup(nodes, 0, edge.name);
        if (to != IdealTree::none && index[to] != UINT32_MAX)
            plan.direct.emplace_back(edge.name, index[to]);
    }
    return plan;
}

} // namespace kiv::install
