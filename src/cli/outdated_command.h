#pragma once
// `kiv outdated`: the direct registry dependencies older than the registry's latest version. Its
// rows (one per declared registry dependency, with the versions the range and `latest` give) are
// what `kiv update` picks from too.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/any_error.h"

namespace kiv::install {
struct Lockfile;
class PackageManager;
} // namespace kiv::install

namespace kiv::cli::OutdatedCommand {

struct DependencyRow {
    // As package.json declares it, and the installed package's own name (they differ for aliases).
    std::string name;
    std::string package_name;
    // The specifier, a catalog reference replaced by its entry.
    std::string declared;
    // Set for a "catalog:" dependency; empty for the default catalog.
    std::optional<std::string> catalog;
    std::string current, update, latest;
    // The declaring package: its name and folder relative to the root (both empty for the root).
    std::string workspace_name;
    std::string workspace_path;
    uint32_t workspace = 0;
    uint8_t behavior = 0;
};

enum class RowKeep : uint8_t {
    // The installed version is older than `latest` (the table's rule).
    older_than_latest,
    // `latest` or the range's best differs from the installed version (what update offers).
    differs,
};

// The workspaces of the lockfile a command works on: the root, or with `all_workspaces`
// (--recursive) every member, or those whose names match one of `filters`. Started in a member
// (`member_name_hash`, the hash of its name), that member stands for the root.
std::vector<uint32_t> choose_workspaces(const install::Lockfile& lockfile, bool all_workspaces, const std::vector<std::string>& filters,
    std::optional<uint64_t> member_name_hash = std::nullopt);

// Each resolved dependency of `workspaces`, in lockfile order: the workspace, the dependency's
// index and the installed package's index.
void for_each_direct_dependency(const install::Lockfile& lockfile, std::span<const uint32_t> workspaces,
    const std::function<void(uint32_t workspace, uint32_t dependency, uint32_t package)>& visit);

// The declared registry dependencies of `workspaces` that `patterns` let through ("!" negates),
// with their registry documents loaded through `manager`; the order is the lockfile's. A document
// the registry does not have skips its row; one that could not be fetched fails the whole list.
std::expected<std::vector<DependencyRow>, std::string> collect_rows(install::PackageManager& manager, const install::Lockfile& lockfile, const std::string& root,
    std::span<const uint32_t> workspaces, std::span<const std::string> patterns, RowKeep keep);

// `patterns` filter the dependency names ("!" negates); `all_workspaces` (--recursive) or
// `filters` (--filter) choose workspaces other than the root and add the Workspace column.
// `use_disk_cache` false (--no-cache, --force) asks the registry for every document. Ends the
// process.
AnyErrorCode run(std::span<const std::string_view> patterns, const std::string& root, bool all_workspaces,
    const std::vector<std::string>& filters, bool use_disk_cache = true);

} // namespace kiv::cli::OutdatedCommand
