#pragma once
// Where an install-type command works: the nearest package.json above the starting directory, or
// the root of the workspace that lists it as a member. The root's package.json stays open for the
// whole command.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "install/package_json_cache.h"
#include "sys/sys_error.h"

namespace kiv::install {

// The package-manager command; its number is printed nowhere but names the command's kind.
enum class Subcommand : uint8_t {
    install = 0,
    update = 1,
    pm = 2,
    add = 3,
    remove = 4,
    link = 5,
    unlink = 6,
    patch = 7,
    patch_commit = 8,
    outdated = 9,
    pack = 10,
    publish = 11,
    audit = 12,
    info = 13,
    why = 14,
    scan = 15,
};
// The word of the command banner ("install", "add", "patch-commit", ...).
std::string_view subcommand_name(Subcommand subcommand);

struct ProjectRoot {
    // Where the command started, without trailing separators.
    std::string start_dir;
    // The project's root: the folder of the nearest package.json, or its workspace's root.
    std::string top_level_dir;
    std::string root_package_json;
    // The open root package.json (read-write when the command edits it).
    Fd root_package_json_fd = fd_none;
    // Set when the command started inside a workspace member.
    std::optional<uint64_t> workspace_member_name_hash;
    // `install <package>` with no package.json anywhere made one in the starting folder.
    bool created_package_json = false;

    ProjectRoot() = default;
    ProjectRoot(ProjectRoot&& other) noexcept;
    ProjectRoot& operator=(ProjectRoot&& other) noexcept;
    ~ProjectRoot();
};

struct ProjectRootError {
    AnyErrorCode code = 0;
    // The line to print, when the failure has one (colour tags not included).
    std::string message;
    std::string note;
};

// Steps up from `start_dir` to the nearest package.json, then on to the first ancestor that
// declares workspaces and lists it. `positionals` counts the command word too (`kiv add a` is 2).
std::expected<ProjectRoot, ProjectRootError> find_project_root(std::string_view start_dir, Subcommand subcommand,
    size_t positionals, PackageJsonCache& cache, logger::Log& log);

// The folder above `dir`: "/" above "/a", none for "/" or a text without '/'.
std::optional<std::string_view> parent_directory(std::string_view dir);

} // namespace kiv::install
