/*
 * Finds where a named package was placed by going from dependency records to packages to hoisting
 * trees. find_package_folder gathers the resolved dependencies whose name hash matches, narrows
 * them by resolution text when a version is given, and refuses to choose between different
 * packages when none is. The remaining dependency ids go to first_tree_path_holding_any, which
 * turns the first tree that hoists one of them into a node_modules path. Errors come back as text
 * with colour markup.
 */
#include "install/lockfile/package_folder_lookup.h"

#include <algorithm>
#include <vector>

#include "install/name_hash.h"
#include "install/lockfile/tree_path.h"
#include "install/resolution.h"
#include "install/template_message.h"

namespace kiv::install {

namespace {

std::string resolution_text(const Lockfile& lockfile, uint32_t package_id)
{
    fmt::StringSink sink;
    lockfile.packages[package_id].resolution.display(lockfile.buffer(), sink);
    return std::move(sink.text);
}

// The node_modules folder of the first tree (in tree order) whose hoisted dependencies hold any
// of `dependency_ids`; empty trees are passed over.
std::optional<std::string> first_tree_path_holding_any(const Lockfile& lockfile, const std::vector<uint32_t>& dependency_ids,
    std::string& failure)
{
    for (uint32_t t = 0; t < lockfile.trees.size(); t++) {
        const Tree& tree = lockfile.trees[t];
        if (tree.dependencies.length == 0)
            continue;
        // hoisted_dependencies is one array shared by the trees: offset 4 and length 2 select its
        // elements 4 and 5.
        const uint32_t* begin = lockfile.hoisted_dependencies.data() + tree.dependencies.offset;
        const uint32_t* end = begin + tree.dependencies.length;
        const bool holds = std::any_of(begin, end, [&](uint32_t id) {
            return std::find(dependency_ids.begin(), dependency_ids.end(), id) != dependency_ids.end();
        });
        if (!holds)
            continue;
        TreePath path;
        TreePath::node_modules_path(lockfile, t, path);
        if (path.error != TreePath::Error::none) {
            // A non-empty failure tells the caller that a tree matched but its path could not be
            // built; nullopt with failure left empty means that no tree matched.
            failure = path.message();
            return std::nullopt;
        }
        return std::string(path.view());
    }
    return std::nullopt;
}

std::string markup_message(std::string_view text, std::initializer_list<MessageArgument> arguments)
{
    return fmt::to_string(TemplateMessage(text, arguments));
}

} // namespace

std::expected<PackageFolderMatch, std::string> find_package_folder(const Lockfile& lockfile, std::string_view argument,
    std::string_view name, std::optional<std::string_view> version)
{
    const uint64_t hash = package_name_hash(name);
    std::vector<std::pair<uint32_t, uint32_t>> candidates;
    // dependencies and resolutions are read as parallel arrays, so d has to lie inside both.
    for (uint32_t d = 0; d < lockfile.dependencies.size() && d < lockfile.resolutions.size(); d++) {
        if (lockfile.dependencies[d].name_hash != hash)
            continue;
        const uint32_t package_id = lockfile.resolutions[d];
        // An id outside the package list has no package behind it, and resolution_text would index
        // past the end with it.
        if (package_id >= lockfile.packages.size())
            continue;
        if (version && resolution_text(lockfile, package_id) != *version)
            continue;
        candidates.emplace_back(d, package_id);
    }
    if (candidates.empty())
        return std::unexpected(markup_message("\n<r><red>error<r>: package <b>{}<r> not found<r>\n", {MessageArgument::text(argument)}));
    // Several dependencies on one package are not ambiguous: candidates (3, 7) and (9, 7) both
    // lead to package 7, while (3, 7) and (9, 8) need a version to decide.
    const bool one_package = std::all_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.second == candidates.front().second; });
    if (!version && !one_package) {
        std::string text = markup_message(
            "\n<r><red>error<r>: Found multiple versions of <b>{}<r>, please specify a precise version from the following list:<r>\n",
            {MessageArgument::text(name)});
        std::vector<uint32_t> listed;
        for (const auto& [dependency, package_id] : candidates) {
            if (std::find(listed.begin(), listed.end(), package_id) != listed.end())
                continue;
            listed.push_back(package_id);
            const std::string shown = resolution_text(lockfile, package_id);
            text += markup_message("  {}@<blue>{}<r>\n", {MessageArgument::text(name), MessageArgument::text(shown)});
        }
        return std::unexpected(std::move(text));
    }
    std::vector<uint32_t> dependency_ids;
    for (const auto& candidate : candidates)
        dependency_ids.push_back(candidate.first);
    std::string failure;
    std::optional<std::string> path = first_tree_path_holding_any(lockfile, dependency_ids, failure);
    // Tested before path, because a path that could not be built also leaves path empty and would
    // otherwise be reported as a missing folder.
    if (!failure.empty())
        return std::unexpected("<r><red>error<r>: " + failure + "\n");
    if (!path)
        return std::unexpected(markup_message("<r><red>error<r>: could not find the folder for <b>{}<r> in node_modules<r>\n",
            {MessageArgument::text(argument)}));
    return PackageFolderMatch {candidates.front().second, std::move(*path)};
}

} // namespace kiv::install
