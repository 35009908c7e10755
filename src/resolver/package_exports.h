#pragma once
// Package "exports" and "imports" maps: their parsed form, matching of a subpath against a map,
// resolution of targets under the active conditions, and the clean-up of the resolved path.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "resolver/debug_trace.h"

namespace kiv {
namespace ast { struct Expr; }
namespace logger { class Log; }
}

namespace kiv::resolver {

struct ExportsEntry {
    enum class Tag : uint8_t { invalid = 0, null = 1, string = 3, array = 4, map = 5 };
    struct MapEntry {
        std::string key;
        int32_t key_offset = 0;
        int32_t key_length = 0;
        std::shared_ptr<const ExportsEntry> value;
    };

    Tag tag = Tag::invalid;
    int32_t offset = 0;
    int32_t length = 0;
    std::string text;                    // string
    std::vector<ExportsEntry> items;     // array
    std::vector<MapEntry> entries;       // map, source order
    std::vector<MapEntry> expansion_keys; // map keys ending with "/" or holding "*", in expansion order
    // Position in `entries` of the first entry of each key (large maps are searched by key often).
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view> {}(key); }
    };
    std::unordered_map<std::string, uint32_t, KeyHash, std::equal_to<>> key_index;
    bool has_index_key = false; // map: a key such as "0", which node refuses in a conditions object
    bool mixed_keys = false;    // invalid: an object with keys both starting with "." and not

    bool is_subpath_map() const { return tag == Tag::map && !entries.empty() && entries[0].key.starts_with('.'); }

    // Never fails; problems become warnings in the manifest's log.
    static ExportsEntry parse(const logger::Source& source, logger::Log& log, const ast::Expr& value);
};

using ConditionSet = std::unordered_set<std::string>;

struct ExportsContext {
    const ConditionSet* conditions = nullptr;
    uint8_t* module_type = nullptr; // 0 none, 1 CommonJS, 2 ES module
    DebugTrace* trace = nullptr;
};

enum class ExportsStatus : uint8_t {
    NoTarget = 0,
    NoConditionMatched = 1,
    Null = 2,
    Exact = 3,
    ExactEndsWithStar = 4,
    Inexact = 5,
    InvalidSpecifier = 6,
    InvalidPackageConfiguration = 7,
    InvalidPackageTarget = 8,
    NotExported = 9,
    DirectoryTarget = 12,
    Disabled = 14,
    PackageResolve = 16,
};

// What node reports when "exports" or "imports" gives no file: its error, as the module layer
// names it, and the message without the importing module, which the caller places at
// `importer_at` (" imported from <path>", or " while importing <URL>" for a configuration).
enum class PackageMapError : uint8_t {
    none,
    path_not_exported,
    invalid_target,
    invalid_specifier,
    invalid_config,
    import_not_defined,
    module_not_found,
    directory_import,
    invalid_package_json, // the importer alone goes at importer_at
    unparsable_package_json, // require's form: a SyntaxError naming the file, at `package_json_path`
};
// `from_imports`: require names the importer too. `path_at`: where the message names the file's path,
// which require shows as a file URL. `package_json_path`: the package.json that require's error
// carries as its `path`.
struct PackageMapFailure {
    PackageMapError error = PackageMapError::none;
    std::string message;
    size_t importer_at = 0;
    bool from_imports = false;
    size_t path_at = std::string::npos;
    std::string package_json_path;
};

// A deprecation node warns of while resolving (DEP0166 empty path segments, DEP0155 a trailing "/"
// pattern match, DEP0151 a main found by index or extension lookup): its code and message, the
// importer going at `importer_at` as for a failure. `once_key` not empty: warned once per key.
struct PackageMapWarning {
    std::string_view code;
    std::string message;
    size_t importer_at = 0;
    std::string once_key;
    bool importer_only = false; // the importer's path goes in without " imported from "
    bool from_imports = false;  // require names the importer too
};

struct ExportsResolution {
    std::string path;
    std::vector<std::string> conditions;
    int32_t offset = 0;
    int32_t length = 0;
    ExportsStatus status = ExportsStatus::NoTarget;
    PackageMapFailure failure; // NodePackageMaps only
    std::vector<PackageMapWarning> warnings;
};

struct Exports {
    // `subpath` is "." or "./" followed by the deeper path.
    static ExportsResolution resolve(const ExportsContext& ctx, std::string_view subpath, const ExportsEntry& exports);
    static ExportsResolution finish(ExportsResolution result);
};
struct ExportsMap {
    static ExportsResolution match(const ExportsContext& ctx, std::string_view key, const ExportsEntry& map, bool imports);
};
struct ExportsTarget {
    static ExportsResolution resolve(const ExportsContext& ctx, const ExportsEntry& target, std::string_view subpath,
                                     bool imports);
    static ExportsResolution resolve_pattern(const ExportsContext& ctx, const ExportsEntry& target,
                                             std::string_view star, bool imports);
};
// Node's own rules for the maps, which the runtime resolves with: an array falls back past invalid
// targets, keys ending in "/" map nothing, targets and pattern matches are checked segment by
// segment, and each failure carries node's code and message. `package_dir` ends with "/".
// Success is ExportsStatus::Exact with the path rooted at the package ("/lib/x.js", percent
// escapes decoded) or, for "imports", PackageResolve with a bare specifier.
struct NodePackageMaps {
    static ExportsResolution resolve_exports(const ConditionSet& conditions, std::string_view package_dir,
                                             std::string_view subpath, const ExportsEntry& exports, uint8_t* module_type);
    static ExportsResolution resolve_imports(const ConditionSet& conditions, std::string_view package_dir,
                                             std::string_view specifier, const ExportsEntry* imports, uint8_t* module_type);
};

struct ExportsPath {
    static bool is_invalid_segment(std::string_view segment);
    // The first invalid segment after the first separator; empty when none.
    static std::string_view find_invalid_segment(std::string_view text);
};

} // namespace kiv::resolver
