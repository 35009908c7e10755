#pragma once
// Lifecycle scripts of installed packages (preinstall, install, postinstall; the root's prepare):
// each package's scripts run one after another in its folder through the shell (bash, sh or zsh,
// found on PATH first), a package
// starts only after the packages it depends on finished theirs, and at most a given number run at
// once. Output is kept and shown only when a script fails.

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::install {

class InstallProgress;

struct ScriptJob {
    std::string package_name;
    std::string version;
    // Absolute.
    std::string folder;
    // (event name, command), in the order they run.
    std::vector<std::pair<std::string, std::string>> scripts;
    // Jobs (indexes) that must finish first.
    std::vector<uint32_t> after;
    // A failure removes the package's folder instead of failing the install.
    bool optional = false;
};

struct ScriptSettings {
    size_t max_concurrent = 4;
    // The project root, for INIT_CWD and the last PATH entry.
    std::string root;
    std::string user_agent;
    // Print each command before it runs and let the output through; scripts running longer than
    // 5 s (30 s otherwise) are named in a warning.
    bool verbose = false;
    // No warnings.
    bool silent = false;
    // The status line, named after the package whose scripts start.
    InstallProgress* progress = nullptr;
};

struct ScriptOutcome {
    size_t scripts_run = 0;
    // Empty on success; the failing script's output followed by its error line otherwise.
    std::string failure;
    int exit_code = 0;
    // Optional packages whose scripts failed and whose folders were removed.
    std::vector<std::string> dropped;
};

ScriptOutcome run_lifecycle_scripts(const std::vector<ScriptJob>& jobs, const ScriptSettings& settings);

// The PATH entries a script in `folder` sees first: folder/node_modules/.bin and the .bin folder
// of every node_modules above it, nearest first.
std::string script_path_prefix(const std::string& folder);

} // namespace kiv::install
