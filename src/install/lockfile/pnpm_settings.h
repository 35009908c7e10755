#pragma once
// pnpm keeps settings where kiv does not read them: the "pnpm" section of package.json
// (overrides, patchedDependencies) and pnpm-workspace.yaml (packages, catalog, catalogs,
// overrides, patchedDependencies). After a pnpm-lock.yaml import they move into package.json's
// own "overrides", "patchedDependencies" and "workspaces"; pnpm-workspace.yaml stays as it is.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv::install {

// `package_json` with pnpm's settings moved in, or none when nothing moves (or it is no JSON
// object). `workspace_yaml` is pnpm-workspace.yaml's text when there is one; `patch_versions` gives
// the version pnpm patched for each patchedDependencies key that names no version, so that the
// key becomes "name@version".
std::optional<std::string> move_pnpm_settings(std::string_view package_json, std::optional<std::string_view> workspace_yaml,
    const std::unordered_map<std::string, std::string>& patch_versions);

} // namespace kiv::install
