#pragma once
// The algorithms of node:path on UTF-8 bytes, in its posix and win32 flavours: posix knows only
// "/" as separator; win32 reads "/" and "\" alike, knows drive letters ("C:") and UNC roots
// ("\\server\share") and writes "\". Results either are slices of the argument (string views into
// it) or are written into the caller's buffer, which is cleared first and reused across calls so
// that typical calls allocate nothing. Engine-free; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kiv::node_path {

// The working directory when a resolve needs one; empty with `errnum` set when it cannot be read.
struct WorkingDirectory {
    std::string_view path;
    int errnum = 0;
};
using WorkingDirectorySource = WorkingDirectory (*)();

// Segments of `path` with "." and empty ones dropped and ".." folded; ".." that would go above the
// start is kept when `allow_above_root`, dropped otherwise. No leading or trailing separator.
void normalize_string(bool win32, std::string_view path, bool allow_above_root, std::string& out);

void normalize(bool win32, std::string_view path, std::string& out);
// The non-empty parts joined by the separator and normalized; "." when there is none.
void join(bool win32, std::span<const std::string_view> parts, std::string& out);
// The paths from right to left until one is absolute (win32: until the drive or UNC device is
// known too), the working directory in front when none is, normalized. 0, or an errno: the working
// directory's, or ENAMETOOLONG for a UNC device longer than 32,768 bytes.
int resolve(bool win32, std::span<const std::string_view> paths, WorkingDirectorySource cwd, std::string& out);
// The way from `from` to `to`, both resolved first; `scratch` holds the resolved texts.
int relative(bool win32, std::string_view from, std::string_view to, WorkingDirectorySource cwd, std::string& out,
    std::string& scratch);
// win32 only: the "\\?\" form of a resolved drive or UNC path; otherwise the resolved path, or
// `path` itself when it resolves to two bytes or fewer (then `out` is left empty and true returned
// in `unchanged`).
int to_namespaced_path(std::string_view path, WorkingDirectorySource cwd, std::string& out, bool& unchanged);

bool is_absolute(bool win32, std::string_view path);
std::string_view dirname(bool win32, std::string_view path);
// `suffix` is removed from the end of the name unless it is the whole name.
std::string_view basename(bool win32, std::string_view path, std::string_view suffix, bool has_suffix);
std::string_view extname(bool win32, std::string_view path);

struct ParsedPath {
    std::string_view root, dir, base, ext, name;
};
ParsedPath parse(bool win32, std::string_view path);

// The parts of a path object that are present (absent ones empty; `has_*` says which were given).
struct PathParts {
    std::string_view root, dir, base, name, ext;
};
// The directory (or root), the separator unless it is left out, and the base (or name and
// extension, the extension getting its dot).
void format(bool win32, const PathParts& parts, std::string& out);

// `directory` joined with `name` and normalized the posix way; "." for two empty texts.
std::string join_directory_and_name(std::string_view directory, std::string_view name);

}  // namespace kiv::node_path
