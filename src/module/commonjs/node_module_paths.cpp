/*
 * Builds the list of node_modules directories for a path by pure text work, with no check that the
 * directories exist. The two-argument overload picks a base directory and hands over to the
 * three-argument one, which joins, trims trailing slashes and then walks the components from the
 * end.
 */
#include "module/commonjs/node_module_paths.h"

#include <unistd.h>

#include "platform/limits.h"
#include "sys/path.h"
#include "sys/relative_path.h"

namespace kiv::commonjs {

std::string_view posix_dirname(std::string_view path)
{
    if (path.empty())
        return {};
    size_t end = path.size();
    // A trailing '/' is skipped once: the directory of "a/b/" is the directory of "a/b".
    if (path[end - 1] == '/')
        --end;
    size_t slash = path.substr(0, end).rfind('/');
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return path.substr(0, 1);
    return path.substr(0, slash);
}

std::vector<std::string> node_module_paths(std::string_view path, std::string_view base_directory, bool take_dirname)
{
    // A bare name such as "x.js" has an empty directory part; the join then gets no parts, so the
    // walk starts at the base directory itself.
    std::string_view text = take_dirname ? posix_dirname(path) : path;
    char buffer[plat::path_max + 1];
    std::string_view parts[] = { text };
    Maybe<std::string_view> joined = path_join_into_buf(base_directory, std::span(buffer, plat::path_max), std::span(parts, text.empty() ? 0 : 1));
    // When the join fails, the base directory alone is used, so callers get a list rather than an
    // error.
    std::string resolved = joined ? std::string(*joined) : std::string(base_directory);
    while (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();

    std::vector<std::string> result;
    if (resolved == "/") {
        result.emplace_back("/node_modules");
        return result;
    }
    size_t end = resolved.size();
    while (end > 0) {
        size_t slash = resolved.rfind('/', end - 1);
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        std::string_view component(resolved.data() + start, end - start);
        // For "/a/node_modules/b" this gives "/a/node_modules/b/node_modules", then skips the
        // middle component, then gives "/a/node_modules". The empty component between doubled
        // slashes adds nothing either.
        if (component != "node_modules" && !component.empty()) {
            std::string entry(resolved, 0, end);
            entry += "/node_modules";
            result.push_back(std::move(entry));
        }
        // Stopping at index 0 leaves the root entry to the code after the loop, so it is added
        // once.
        if (slash == std::string::npos || slash == 0)
            break;
        end = slash;
    }
    if (!resolved.empty() && resolved[0] != '/')
        result.push_back(std::string(1, resolved[0]) + "/node_modules");
    else
        result.emplace_back("/node_modules");
    return result;
}

std::vector<std::string> node_module_paths(std::string_view path, bool take_dirname)
{
    if (FileSystem::has_instance()) {
        return FileSystem::instance().with_top_level_dir([&](std::string_view top) {
            // The top-level directory carries a trailing '/'; "." stands for the working directory.
            if (top.empty() || top == "." || top == "./") {
                char cwd[plat::path_max];
                // If getcwd fails, the root serves as base. The result owns its strings, so none
                // refer to this stack buffer after the return.
                return node_module_paths(path, ::getcwd(cwd, sizeof cwd) ? std::string_view(cwd) : std::string_view("/"), take_dirname);
            }
            return node_module_paths(path, top, take_dirname);
        });
    }
    char cwd[plat::path_max];
    return node_module_paths(path, ::getcwd(cwd, sizeof cwd) ? std::string_view(cwd) : std::string_view("/"), take_dirname);
}

}  // namespace kiv::commonjs
