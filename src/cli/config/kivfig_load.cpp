// Finding and loading kivfig.toml: the global file (package-manager commands), then the local file of
// the working directory or the file named by --config; a failed load prints the log with excerpts.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "cli/config/kivfig.h"
#include "cli/entry_exit.h"
#include "cli/options/option_reader.h"
#include "formats/json_parser.h"
#include "formats/toml_parser.h"
#include "sys/global.h"
#include "sys/output.h"
#include "toolchain/ast_stores.h"

namespace kiv::cli::Kivfig {

using Command::Tag;

namespace {

// Paths live in a 1,024-byte buffer with its NUL.
constexpr size_t max_path = 1023;

// The run command reads the working directory's file in any case, before it runs anything;
// reading it with the options, before they are applied, lets the command line override it.
bool in_auto_load_set(Tag tag)
{
    // The switch covers local loading with no --config value. `auto_command` is absent because
    // `load` decides that case from its first positional.
    switch (tag) {
    case Tag::run:
    case Tag::add: case Tag::build: case Tag::kivx: case Tag::install: case Tag::pm: case Tag::remove:
    case Tag::test: case Tag::update: case Tag::patch: case Tag::patch_commit: case Tag::outdated:
    case Tag::update_interactive: case Tag::publish: case Tag::audit:
        return true;
    default:
        return false;
    }
}

bool in_global_set(Tag tag)
{
    // Each tag here is also in `in_auto_load_set`, so a command that reads the global file goes on
    // to the local one, which is then applied second.
    switch (tag) {
    case Tag::add: case Tag::kivx: case Tag::install: case Tag::pm: case Tag::remove: case Tag::update:
    case Tag::patch: case Tag::patch_commit: case Tag::outdated: case Tag::publish: case Tag::audit:
        return true;
    default:
        return false;
    }
}

// `kiv file.ts` loads the local file only for these extensions.
bool auto_loads_for(std::string_view argument)
{
    // Only the last path segment counts, so a dot in a directory name is ignored: "a.ts/run" has
    // segment "run" and no extension.
    size_t slash = argument.rfind('/');
    std::string_view segment = slash == std::string_view::npos ? argument : argument.substr(slash + 1);
    size_t dot = segment.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".json" is refused, while
    // "src/index.ts" gives "ts" and passes. The comparison is case-sensitive.
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string_view ext = segment.substr(dot + 1);
    static constexpr std::string_view extensions[] = { "js", "ts", "md", "cjs", "css", "cts", "jsx", "mjs",
                                                       "mts", "tsx", "txt", "yml", "html", "json", "node", "text",
                                                       "toml", "wasm", "yaml", "json5", "jsonc", "markdown" };
    for (std::string_view e : extensions)
        if (e == ext)
            return true;
    return false;
}

// The flag and the values it guards sit in one object, because a `once_flag` cannot be rearmed:
// starting over takes a whole new object.
struct EnvironmentCache {
    std::once_flag once;
    std::optional<std::string> xdg, home;
};
EnvironmentCache* environment = new EnvironmentCache();

[[noreturn]] void path_too_long(std::string_view path)
{
    // The message reports the full size but prints at most 200 bytes of the path. `%.*s` takes the
    // length as an int and needs no NUL after the view.
    Output::print_error_fmt("error: configuration path is too long (%zu bytes, at most %zu): \"%.*s\"\n",
                            path.size(), max_path, int(std::min<size_t>(path.size(), 200)), path.data());
    Global::exit(1);
}

} // namespace

logger::Log& log() { return process_log(); }

// Earlier objects stay allocated, so a reference already taken in `global_config_directory`
// remains valid.
void reset_environment_cache() { environment = new EnvironmentCache(); }

std::optional<std::string> global_config_directory()
{
    EnvironmentCache& env = *environment;
    // The values are copied into strings, so later changes to the environment do not reach callers
    // until the cache is replaced.
    std::call_once(env.once, [&] {
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"))
            env.xdg = xdg;
        if (const char* home = std::getenv("HOME"))
            env.home = home;
    });
    // A set but empty XDG_CONFIG_HOME still wins over HOME; `join_path` then turns "" and
    // ".kivfig.toml" into "/.kivfig.toml". With neither variable set the result is nullopt and
    // `load` skips the global file.
    if (env.xdg)
        return env.xdg;
    return env.home;
}

// Works on text alone and never touches the file system, so symbolic links are not resolved.
// Example: "/a/./b/../c//" keeps a, pushes and pops b, keeps c, and gives "/a/c/".
std::string normalize_path(std::string_view path)
{
    bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    bool trailing = !path.empty() && (path.back() == '/' || path.back() == '\\');
    std::vector<std::string_view> segments;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find_first_of("/\\", i);
        if (j == std::string_view::npos)
            j = path.size();
        std::string_view segment = path.substr(i, j - i);
        if (segment.empty() || segment == ".") {
        } else if (segment == "..") {
            // With nothing left to pop, `..` is dropped, so "/../x" becomes "/x".
            if (!segments.empty())
                segments.pop_back();
        } else {
            segments.push_back(segment);
        }
        // After the last segment `j` equals the size, so this steps past the end and stops the
        // loop.
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < segments.size(); k++) {
        if (k)
            out += '/';
        out += segments[k];
    }
    // Without the segment check "/" would come out as "//", since the root slash is already
    // written.
    if (trailing && !segments.empty())
        out += '/';
    return out;
}

std::string join_path(std::string_view directory, std::string_view name)
{
    if (name.starts_with('/'))
        return std::string(name);
    std::string joined(directory);
    // The separator also guarantees at least one byte, which the `substr(1)` below relies on.
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += name;
    // The length is checked before normalizing, so a path that `..` would shorten below the limit
    // is still refused.
    if (joined.size() > max_path)
        path_too_long(joined);
    // The directory is taken as absolute: the first byte stands for the root.
    return "/" + normalize_path(std::string_view(joined).substr(1));
}

std::string render_log(const logger::Log& log, bool colors)
{
    fmt::StringSink sink;
    if (!log.has_any())
        return {};
    if (log.errors != 0 && log.warnings != 0) {
        // Warnings and notes first, then the errors, each group in log order.
        logger::Log ordered(log.level);
        // Two passes over the log keep each group's own order: pass 0 takes everything but errors,
        // pass 1 the errors.
        for (int pass = 0; pass < 2; pass++)
            for (const logger::Msg& msg : log.messages)
                if ((msg.kind == logger::Kind::error) == (pass == 1))
                    ordered.messages.push_back(msg.clone());
        ordered.print_with_colors(sink, colors);
    } else {
        log.print_with_colors(sink, colors);
    }
    return sink.text;
}

void fail(const logger::Log& log, AnyErrorCode code)
{
    // A log holding only notes is not printed; the failure line below still is.
    if (log.errors != 0 || log.warnings != 0) {
        std::string text = render_log(log, Output::stderr_colors);
        // Ends the excerpt's last line if needed, so that the next newline makes one blank line
        // before the failure line.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += '\n';
        Output::write_str(false, text);
    }
    std::string name(AnyError::name(code));
    std::string line = Output::pretty_fmt("<red>" + name + "<r><d>:<r> failed to load kivfig\n", Output::stderr_colors);
    Output::write_str(false, line);
    Global::exit(1);
}

AnyErrorCode load_file(Tag tag, bool optional, std::string_view path, Command::Context& context)
{
    auto read = logger::File::read_all_from_path(path, false);
    if (!read) {
        if (optional)
            return 0;
        std::string text;
        read.error().format(text);
        Output::print_error_fmt("%s\nwhile reading config \"%.*s\"\n", text.c_str(), int(path.size()), path.data());
        Global::exit(1);
    }
    // The log's messages point into the source, so it lives as long as the process.
    auto* source = new logger::Source(std::move(*read));

    ExprStore::create_or_reset();
    StmtStore::create_or_reset();

    logger::Log& log = Kivfig::log();
    logger::Level saved = log.level;
    log.level = logger::Level::warn;
    // Set once the file has been read, before parsing: it stays true when the parse fails, and a
    // missing optional file leaves it untouched.
    context.config_loaded = true;

    std::string_view file_path = source->path_text;
    size_t slash = file_path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? file_path : file_path.substr(slash + 1);
    size_t dot = base.rfind('.');
    // The suffix picks the parser. ".kivfig.toml" has its last dot at index 7 and is TOML; a file
    // named just ".toml" has it at 0 and goes to the JSON branch.
    bool toml = dot != std::string_view::npos && dot != 0 && base.substr(dot) == ".toml";

    // The log is shared by the whole process and may already hold messages, so this file's own are
    // found by comparing counts.
    uint32_t before = log.errors + log.warnings;
    uint32_t errors_before = log.errors;
    // A placeholder; each branch below assigns the real result.
    formats::Result<ast::Expr> parsed = std::unexpected(AnyErrorCode(0));
    if (toml) {
        parsed = TOMLParser::parse(*source, log, nullptr, true);
        // The TOML parser can return a tree and still have logged errors; such a tree must not be
        // applied.
        if (parsed && log.errors != errors_before)
            parsed = std::unexpected(AnyError::from_name("SyntaxError"));
    } else if (source->contents.empty()) {
        // An empty file counts as an empty object, so it sets nothing instead of failing as JSON.
        parsed = ast::Expr::init(ast::ExprTag::e_object, ast::EObject {}, 0);
    } else {
        JSONOptions options;
        options.allow_comments = true;
        options.allow_trailing_commas = true;
        auto parser = JSONParser::init(options, nullptr, *source, log);
        if (parser)
            parsed = parser->parse_expr(false, true);
        else
            parsed = std::unexpected(parser.error());
    }
    if (!parsed) {
        // A parser that failed without logging gets a generic message, so `fail` has something to
        // print.
        if (log.errors + log.warnings == before)
            log.add_message(logger::Kind::error, nullptr, logger::Range {}, "Failed to parse");
        // Both ways out after the level was lowered must restore it, because other code logs to
        // the same object.
        log.level = saved;
        return parsed.error();
    }
    Reader reader { *parsed, source, &log, &context, nullptr };
    AnyErrorCode result = parse(reader, tag);
    log.level = saved;
    return result;
}

namespace {

// Reads the working directory into the context once; false when it cannot be read.
bool cache_cwd(Command::Context& context)
{
    // A value already in the context is kept, so relative paths resolve against the same directory
    // on each load.
    if (!context.cached_cwd) {
        char buffer[1024];
        if (!::getcwd(buffer, sizeof buffer))
            return false;
        context.cached_cwd = std::string(buffer);
    }
    return true;
}

} // namespace

void load(Tag tag, std::optional<std::string_view> config_path, Command::Context& context)
{
    // 2. The global file, at most once per process.
    if (in_global_set(tag) && !context.global_config_handled) {
        // Set before the attempt, so a missing global file is not looked for again.
        context.global_config_handled = true;
        if (auto directory = global_config_directory()) {
            std::string path = join_path(*directory, ".kivfig.toml");
            if (AnyErrorCode code = load_file(tag, true, path, context))
                fail(Kivfig::log(), code);
        }
    }

    // 3. The local or explicit file.
    std::string name = "kivfig.toml";
    // An empty --config value names no file but still skips the command checks below: the default
    // "kivfig.toml" is read for any command, and may be missing.
    bool explicit_path = config_path && !config_path->empty();
    if (explicit_path) {
        name = std::string(*config_path);
    } else if (!config_path) {
        if (tag == Tag::auto_command) {
            // The first positional after the command word names the file to run.
            const auto& positionals = context.positionals;
            if (positionals.empty() || !auto_loads_for(positionals.front()))
                return;
        } else if (!in_auto_load_set(tag)) {
            return;
        }
    }

    std::string path;
    if (name.starts_with('/')) {
        if (name.size() > max_path)
            path_too_long(name);
        path = name;
    } else {
        // 4. The working directory, cached in the context.
        if (!cache_cwd(context))
            return;
        std::string joined = *context.cached_cwd;
        if (joined.empty() || joined.back() != '/')
            joined += '/';
        joined += name;
        if (joined.size() > max_path)
            path_too_long(joined);
        path = normalize_path(joined);
    }
    // Records the attempt, unlike `config_loaded`, so it is true even if the file does not exist.
    // The early returns above leave it unset.
    context.config_tried = true;
    // Only a file named by --config is required; a missing default file is passed over.
    if (AnyErrorCode code = load_file(tag, !explicit_path, path, context))
        fail(Kivfig::log(), code);
}

AnyErrorCode load_from_args(Tag tag, const ParsedArgs& parsed, Command::Context& context)
{
    load(tag, parsed.option("--config"), context);
    // A failed load has already ended the process inside `load`, so success is the only result
    // left to report.
    return 0;
}

void install_loader() { OptionReader::set_config_loader(&load_from_args); }

} // namespace kiv::cli::Kivfig
