#pragma once
// The bundle graph: one row per input file, indexed by source index, holding the file's source, its
// parse result (parts, symbols, scopes, import records, named imports and exports) and where each
// import record led. Row 0 is the runtime module. The graph stage fills the rows on the worker
// pool; once `scan_bundle_graph` returns the rows keep their places and the linker reads them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/any_error.h"
#include "toolchain/ast.h"
#include "toolchain/macro/macro_context.h"
#include "toolchain/logger.h"
#include "toolchain/parser/parser.h"

namespace kiv::bundler {

// The 8-bit build target, numbered as stored.
enum class Target : uint8_t { browser = 0, kiv = 1, kiv_macro = 2, node = 3, server_components_ssr = 4 };
std::string_view target_display_name(Target target); // "Browser", "Kiv", ...

enum class OutputFormat : uint8_t { esm = 0, iife = 1, cjs = 2 };
enum class SourceMapMode : uint8_t { none = 0, inline_map = 1, external = 2, linked = 3 };

inline constexpr uint32_t no_index = 0xffffffffu;

// A file that a style sheet or a page refers to (by @import, url(), composes or a tag's attribute),
// resolved by the scan beside the script imports.
struct FileReference {
    ImportKind kind = ImportKind::import_rule; // import_rule, url_token, composes; a page's script: import_statement
    std::string_view path;                     // as written, borrowing the referring file's text
    uint32_t source_index = no_index;          // the file it resolved to; none for an external one
    // A web address, data: URL or fragment: never resolved, printed as written.
    bool external = false;
};

// Addresses that name no file of the build: web addresses, data: URLs, fragments.
inline bool is_external_url(std::string_view url)
{
    return url.empty() || url.starts_with('#') || url.starts_with("data:") || url.starts_with("http://")
        || url.starts_with("https://") || url.starts_with("//");
}

struct CssFile;
struct HtmlPage;

class PluginHost;
class MacroHost;

// The "empty" loader of a build: the file becomes a module with no code and no exports.
inline constexpr ast::Loader empty_loader = ast::Loader(254);

// What one build was asked for. Paths are absolute once the driver has read them.
struct BuildOptions {
    std::vector<std::string> entry_points; // as written on the command line
    std::string working_dir;
    std::string outdir;  // empty with an outfile
    std::string outfile; // empty with an outdir
    Target target = Target::browser;
    OutputFormat format = OutputFormat::esm;
    bool minify_whitespace = false;
    bool minify_identifiers = false;
    bool minify_syntax = false;
    // Functions and classes keep their written names at run time (`__name`) when minified
    // identifiers or a collision renames them.
    bool keep_names = false;
    SourceMapMode source_map = SourceMapMode::none;
    bool splitting = false;
    std::vector<std::string> external; // package names, paths or patterns with one "*"
    bool packages_external = false;    // every bare package specifier stays an import
    std::vector<std::string> conditions; // package "exports" conditions added to the target's
    // Compile-time replacements: a global name or member chain and the value's text (a JSON value
    // or an identifier chain).
    std::vector<std::pair<std::string, std::string>> define;
    std::string public_path;
    std::string entry_naming = "[dir]/[name].[ext]";
    std::string chunk_naming = "[name]-[hash].[ext]";
    std::string asset_naming = "[name]-[hash].[ext]";
    std::string metafile; // relative to the output directory; empty for none
    std::string metafile_markdown; // the Markdown report's path, likewise
    // Loaders by file extension (".svg" -> text), over the built-in table.
    std::vector<std::pair<std::string, ast::Loader>> loaders;
    std::string banner; // text put before / after every script chunk
    std::string footer;
    std::vector<std::string> drop; // "debugger", or a global whose calls go ("console")
    // JSX settings over the tsconfig's; empty keeps them.
    std::string jsx_factory, jsx_fragment, jsx_import_source;
    std::optional<bool> jsx_automatic, jsx_development;
    // Environment variables inlined as `process.env.NAME`: none, all, or those with the prefix.
    enum class Env : uint8_t { disable = 1, prefix = 2, inline_all = 3 };
    Env env = Env::disable;
    std::string env_prefix;
    std::string root; // the output root; empty for the entries' lowest common directory
    // Dynamic specifiers that may stay unresolved (glob patterns); absent allows every one.
    std::optional<std::vector<std::string>> allow_unresolved;
    std::vector<std::string> features; // names `feature()` from "kiv:bundle" answers true for
    bool ignore_dce_annotations = false;
    // `/* @__PURE__ */` written before calls and `new` the tree marks removable, for a later
    // minifier; unset: unless whitespace is minified.
    std::optional<bool> emit_dce_annotations;
    bool emits_dce_annotations() const { return emit_dce_annotations.value_or(!minify_whitespace); }
    // Components are registered with the React Fast Refresh runtime and hook-calling functions get
    // their signatures ("react-refresh/runtime"), so a page can swap them keeping their state.
    bool react_fast_refresh = false;
    // Files given in memory, by absolute path: read (and found by relative imports) before the disk.
    std::vector<std::pair<std::string, std::string>> files;
    // Script plugins (Kiv.build); not owned, outlives the build.
    PluginHost* plugins = nullptr;
    // Where macro calls run (Kiv.build); not owned, outlives the build. Without one, or with
    // `no_macros`, a macro call is an error.
    MacroHost* macros = nullptr;
    bool no_macros = false;
    // Imported names that are macros of another module, by import path (kivfig.toml's `macros`).
    macro::RemapTable macro_remap;
    // Parsing on the calling thread only (tests, and the pool's absence).
    bool single_threaded = false;
    // The outputs stay in memory even with an output directory (a compile takes them).
    bool in_memory = false;
    // Each script chunk also gets the engine's compiled code beside it ("<chunk>.jsc"), which the
    // runtime loads instead of parsing; needs the kiv target and a generator (output_file.h).
    bool bytecode = false;
    // A server build's imported pages: the manifest (JSON) of each page's browser build, by the
    // page's absolute path. The driver builds the pages and scans again with these.
    std::vector<std::pair<std::string, std::string>> html_manifests;
};

// Bits of `InputFile::flags`.
enum FileFlag : uint16_t {
    file_is_entry_point = 1 << 0,
    file_is_runtime = 1 << 1,
    file_no_side_effects = 1 << 2, // a package.json "sideEffects" list leaves it out
    file_is_data = 1 << 3,         // JSON and other data files: one value, CommonJS-shaped
    file_parse_failed = 1 << 4,    // the log holds why; `tree` is empty
    file_in_node_modules = 1 << 5,
    file_is_asset = 1 << 6, // the file loader: `own_text` is copied out as `asset_path`
    // A page a server build imports: its module is the manifest of the page's browser build.
    file_is_html_import = 1 << 7,
};

// The targets that run on a server: an HTML file they import is built for the browser.
inline bool is_server_target(Target target) { return target == Target::kiv || target == Target::node; }

// One row of the graph.
struct InputFile {
    // `source.index` is the row; its texts point into `source.storage`, `path` and `pretty_path`.
    logger::Source source;
    std::string path;        // the graph key: an absolute file path, "runtime" for row 0
    std::string pretty_path; // relative to the working directory, for messages and comments
    // A data file (JSON, text) as read from disk: `source` holds the `module.exports = ...`
    // statement the parser reads, which starts with `data_prefix` bytes of its own.
    std::string own_text;
    uint32_t data_prefix = 0;
    std::string asset_path; // an asset's output path, relative to the output directory
    ast::Loader loader = ast::Loader::js;
    uint16_t flags = 0;
    uint32_t entry_point = no_index; // index into `BundleGraph::entry_points`
    // The parse result, bundling form: part 0 is the namespace-export part. Each import record's
    // `source_index` is the file it resolved to, or `no_index` for an external import (whose
    // `path` is then the text to print) and for a disabled one (`ImportRecordDetails::is_disabled`).
    // Held apart from the row, so that appending rows never moves a tree.
    std::unique_ptr<parser::ParseResult> tree;
    // A style sheet: its rules and import records; `tree` is the module that stands in for it.
    std::shared_ptr<CssFile> css;
    // An HTML entry point: its text and the files its tags load; `tree` imports its scripts and
    // style sheets.
    std::shared_ptr<HtmlPage> html;

    bool has(FileFlag flag) const { return (flags & flag) != 0; }
};

struct EntryPoint {
    uint32_t source_index = no_index;
    uint8_t kind = 1;        // 1 given by the user, 2 reached by import() (code splitting)
    std::string output_name; // the output path without extension, relative to the output root
};

// Where parsed trees live: one arena per pool thread that parsed, kept until the graph is gone.
struct TreeArenas;
struct ScanTables;

struct BundleGraph {
    BuildOptions options;
    logger::Log log;
    std::vector<InputFile> files;         // by source index; files[0] is the runtime module
    std::vector<EntryPoint> entry_points; // in the order given
    std::string output_root;              // the lowest common directory of the entry points
    std::shared_ptr<TreeArenas> arenas;
    std::shared_ptr<ScanTables> tables; // the define table the trees were visited with

    BundleGraph();
    ~BundleGraph();
    BundleGraph(BundleGraph&&) noexcept;
    BundleGraph& operator=(BundleGraph&&) noexcept;
};

// `path` relative to the directory `base` (both absolute, or both relative to one directory), with
// "/" separators; the path itself when `base` is empty.
std::string relative_to(std::string_view base, std::string_view path);

// Reads, parses and resolves every file reachable from the entry points, in parallel on the worker
// pool; user errors (a missing file, a failed resolution, a syntax error) go to `graph.log`. Returns
// the graph even when the log has errors, so that every error of the build is reported at once.
BundleGraph scan_bundle_graph(BuildOptions options);

// The files reachable from the runtime module and then the entry points through resolved import
// records, in post order (a file after everything it imports), each once; import cycles are cut
// where they close. With `import_call_entry_points`, also the files some `import()` reaches, each
// once, in the order the walk first meets such an import of them (code splitting makes them
// entry points).
std::vector<uint32_t> reachable_files(const BundleGraph& graph, std::vector<uint32_t>* import_call_entry_points = nullptr);

} // namespace kiv::bundler
