#pragma once
// Taking a path apart and trimming it. Pure functions on bytes: results are views into the input unless
// a function says it allocates.

#include <span>
#include <string>
#include <string_view>

namespace kiv {

struct PathName {
    std::string_view base;      // last component without its extension
    std::string_view dir;       // everything before the last separator
    std::string_view ext;       // extension with its leading '.'
    std::string_view filename;  // last component with its extension

    static PathName init(std::string_view path);
    // The base, except that "index" inside a directory gives the directory's name.
    static std::string_view non_index_base(const PathName& name);
};

// The directory part ('a/b/' gives 'a', '/' gives '/', 'a' gives '').
std::string_view path_dirname(std::string_view path);

namespace path {

// The last component; '/' and '\' separate.
std::string_view basename(std::string_view path);
// The last component; only '/' separates.
std::string_view basename_posix(std::string_view path);
// The extension of the last component, '.' included; none for names like ".bashrc".
std::string_view extension(std::string_view path);
// Without trailing '/' and '\', never removing the first byte.
std::string_view trim_trailing_separators(std::string_view path);
// Without leading '/'.
std::string_view trim_leading_separators(std::string_view path);
// A new copy in directory form: repeated '/' collapsed, ending in '/' (c_str() is NUL-terminated).
std::string to_directory_path(std::string_view path);
// Joins the non-empty parts with exactly one '/' at each boundary.
std::string join_with_single_separators(std::span<const std::string_view> parts);
// The Windows file-system root of a path ("C:\", "\\server\share\", "\\.\", "\"), possibly empty.
std::string_view windows_root_prefix(std::string_view path);

} // namespace path

} // namespace kiv
