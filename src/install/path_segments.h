#pragma once
// Walking the segments of a relative path ("a/./b/../c"): the one loop behind the checks that a
// tarball entry, a link target or an executable stays inside its package folder.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kiv::install {

// Calls `visit(segment)` for each segment between `separators`, "." and empty ones skipped;
// stops early when `visit` returns false.
template <typename Visit>
void for_each_path_segment(std::string_view path, std::string_view separators, Visit&& visit)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (!visit(segment))
            return;
    }
}

// How many folders deep the path ends, each ".." one up; none when a ".." climbs above the start.
inline std::optional<size_t> relative_path_depth(std::string_view path, std::string_view separators = "/")
{
    size_t depth = 0;
    bool escaped = false;
    for_each_path_segment(path, separators, [&](std::string_view segment) {
        if (segment != "..") {
            depth++;
        } else if (depth == 0) {
            escaped = true;
            return false;
        } else {
            depth--;
        }
        return true;
    });
    if (escaped)
        return std::nullopt;
    return depth;
}

} // namespace kiv::install
