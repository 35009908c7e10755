#pragma once
// The resolver's path-text operations: joins onto a base directory, the segment normaliser they share,
// the cleaning of "browser" map keys and the small name helpers. Byte strings; "/" and "\" separate on
// input, "/" is written. Nothing here touches the file system except the two *_relative helpers.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <sys/stat.h>

#include "sys/any_error.h"
#include "sys/path.h"
#include "sys/sys_error.h"

namespace kiv::resolver {
struct DirEntry;
}

namespace kiv::path {

// Size of the per-thread path buffer that join_abs_shared writes into.
inline constexpr size_t shared_buffer_size = 4096;
// Candidate paths of the resolver are at most this long (a longer one counts as absent).
inline constexpr size_t resolver_path_max = 1024;

// The segment normaliser (the text after a root): "." vanishes, ".." removes the previous segment and
// does nothing at the start, a trailing "/" stays. Returns the number of bytes written (`out` must fit).
size_t normalize_segments(std::string_view text, std::span<char> out);

// Joins the parts onto an absolute base; the last absolute part (leading separator, or an upper-case
// drive root) starts over. The destination must fit the result.
std::string_view join_abs_into(std::string_view base, std::span<const std::string_view> parts, std::span<char> out);
// As join_abs_into, but only a leading "/" is absolute and the root is always "/".
std::string_view join_abs_into_posix(std::string_view base, std::span<const std::string_view> parts,
                                     std::span<char> out);
// join_abs_into onto `top_level_dir`, or nothing when the result does not fit `out`.
std::optional<std::string_view> join_abs_bounded(std::string_view top_level_dir, std::span<const std::string_view> parts,
                                                 std::span<char> out);
// join_abs_into onto `top_level_dir` into the thread's 4,096-byte path buffer, valid until the
// thread's next join into it.
std::string_view join_abs_shared(std::string_view top_level_dir, std::span<const std::string_view> parts);
// The thread's path buffer itself.
std::span<char> shared_buffer();
// node:path style join: relative results stay relative (leading ".." kept), nothing gives ".".
std::string_view join_normalize_into(std::span<const std::string_view> parts, std::span<char> out);
// Cleans a relative path (browser map keys and specifiers): no leading separator, "." and empty
// segments vanish, ".." removes the previous segment or nothing.
std::string_view clean_relative(std::string_view text, std::span<char> out);
// The last segment, trailing "/" ignored: `basename_posix` of sys/path_name.h (one definition).
// The path without its last component, trailing "/" ignored; "/" directly under the root; empty
// when there is no "/".
std::string_view dirname(std::string_view text);

// The listing of `path` (joined to `base` when relative) through the entry cache, or its error code.
std::expected<const resolver::DirEntry*, AnyErrorCode> read_directory_relative(std::string_view base, std::string_view path);
// stat(2) of `path` (joined to `base` when relative); the error carries the path.
Maybe<struct stat> stat_relative(std::string_view base, std::string_view path);

// The normalisation of script-facing joins: both separators, no leading separator, trailing "/" kept.
size_t normalize_string_buf(std::string_view text, std::span<char> out);
// POSIX join of one part onto a base; the result starts with "/".
std::string_view join_abs_string(std::string_view base, std::string_view part, std::span<char> out);
// Drive-aware join of parts into a 1,024-byte buffer, NUL-terminated after the result.
std::string_view join_abs_string_buf_z(std::string_view base, std::span<const std::string_view> parts,
                                       std::span<char> out);

} // namespace kiv::path
