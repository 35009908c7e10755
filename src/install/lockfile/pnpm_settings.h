#pragma once
// pnpm keeps settings where kiv does not read them: the "pnpm" section of package.json
// (overrides, patchedDependencies) and pnpm-workspace.yaml (packages, catalog, catalogs,
// overrides, patchedDependencies). After a pnpm-lock.yaml import they move into package.json's
// own "overrides", "patchedDependencies" and "workspaces"; pnpm-workspace.yaml stays as it is.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sys/sys_error.h"

namespace kiv::install {

// `package_json` with pnpm's settings moved in, or none when nothing moves (or it is no JSON
// object). `workspace_yaml` is pnpm-workspace.yaml's text when there is one; `patch_versions` gives
// the version pnpm patched for each patchedDependencies key that names no version, so that the
// key becomes "name@version".
std::optional<std::string> move_pnpm_settings(std::string_view package_json, std::optional<std::string_view> workspace_yaml,
    const std::unordered_map<std::string, std::string>& patch_versions);

// pnpm reads a workspace from pnpm-workspace.yaml alone. `package_json` that declares no
// "workspaces", given the YAML's "packages", "catalog" and "catalogs" as its "workspaces" object;
// none when it declares its own, the YAML has none of them, or either does not parse.
std::optional<std::string> with_pnpm_workspace(std::string_view package_json, std::string_view workspace_yaml);

// A project's package.json as the package manager reads it: with the workspace of a
// pnpm-workspace.yaml beside it (see above). Packages under node_modules are read as they are.
Maybe<std::string> read_package_json_text(std::string_view path);

} // namespace kiv::install
