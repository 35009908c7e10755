#pragma once
// The node_modules directories a module at a path would search, deepest first: what `module.paths`,
// `Module._nodeModulePaths` and `require.resolve.paths` report. Engine-free.

#include <string>
#include <string_view>
#include <vector>

namespace kiv::commonjs {

// The directory part of a path as `posix_dirname` gives it: a final '/' is skipped once, a '/' at
// index 0 gives "/", no '/' gives the empty text.
std::string_view posix_dirname(std::string_view path);

// `path` (its directory when `take_dirname`) resolved against `base_directory` (absolute), then one
// "<prefix>/node_modules" per component from the last to the first, skipping components that are
// "node_modules" themselves, and "/node_modules" last.
std::vector<std::string> node_module_paths(std::string_view path, std::string_view base_directory, bool take_dirname);

// The same against the process's top-level directory (the working directory at start).
std::vector<std::string> node_module_paths(std::string_view path, bool take_dirname);

}  // namespace kiv::commonjs
