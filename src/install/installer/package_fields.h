#pragma once
// What the installer reads from an installed package's package.json: its name and version (to
// know a folder that is already in place), its executables and its lifecycle scripts, and from the
// project's own one the trusted and patched packages.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/package_bin.h"

namespace kiv::install {

struct PackageFields {
    std::string name;
    std::string version;
    // "bin", else "directories.bin".
    BinDeclaration bin;
    // preinstall, install, postinstall, prepare; empty when absent.
    std::string scripts[4];
    // "trustedDependencies" (absent and empty differ: absent lets the built-in list apply).
    std::optional<std::vector<std::string>> trusted;
    // "patchedDependencies": "name@version" (or "name") to the patch file, relative to the root.
    std::vector<std::pair<std::string, std::string>> patched;
    // The root's "nativeDependencies" and "ignoreScripts" (names; absent and empty differ).
    std::optional<std::vector<std::string>> native_dependencies;
    std::optional<std::vector<std::string>> ignore_scripts;
    // Whether "os" and "cpu" name platforms: a package built for some machines only.
    bool restricts_os = false;
    bool restricts_cpu = false;
    bool parsed = false;
};

enum class ScriptKind : uint8_t { preinstall = 0, install = 1, postinstall = 2, prepare = 3 };
inline constexpr std::string_view script_names[4] = {"preinstall", "install", "postinstall", "prepare"};

// Reads the fields of a package.json text; `parsed` is false for text that is no JSON object.
PackageFields read_package_fields(std::string_view text, std::string_view path);

} // namespace kiv::install
