/*
 * Sorts filter patterns into folder globs and name globs once, in init, then tests a package
 * against them in selects. One matching pattern is enough, so their order does not change the
 * answer, and a filter built from no patterns selects nothing.
 */
#include "install/workspace_filter.h"

#include <algorithm>

#include "platform/limits.h"
#include "sys/glob.h"
#include "sys/path.h"

namespace kiv::install {

namespace {

std::string trim_trailing_separators(std::string_view dir)
{
    // The size test keeps the root folder "/" from becoming empty.
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.remove_suffix(1);
    return std::string(dir);
}

bool pattern_matches(std::string_view pattern, std::string_view value)
{
    return glob::is_match(glob::match_path(pattern, value));
}

} // namespace

WorkspaceFilter WorkspaceFilter::init(const std::vector<std::string>& patterns, std::string_view start_dir)
{
    WorkspaceFilter filter;
    for (const std::string& pattern : patterns) {
        if (pattern == "*" || pattern == "**") {
            filter.selects_all = true;
        } else if (!pattern.empty() && pattern[0] == '.') {
            char buffer[plat::path_max];
            std::string_view parts[] = {pattern};
            auto joined = path_join_into_buf(start_dir, buffer, parts);
            // When the join yields nothing, the pattern is kept as start_dir and its own text put
            // together, with no segment resolved.
            std::string stored = joined ? std::string(*joined) : std::string(start_dir) + "/" + pattern;
            std::replace(stored.begin(), stored.end(), '\\', '/');
            filter.patterns.push_back({trim_trailing_separators(stored), Kind::path});
        } else {
            filter.patterns.push_back({pattern, Kind::name});
            filter.has_name_patterns = true;
        }
    }
    return filter;
}

bool WorkspaceFilter::selects(std::string_view dir, std::string_view name) const
{
    // A package without a name is not taken by "*", but goes on to the patterns below, where its
    // folder can still select it.
    if (selects_all && !name.empty())
        return true;
    const std::string folder = trim_trailing_separators(dir);
    for (const Pattern& pattern : patterns) {
        if (pattern_matches(pattern.pattern, pattern.kind == Kind::path ? std::string_view(folder) : name))
            return true;
    }
    return false;
}

} // namespace kiv::install
