#pragma once
// The module resolver: turns an import specifier written in a file of a source directory into a file
// path the way Node.js does, with the runtime's additions (TypeScript extension rewrites, tsconfig
// "paths", "browser" maps, data URLs, Node fallback modules). Engine-free; one resolver is used by
// one thread at a time and shares the process-wide caches with every other resolver.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "resolver/debug_trace.h"
#include "resolver/fs_cache.h"
#include "resolver/package_exports.h"
#include "resolver/package_json.h"
#include "resolver/tsconfig.h"
#include "toolchain/logger.h"

namespace kiv::resolver {

// The extension list probed for a path.
enum class ExtensionOrder : uint8_t { require = 0, import = 1, package_require = 2, package_import = 3, style = 4, main_field = 5 };

// 0 on, 1 and 2 auto, 3 force, 4 fallback, 5 disable.
enum class AutoInstallMode : uint8_t { on = 0, auto_1 = 1, auto_ = 2, force = 3, fallback = 4, disable = 5 };

enum class Target : uint8_t { kiv, node, browser };

struct DirInfo {
    enum Flag : uint8_t { is_node_modules = 1, has_node_modules = 2, is_inside_node_modules = 4 };
    std::string_view abs_path;      // interned, with a trailing "/"
    std::string_view abs_real_path; // symbolic links resolved; empty when the same
    const PackageJSON* package_json_for_browser_field = nullptr;
    const TsconfigRecord* enclosing_tsconfig_json = nullptr;
    const PackageJSON* enclosing_package_json = nullptr;
    const PackageJSON* package_json_for_dependencies = nullptr;
    const PackageJSON* package_json = nullptr;
    // The nearest package.json at or above this folder, with or without a name: its "type" decides
    // the module type of the folder's ".js" and ".ts" files, as in Node. Inside node_modules the
    // search stops at the package's own folder.
    const PackageJSON* package_json_for_module_type = nullptr;
    const TsconfigRecord* tsconfig_json = nullptr;
    DirInfo* parent = nullptr;
    DirInfo* enclosing_browser_scope = nullptr;
    DirEntry* entries = nullptr;
    // The JSON parser's message when the folder's package.json is no valid JSON object (interned).
    std::string_view package_json_error;
    // The nearest folder at or above this one holding a package.json, valid or not, found by the
    // rule of `package_json_for_module_type`: node's scope of a file it loads.
    const DirInfo* package_scope = nullptr;
    uint8_t flags = 0;

    bool has(Flag flag) const { return flags & flag; }
    // 0 none, 1 CommonJS, 2 ES module: the "type" of `package_json_for_module_type`.
    uint8_t module_type() const { return package_json_for_module_type ? package_json_for_module_type->module_type : 0; }
};

struct ResolvedPath {
    std::string text;
    std::string pretty;
    std::string_view namespace_name = "file";
    bool disabled = false;
    bool is_symlink = false;
    std::string non_symlink; // the path as found, before symbolic links were resolved
};

struct PathPair {
    ResolvedPath primary;
    std::optional<ResolvedPath> secondary;
};

struct MatchResult {
    const PackageJSON* package_json = nullptr;
    PathPair path_pair;
    DirInfo* dir_info = nullptr;
    bool is_node_module = false;
    bool is_external = false;
    uint8_t module_type = 0;
};

struct LoadResult {
    std::string_view path;
};

// A resolution waiting for a package that is being installed on demand.
struct PendingResolution {
    std::string name;
    std::string subpath;
    std::string version;
    uint32_t package_id = 0xffffffffu;
    uint32_t dependency_id = 0xffffffffu;
    uint32_t import_record = 0xffffffffu;
    uint8_t state = 0; // 0 waiting for a download, 1 waiting for a dependency resolution
};

struct LoadOutcome {
    enum class Tag : uint8_t { found, not_found, pending, failure };
    Tag tag = Tag::not_found;
    std::unique_ptr<PendingResolution> pending;
    AnyErrorCode error = AnyError::none;

    static LoadOutcome found() { return LoadOutcome {Tag::found}; }
    static LoadOutcome not_found() { return LoadOutcome {}; }
    bool is_found() const { return tag == Tag::found; }
};

// What on-demand installation asks of the package manager (which implements it): lockfile lookups,
// the global cache folder of a package, downloads and dependency resolution. Package ids are lockfile
// ids; all ones means none.
class PackageManagerInterface {
public:
    static constexpr uint32_t no_package = 0xffffffffu;
    virtual ~PackageManagerInterface() = default;

    // Whether `version` is a version or range the package manager understands for `name`.
    virtual bool parse_dependency_version(std::string_view name, std::string_view version) = 0;
    // A lockfile package with that name satisfying the version, or no_package.
    virtual uint32_t find_package(std::string_view name, std::string_view version) = 0;
    // The package's folder in the global cache; the error "FileNotFound" when it is not there (yet).
    virtual std::expected<std::string, AnyErrorCode> package_folder_path(uint32_t package_id) = 0;
    // 1 disabled on this platform, 2 needs a download, 3 being downloaded; anything else is unknown.
    virtual uint8_t package_state(uint32_t package_id) = 0;
    virtual AnyErrorCode enqueue_package_download(std::string_view name, uint32_t package_id) = 0;
    // A cached version satisfying the range when cached versions may be used, else no_package.
    virtual uint32_t find_cached_version(std::string_view name, std::string_view version) = 0;
    // Makes the root package from the manifest (or an empty one) when the lockfile has none; its id.
    virtual std::expected<uint32_t, AnyErrorCode> ensure_root_package(const PackageJSON* manifest) = 0;
    struct Enqueued {
        enum class Tag : uint8_t { resolved = 0, queued = 1, not_found = 2, failure = 3 };
        Tag tag = Tag::not_found;
        uint32_t id = no_package; // the package id when resolved, the dependency id when queued
        AnyErrorCode error = AnyError::none;
    };
    virtual Enqueued enqueue_dependency_to_resolve(std::string_view name, std::string_view version,
                                                   uint8_t behaviour) = 0;
    // Runs the queued downloads to their end, after a pending result; the failures, one line each.
    // Downloads started with start_installs are waited for too.
    virtual std::vector<std::string> wait_for_installs() { return {}; }
    // Starts the queued downloads on the installer's own thread and returns at once; `wake` is
    // called on that thread each time a batch has finished. False when nothing was queued.
    virtual bool start_installs(std::function<void()> wake)
    {
        (void)wake;
        return false;
    }
    // On the resolving thread: takes the finished batches into the package states (a package is then
    // cached or failed); the failures, one line each.
    virtual std::vector<std::string> collect_installs() { return {}; }
    // Why a package's download failed: the error's name ("TarballHTTP404", "TarballFailedToExtract",
    // a request error), the text for the user, and the package's version and tarball address.
    struct InstallFailure {
        std::string error_name;
        std::string message;
        std::string name;
        std::string version;
        std::string url;
    };
    virtual std::optional<InstallFailure> install_failure(uint32_t package_id)
    {
        (void)package_id;
        return std::nullopt;
    }
    // What went wrong since the last call that the user should hear of (a registry that failed).
    virtual std::vector<std::string> take_messages() { return {}; }
};

// The embedded module graph of a standalone executable: files under "/$kivfs/".
class StandaloneModuleGraph {
public:
    virtual ~StandaloneModuleGraph() = default;
    virtual bool contains(std::string_view path) const = 0;
};

struct ResolverOptions {
    Target target = Target::kiv;
    std::vector<std::string> main_fields; // empty: the target's default list
    std::vector<std::string> extension_order; // replaces the require list when not empty
    std::vector<std::string> extra_extensions;
    ConditionSet import_conditions;
    ConditionSet require_conditions;
    ConditionSet style_conditions;
    bool load_package_json = true;
    bool load_tsconfig_json = true;
    std::string tsconfig_override;
    bool preserve_symlinks = false;
    bool mark_builtins_external = false;
    bool packages_external = false;
    bool node_fallbacks = false;
    bool allow_builtin_modules = false;
    std::unordered_set<std::string> external_paths;
    std::unordered_set<std::string> external_packages;
    std::vector<std::pair<std::string, std::string>> external_patterns; // prefix, suffix
    AutoInstallMode auto_install = AutoInstallMode::disable;
    // Specifier to alias text; an empty optional marks a built-in module.
    std::unordered_map<std::string, std::optional<std::string>> alias_map;

    // The runtime's options: target kiv, the "kiv", "node" and "default" conditions with "import" or
    // "require".
    static ResolverOptions runtime();
};

class Resolver {
public:
    struct Success {
        PathPair path_pair;
        JSXSettings jsx;
        const PackageJSON* package_json = nullptr;
        std::vector<logger::Data> notes;
        uint8_t module_type = 0; // 0 none, 1 CommonJS, 2 ES module
        uint8_t side_effects = 0;
        ImportKind import_kind = ImportKind::import_statement;
        uint8_t flags = 0;
        std::string query; // the "?" or "#" suffix that was removed to find the file
        // Flags: bit 0 external, 1 external through a search, 2 standalone graph file, 3 node module,
        // 5 emit decorator metadata, 6 experimental decorators.
        bool is_external() const { return flags & 1; }
        bool is_node_module() const { return flags & 8; }
    };
    struct Result {
        enum class Tag : uint8_t { success = 1, failure = 2, pending = 3, not_found = 4 };
        Tag tag = Tag::not_found;
        Success success;
        AnyErrorCode error = AnyError::none;
        std::unique_ptr<PendingResolution> pending;

        bool ok() const { return tag == Tag::success; }
    };

    Resolver(logger::Log& log, ResolverOptions options);
    // A resolver for other options that shares this one's caches, with its own log.
    Resolver with_options(logger::Log& log, ResolverOptions options) const;

    Result resolve(std::string_view source_dir, std::string_view import_path, ImportKind kind,
                   AutoInstallMode mode = AutoInstallMode::disable);
    // Success, or the code of "ModuleNotFound" for pending and not found; failures keep their code.
    std::expected<Success, AnyErrorCode> resolve_or_module_not_found(std::string_view source_dir,
                                                                     std::string_view import_path, ImportKind kind);
    // The alias map first, then resolve_or_module_not_found.
    std::expected<Success, AnyErrorCode> resolve_with_aliases(std::string_view source_dir, std::string_view import_path,
                                                              ImportKind kind);
    Result resolve_without_symlinks(std::string_view source_dir, std::string_view import_path, ImportKind kind,
                                    AutoInstallMode mode);
    Result resolve_relative(std::string_view dir, std::string_view specifier, ImportKind kind, AutoInstallMode mode);
    Result resolve_package_import(std::string_view dir, std::string_view specifier, ImportKind kind, AutoInstallMode mode);

    LoadOutcome load_specifier(DirInfo& dir, std::string_view specifier, ImportKind kind, AutoInstallMode mode,
                               MatchResult& out);
    LoadOutcome load_node_module(std::string_view specifier, ImportKind kind, DirInfo& dir, AutoInstallMode mode,
                                 bool from_imports_map, MatchResult& out);
    std::optional<LoadResult> load_as_file(std::string_view path, ExtensionOrder order);
    bool load_as_file_or_directory(std::string_view path, ImportKind kind, MatchResult& out);
    LoadOutcome load_from_main_field(std::string_view dir_path, DirInfo& dir, std::string_view field_value,
                                     std::string_view field_name, ExtensionOrder order, MatchResult& out);
    bool load_index_with_browser_map(DirInfo& dir, std::string_view dir_path, ExtensionOrder order, MatchResult& out);
    bool load_index(DirInfo& dir, ExtensionOrder order, MatchResult& out);
    bool load_index_file(DirInfo& dir, std::string_view extension, MatchResult& out);
    struct BrowserMapping {
        enum class Tag : uint8_t { not_mapped, disabled, replaced };
        Tag tag = Tag::not_mapped;
        std::string replacement;
    };
    BrowserMapping check_browser_map(DirInfo& scope, std::string_view path, ExtensionOrder order);
    // DEP0151: an imported package's main found by index or extension lookup.
    void note_legacy_main_lookup(std::string_view package_path, const MatchResult& found);
    // require's failure for a package.json that is no valid JSON, read in `dir`.
    void note_unparsable_package_json(const DirInfo& dir);
    // The folder of `file`'s package scope when its package.json is no valid JSON: node reads the
    // scope when require loads a ".js" file.
    const DirInfo* unparsable_package_scope(std::string_view file);
    // The first reason a resolve met stands; later fallbacks do not replace it.
    void note_package_map_failure(PackageMapFailure failure);
    // A target the map gave that is no file: node's "not found" or, for an import, "directory import".
    void note_missing_map_target(std::string_view package_dir, std::string_view rooted_path, ImportKind kind);
    bool finish_package_map_result(const ExportsResolution& target, DirInfo& package_dir, ImportKind kind,
                                   const PackageJSON* package_json, std::string_view package_name,
                                   std::string_view subpath, MatchResult& out);
    bool match_tsconfig_paths(const TsconfigRecord& tsconfig, std::string_view import_path, ImportKind kind,
                              AutoInstallMode mode, MatchResult& out);
    AnyErrorCode finalize_result(Success& result, ImportKind kind);

    // The directory record of an absolute path; nothing for a directory that cannot be read.
    DirInfo* dir_info_cached(std::string_view path);
    // Drops the record of one directory and its listing; true when either was cached.
    bool bust_dir_cache(std::string_view path);
    // As bust_dir_cache, but only when the directory may have changed since it was listed (a
    // failed lookup's retry); false otherwise.
    bool refresh_dir_cache(std::string_view path);
    bool bust_dir_cache_from_specifier(std::string_view importer_path, std::string_view import_path);
    // refresh_dir_cache of the directory holding what an absolute specifier, or a relative one
    // ("./x", "../x") from the absolute directory `from_dir`, names; false for other specifiers.
    bool refresh_dir_cache_from_specifier(std::string_view from_dir, std::string_view import_path);
    // For a package name (a bare specifier) from the absolute directory `from_dir`: refresh_dir_cache
    // of each folder up from it, its node_modules and the package's folder in there, so that a
    // package written after those were listed is found; true when any was dropped.
    bool refresh_dir_cache_for_package(std::string_view from_dir, std::string_view import_path);
    // The node_modules/.bin folders seen so far (a copy).
    static std::vector<std::string> bin_dirs();

    void flush_debug_logs(bool success);

    // Why the last resolve found no file in a package's "exports" or "imports" map, in node's terms;
    // none when it failed otherwise or succeeded. Runtime resolvers only.
    const PackageMapFailure* package_map_failure() const { return package_map_failure_ ? &*package_map_failure_ : nullptr; }
    // The deprecations node warns of for the last resolve (runtime resolvers only).
    const std::vector<PackageMapWarning>& warnings() const { return warnings_; }

    logger::Log& log() { return *log_; }
    const ResolverOptions& options() const { return options_; }
    ExtensionOrder extension_order() const { return extension_order_; }
    uint64_t total_time_ns() const { return total_time_ns_; }

    // Set by watch mode: called with a directory's path when no file was found there.
    std::function<void(std::string_view dir)> on_directory_miss;
    // The package manager, set by the runtime; none means no on-demand installation.
    PackageManagerInterface* package_manager = nullptr;
    bool use_cached_versions = false;
    // Set when the program runs from a standalone executable.
    const StandaloneModuleGraph* standalone_graph = nullptr;
    uint16_t generation = 0;
    bool dual_module_result = true;
    bool care_about_bin_folder = false;
    // Replaces the source directory, in order, for relative and package lookups while set; an
    // empty list finds nothing there, as node's `paths: []` does.
    std::optional<std::vector<std::string>> base_directories;

private:
    const std::vector<std::string>& extensions(ExtensionOrder order) const { return extension_lists_[uint8_t(order)]; }
    // `probe_only`: the folder is an ancestor of one being read, whose record needs only a few of
    // its names (FileSystem::probe_directory) unless its full listing is already cached.
    DirInfo* dir_info_locked(std::string_view path, bool probe_only = false);
    void populate_dir_info(DirInfo& info, DirInfo* parent);
    const TsconfigRecord* load_tsconfig_chain(std::string_view path);
    Result success_from_match(MatchResult&& match);
    LoadOutcome install_on_demand(std::string_view name, std::string_view version, std::string_view subpath, DirInfo& dir,
                                  ImportKind kind, AutoInstallMode mode, MatchResult& out);
    LoadOutcome load_installed_package(uint32_t package_id, std::string_view name, std::string_view specifier,
                                       std::string_view subpath, ImportKind kind, AutoInstallMode mode, MatchResult& out);

    logger::Log* log_;
    ResolverOptions options_;
    FileSystem* fs_;
    std::array<std::vector<std::string>, 6> extension_lists_;
    std::vector<std::string> main_fields_;
    bool module_field_fallback_ = true;
    ExtensionOrder extension_order_ = ExtensionOrder::require;
    DebugTrace* trace_ = nullptr;
    std::unique_ptr<DebugTrace> trace_storage_;
    std::optional<PackageMapFailure> package_map_failure_;
    std::vector<PackageMapWarning> warnings_;
    uint64_t total_time_ns_ = 0;
};

// Bare package path: not ".", "..", "./..." or "../..." (the caller has ruled out "/").
bool is_package_path_not_absolute(std::string_view path);
// "@scope/name" or "name" of a specifier; nothing for "@scope" without a "/".
std::optional<std::string_view> package_name_of(std::string_view specifier);

// The text of a failed resolution, as the module loader and the bundler report it: the Node
// built-in hint for browser builds, the install hint for bare names, the plain form for paths.
std::string could_not_resolve_text(std::string_view specifier, Target target);
// Logs that text as a resolve error at the importer's location.
void log_could_not_resolve(logger::Log& log, const logger::Source* importer, logger::Range range,
                           std::string_view specifier, ImportKind kind, Target target);

} // namespace kiv::resolver
