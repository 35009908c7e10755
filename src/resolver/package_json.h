#pragma once
// The resolver's record of one package.json: name, version, module type, the configured main fields,
// the "browser" map, "sideEffects", the "exports" and "imports" maps and the declared dependencies.
// Built once per directory and never changed or freed.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "resolver/debug_trace.h"
#include "resolver/package_exports.h"
#include "toolchain/logger.h"

namespace kiv::path {
// A relative path with "." removed and ".." applied, leading ".." kept, no leading separator.
std::string normalize_relative(std::string_view text);
} // namespace kiv::path

namespace kiv::resolver {

struct SideEffects {
    enum class Tag : uint8_t { Unspecified = 0, False = 1, Map = 2, Glob = 3, Mixed = 4 };
    Tag tag = Tag::Unspecified;
    std::vector<std::string> paths; // absolute paths that have side effects
    std::vector<std::string> globs; // absolute glob patterns
};

struct PackageJSON {
    std::string path;     // absolute path of the manifest
    std::string contents; // the file text, which `source` refers to
    logger::Source source;
    std::string name;
    std::string version;
    uint8_t module_type = 0; // 0 none, 1 CommonJS, 2 ES module
    std::vector<std::pair<std::string, std::string>> main_fields;
    std::vector<std::pair<std::string, std::string>> browser_map; // normalised key to replacement ("" = disabled)
    SideEffects side_effects;
    std::optional<ExportsEntry> exports;
    std::optional<ExportsEntry> imports;
    std::vector<std::pair<std::string, std::string>> dependencies; // name to version text
    std::vector<std::pair<std::string, std::string>> scripts; // only when asked for
    std::vector<std::pair<std::string, std::string>> config;  // only when asked for
    uint32_t package_id = 0xffffffffu;
    uint16_t arch = all_arch;
    uint16_t os = all_os;

    static constexpr uint16_t all_arch = 0x0FFE;
    static constexpr uint16_t all_os = 0x01FE;

    std::string_view dir() const; // with a trailing "/"
    const std::string* main_field(std::string_view name) const;
    const std::string* browser(std::string_view key) const;

    enum class Instance : uint8_t { directory_cache, without_dependencies, script_runner };

    // Reads `dir_path`/package.json. Nothing when it cannot be read, is not JSON or is not an object;
    // messages go to `log`. The directory-cache instance reads "cpu", "os" and the dependencies; the
    // script runner's also reads "devDependencies", "scripts" and "config".
    static PackageJSON* parse(std::string_view dir_path, logger::Log& log, std::span<const std::string> main_field_names,
                              DebugTrace* trace, Instance instance = Instance::directory_cache, bool include_scripts = false);
    static PackageJSON* parse_for_script_runner(std::string_view dir_path, logger::Log& log);
    // The same from a text already in hand.
    static PackageJSON* parse_text(std::string_view file_path, std::string text, logger::Log& log,
                                   std::span<const std::string> main_field_names,
                                   Instance instance = Instance::directory_cache, bool include_scripts = false);
};

// The "macros" option of the transpiler: package path to (import name to replacement path).
struct MacroRemap {
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> packages;

    static MacroRemap parse(const ast::Expr& value, logger::Log& log, const logger::Source& source);
};

} // namespace kiv::resolver
