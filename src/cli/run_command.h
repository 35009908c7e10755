#pragma once
// Pieces of the run command that other code installs or reads: the package.json reader, the
// workspace and multi-script runners, the loader of a file extension and the search-path value.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "sys/any_error.h"

namespace kiv::cli::RunCommand {

// The loaders of file extensions, as far as the run command tells them apart.
enum class Loader : uint8_t { jsx, js, ts, tsx, css, json, jsonc, json5, toml, yaml, wasm, napi, text, html, md, kivsh };
std::optional<Loader> loader_from_extension(std::string_view extension);
std::string_view loader_name(Loader loader);
// The extension of the last path component with its dot; empty without one or with only a
// leading dot.
std::string_view path_extension(std::string_view path);

// What the run command needs of a package.json.
struct PackageJson {
    std::string name;
    std::string version;
    std::vector<Script> scripts;                            // in file order
    std::vector<std::pair<std::string, std::string>> config; // members of "config", in file order
};
// Parses the text of a package.json; none when it is not valid. Installed by the JSON reader;
// without one, scripts are not looked up.
using PackageJsonReader = std::optional<PackageJson> (*)(std::string_view path, std::string_view text);
void set_package_json_reader(PackageJsonReader reader);
// The installed reader on a text; none without a reader or for an invalid file.
std::optional<PackageJson> read_package_json(std::string_view path, std::string_view text);

// The workspace runner (--filter, --workspaces) and the multi-script runner (--parallel,
// --sequential). Each ends the process on success; a returned code is reported as "error: {}".
struct ScriptRunners {
    AnyErrorCode (*run_filtered_scripts)(Command::Context& context) = nullptr;
    AnyErrorCode (*run_script_list)(Command::Context& context) = nullptr;
};
void set_script_runners(ScriptRunners runners);

// The PATH for scripts and executables: the fake node directory (when given), the package
// directory (when not empty), `<dir>/node_modules/.bin` for the working directory and each
// ancestor, then the inherited value.
std::string build_path_with_bin_dirs(std::string_view fake_node_dir, std::string_view package_dir,
    std::string_view cwd, std::string_view inherited);

// The environment and PATH `kiv run` gives what it runs (the npm_* variables, the project's bin
// folders, the runtime standing in for node when `force_runtime` or when there is no node).
struct RunEnvironment {
    std::string cwd;
    // PATH before the project's folders were put in front.
    std::string inherited_path;
};
RunEnvironment prepare_run_environment(Command::Context& context, bool force_runtime);
// Starts `path` (`arguments` begin with the program name) in `directory` with the process
// environment and waits: the wait status, or the errno of a failed start.
std::expected<int, int> run_and_wait(const std::string& path, const std::vector<std::string>& arguments, const std::string& directory);
// Runs `path` with `arguments` in `directory` and ends the process with its exit status (a signal
// is raised again); prints nothing of its own on a failing exit.
[[noreturn]] void exec_silently(const std::string& path, const std::string& directory, const std::vector<std::string>& arguments);

// Runs one package.json script (`name` is its event) in `directory` through the shell; returns
// only on success or when no shell can be found, and ends the process with a failing script's code.
AnyErrorCode run_lifecycle_script(const Command::Context& context, std::string_view script, std::string_view name,
    const std::string& directory);

// The path of the nearest package.json at `cwd` or above it; none when no directory up to the root
// has one.
std::optional<std::string> find_package_json(std::string_view cwd);
// The directory of a package.json path, trailing separators trimmed (a lone root stays).
std::string package_directory(std::string_view package_json_path);

// The program started under the name "node": runs the --eval/--print text, or the first positional
// as a script file (relative to the working directory), with the run options; the words after it
// are its arguments. Returns only an error of the preparation or of the working directory.
AnyErrorCode run_as_node(Command::Context& context);

// The last path component, trailing "/" ignored; ".../kiv-node/node" shows as "kiv".
std::string_view display_name(std::string_view path);

}
