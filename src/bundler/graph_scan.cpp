// The scan of the bundle graph: entry points are resolved, then every file is read, parsed and has
// its imports resolved in a task of the worker pool, which schedules the parse of each file it
// reaches first (a path gets its source index under one lock), so a chain of imports runs on from
// task to task without a round trip through the scan's thread. That thread waits until no task is
// left and then lays the finished tasks out as rows in source-index order. Each pool thread
// resolves with a resolver of its own over the shared directory caches.

#include "bundler/bundle_graph.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <fcntl.h>

#include "base/base64.h"
#include "base/hash_functions.h"
#include "bundler/css_file.h"
#include "bundler/html_page.h"
#include "bundler/json_text.h"
#include "bundler/output_file.h"
#include "bundler/plugin_host.h"
#include "bundler/runtime_module.h"
#include "resolver/data_url.h"
#include "resolver/resolve_path.h"
#include "resolver/resolver.h"
#include "sys/file_helpers.h"
#include "sys/thread_pool.h"
#include "toolchain/ast_stores.h"
#include "formats/user_defines.h"
#include "toolchain/builtin_global_defines.h"
#include "toolchain/defines.h"

namespace kiv::bundler {

// The heaps of parsed trees: one arena per pool thread that parsed for this graph. A heap can only
// be destroyed by the thread that made it, and the pool cannot yet run a task on a chosen thread, so
// the arenas of a finished graph are left to the process (a build is the life of a `kiv build`).
struct TreeArenas {
    std::mutex lock;
    std::vector<ast_stores::ParseArena*> arenas;
    uint64_t generation = 0;
};

// What every parse of one scan reads; kept with the graph, since a visited tree may point at the
// define values it was given.
struct ScanTables {
    DefineTable defines;
    // Import paths a plugin rewrote (an external it renamed): the records point into them.
    std::mutex texts_lock;
    std::deque<std::string> texts;
};

namespace {

// A pool thread's resolver for one scan, with the log its resolver writes to (merged into the
// graph's log when the scan ends).
struct ThreadResolver {
    logger::Log log;
    std::optional<resolver::Resolver> resolver;
};

} // namespace

namespace {

std::atomic<uint64_t> next_arena_generation {1};
thread_local uint64_t thread_arena_generation = 0;
thread_local ast_stores::ParseArena* thread_arena = nullptr;
thread_local uint64_t thread_resolver_generation = 0;
thread_local ThreadResolver* thread_resolver = nullptr;

ast_stores::ParseArena& arena_for_thread(TreeArenas& arenas)
{
    if (thread_arena_generation != arenas.generation) {
        thread_arena = new ast_stores::ParseArena();
        thread_arena_generation = arenas.generation;
        std::lock_guard guard(arenas.lock);
        arenas.arenas.push_back(thread_arena);
    }
    return *thread_arena;
}

struct Extension {
    std::string_view text;
    ast::Loader loader;
};
constexpr Extension default_loaders[] = {
    {".js", ast::Loader::js},     {".mjs", ast::Loader::js},   {".cjs", ast::Loader::js},
    {".jsx", ast::Loader::jsx},   {".ts", ast::Loader::ts},    {".mts", ast::Loader::ts},
    {".cts", ast::Loader::ts},    {".tsx", ast::Loader::tsx},  {".json", ast::Loader::json},
    {".jsonc", ast::Loader::jsonc}, {".txt", ast::Loader::text}, {".css", ast::Loader::css},
    {".html", ast::Loader::html},
    // Copied to the output directory; the importer gets the copy's path.
    {".png", ast::Loader::file},  {".jpg", ast::Loader::file},  {".jpeg", ast::Loader::file},
    {".gif", ast::Loader::file},  {".svg", ast::Loader::file},  {".webp", ast::Loader::file},
    {".avif", ast::Loader::file}, {".ico", ast::Loader::file},  {".bmp", ast::Loader::file},
    {".woff", ast::Loader::file}, {".woff2", ast::Loader::file}, {".ttf", ast::Loader::file},
    {".otf", ast::Loader::file},  {".eot", ast::Loader::file},  {".mp4", ast::Loader::file},
    {".webm", ast::Loader::file}, {".mp3", ast::Loader::file},  {".wav", ast::Loader::file},
};

std::string_view extension_of(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) || dot == slash + 1)
        return {};
    return path.substr(dot);
}

ast::Loader loader_for(const BuildOptions& options, std::string_view path)
{
    const std::string_view ext = extension_of(path);
    for (const auto& [given, loader] : options.loaders)
        if (given == ext)
            return loader;
    for (const Extension& entry : default_loaders)
        if (entry.text == ext)
            return entry.loader;
    return ast::Loader::none;
}

std::string_view dir_of(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

} // namespace

std::string relative_to(std::string_view base, std::string_view path)
{
    if (base.empty())
        return std::string(path);
    std::vector<std::string_view> from, to;
    auto split = [](std::string_view text, std::vector<std::string_view>& out) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string_view::npos)
                end = text.size();
            if (end > start)
                out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    };
    split(base, from);
    split(path, to);
    size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    std::string out;
    for (size_t i = common; i < from.size(); ++i)
        out += out.empty() ? ".." : "/..";
    for (size_t i = common; i < to.size(); ++i) {
        if (!out.empty())
            out += '/';
        out += to[i];
    }
    return out;
}

namespace {

struct MimeType {
    std::string_view extension;
    std::string_view type;
};
constexpr MimeType mime_types[] = {
    {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
    {".webp", "image/webp"}, {".avif", "image/avif"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
    {".txt", "text/plain"}, {".html", "text/html"}, {".css", "text/css"}, {".js", "text/javascript"},
    {".json", "application/json"}, {".wasm", "application/wasm"}, {".woff", "font/woff"},
    {".woff2", "font/woff2"}, {".ttf", "font/ttf"}, {".otf", "font/otf"}, {".pdf", "application/pdf"},
};

} // namespace

std::string_view mime_type_of(std::string_view path)
{
    const std::string_view ext = extension_of(path);
    for (const MimeType& entry : mime_types)
        if (entry.extension == ext)
            return entry.type;
    return "application/octet-stream";
}

namespace {

struct Scan;

// One file's read, parse and import resolution, run on a pool thread. The results stay in the task
// until the scan's thread lays the rows out, so no row exists while tasks still run.
struct ParseTask {
    ThreadPoolTask node; // first: the pool hands back this address
    Scan* scan = nullptr;
    uint32_t source_index = 0;
    std::string path;        // absolute
    std::string pretty_path; // relative to the working directory
    ast::Loader loader = ast::Loader::js;
    logger::Source source;
    logger::Log log;
    std::unique_ptr<parser::ParseResult> tree;
    uint16_t flags = 0; // the row's `FileFlag`s known at enqueue
    std::string own_text; // a data file's text as read
    std::string name_space = "file";
    // A plugin's load answer (or its refusal) is in: the next run parses instead of asking.
    bool load_answered = false;
    std::optional<std::string> plugin_contents;
    std::string resolve_dir; // a plugin's choice of where this file's imports resolve from
    std::string asset_path;
    std::shared_ptr<CssFile> css;
    std::shared_ptr<HtmlPage> html;
    // Plugin answers arrive on another thread while this task may still resolve its other imports.
    std::mutex log_lock;

    void add_error(const logger::Range& range, std::string text)
    {
        std::lock_guard guard(log_lock);
        log.add_message(logger::Kind::error, &source, range, std::move(text));
    }
};

struct Scan {
    BundleGraph& graph;
    resolver::Resolver resolver;
    resolver::Target resolve_target = resolver::Target::browser;
    uint64_t generation = 0;
    std::mutex resolvers_lock;
    std::vector<std::unique_ptr<ThreadResolver>> resolvers;
    std::mutex files_lock; // guards the two members below
    std::unordered_map<std::string, uint32_t> rows_by_path;
    std::vector<std::unique_ptr<ParseTask>> tasks; // by source index
    std::atomic<uint32_t> pending {0};             // tasks scheduled and not finished
    std::mutex done_lock;
    std::condition_variable done_signal;
    std::vector<ParseTask*> serial_queue; // the single-threaded scan's tasks to run
    std::unordered_map<std::string_view, std::string_view> memory_files; // over `BuildOptions::files`

    Scan(BundleGraph& graph, resolver::ResolverOptions options)
        : graph(graph), resolver(graph.log, std::move(options)), generation(graph.arenas->generation)
    {
    }

    // The file's source index, adding it (and scheduling its parse) when the path is new.
    // `own_loader`: the loader was asked for by an import's attributes and differs from the
    // file's own, so the file is another module under that loader.
    uint32_t add_file(std::string_view path, ast::Loader loader, uint16_t flags, std::string_view name_space = "file", bool own_loader = false);
    void schedule(ParseTask& task);
    void task_finished();
    void lay_out_rows();
    resolver::Resolver& resolver_for_thread();
};

resolver::Resolver& Scan::resolver_for_thread()
{
    if (thread_resolver_generation != generation) {
        auto made = std::make_unique<ThreadResolver>();
        made->log.level = graph.log.level;
        made->resolver.emplace(resolver.with_options(made->log, resolver.options()));
        thread_resolver = made.get();
        thread_resolver_generation = generation;
        std::lock_guard guard(resolvers_lock);
        resolvers.push_back(std::move(made));
    }
    return *thread_resolver->resolver;
}

std::vector<parser::MaybeOwnedText> owned_texts(const std::vector<std::string>& parts)
{
    std::vector<parser::MaybeOwnedText> out;
    for (const std::string& part : parts)
        out.push_back(parser::MaybeOwnedText::own(part));
    return out;
}

std::vector<std::string> dotted_parts(std::string_view text)
{
    std::vector<std::string> parts;
    for (std::string_view part : user_defines::split_dots(text))
        if (!part.empty())
            parts.emplace_back(part);
    return parts;
}

// The JSX settings of the file's tsconfig.json over the defaults.
parser::JSXPragma jsx_settings_for(const resolver::TsconfigRecord* tsconfig, bool production)
{
    parser::JSXPragma jsx;
    jsx.development = !production;
    if (!tsconfig)
        return jsx;
    using Flag = resolver::TsconfigRecord::JSXFlag;
    const resolver::JSXSettings& settings = tsconfig->jsx;
    if ((tsconfig->jsx_flags & Flag::factory_set) && !settings.factory.empty())
        jsx.factory = owned_texts(settings.factory);
    if ((tsconfig->jsx_flags & Flag::fragment_set) && !settings.fragment.empty())
        jsx.fragment = owned_texts(settings.fragment);
    if (tsconfig->jsx_flags & Flag::import_source_set) {
        jsx.dev_runtime_import_path = parser::MaybeOwnedText::own(settings.development_runtime);
        jsx.runtime_import_path = parser::MaybeOwnedText::own(settings.production_runtime);
        jsx.import_source_development = settings.import_source;
        jsx.import_source_production = settings.import_source;
    }
    if (tsconfig->jsx_flags & Flag::runtime_set) {
        if (settings.runtime == resolver::JSXSettings::Runtime::classic)
            jsx.runtime = parser::JSXRuntime::classic;
        else if (settings.runtime == resolver::JSXSettings::Runtime::automatic)
            jsx.runtime = parser::JSXRuntime::automatic;
    }
    if (tsconfig->jsx_flags & Flag::second_set)
        jsx.development = settings.second_byte != 0;
    return jsx;
}

parser::ParserOptions parser_options_for(const BuildOptions& build, ast::Loader loader, const resolver::TsconfigRecord* tsconfig)
{
    const bool production = build.minify_syntax || build.minify_whitespace || build.minify_identifiers;
    parser::JSXPragma jsx = jsx_settings_for(tsconfig, production);
    // The build's own JSX settings win over the tsconfig's.
    if (!build.jsx_factory.empty())
        jsx.factory = owned_texts(dotted_parts(build.jsx_factory));
    if (!build.jsx_fragment.empty())
        jsx.fragment = owned_texts(dotted_parts(build.jsx_fragment));
    if (!build.jsx_import_source.empty()) {
        jsx.dev_runtime_import_path = parser::MaybeOwnedText::own(build.jsx_import_source + "/jsx-dev-runtime");
        jsx.runtime_import_path = parser::MaybeOwnedText::own(build.jsx_import_source + "/jsx-runtime");
        jsx.import_source_development = build.jsx_import_source;
        jsx.import_source_production = build.jsx_import_source;
    }
    if (build.jsx_automatic)
        jsx.runtime = *build.jsx_automatic ? parser::JSXRuntime::automatic : parser::JSXRuntime::classic;
    if (build.jsx_development)
        jsx.development = *build.jsx_development;
    parser::ParserOptions options = parser::ParserOptions::init(jsx, loader);
    options.bundle = true;
    options.output_format = build.format == OutputFormat::cjs ? 2 : 0;
    options.code_splitting = build.splitting;
    // One part per top-level statement: the linker's tree shaking keeps or drops parts.
    options.part_per_statement = true;
    parser::ParserFeatures& features = options.features;
    features.top_level_await = build.format == OutputFormat::esm;
    features.tree_shaking = true;
    features.dead_code_elimination = true;
    features.minify_syntax = build.minify_syntax;
    features.minify_identifiers = build.minify_identifiers;
    features.keep_names = build.keep_names;
    features.minify_whitespace = build.minify_whitespace;
    features.trim_unused_imports = options.ts;
    // TypeScript's own default: standard decorators unless the project asks for the experimental ones.
    features.standard_decorators = !(tsconfig && tsconfig->experimental_decorators);
    features.emit_decorator_metadata = tsconfig && tsconfig->experimental_decorators && tsconfig->emit_decorator_metadata;
    if (tsconfig && tsconfig->use_define_for_class_fields)
        features.use_define_for_class_fields = *tsconfig->use_define_for_class_fields;
    options.keep_unused_imports = options.ts && tsconfig && tsconfig->preserve_imports_not_used_as_values;
    options.allow_unresolved = build.allow_unresolved;
    options.ignore_dce_annotations = build.ignore_dce_annotations;
    if (!build.features.empty()) {
        std::vector<std::string_view> names(build.features.begin(), build.features.end());
        features.feature_flags = parser::FeatureFlagSet::from_names(names);
    }
    return options;
}

constexpr std::string_view data_module_prefix = "module.exports = ";

bool is_data_loader(ast::Loader loader)
{
    switch (loader) {
    case ast::Loader::json:
    case ast::Loader::jsonc:
    case ast::Loader::text:
    case ast::Loader::base64:
    case ast::Loader::dataurl:
    case ast::Loader::file: return true;
    default: return loader == empty_loader;
    }
}

std::string base64_of(std::string_view bytes)
{
    std::string encoded(base64::encoded_len(base64::standard, bytes.size()), '\0');
    const std::string_view written = base64::encode(base64::standard, std::span<char>(encoded.data(), encoded.size()), bytes);
    encoded.resize(written.size());
    return encoded;
}


// The text the parser reads for a data file: the value as a CommonJS export, so that default,
// named and `require` uses all see it. `asset_url` is the file loader's value.
std::string data_module_text(ast::Loader loader, std::string_view contents, std::string_view path, std::string_view asset_url)
{
    std::string text(data_module_prefix);
    switch (loader) {
    case ast::Loader::text: append_json_string(text, contents); break;
    case ast::Loader::base64: append_json_string(text, base64_of(contents)); break;
    case ast::Loader::dataurl: append_json_string(text, resolver::DataURL::encode_shortest(mime_type_of(path), contents)); break;
    case ast::Loader::file: append_json_string(text, asset_url); break;
    default:
        // JSON and JSON with comments as written; the empty loader's file is an empty object.
        text += contents.empty() || loader == empty_loader ? std::string_view("{}") : contents;
        break;
    }
    text += ";\n";
    return text;
}

// The file loader's output name, from the asset template and the file's bytes.
std::string asset_name_of(const BuildOptions& options, std::string_view path, std::string_view contents)
{
    std::string_view base = path.substr(path.rfind('/') + 1);
    const std::string_view ext = extension_of(base);
    base.remove_suffix(ext.size());
    return expand_output_template(options.asset_naming, "", base, ext.empty() ? ext : ext.substr(1),
                                  hash_text(hash::xxhash64(0, contents)), "");
}

// A "data:" import with a script, JSON or text type: its loader by type.
ast::Loader loader_of_data_url(std::string_view mime_type)
{
    if (mime_type.starts_with("application/json"))
        return ast::Loader::json;
    if (mime_type.starts_with("text/plain"))
        return ast::Loader::text;
    if (mime_type.starts_with("text/typescript"))
        return ast::Loader::ts;
    if (mime_type.starts_with("text/jsx"))
        return ast::Loader::jsx;
    return ast::Loader::js;
}

bool matches_external(const BuildOptions& options, std::string_view specifier)
{
    for (const std::string& pattern : options.external) {
        const size_t star = pattern.find('*');
        if (star == std::string::npos) {
            // A package name also covers its subpaths ("lodash" covers "lodash/fp").
            if (specifier == pattern || (specifier.starts_with(pattern) && specifier.size() > pattern.size()
                                         && specifier[pattern.size()] == '/'))
                return true;
            continue;
        }
        const std::string_view prefix = std::string_view(pattern).substr(0, star);
        const std::string_view suffix = std::string_view(pattern).substr(star + 1);
        if (specifier.size() >= prefix.size() + suffix.size() && specifier.starts_with(prefix) && specifier.ends_with(suffix))
            return true;
    }
    return false;
}

std::string no_loader_message(std::string_view path, std::string_view shown)
{
    return "No loader is configured for \"" + std::string(extension_of(path)) + "\" files: " + std::string(shown);
}

// The directory listings are shared with everything else the process resolves: a failed lookup
// looks again once the folders it went through were listed afresh, so that files written since (a
// script that writes a file and then builds it) are found.
resolver::Resolver::Result resolve_fresh(resolver::Resolver& resolver, std::string_view dir, std::string_view specifier, ImportKind kind)
{
    resolver::Resolver::Result result = resolver.resolve(dir, specifier, kind);
    if (!result.ok()
        && (resolver.refresh_dir_cache_from_specifier(dir, specifier) || resolver.refresh_dir_cache_for_package(dir, specifier)))
        result = resolver.resolve(dir, specifier, kind);
    return result;
}

// The in-memory file a relative or absolute specifier names from `dir`, tried as written, then with
// the script extensions, then as a folder's index; empty when none is.
std::string memory_file_for(const Scan& scan, std::string_view dir, std::string_view specifier)
{
    if (scan.memory_files.empty() || !(specifier.starts_with("/") || specifier.starts_with("./") || specifier.starts_with("../")))
        return {};
    const std::string_view parts[] = {specifier};
    std::string base(path::join_abs_into_posix(dir, parts, path::shared_buffer()));
    static constexpr std::string_view suffixes[] = {"", ".tsx", ".ts", ".jsx", ".js", ".mjs", ".cjs", ".mts", ".cts", ".json",
                                                    "/index.tsx", "/index.ts", "/index.jsx", "/index.js", "/index.json"};
    for (std::string_view suffix : suffixes) {
        std::string candidate = base + std::string(suffix);
        if (scan.memory_files.contains(candidate))
            return candidate;
    }
    return {};
}

// Where a resolved import leads: a new or known row, or an error on the importer.
void add_resolved(ParseTask& task, ImportRecord& record, const logger::Range& range, std::string_view path,
                  std::string_view name_space, uint16_t flags, ast::Loader requested = ast::Loader::none)
{
    Scan& scan = *task.scan;
    const BuildOptions& build = scan.graph.options;
    ast::Loader loader = ast::Loader::js;
    bool own_loader = false;
    // `with { type: "file" }` and the other loader names choose over the file's extension.
    if (requested != ast::Loader::none && name_space == "file") {
        loader = requested;
        own_loader = requested != loader_for(build, path);
    } else if (name_space == "dataurl") {
        std::optional<resolver::DataURL> url = resolver::DataURL::parse(path);
        loader = url ? loader_of_data_url(url->mime_type) : ast::Loader::js;
    } else if (name_space == "file" || !build.plugins) {
        loader = loader_for(build, path);
    }
    // A file no loader knows may still be loaded by a plugin, which then names the loader.
    if (loader == ast::Loader::none && !(build.plugins && build.plugins->takes_load(name_space, path))) {
        task.add_error(range, no_loader_message(path, relative_to(build.working_dir, path)));
        return;
    }
    record.source_index = scan.add_file(path, loader, flags, name_space, own_loader);
}

// An import after the resolver (or a plugin) found nothing to say.
void resolve_with_resolver(ParseTask& task, size_t index)
{
    Scan& scan = *task.scan;
    resolver::Resolver& resolver = scan.resolver_for_thread();
    parser::ParseResult& tree = *task.tree;
    ImportRecord& record = tree.import_records[index];
    parser::ImportRecordDetails* details = index < tree.import_record_details.size() ? &tree.import_record_details[index] : nullptr;
    const logger::Range range = details ? details->range : logger::Range {};
    // A file of another namespace has no directory: its imports resolve from the one its plugin
    // named, else from the working directory.
    const std::string importer_dir(!task.resolve_dir.empty() ? std::string_view(task.resolve_dir)
                                   : task.name_space == "file" ? dir_of(task.path)
                                                               : std::string_view(scan.graph.options.working_dir));
    if (std::string in_memory = memory_file_for(scan, importer_dir, record.path); !in_memory.empty()) {
        add_resolved(task, record, range, in_memory, "file", 0, details ? details->loader : ast::Loader::none);
        return;
    }
    resolver::Resolver::Result result = resolve_fresh(resolver, importer_dir, record.path, record.kind);
    if (!result.ok()) {
        // A require inside try/catch may fail at run time instead: it stays as written.
        if (details && (details->flags & parser::ImportRecordDetails::handles_errors))
            return;
        std::lock_guard guard(task.log_lock);
        resolver::log_could_not_resolve(task.log, &task.source, range, record.path, record.kind, scan.resolve_target);
        return;
    }
    const resolver::Resolver::Success& found = result.success;
    if (found.is_external())
        return;
    const resolver::ResolvedPath& target = found.path_pair.primary;
    if (target.disabled) {
        if (details)
            details->flags |= parser::ImportRecordDetails::is_disabled;
        return;
    }
    if (target.namespace_name != "file" && target.namespace_name != "dataurl")
        return;
    const uint16_t flags = found.side_effects == 1 ? uint16_t(file_no_side_effects) : uint16_t(0);
    add_resolved(task, record, range, target.text, target.namespace_name, flags, details ? details->loader : ast::Loader::none);
}

// The framework's data modules: what framework code imports to reach the framework, one for the
// browser and one for the server side. The development server's runtimes supply their own; a build
// carries the values of an application without server components (no reload to hook, empty
// manifests). Declared exports keep a named import from failing where nothing sets them. Server
// code may import the client's too (a module shared with the browser), where no reload comes.
constexpr std::string_view client_data_module = "kiv:tandor/client";
constexpr std::string_view server_data_module = "kiv:tandor/server";
constexpr std::string_view data_module_namespace = "kiv";

std::string_view data_module_for(Target target, std::string_view specifier)
{
    if (specifier == client_data_module || (specifier == server_data_module && target != Target::browser))
        return specifier.substr(data_module_namespace.size() + 1);
    return {};
}

std::optional<std::string> data_module_text(std::string_view path)
{
    if (path == client_data_module.substr(data_module_namespace.size() + 1))
        return std::string("export function onServerSideReload(callback) {}\n");
    if (path == server_data_module.substr(data_module_namespace.size() + 1))
        return std::string("export const serverManifest = {};\nexport const ssrManifest = {};\nexport const actionManifest = null;\n");
    return std::nullopt;
}

// Runs `work` on the worker pool once; the job frees itself.
void on_pool(std::function<void()> work)
{
    struct Job {
        ThreadPoolTask node; // first: the pool hands back this address
        std::function<void()> work;
    };
    auto* job = new Job;
    job->work = std::move(work);
    job->node.callback = [](ThreadPoolTask* node) {
        std::unique_ptr<Job> owned(reinterpret_cast<Job*>(node));
        owned->work();
    };
    ThreadPool::global().schedule_batch(ThreadPoolBatch::from(&job->node));
}

// A plugin's answer for one import, on a pool thread.
void apply_plugin_resolution(ParseTask& task, size_t index, PluginResolveAnswer answer)
{
    parser::ParseResult& tree = *task.tree;
    ImportRecord& record = tree.import_records[index];
    parser::ImportRecordDetails* details = index < tree.import_record_details.size() ? &tree.import_record_details[index] : nullptr;
    const logger::Range range = details ? details->range : logger::Range {};
    if (!answer.error.empty()) {
        task.add_error(range, std::move(answer.error));
        return;
    }
    if (!answer.answered) {
        resolve_with_resolver(task, index);
        return;
    }
    if (answer.external) {
        ScanTables& tables = *task.scan->graph.tables;
        std::lock_guard guard(tables.texts_lock);
        record.path = tables.texts.emplace_back(std::move(answer.path));
        return;
    }
    add_resolved(task, record, range, answer.path, answer.name_space, 0);
}

// Resolves the parsed file's import records and points each at its file's source index, enqueueing
// the files seen for the first time. An import a plugin takes is answered later, off this thread;
// the task counts as pending until the answer is applied.
void resolve_imports(ParseTask& task)
{
    Scan& scan = *task.scan;
    const BuildOptions& build = scan.graph.options;
    parser::ParseResult& tree = *task.tree;
    for (size_t i = 0; i < tree.import_records.size(); ++i) {
        ImportRecord& record = tree.import_records[i];
        parser::ImportRecordDetails* details
            = i < tree.import_record_details.size() ? &tree.import_record_details[i] : nullptr;
        if (details && (details->flags & (parser::ImportRecordDetails::is_unused | parser::ImportRecordDetails::is_disabled)))
            continue;
        if (record.path == runtime_specifier && task.source_index != 0) {
            record.source_index = 0;
            continue;
        }
        if (record.path_namespace != "file" || matches_external(build, record.path))
            continue;
        if (std::string_view data_module = data_module_for(build.target, record.path); !data_module.empty()) {
            record.source_index = scan.add_file(data_module, ast::Loader::js, 0, data_module_namespace);
            continue;
        }
        if (build.plugins && task.source_index != 0 && build.plugins->takes_resolve(task.name_space, record.path)) {
            scan.pending.fetch_add(1, std::memory_order_relaxed);
            PluginResolveQuery query { std::string(record.path), task.path, task.name_space, record.kind };
            build.plugins->resolve(std::move(query), [&task, i](PluginResolveAnswer answer) {
                // The answer arrives on the script's thread; a declined import still needs the
                // resolver's file system work, which belongs on the pool.
                on_pool([&task, i, answer = std::move(answer)]() mutable {
                    apply_plugin_resolution(task, i, std::move(answer));
                    task.scan->task_finished();
                });
            });
            continue;
        }
        resolve_with_resolver(task, i);
    }
}

// The file's bytes: a plugin's answer, the data URL's payload or the file on disk.
std::optional<std::string> contents_of(ParseTask& task)
{
    if (task.plugin_contents)
        return std::move(*task.plugin_contents);
    if (task.name_space == "dataurl") {
        std::optional<resolver::DataURL> url = resolver::DataURL::parse(task.path);
        std::optional<std::string> data = url ? resolver::DataURL::decode_data(*url) : std::nullopt;
        if (!data)
            task.log.add_message(logger::Kind::error, nullptr, {}, "Could not decode data URL: " + task.pretty_path);
        return data;
    }
    if (task.name_space == data_module_namespace) {
        if (std::optional<std::string> text = data_module_text(task.path))
            return text;
    }
    if (task.name_space != "file") {
        task.log.add_message(logger::Kind::error, nullptr, {},
                             "Could not load \"" + task.pretty_path + "\": no plugin loads the \"" + task.name_space + "\" namespace");
        return std::nullopt;
    }
    if (auto it = task.scan->memory_files.find(task.path); it != task.scan->memory_files.end())
        return std::string(it->second);
    Maybe<std::string> read = sys::read_file_at(AT_FDCWD, task.path);
    if (!read) {
        task.log.add_message(logger::Kind::error, nullptr, {},
                             "Could not read from file: " + task.path + " (" + std::string(read.error().name()) + ")");
        return std::nullopt;
    }
    return std::move(*read);
}

// Asks the plugins for the file's contents when one takes it; true when the answer is awaited.
bool ask_plugins_to_load(ParseTask& task)
{
    const BuildOptions& build = task.scan->graph.options;
    if (task.load_answered || !build.plugins || task.source_index == 0 || !build.plugins->takes_load(task.name_space, task.path))
        return false;
    Scan& scan = *task.scan;
    scan.pending.fetch_add(1, std::memory_order_relaxed);
    PluginLoadQuery query { task.path, task.name_space, task.loader == ast::Loader::none ? ast::Loader::js : task.loader };
    build.plugins->load(std::move(query), [&task](PluginLoadAnswer answer) {
        task.load_answered = true;
        if (!answer.error.empty()) {
            task.log.add_message(logger::Kind::error, nullptr, {}, std::move(answer.error));
        } else {
            if (answer.answered) {
                task.plugin_contents = std::move(answer.contents);
                task.loader = answer.loader;
                task.resolve_dir = std::move(answer.resolve_dir);
                if (is_data_loader(task.loader))
                    task.flags |= file_is_data;
                else
                    task.flags &= uint16_t(~file_is_data);
            }
            task.scan->schedule(task);
        }
        task.scan->task_finished();
    });
    return true;
}

// A sheet's @import, url() and composes references, relative to the sheet: a bare "x.css" is the
// file beside it first, and a package's only when there is none. A page's references resolve the
// same way; one that does not resolve stays as written.
void resolve_references(ParseTask& task, std::vector<FileReference>& records, const logger::Source& source, bool report_failures)
{
    Scan& scan = *task.scan;
    resolver::Resolver& resolver = scan.resolver_for_thread();
    const std::string importer_dir(dir_of(task.path));
    for (FileReference& record : records) {
        if (record.external)
            continue;
        const std::string specifier(record.path);
        const bool path_like = specifier.starts_with("/") || specifier.starts_with("./") || specifier.starts_with("../");
        resolver::Resolver::Result result = resolver.resolve(importer_dir, path_like ? specifier : "./" + specifier, record.kind);
        if (!result.ok() && !path_like)
            result = resolver.resolve(importer_dir, specifier, record.kind);
        if (!result.ok()) {
            if (report_failures)
                resolver::log_could_not_resolve(task.log, &source, {}, record.path, record.kind, scan.resolve_target);
            record.external = true;
            continue;
        }
        const resolver::ResolvedPath& target = result.success.path_pair.primary;
        if (result.success.is_external() || target.disabled || target.namespace_name != "file") {
            record.external = true;
            continue;
        }
        ast::Loader loader = loader_for(scan.graph.options, target.text);
        // Whatever a url() names is copied beside the sheet's output.
        if (loader == ast::Loader::none && record.kind == ImportKind::url_token)
            loader = ast::Loader::file;
        if (loader == ast::Loader::none) {
            task.log.add_message(logger::Kind::error, &source, {}, no_loader_message(target.text, relative_to(scan.graph.options.working_dir, target.text)));
            continue;
        }
        record.source_index = scan.add_file(target.text, loader, 0);
    }
}

// Stands in for the macro runner on the pool: a call only marks the file for a parse on the macro
// thread (the calls' messages from this parse are dropped with it).
class MacroProbe final : public macro::MacroContext {
public:
    std::expected<ast::Expr, AnyErrorCode> call(std::string_view, std::string_view, logger::Log&, const logger::Source&,
                                                logger::Range, ast::Expr caller, std::string_view) override
    {
        met_call = true;
        return caller;
    }
    bool met_call = false;
};

// Sources are named by their path from the working directory: macro modules resolve from the
// file's own directory instead.
class FromFileDirectory final : public macro::MacroContext {
public:
    // The build's remapping, as the pool's parse saw it, whatever the runner's own is.
    FromFileDirectory(macro::MacroContext& runner, std::string_view directory, const macro::RemapTable* remapped)
        : runner_(runner), directory_(directory)
    {
        no_macros = runner.no_macros;
        is_macro_runtime = runner.is_macro_runtime;
        shared_remap = remapped;
    }
    std::expected<ast::Expr, AnyErrorCode> call(std::string_view import_path, std::string_view, logger::Log& log,
                                                const logger::Source& source, logger::Range import_range, ast::Expr caller,
                                                std::string_view function_name) override
    {
        return runner_.call(import_path, directory_, log, source, import_range, caller, function_name);
    }

private:
    macro::MacroContext& runner_;
    std::string directory_;
};

// A bundle for the macro runtime keeps its imports as written, as the runtime's own macro loads do.
const macro::RemapTable* macro_remap_of(const BuildOptions& build)
{
    if (build.macro_remap.empty() || build.target == Target::kiv_macro)
        return nullptr;
    return &build.macro_remap;
}

// The parse of a script (or the script that stands in for a data file or sheet), into `log`; the
// tree is kept when it parsed without errors.
void parse_script(ParseTask& task, ast::Loader parse_as, const resolver::TsconfigRecord* tsconfig,
                  macro::MacroContext* macros, logger::Log& log)
{
    const BuildOptions& build = task.scan->graph.options;
    parser::ParserOptions options = parser_options_for(build, parse_as, tsconfig);
    options.define = &task.scan->graph.tables->defines;
    options.macro_context = macros;
    // Packages are not edited in place: only the project's own components are registered.
    options.features.react_fast_refresh = build.react_fast_refresh && task.source_index != 0 && task.name_space == "file"
        && task.path.find("/node_modules/") == std::string_view::npos;
    // The runtime's helpers name what they make themselves, `__name` first of all.
    if (task.source_index == 0)
        options.features.keep_names = false;
    ast_stores::ParseArena& arena = arena_for_thread(*task.scan->graph.arenas);
    arena.enter();
    parser::Parser parser(log, task.source, std::move(options));
    std::optional<parser::ParseResult> parsed = parser.parse();
    arena.exit();
    task.tree.reset();
    if (parsed && !log.has_errors())
        task.tree = std::make_unique<parser::ParseResult>(std::move(*parsed));
}

void run_parse(ParseTask& task)
{
    if (ask_plugins_to_load(task))
        return;
    const BuildOptions& build = task.scan->graph.options;
    std::string_view contents;
    auto storage = std::make_shared<logger::Source::Storage>();
    storage->path = task.pretty_path;
    ast::Loader parse_as = task.loader;
    if (task.source_index == 0) {
        contents = runtime_module_text(build.target);
    } else {
        if (task.loader == ast::Loader::none) {
            task.log.add_message(logger::Kind::error, nullptr, {}, no_loader_message(task.path, task.pretty_path));
            return;
        }
        std::optional<std::string> read = contents_of(task);
        if (!read)
            return;
        storage->contents = std::move(*read);
        if (task.loader == ast::Loader::sqlite || task.loader == ast::Loader::sqlite_embedded) {
            if (build.target != Target::kiv && build.target != Target::kiv_macro && build.target != Target::server_components_ssr) {
                task.log.add_message(logger::Kind::error, nullptr, {}, "To use the \"sqlite\" loader, set target to \"kiv\"");
                return;
            }
            // The database is opened when the module runs: from its own path, or, embedded, from
            // the copy the bundle carries (a compiled program reads it from its payload).
            std::string opened = task.path;
            if (task.loader == ast::Loader::sqlite_embedded) {
                task.own_text = std::move(storage->contents);
                task.asset_path = asset_name_of(build, task.path, task.own_text);
                task.flags |= file_is_asset;
                opened = (build.public_path.empty() ? std::string("./") : build.public_path) + task.asset_path;
            }
            storage->contents = "module.exports = import.meta.require(";
            append_json_string(storage->contents, opened);
            storage->contents += ", { type: \"sqlite\" }).db;\n";
            parse_as = ast::Loader::js;
        } else if (is_data_loader(task.loader)) {
            task.own_text = std::move(storage->contents);
            if (task.loader == ast::Loader::file) {
                task.asset_path = asset_name_of(build, task.path, task.own_text);
                task.flags |= file_is_asset;
            }
            // Without a public path the copy is named from the output directory, as esbuild does.
            const std::string asset_url = (build.public_path.empty() ? std::string("./") : build.public_path) + task.asset_path;
            storage->contents = data_module_text(task.loader, task.own_text, task.path, asset_url);
            parse_as = ast::Loader::js;
        } else if (task.loader == ast::Loader::css) {
            std::string script;
            const bool minify = build.minify_whitespace || build.minify_syntax;
            task.css = parse_css_file(std::move(storage->contents), task.path, task.pretty_path, minify, task.log, script);
            if (!task.css)
                return;
            storage->contents = std::move(script);
            parse_as = ast::Loader::js;
        } else if (task.loader == ast::Loader::html && is_server_target(build.target) && !(task.flags & file_is_entry_point)) {
            // The page is not the server's code: its module is its browser build's manifest
            // ("{}" until the driver has built the page).
            task.flags |= file_is_html_import;
            std::string_view manifest = "{}";
            for (const auto& [page, text] : build.html_manifests)
                if (page == task.path)
                    manifest = text;
            storage->contents = "export default ";
            storage->contents += manifest;
            storage->contents += ";\n";
            parse_as = ast::Loader::js;
        } else if (task.loader == ast::Loader::html) {
            std::string script, error;
            auto page = std::make_shared<HtmlPage>();
            if (!parse_html_page(std::move(storage->contents), task.path, *page, script, error)) {
                task.log.add_message(logger::Kind::error, nullptr, {}, "Could not read the page " + task.pretty_path + ": " + error);
                return;
            }
            task.html = std::move(page);
            storage->contents = std::move(script);
            parse_as = ast::Loader::js;
        }
        contents = storage->contents;
    }
    task.source = logger::Source(storage->path, task.name_space, contents);
    task.source.path_pretty = storage->path;
    task.source.index = task.source_index;
    task.source.storage = storage;

    const resolver::TsconfigRecord* tsconfig = nullptr;
    if (task.source_index != 0 && task.name_space == "file") {
        if (const resolver::DirInfo* dir = task.scan->resolver_for_thread().dir_info_cached(dir_of(task.path)))
            tsconfig = dir->enclosing_tsconfig_json ? dir->enclosing_tsconfig_json : dir->tsconfig_json;
    }
    MacroProbe probe;
    probe.no_macros = build.no_macros;
    probe.shared_remap = macro_remap_of(build);
    const bool probing = build.macros && !build.no_macros && task.source_index != 0;
    logger::Log probe_log(task.log.level);
    parse_script(task, parse_as, tsconfig, build.macros ? &probe : nullptr, probing ? probe_log : task.log);
    if (probing && probe.met_call) {
        // Parsed again where the macros can run; the imports are resolved back on the pool.
        task.tree.reset();
        Scan& scan = *task.scan;
        scan.pending.fetch_add(1, std::memory_order_relaxed);
        build.macros->run([&task, parse_as, tsconfig](macro::MacroContext& context) {
            FromFileDirectory from_file(context, dir_of(task.path), macro_remap_of(task.scan->graph.options));
            parse_script(task, parse_as, tsconfig, &from_file, task.log);
            on_pool([&task] {
                if (task.tree)
                    resolve_imports(task);
                task.scan->task_finished();
            });
        });
        return;
    }
    if (probing)
        probe_log.append_to_and_clear(task.log);
    if (!task.tree)
        return;
    if (task.css)
        resolve_references(task, task.css->records, task.css->source, true);
    if (task.html)
        resolve_references(task, task.html->references, task.source, false);
    resolve_imports(task);
}

void parse_task_callback(ThreadPoolTask* node)
{
    ParseTask& task = *reinterpret_cast<ParseTask*>(node);
    run_parse(task);
    task.scan->task_finished();
}

void Scan::task_finished()
{
    // A task's children were counted before it ends, so zero means the whole graph is parsed.
    // Counted down under the lock: the waiting thread cannot see zero and free the scan while
    // this thread still touches it.
    std::lock_guard guard(done_lock);
    if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
        done_signal.notify_one();
}

uint32_t Scan::add_file(std::string_view path, ast::Loader loader, uint16_t flags, std::string_view name_space, bool own_loader)
{
    ParseTask* added;
    {
        std::lock_guard guard(files_lock);
        std::string key = name_space == "file" ? std::string(path) : std::string(name_space) + ":" + std::string(path);
        if (own_loader)
            (key += '\0') += char('0' + uint8_t(loader));
        auto [it, inserted] = rows_by_path.try_emplace(key, uint32_t(tasks.size()));
        if (!inserted)
            return it->second;
        auto task = std::make_unique<ParseTask>();
        task->node.callback = parse_task_callback;
        task->scan = this;
        task->source_index = it->second;
        task->path = path;
        task->name_space = name_space;
        if (task->source_index == 0)
            task->pretty_path = std::string(runtime_path);
        else if (name_space == "file")
            task->pretty_path = relative_to(graph.options.working_dir, path);
        else
            task->pretty_path = std::move(key);
        task->loader = loader;
        task->flags = flags;
        if (path.find("/node_modules/") != std::string::npos)
            task->flags |= file_in_node_modules;
        if (is_data_loader(loader))
            task->flags |= file_is_data;
        task->log.level = graph.log.level;
        added = task.get();
        tasks.push_back(std::move(task));
    }
    schedule(*added);
    return added->source_index;
}

void Scan::schedule(ParseTask& task)
{
    pending.fetch_add(1, std::memory_order_relaxed);
    if (graph.options.single_threaded) {
        // Run later by the scan's own loop: running it here would nest one call per import.
        serial_queue.push_back(&task);
        return;
    }
    ThreadPool::global().schedule_batch(ThreadPoolBatch::from(&task.node));
}

// The finished tasks become the graph's rows, in source-index order, and their messages the
// graph's log in that order, whatever order the pool ran them in.
void Scan::lay_out_rows()
{
    graph.files.resize(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        ParseTask& task = *tasks[i];
        InputFile& file = graph.files[i];
        file.path = std::move(task.path);
        file.pretty_path = std::move(task.pretty_path);
        file.loader = task.loader;
        file.flags = task.flags;
        file.source = std::move(task.source);
        if (task.flags & (file_is_data | file_is_asset)) {
            file.own_text = std::move(task.own_text);
            file.asset_path = std::move(task.asset_path);
        }
        if (task.flags & file_is_data)
            file.data_prefix = uint32_t(data_module_prefix.size());
        file.source.index = uint32_t(i);
        file.tree = std::move(task.tree);
        file.css = std::move(task.css);
        file.html = std::move(task.html);
        if (!file.tree)
            file.flags |= file_parse_failed;
        task.log.append_to_and_clear(graph.log);
    }
    tasks.clear();
}

// The lowest directory holding every entry point.
std::string common_directory(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return {};
    std::string common(dir_of(paths[0]));
    for (const std::string& path : paths) {
        std::string_view dir = dir_of(path);
        while (!(dir == common || (dir.starts_with(common) && (common == "/" || dir[common.size()] == '/')))) {
            common = std::string(dir_of(common));
            if (common == "/")
                break;
        }
    }
    return common;
}

} // namespace

std::string_view target_display_name(Target target)
{
    switch (target) {
    case Target::browser: return "Browser";
    case Target::kiv: return "Kiv";
    case Target::kiv_macro: return "KivMacro";
    case Target::node: return "Node";
    case Target::server_components_ssr: return "TandorServerComponentsSsr";
    }
    return "Browser";
}

BundleGraph::BundleGraph() : arenas(std::make_shared<TreeArenas>()), tables(std::make_shared<ScanTables>())
{
    arenas->generation = next_arena_generation.fetch_add(1);
}
BundleGraph::~BundleGraph() = default;
BundleGraph::BundleGraph(BundleGraph&&) noexcept = default;
BundleGraph& BundleGraph::operator=(BundleGraph&&) noexcept = default;

BundleGraph scan_bundle_graph(BuildOptions options)
{
    BundleGraph graph;
    graph.options = std::move(options);
    graph.log.level = logger::Level::warn;
    resolver::ResolverOptions resolve_options;
    switch (graph.options.target) {
    case Target::node: resolve_options.target = resolver::Target::node; break;
    case Target::kiv:
    case Target::kiv_macro: resolve_options.target = resolver::Target::kiv; break;
    default: resolve_options.target = resolver::Target::browser; break;
    }
    resolve_options.mark_builtins_external = graph.options.target != Target::browser;
    resolve_options.allow_builtin_modules = graph.options.target != Target::browser;
    resolve_options.packages_external = graph.options.packages_external;
    if (!graph.options.conditions.empty()) {
        // The resolver adds the target's conditions only to an empty set: they go in first here.
        for (resolver::ConditionSet* set : { &resolve_options.import_conditions, &resolve_options.require_conditions }) {
            set->insert(set == &resolve_options.import_conditions ? "import" : "require");
            set->insert("default");
            switch (graph.options.target) {
            case Target::browser:
            case Target::server_components_ssr: set->insert("browser"); break;
            case Target::node: set->insert("node"); break;
            case Target::kiv:
            case Target::kiv_macro:
                set->insert("kiv");
                set->insert("node");
                break;
            }
            for (const std::string& name : graph.options.conditions)
                set->insert(name);
        }
    }
    // Reads of the standard globals' members (`Object.create`, `Math.max`, ...) have no effects: an
    // unused one goes with tree shaking. The user's defines come after and win.
    add_builtin_global_defines(graph.tables->defines);
    std::vector<std::string> define_errors;
    for (const auto& [key, text] : graph.options.define) {
        user_defines::check_key(key, define_errors);
        if (std::optional<DefineData> data = user_defines::parse(key, text, define_errors))
            graph.tables->defines.insert(key, std::move(*data));
    }
    for (const std::string& name : graph.options.drop) {
        user_defines::check_key(name, define_errors);
        user_defines::add_drop(graph.tables->defines, name);
    }
    for (std::string& error : define_errors)
        graph.log.add_message(logger::Kind::error, nullptr, {}, std::move(error));
    // Browser code has no process: packages that test the mode get the build's, as esbuild gives it.
    const bool mode_given = std::any_of(graph.options.define.begin(), graph.options.define.end(),
                                        [](const auto& entry) { return entry.first == "process.env.NODE_ENV"; });
    if (graph.options.target == Target::browser && !mode_given) {
        const bool production = graph.options.minify_syntax || graph.options.minify_whitespace || graph.options.minify_identifiers;
        graph.tables->defines.insert("process.env.NODE_ENV",
                                     DefineData::of(DefineValue::of_string(production ? "production" : "development")));
    }
    const resolver::Target resolve_target = resolve_options.target;
    Scan scan(graph, std::move(resolve_options));
    scan.resolve_target = resolve_target;

    for (const auto& [path, contents] : graph.options.files)
        scan.memory_files[path] = contents;
    scan.add_file(runtime_path, ast::Loader::js, file_is_runtime);

    // Entry points are resolved here, before any parse, so they take the first source indices.
    std::vector<std::pair<uint32_t, std::string>> entries;
    for (const std::string& entry : graph.options.entry_points) {
        PluginHost* plugins = graph.options.plugins;
        if (plugins && plugins->takes_resolve("file", entry)) {
            // This thread is not the script's: it can wait for the answer.
            std::promise<PluginResolveAnswer> promise;
            std::future<PluginResolveAnswer> future = promise.get_future();
            plugins->resolve(PluginResolveQuery { entry, "", "file", ImportKind::entry_point_build },
                             [&promise](PluginResolveAnswer answer) { promise.set_value(std::move(answer)); });
            PluginResolveAnswer answer = future.get();
            if (!answer.error.empty()) {
                graph.log.add_message(logger::Kind::error, nullptr, {}, std::move(answer.error));
                continue;
            }
            if (answer.answered && !answer.external) {
                const ast::Loader loader = answer.name_space == "file" ? loader_for(graph.options, answer.path) : ast::Loader::js;
                entries.emplace_back(scan.add_file(answer.path, loader, file_is_entry_point, answer.name_space), answer.path);
                continue;
            }
        }
        const bool path_like = entry.starts_with("/") || entry.starts_with("./") || entry.starts_with("../");
        if (std::string in_memory = memory_file_for(scan, graph.options.working_dir, path_like ? entry : "./" + entry); !in_memory.empty()) {
            const ast::Loader loader = loader_for(graph.options, in_memory);
            entries.emplace_back(scan.add_file(in_memory, loader == ast::Loader::none ? ast::Loader::js : loader, file_is_entry_point), in_memory);
            continue;
        }
        resolver::Resolver::Result result
            = resolve_fresh(scan.resolver, graph.options.working_dir, path_like ? entry : "./" + entry, ImportKind::entry_point_build);
        if (!result.ok() && !path_like)
            result = resolve_fresh(scan.resolver, graph.options.working_dir, entry, ImportKind::entry_point_build);
        if (!result.ok() || result.success.is_external()) {
            graph.log.add_message(logger::Kind::error, nullptr, {}, "Could not resolve \"" + entry + "\"");
            continue;
        }
        const std::string& path = result.success.path_pair.primary.text;
        const ast::Loader loader = loader_for(graph.options, path);
        if (loader == ast::Loader::none && !(graph.options.plugins && graph.options.plugins->takes_load("file", path))) {
            graph.log.add_message(logger::Kind::error, nullptr, {}, no_loader_message(path, entry));
            continue;
        }
        entries.emplace_back(scan.add_file(path, loader, file_is_entry_point), path);
    }

    while (!scan.serial_queue.empty()) {
        ParseTask* task = scan.serial_queue.back();
        scan.serial_queue.pop_back();
        run_parse(*task);
        scan.pending.fetch_sub(1, std::memory_order_relaxed);
    }
    {
        std::unique_lock guard(scan.done_lock);
        scan.done_signal.wait(guard, [&] { return scan.pending.load(std::memory_order_acquire) == 0; });
    }
    scan.lay_out_rows();

    std::vector<std::string> entry_paths;
    for (auto& [index, path] : entries) {
        if (graph.files[index].entry_point != no_index)
            continue;
        graph.files[index].flags |= file_is_entry_point;
        graph.files[index].entry_point = uint32_t(graph.entry_points.size());
        graph.entry_points.emplace_back().source_index = index;
        entry_paths.push_back(std::move(path));
    }
    graph.output_root = graph.options.root.empty() ? common_directory(entry_paths) : graph.options.root;
    for (size_t i = 0; i < graph.entry_points.size(); ++i) {
        std::string name = relative_to(graph.output_root, entry_paths[i]);
        const std::string_view ext = extension_of(name);
        name.resize(name.size() - ext.size());
        graph.entry_points[i].output_name = std::move(name);
    }
    for (auto& thread : scan.resolvers)
        thread->log.append_to_and_clear(graph.log);
    return graph;
}

std::vector<uint32_t> reachable_files(const BundleGraph& graph, std::vector<uint32_t>* import_call_entry_points)
{
    std::vector<uint32_t> order;
    if (graph.files.empty())
        return order;
    std::vector<uint8_t> visited(graph.files.size(), 0);
    std::vector<uint8_t> dynamic_listed(import_call_entry_points ? graph.files.size() : 0, 0);
    auto note_dynamic = [&](uint32_t file) {
        if (import_call_entry_points && !dynamic_listed[file]) {
            dynamic_listed[file] = 1;
            import_call_entry_points->push_back(file);
        }
    };
    struct Frame {
        uint32_t file;
        uint32_t next_record;
    };
    // An explicit stack: a chain of imports as long as the graph must not nest calls.
    std::vector<Frame> stack;
    auto enter = [&](uint32_t file, bool by_import_call) {
        if (file >= graph.files.size())
            return;
        if (by_import_call)
            note_dynamic(file);
        if (visited[file])
            return;
        visited[file] = 1;
        stack.push_back({file, 0});
    };
    auto walk = [&](uint32_t root) {
        enter(root, false);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const InputFile& file = graph.files[frame.file];
            const size_t records = file.tree ? file.tree->import_records.size() : 0;
            if (frame.next_record < records) {
                const ImportRecord& record = file.tree->import_records[frame.next_record++];
                enter(record.source_index, record.kind == ImportKind::dynamic_import);
                continue;
            }
            order.push_back(frame.file);
            stack.pop_back();
        }
    };
    walk(0);
    for (const EntryPoint& entry : graph.entry_points)
        walk(entry.source_index);
    return order;
}

} // namespace kiv::bundler
