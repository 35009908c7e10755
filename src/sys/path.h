#pragma once
// Path arithmetic on byte strings: the one normalisation algorithm in its fixed variants, joins onto an
// absolute base directory, and the POSIX-style join of node:path. Input separators are '/' and '\'.
// Results go into the caller's buffer; a result that would not fit fails with ENAMETOOLONG and nothing
// is written beyond the buffer.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/limits.h"
#include "sys/sys_error.h"

namespace kiv {

namespace path {

inline constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

// Normalisation variants. Each returns the length written into `out`. The result never starts with a
// separator unless a Windows root ('\' mode) puts one there; it may be empty.
// Removes "." and ".." without climbing above the start, keeps a trailing separator.
Maybe<size_t> normalize_components(std::string_view input, std::span<char> out, char separator);
// As above, but ".." that climb above the start are kept.
Maybe<size_t> normalize_components_above_root(std::string_view input, std::span<char> out, char separator);
// No climbing, no trailing separator, '/' written; at most plat::path_max bytes of output.
Maybe<size_t> normalize_plain(std::string_view input, std::span<char> out);
// Climbing, no trailing separator, '/' written; at most plat::path_max bytes of output.
Maybe<size_t> normalize_plain_above_root(std::string_view input, std::span<char> out);
// Climbing, trailing separator kept, '/' written.
Maybe<size_t> normalize_posix_above_root(std::string_view input, std::span<char> out);

// node:path's join of two parts, as a new allocation of exactly the result's length.
Maybe<std::string> join_two_owned(std::string_view a, std::string_view b);
// The same, NUL-terminated; the returned string's size counts the NUL.
Maybe<std::string> join_two_owned_z(std::string_view a, std::string_view b);

} // namespace path

// Joins parts onto an absolute base directory and normalises the result without climbing above the root.
// The last non-empty part that begins with '/' replaces the base. No parts: the base itself, uncopied.
Maybe<std::string_view> path_join_into_buf(std::string_view base, std::span<char> out,
    std::span<const std::string_view> parts);
// As above, followed by a NUL that the result does not count. An empty part list is a fatal error.
Maybe<std::string_view> path_join_into_buf_z(std::string_view base, std::span<char> out,
    std::span<const std::string_view> parts);
// One or two parts; a part is absolute when it begins with a separator or with a drive root ("c:/").
Maybe<std::string_view> path_join_into_buf_drive_aware(std::string_view base, std::span<char> out,
    std::span<const std::string_view> parts);
// One part, Windows rules ('\' written); output at most plat::path_max bytes.
Maybe<std::string_view> path_join_into_buf_windows(std::string_view base, std::span<char> out,
    std::span<const std::string_view> parts);
// node:path's join: relative results stay relative ("a/../../b" gives "../b"), nothing gives ".".
// The result starts at the first or the second byte of `out`; use the returned view.
Maybe<std::string_view> path_join_normalize(std::span<char> out, std::span<const std::string_view> parts);

// The directory relative paths are resolved against: the working directory at the first call ("/"
// when it cannot be read). Later directory changes do not move it, so every reader agrees.
const std::string& top_level_directory();

} // namespace kiv
