#pragma once
// The file `kiv <target>` and `kiv run <target>` run when the target is no existing file: the target
// resolved from the current directory as an entry point (extensions, index files, package.json
// "main", packages in node_modules), then "./" followed by the target. Uses the run's resolver
// settings (conditions, tsconfig override, main fields, extension order).

#include <optional>
#include <string>
#include <string_view>

namespace kiv::module_loader {

// The resolved absolute path; nothing when neither form resolves to a file. `preserve_symlinks`:
// the main module keeps the path it was reached by (--preserve-symlinks-main).
std::optional<std::string> resolve_run_target(std::string_view cwd, std::string_view target, bool preserve_symlinks);

}  // namespace kiv::module_loader
