#pragma once
// kiv.lock: the lockfile as JSON with trailing commas, two-space indentation and one package per
// line, so that a changed dependency changes few lines of a diff. The writer walks the hoisting
// trees (a package installed at two places is listed under both install paths); the reader
// rebuilds the trees from those paths.

#include <cstdint>
#include <string>
#include <string_view>

#include "install/lockfile.h"
#include "install/registry_config.h"

namespace kiv::install {

// kiv.lock leaves out the tarball URLs under `default_registry_url` ("" stands for the
// conventional URL).

// True when `url` starts with `registry` (less its trailing slashes) and ends there or goes on
// with "/".
bool url_is_under_registry(std::string_view url, std::string_view registry);

// The conventional tarball URL of a registry package: registry/name/-/unscoped-version.tgz.
std::string npm_tarball_url(std::string_view registry, std::string_view name, std::string_view version);

// The whole text. Fails only on a tree chain that is damaged or names an unsafe folder; the
// message says which (the lockfile needs to be consistent: loading checks that).
struct TextLockfileResult {
    bool ok = true;
    std::string message;
};
TextLockfileResult write_text_lockfile(const Lockfile& lockfile, std::string& out);

enum class TextLockfileError : uint8_t {
    none = 255,
    invalid_lockfile_version = 1,
    unknown_lockfile_version = 2,
    invalid_config_version = 3,
    invalid_workspace_object = 9,
    invalid_packages_object = 10,
    invalid_package_key = 12,
    invalid_package_info = 13,
    invalid_semver = 15,
    invalid_packages_tree = 16,
    invalid_trusted_dependencies_set = 17,
    invalid_overrides_object = 18,
    invalid_catalog_object = 19,
    invalid_catalogs_object = 20,
    invalid_dependency_name = 21,
    invalid_dependency_version = 22,
    invalid_package_resolution = 23,
    unexpected_resolution = 24,
    invalid_patched_dependencies = 25,
};
// The error's name ("InvalidLockfileVersion", ...).
std::string_view text_lockfile_error_name(TextLockfileError error);

struct TextLockfileParse {
    TextLockfileError error = TextLockfileError::none;
    // "kiv.lock:3:5: error: Unknown lockfile version"; empty on success.
    std::string message;
    // Warnings of a successful read ("Unsupported or malformed integrity hash; ignoring").
    std::vector<std::string> warnings;
    bool ok() const { return error == TextLockfileError::none; }
};
// Reads `text` (the contents of `path`, which only names it in messages) into `lockfile`; on a
// failure the lockfile is to be discarded.
TextLockfileParse parse_text_lockfile(std::string_view text, std::string_view path, Lockfile& lockfile);

} // namespace kiv::install
