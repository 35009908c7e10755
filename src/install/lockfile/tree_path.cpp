/*
 * Turns a tree index of a lockfile into a folder path, either dependency names joined by "/" or
 * the nested node_modules form. Both go through one builder, which walks parent links up to the
 * root, then writes the names downwards, checking each before it is copied. Failure is recorded in
 * the result, not returned, so callers must look at the error before using the path.
 */
#include "install/lockfile/tree_path.h"

#include <cstring>

#include "install/template_message.h"

namespace kiv::install {

bool is_safe_folder_name(std::string_view name)
{
    if (name.empty())
        return false;
    size_t start = 0;
    while (true) {
        const size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // The explicit length 3 keeps the NUL byte in the set. "@scope/pkg" passes, while "/a",
        // "a//b" and "a/" each fail on an empty part.
        if (part.empty() || part == "." || part == ".." || part.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos)
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

std::string unsafe_name_message(std::string_view name)
{
    return fmt::to_string(TemplateMessage("Lockfile is malformed (dependency name \"{}\" is not a valid folder name)",
        {MessageArgument::text(name)}));
}

std::string TreePath::message() const
{
    // Any other state falls through to the name message, so call this only once an error is set.
    if (error == Error::too_long)
        return fmt::to_string(TemplateMessage("Lockfile is malformed (dependency path is too long)"));
    return unsafe_name_message(bad_name);
}

namespace {

void build(const Lockfile& lockfile, uint32_t tree, TreePath& out, bool node_modules_form)
{
    out.error = TreePath::Error::none;
    out.bad_name.clear();
    out.depth = 0;
    out.length = 0;
    if (node_modules_form) {
        std::memcpy(out.bytes, "node_modules", 12);
        out.length = 12;
    }
    const std::vector<Tree>& trees = lockfile.trees;
    if (tree >= trees.size() || trees[tree].id == 0 || trees[tree].id >= trees.size())
        return;
    uint32_t chain[TreePath::max_depth];
    uint32_t count = 0;
    for (uint32_t at = trees[tree].id; at != 0 && at < trees.size(); at = trees[at].parent) {
        // The cap also ends a parent loop: 85 trees fit, and an 86th step is an error with an
        // empty bad_name.
        if (count == TreePath::max_depth) {
            out.error = TreePath::Error::malformed_name;
            return;
        }
        chain[count++] = at;
    }
    const std::string_view buffer = lockfile.buffer();
    // The chain was collected leaf first, so it is read backwards to write the outermost folder
    // first.
    for (uint32_t i = count; i-- > 0;) {
        const uint32_t dependency = trees[chain[i]].dependency_id;
        if (dependency >= lockfile.dependencies.size()) {
            out.error = TreePath::Error::malformed_name;
            return;
        }
        const semver::String& name_string = lockfile.dependencies[dependency].name;
        // An out-of-bounds name becomes empty, which the name check rejects.
        const std::string_view name = name_string.in_bounds(buffer) ? name_string.slice(buffer) : std::string_view();
        if (!is_safe_folder_name(name)) {
            out.error = TreePath::Error::malformed_name;
            out.bad_name = name;
            return;
        }
        const bool separator = node_modules_form || out.length > 0;
        const size_t suffix = node_modules_form ? 13 : 0;
        // Checked before any byte is written. For "foo" in the node_modules form, 12 + 1 + 3 + 13
        // gives a length of 29.
        if (out.length + separator + name.size() + suffix >= TreePath::capacity) {
            out.error = TreePath::Error::too_long;
            return;
        }
        if (separator)
            out.bytes[out.length++] = '/';
        std::memcpy(out.bytes + out.length, name.data(), name.size());
        out.length += name.size();
        if (node_modules_form) {
            std::memcpy(out.bytes + out.length, "/node_modules", 13);
            out.length += 13;
        }
        out.depth++;
    }
}

} // namespace

void TreePath::relative_path(const Lockfile& lockfile, uint32_t tree, TreePath& out) { build(lockfile, tree, out, false); }

void TreePath::node_modules_path(const Lockfile& lockfile, uint32_t tree, TreePath& out) { build(lockfile, tree, out, true); }

} // namespace kiv::install
