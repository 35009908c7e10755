#pragma once
// `kiv add` and `kiv remove` edit package.json in place: only the dependency group they change is
// rewritten (its names sorted, as npm writes them, in the file's own indentation); the rest of the
// text stays byte for byte.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::install {

// Sets `name` to `spec` in `group` ("dependencies", "devDependencies", ...), adding the group when
// it is missing, and takes it out of the other groups.
std::expected<std::string, std::string> set_package_dependency(std::string_view text, std::string_view path,
    std::string_view group, std::string_view name, std::string_view spec);

// Sets the root object's member `key` to the JSON text `json_value` (in its place when it is there,
// else last).
std::expected<std::string, std::string> set_package_member(std::string_view text, std::string_view path, std::string_view key,
    std::string_view json_value);

// Member `key` of the root object (`parent` empty) or of the root's object member `parent`: set to
// the JSON text `json_value` (in its place, else last), or removed with its comma.
std::expected<std::string, std::string> set_json_member(std::string_view text, std::string_view path, std::string_view parent,
    std::string_view key, std::string_view json_value);
std::expected<std::string, std::string> remove_json_member(std::string_view text, std::string_view path, std::string_view parent,
    std::string_view key);

// Removes `name` from every dependency group; the message says when no group had it.
std::expected<std::string, std::string> remove_package_dependency(std::string_view text, std::string_view path,
    std::string_view name);

// The JSON text of the member reached through `keys` (each an object member of the one before),
// or none where the road ends.
std::optional<std::string> json_member_text(std::string_view text, std::string_view path, std::span<const std::string_view> keys);

// Sets the member reached through `keys` to the JSON text `json_value`, making the objects on the
// way that are missing.
std::expected<std::string, std::string> set_json_path(std::string_view text, std::string_view path,
    std::span<const std::string_view> keys, std::string_view json_value);

// The indentation of a JSON text's first indented line ("  " when it has none).
std::string json_indentation_of(std::string_view text);

// `text` as a JSON string literal, quotes and backslashes escaped.
std::string json_string_literal(std::string_view text);

struct DeclaredDependency {
    std::string group;
    std::string name;
    std::string declared;
};

// The string entries of the four dependency groups, in file order.
std::expected<std::vector<DeclaredDependency>, std::string> declared_dependencies(std::string_view text, std::string_view path);

// `old_range`'s operator in front of `version`: "^1.2.0" with 1.4.1 gives "^1.4.1", "~", "<", ">",
// "=", "<=" and ">=" likewise, and an "npm:name@" alias keeps its name; an exact version, a tag or
// "*" gives the bare version.
std::string range_with_new_version(std::string_view old_range, std::string_view version);

} // namespace kiv::install
