#pragma once
// `kiv add` and `kiv remove` edit package.json in place: only the dependency group they change is
// rewritten (its names sorted, as npm writes them, in the file's own indentation); the rest of the
// text stays byte for byte.

#include <expected>
#include <string>
#include <string_view>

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

} // namespace kiv::install
