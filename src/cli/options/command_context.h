#pragma once
// The command tag and the one process-wide command context: built-in defaults, then kivfig.toml,
// then the command-line options of the command, each layer overriding the one before.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standalone/compile_target.h"
#include "sys/any_error.h"

namespace kiv::cli {

namespace Command {

// The command tags, 0 to 30; the command table selects one from the command word.
enum class Tag : uint8_t {
    add = 0,
    auto_command = 1,
    build = 2,
    kivx = 3,
    create = 4,
    discord = 5,
    getcompletes = 6,
    help = 7,
    init = 8,
    info = 9,
    install = 10,
    completions = 11,
    link = 12,
    pm = 13,
    remove = 14,
    run = 15,
    node = 16,
    test = 17,
    unlink = 18,
    update = 19,
    upgrade = 20,
    repl = 21,
    reserved = 22,
    exec = 23,
    patch = 24,
    patch_commit = 25,
    outdated = 26,
    update_interactive = 27,
    publish = 28,
    audit = 29,
    why = 30,
};
inline constexpr size_t tag_count = 31;

// Whether building the context for the tag runs the option reader, and whether the reader loads
// kivfig.toml before it applies the options.
bool tag_parses_options(Tag tag);
bool tag_loads_config(Tag tag);

}

// JSX settings of the transpiler.
struct JsxOptions {
    std::string factory;
    std::string fragment;
    std::string import_source;
    uint8_t runtime = 1; // automatic 1, classic 2, solid 3
    bool development = false;
    bool side_effects = false;
};

// Two equally long lists: the keys and their values.
struct StringPairs {
    std::vector<std::string> keys;
    std::vector<std::string> values;
};

struct LoaderMap {
    std::vector<std::string> extensions;
    std::vector<uint8_t> codes; // jsx 1, js 2, ts 3, tsx 4, css 5, file 6, json 7, toml 9, ...
};

// The settings the bundler, the transpiler set-up and the runtime build theirs from.
struct TransformOptions {
    std::vector<std::string> entry_points;
    std::optional<std::string> absolute_working_dir;
    std::optional<std::string> tsconfig_override;
    std::vector<std::string> main_fields;
    std::vector<std::string> env_files;
    std::vector<std::string> extension_order;
    std::vector<std::string> conditions;
    std::vector<std::string> external;
    std::vector<std::string> drop;
    std::vector<std::string> feature_flags;
    std::optional<StringPairs> define;
    std::optional<LoaderMap> loaders;
    std::optional<JsxOptions> jsx;
    std::optional<std::string> origin;
    std::optional<uint16_t> port;
    uint8_t target = 255;    // 1 browser, 2 node, 3 kiv, 4 macro; 255 not set
    uint8_t sourcemap = 255; // 0 none, 1 inline, 2 external, 3 linked; 255 not set
    bool packages_external = false;
    bool disable_default_env_files = false;
    bool preserve_symlinks = false;
    std::optional<bool> allow_addons;  // absent means allowed
    uint8_t unhandled_rejections = 255; // 0 strict, 1 throw, 2 warn, 3 none, 4 warn-with-error-code
    int32_t log_level = -1;             // set only by kivfig.toml: error 1, warn 2, info 4, debug 5
    std::optional<std::string> output_dir; // set only by kivfig.toml

    // Every list and string is copied.
    TransformOptions clone() const { return *this; }
};

namespace Target {
inline constexpr uint8_t browser = 1, node = 2, kiv = 3, macro = 4, unset = 255;
}

// The package-install settings that the [install] table of kivfig.toml fills; the install settings
// reader adds its fields here. The option reader only publishes the log level into it.
struct RegistryEntry {
    std::string url, username, password, token;
};

struct InstallSettings {
    std::optional<uint8_t> log_level;
    // Filled by the [install] table.
    std::optional<double> minimum_release_age_ms;
    std::optional<std::vector<std::string>> ca; // one text is a list of one
    std::optional<std::vector<std::pair<std::string, RegistryEntry>>> scopes;
    std::optional<std::vector<std::string>> minimum_release_age_excludes;
    uint32_t concurrent_scripts = 0;
    bool concurrent_scripts_set = false;
    std::optional<std::vector<std::string>> public_hoist_pattern;
    std::optional<std::vector<std::string>> hoist_pattern;
    std::optional<RegistryEntry> default_registry;
    std::optional<std::string> lockfile_path, save_lockfile_path, cache_directory, global_dir, global_bin_dir, cafile,
        security_scanner;
    std::optional<bool> dry_run, dev, optional, peer, save_lockfile, production, save_yarn_lockfile, disable_cache,
        disable_manifest_cache, frozen_lockfile, exact, save_text_lockfile, ignore_scripts, link_workspace_packages,
        global_store;
    uint8_t linker = 0; // 0 unset, 1 hoisted, 2 isolated
};

// The macro remapping table of kivfig.toml: package path -> (import name -> macro path).
struct MacroRemap {
    using Table = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;
    bool disabled = false; // --no-macros
    Table table;
};

// The static file server's settings from kivfig.toml's [serve.static] table.
struct ServeStaticOptions {
    std::vector<std::string> plugins;
    bool hmr = false;
    bool minify_syntax = false, minify_whitespace = false, minify_identifiers = false;
    std::optional<StringPairs> define;
    std::optional<std::string> public_path;
    uint8_t env_behavior = 1; // as the context's env_behavior: 1 none, 2 prefix, 3 inline all
    std::string env_prefix;
    std::string config_path; // the file the table came from
};

struct DebuggerOptions {
    std::string url; // may be empty
    bool wait_for_connection = false;
    bool break_on_first_line = false;
};

struct CpuProfileOptions {
    bool enabled = false;
    std::string name;
    std::string dir;
    bool markdown = false;
    bool json = false;
    uint32_t interval_us = 1000;
};

struct HeapProfileOptions {
    bool enabled = false;
    bool markdown = false;
    std::string name;
    std::string dir;
};

struct CoverageOptions {
    bool enabled = false;
    bool reporter_text = true;
    bool reporter_lcov = false;
    std::string dir = "coverage";
    // Set only by kivfig.toml.
    std::vector<std::string> path_ignore_patterns;
    double threshold_functions = 0.9;
    double threshold_lines = 0.9;
    double threshold_statements = 0.75;
    bool threshold_given = false;
    bool skip_test_files = true;
    bool ignore_sourcemaps = false;
};

struct ShardOptions {
    uint32_t index = 0;
    uint32_t count = 0;
};

// A compiled regular expression of the engine, with the routine that releases it.
struct CompiledPattern {
    void* handle = nullptr;
    void (*release)(void* handle) = nullptr;
};

namespace Command {

struct Context {
    // Argument lists.
    std::vector<std::string> positionals; // the command word included when given
    std::vector<std::string> passthrough; // arguments after the positional limit, unparsed

    TransformOptions args;

    // Run and script-runner options.
    std::vector<std::string> filters;
    bool workspaces = false;
    bool filter_if_present = false;
    bool parallel = false;
    bool sequential = false;
    bool no_exit_on_error = false;
    std::optional<uint64_t> elide_lines;
    bool silent = false;
    bool force_kiv_runtime = false;
    bool use_system_shell = true;

    // Runtime options.
    bool if_present = false;
    bool smol = false;
    bool expose_gc = false;
    bool redis_preconnect = false;
    bool sql_preconnect = false;
    bool experimental_http2_fetch = false;
    bool experimental_http3_fetch = false;
    bool preserve_symlinks_main = false;
    bool ignore_dce_annotations = false;
    std::vector<std::string> preloads;
    // Modules of Node.js customization hooks (`--loader ./hooks.mjs`), registered before the preloads.
    std::vector<std::string> hook_loaders;
    // How many of the preloads (the `--preload` and `--require` ones) run before the hooks are registered.
    size_t preloads_before_hooks = 0;
    std::string eval_script;
    bool eval_given = false;  // -e/-p seen, even with an empty text
    bool eval_and_print = false;
    bool interactive = false;  // --interactive: node:repl's REPL even off a terminal
    std::vector<std::string> fetch_preconnect;
    uint8_t hot_reload = 0;        // 0 none, 1 hot, 2 watch
    uint8_t resolution_mode = 255; // 0 default, 1 prefer latest, 2 prefer offline; 255 not set
    // 0 on, 2 auto, 3 force, 4 fallback, 5 disable. Off unless the command line or kivfig.toml turns
    // it on: an import nobody declared must not fetch and run registry code on its own (a typo
    // would run whatever package has that name), and a missing module stays node's error.
    uint8_t install_mode = 5;
    std::string dns_result_order = "verbatim";
    std::optional<uint16_t> console_depth; // 65535 for unlimited
    std::string cron_title;
    std::string cron_period;
    std::optional<DebuggerOptions> debugger;
    CpuProfileOptions cpu_profile;
    HeapProfileOptions heap_profile;

    // Bundler options.
    std::string outdir, outfile, metafile, metafile_md, root, public_path, banner, footer;
    std::string entry_naming = "[dir]/[name].[ext]";
    std::string chunk_naming = "./[name]-[hash].[ext]";
    std::string asset_naming = "./[name]-[hash].[ext]";
    uint32_t env_behavior = 1; // 1 no inlining, 2 prefix, 3 inline all, 4 disable
    std::string env_prefix;
    std::optional<std::string> compile_exec_argv;
    std::optional<std::string> compile_executable_path;
    std::optional<std::string> windows_icon, windows_title, windows_publisher, windows_version, windows_description,
        windows_copyright;
    bool windows_hide_console = false;
    // The cross-compilation target of `--compile --target=kiv-...`.
    std::optional<CompileTarget> compile_target;
    std::optional<std::vector<std::string>> allow_unresolved; // absent: all allowed; empty: none
    bool server_components = false, react_fast_refresh = false, code_splitting = false, transform_only = false;
    bool compile = false, compile_output = false;
    bool minify_syntax = false, minify_whitespace = false, minify_identifiers = false, keep_names = false;
    bool bytecode = false, css_chunking = false, app = false, debug_dump_server_files = false, debug_no_minify = false;
    bool production = false;
    bool emit_dce_annotations = true;
    bool compile_autoload_dotenv = true;
    bool compile_autoload_kivfig = true;
    bool compile_autoload_tsconfig = false;
    bool compile_autoload_package_json = false;
    uint8_t output_format = 0; // 0 esm, 1 iife, 2 cjs, 3 internal development format

    // Test options.
    uint32_t default_timeout_ms = 5000;
    uint32_t max_concurrency = 20;
    uint32_t rerun_each = 0;
    uint32_t retry = 0;
    uint32_t bail = 0;
    CoverageOptions coverage;
    bool update_snapshots = false, run_todo = false, only = false, pass_with_no_tests = false, concurrent = false;
    bool randomize = false, isolate = false, test_worker = false, reporter_dots = false, reporter_junit = false;
    bool only_failures = false;
    std::optional<uint32_t> seed;
    std::optional<ShardOptions> shard;
    uint32_t parallel_workers = 0;
    std::optional<uint32_t> parallel_delay_ms;
    std::optional<std::string> test_name_pattern;
    CompiledPattern test_name_regex; // compiled by the engine; empty while no engine is linked
    std::optional<std::string> changed;
    std::optional<std::string> reporter_outfile;
    std::vector<std::string> path_ignore_patterns;
    bool path_ignore_patterns_set = false;

    // Other.
    MacroRemap macro_remap;
    InstallSettings* install = nullptr;
    bool config_loaded = false;
    // The local or explicit file was looked for (found or not): the run command does not look again.
    bool config_tried = false;
    bool global_config_handled = false;
    std::optional<std::string> cached_cwd;
    std::optional<std::string> config_path;
    // Set only by kivfig.toml.
    std::optional<std::string> editor;
    std::optional<ServeStaticOptions> serve_static;
    // bundle.packages: package name -> external (the file's boolean inverted), in file order.
    std::vector<std::pair<std::string, bool>> bundle_packages;
    std::optional<std::string> test_root;
    std::vector<std::string> concurrent_test_glob;

    uint64_t start_time[2] = { 0, 0 };

    // Resets every field to its default and publishes the record through `context_ptr`.
    static void init_defaults();
};

// Tag of the most recent `create_context`.
extern std::atomic<uint8_t> current_tag;
// The record, once its defaults are in place.
extern std::atomic<Context*> context_ptr;

// Builds the context for `tag` from the process arguments (the program name first): defaults, then,
// where the tag says so, the option reader. Invalid options end the process with exit code 1; a
// system or configuration failure comes back as its code.
std::expected<Context*, AnyErrorCode> create_context(Tag tag);
// The same over a given argument list (the standalone runner, tests).
std::expected<Context*, AnyErrorCode> create_context(Tag tag, std::span<const std::string_view> arguments);

// The record read from `context_ptr`.
Context& get();

}

}
