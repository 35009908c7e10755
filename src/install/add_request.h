#pragma once
// What one argument of `kiv add` puts into package.json: a registry name with an optional range or
// alias, or a specifier that carries no name (a folder, a tarball path or URL, a git or GitHub
// address), whose name is read from the package it points at. Specifiers are written as npm writes
// them: paths as "file:" relative to the project, GitHub shorthand with its "github:" prefix.

#include <expected>
#include <string>
#include <string_view>

namespace kiv::install {

struct AddRequest {
    std::string name;
    // Empty: a registry name without a range (the resolved version's caret range is written later).
    std::string specifier;
    // The name came from the package itself, not from the argument.
    bool named_by_package = false;
};

struct AddRequestContext {
    // Where relative paths in the argument start (the folder kiv was started in).
    std::string working_directory;
    // The project's folder, which written paths are relative to.
    std::string project_root;
    // Where a repository is cloned to read its package.json; removed afterwards.
    std::string temporary_directory;
};

// Whether `request` is a specifier that names no package ("../lib", "file:x.tgz", "https://h/x.tgz",
// "github:u/r", "u/r", "git+file:///r.git"), as opposed to "name", "name@range", "name@npm:x@1".
bool is_nameless_add_specifier(std::string_view request);

// The name and written specifier of one argument; reads the folder or tarball, downloads the URL
// or clones the repository when the argument gives no name. The message says what failed.
std::expected<AddRequest, std::string> resolve_add_request(std::string_view request, const AddRequestContext& context);

// `path` (absolute) written relative to `base` (absolute), "." for the same folder.
std::string relative_path_from(std::string_view base, std::string_view path);

}
