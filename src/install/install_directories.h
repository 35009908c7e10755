#pragma once
// The package manager's directories besides the project: the global install folder and its bin
// folder, the package cache (with its fallback inside the project) and the temporary folder that
// tarballs are extracted in before a rename moves them into the cache. Each is chosen from the
// environment, configuration and defaults, and created when missing.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "install/registry_config.h"
#include "sys/any_error.h"
#include "sys/sys_error.h"

namespace kiv::install {

// `parts` joined onto `base` (absolute) and normalised; an absolute part replaces the base.
std::string join_absolute(std::string_view base, std::initializer_list<std::string_view> parts);

// KIV_INSTALL_GLOBAL_DIR, the configured folder, $KIV_INSTALL/install/global, then
// ~/.kiv/install/global (XDG_CACHE_HOME before HOME); the error "No global directory found".
std::expected<std::string, AnyErrorCode> global_dir_path(const EnvLookup& env, std::string_view configured);
// KIV_INSTALL_BIN, the configured folder, $KIV_INSTALL/bin, then ~/.kiv/bin.
std::expected<std::string, AnyErrorCode> global_bin_dir_path(const EnvLookup& env, std::string_view configured);

struct CacheDirectoryPath {
    std::string path;
    // No setting and no home: node_modules/.kiv-cache inside the project.
    bool in_project = false;
};
// KIV_INSTALL_CACHE_DIR, the configured "cache", $KIV_INSTALL/install/cache, ~/.kiv/install/cache;
// relative values are taken from the project root.
CacheDirectoryPath cache_directory_path(const EnvLookup& env, std::string_view configured, std::string_view project_root);

// Opens a directory, creating it and its parents (0755) when it does not exist.
Maybe<Fd> open_or_create_directory(std::string_view path);

struct OpenedDirectory {
    Fd fd = fd_none;
    std::string path;
    // False when the chosen cache could not be opened and the project's node_modules/.cache serves.
    bool cache_enabled = true;
};
// The cache folder, or node_modules/.cache under the project root when it cannot be opened; the
// message when neither can ("kiv is unable to write files: {}").
std::expected<OpenedDirectory, std::string> open_cache_directory(const CacheDirectoryPath& chosen,
    std::string_view project_root);

// The temporary folder (KIV_TMPDIR, TMPDIR, TMP, TEMP, /tmp), checked with a probe file that must
// rename into the cache; ".tmp" inside the cache when it cannot be used. `path` is its real path.
std::expected<OpenedDirectory, std::string> open_temporary_directory(const EnvLookup& env, Fd cache, bool verbose);

} // namespace kiv::install
