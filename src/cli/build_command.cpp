// `kiv build`: reads the command line's bundler options into the bundler's record, runs the build
// and reports it. Without --outdir or --outfile a single entry point's bundle goes to stdout.

#include "cli/build_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bundler/build_driver.h"
#include "bundler/plugin_host.h"
#include "bundler/script/build_job.h"
#include "cli/command_env.h"
#include "cli/commands.h"
#include "cli/compile_command.h"
#include "cli/entry_exit.h"
#include "cli/runtime_options.h"
#include "module/module_loader.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/syscalls.h"
#include "vm/runtime_init.h"
#if KIV_HAVE_ENGINE
#include "module/builtins/eval_script.h"
#endif

namespace kiv::cli {

namespace {

// Works on the text alone: with cwd "/w", "./out/a.js" becomes "/w/out/a.js" and "../x" becomes
// "/w/../x". An empty path stays empty, and run_build_command relies on that to see that neither
// --outdir nor --outfile was given.
std::string absolute(std::string_view cwd, std::string_view path)
{
    if (path.empty() || path.starts_with("/"))
        return std::string(path);
    if (path == "." || path == "./")
        return std::string(cwd);
    std::string out(cwd);
    // A working directory of "/" already ends in a slash; adding another would give "//x".
    if (!out.ends_with('/'))
        out += '/';
    while (path.starts_with("./"))
        path.remove_prefix(2);
    out += path;
    return out;
}

// Every value not named here, an unset target included, means the browser.
bundler::Target target_of(uint8_t target)
{
    switch (target) {
    case Target::node: return bundler::Target::node;
    case Target::kiv: return bundler::Target::kiv;
    case Target::macro: return bundler::Target::kiv_macro;
    default: return bundler::Target::browser;
    }
}

// Output paths and the root are made absolute against `cwd`, even when the arguments name another
// working directory. The user's defines go in first, so that the production and environment steps
// further down can take them into account.
bundler::BuildOptions build_options_of(const Command::Context& context, std::string_view cwd)
{
    bundler::BuildOptions options;
    const TransformOptions& args = context.args;
    options.entry_points = args.entry_points;
    options.working_dir = args.absolute_working_dir ? *args.absolute_working_dir : std::string(cwd);
    options.outdir = absolute(cwd, context.outdir);
    options.outfile = absolute(cwd, context.outfile);
    options.target = target_of(args.target);
    // The option reader has made a bytecode build one for the kiv target.
    options.bytecode = context.bytecode;
    // Codes other than 1 and 2, zero included, mean esm. The source map and environment switches
    // below treat codes they do not name as off in the same way.
    switch (context.output_format) {
    case 1: options.format = bundler::OutputFormat::iife; break;
    case 2: options.format = bundler::OutputFormat::cjs; break;
    default: options.format = bundler::OutputFormat::esm; break;
    }
    options.minify_syntax = context.minify_syntax;
    options.minify_whitespace = context.minify_whitespace;
    options.minify_identifiers = context.minify_identifiers;
    options.keep_names = context.keep_names;
    options.emit_dce_annotations = context.emit_dce_annotations;
    switch (args.sourcemap) {
    case 1: options.source_map = bundler::SourceMapMode::inline_map; break;
    case 2: options.source_map = bundler::SourceMapMode::external; break;
    case 3: options.source_map = bundler::SourceMapMode::linked; break;
    default: options.source_map = bundler::SourceMapMode::none; break;
    }
    options.external = args.external;
    options.packages_external = args.packages_external;
    options.conditions = args.conditions;
    // Keys and values are parallel lists; the loop stops at the end of the shorter one.
    if (args.define)
        for (size_t i = 0; i < args.define->keys.size() && i < args.define->values.size(); ++i)
            options.define.emplace_back(args.define->keys[i], args.define->values[i]);
    // --production is the production mode for every target, not the browser's alone; a mode
    // the user defined wins.
    if (context.production && std::ranges::none_of(options.define, [](const auto& entry) { return entry.first == "process.env.NODE_ENV"; }))
        options.define.emplace_back("process.env.NODE_ENV", "\"production\"");
    options.splitting = context.code_splitting;
    options.public_path = context.public_path;
    options.entry_naming = context.entry_naming;
    options.chunk_naming = context.chunk_naming;
    options.asset_naming = context.asset_naming;
    options.metafile = context.metafile;
    options.metafile_markdown = context.metafile_md;
    options.banner = context.banner;
    options.footer = context.footer;
    options.drop = args.drop;
    options.features = args.feature_flags;
    options.allow_unresolved = context.allow_unresolved;
    options.ignore_dce_annotations = context.ignore_dce_annotations;
    if (!context.root.empty())
        options.root = absolute(cwd, context.root);
    // The stored codes are one higher than ast::Loader, so code 1 is Loader(0). Extensions and
    // codes are parallel lists as well.
    if (args.loaders)
        for (size_t i = 0; i < args.loaders->extensions.size() && i < args.loaders->codes.size(); ++i)
            options.loaders.emplace_back(args.loaders->extensions[i], ast::Loader(args.loaders->codes[i] - 1));
    // Without JSX arguments the defaults of BuildOptions stand. Runtime 2 alone turns the
    // automatic mode off.
    if (args.jsx) {
        options.jsx_factory = args.jsx->factory;
        options.jsx_fragment = args.jsx->fragment;
        options.jsx_import_source = args.jsx->import_source;
        options.jsx_automatic = args.jsx->runtime != 2;
        options.jsx_development = args.jsx->development;
    }
    switch (context.env_behavior) {
    case 2: options.env = bundler::BuildOptions::Env::prefix; break;
    case 3: options.env = bundler::BuildOptions::Env::inline_all; break;
    default: options.env = bundler::BuildOptions::Env::disable; break;
    }
    options.env_prefix = context.env_prefix;
    // Inlining reads the process environment over the .env files of the working directory.
    if (options.env != bundler::BuildOptions::Env::disable) {
        // The environment has to be loaded before its map is read. add_environment_defines
        // receives the whole record, so the mode, the prefix and the earlier defines must be set
        // by now.
        load_command_env(context, false);
        bundler::add_environment_defines(options, EnvLoader::process().map());
    }
    return options;
}

// 1023 gives "1023 bytes", 1536 gives "1.50 KB" and 1048576 gives "1.00 MB". Even the largest
// size_t fits the buffer.
std::string size_text(size_t bytes)
{
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%zu bytes", bytes);
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.2f KB", double(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%.2f MB", double(bytes) / (1024 * 1024));
    return text;
}

// The first flush puts out what is already buffered, so the error comes after it; the second is
// needed because the process ends here. Callers count on this not returning and use their values
// right after the test.
[[noreturn]] void fail(std::string_view text)
{
    Output::flush();
    std::string line = Output::pretty_fmt("<r><red>error<r><d>:<r> ", Output::stderr_is_terminal());
    line += text;
    line += '\n';
    Output::write_str(false, line);
    Output::flush();
    Global::exit(1);
}

// The outfile of a compile: as given, else the entry's name without its extension, in the
// working directory.
std::string compile_outfile(const Command::Context& context, std::string_view cwd)
{
    if (!context.outfile.empty())
        return absolute(cwd, context.outfile);
    // The name comes from the entry's last component: "src/cli.ts" gives "cli" in the working
    // directory. Unlike derived_compile_outfile, "app/index.ts" stays "index" and does not take
    // the folder's name.
    std::string_view entry = context.args.entry_points.empty() ? std::string_view("index") : std::string_view(context.args.entry_points[0]);
    entry = entry.substr(entry.rfind('/') == std::string_view::npos ? 0 : entry.rfind('/') + 1);
    if (size_t dot = entry.rfind('.'); dot != std::string_view::npos && dot > 0)
        entry = entry.substr(0, dot);
    return absolute(cwd, entry);
}

// Takes the options by value, since it changes them for the compile and then moves them into the
// build. It ends the process on success and on failure, so the caller has nothing to do after it.
[[noreturn]] void compile_build(const Command::Context& context, bundler::BuildOptions options, std::string_view cwd,
                                std::chrono::steady_clock::time_point started)
{
    // Tested first because compile_outfile names the program after the first entry point.
    if (options.entry_points.size() != 1)
        fail("kiv build --compile takes exactly one entry point");
    std::string outfile = compile_outfile(context, cwd);
    // A Windows target given on the command line turns "app" into "app.exe"; a name that already
    // ends so is kept.
    if (context.compile_target && context.compile_target->os == CompileTarget::Os::windows && !outfile.ends_with(".exe"))
        outfile += ".exe";
    // This is a view into `outfile`, so the name must be final by now, suffix included. For "/app"
    // the view is empty, and "/" is passed to the writer in its place.
    std::string_view outdir = std::string_view(outfile).substr(0, outfile.rfind('/'));
    const bundler::CompileSettings settings = compile_settings(context);
    // Assets are read back by their virtual paths alone.
    options.public_path.clear();
    // The order around this call matters: it appends the virtual root to public_path, which is
    // therefore cleared before, and it leaves a source map mode of none alone, so the mode is
    // forced after.
    bundler::prepare_compile_options(options, settings.target);
    // Stacks of a compiled program name the authored lines whatever --sourcemap says.
    options.source_map = bundler::SourceMapMode::external;
    bundler::BuildResult result = bundler::run_build(std::move(options));
    // Printed before the result is tested, so messages show for a successful build too.
    if (!result.log.messages.empty())
        print_log(result.log);
    if (!result.ok())
        Global::exit(1);
    const auto bundled = std::chrono::steady_clock::now();
    // An empty text means success. The contents of the outputs are still in `result`, which the
    // writer reads.
    if (std::string failure = write_compiled_executable(settings, result, outdir.empty() ? "/" : outdir, outfile); !failure.empty())
        fail(failure);
    // Adding 0.5 before the cast rounds to the nearest millisecond: 12.6 becomes 13.1 and is cut
    // to 13.
    auto milliseconds = [](auto from, auto to) { return std::to_string(int64_t(std::chrono::duration<double, std::milli>(to - from).count() + 0.5)); };
    std::string shown = outfile.starts_with(cwd) && outfile.size() > cwd.size() ? "./" + outfile.substr(cwd.size() + 1) : outfile;
    Output::write_str(true, "  [" + milliseconds(started, bundled) + "ms]  bundle  " + std::to_string(result.module_count)
                                + (result.module_count == 1 ? " module\n" : " modules\n") + "  [" + milliseconds(bundled, std::chrono::steady_clock::now())
                                + "ms] compile  " + shown + "\n");
    Output::flush();
    Global::exit(0);
}

} // namespace

// `kiv build --app`: the framework application's production build, a built-in script that
// bundles with the bundler and renders with the framework in the main VM.
[[noreturn]] void run_app_build(Command::Context& context)
{
#if KIV_HAVE_ENGINE
    // A failure to read the environment ends the command before the script starts.
    if (AnyErrorCode env_error = load_command_env(context))
        fail(std::string(AnyError::name(env_error)) + " reading the environment");
    // The script gets its input as words: the entry points first, then the debug switches that are
    // set.
    std::vector<std::string> words = context.args.entry_points;
    if (context.debug_dump_server_files)
        words.push_back("--debug-dump-server-files");
    if (context.debug_no_minify)
        words.push_back("--debug-no-minify");
    // This function is declared noreturn, so the call must end the process itself.
    builtins::run_builtin_command("internal:framework_build", "build", std::move(words), runtime_entry_options(context));
#else
    (void)context;
    fail("kiv build --app needs the script runtime, which this build of kiv does not have");
#endif
}

// Reads the options, refuses combinations that cannot work, sets up macros, and then either
// compiles or bundles. Every path ends the process, so code placed after a call to this does not
// run.
void run_build_command(Command::Context& context)
{
    if (context.app)
        run_app_build(context);
    // Taken before the options are read, so the reported time includes loading the environment and
    // starting the engine.
    const auto started = std::chrono::steady_clock::now();
    Maybe<std::string_view> cwd = sys::cached_cwd();
    if (!cwd)
        fail("The working directory cannot be read");
    bundler::BuildOptions options = build_options_of(context, *cwd);
    // Kept in a local because the options are moved into the build before the answer is needed
    // again.
    const bool to_stdout = options.outdir.empty() && options.outfile.empty();
    // Both tests apply to --compile too: two entry points with neither an outdir nor an outfile
    // stop here, before compile_build can give its own message.
    if (to_stdout && options.entry_points.size() > 1)
        fail("Must use \"--outdir\" when there are multiple input files");
    if (!options.outfile.empty() && options.entry_points.size() > 1)
        fail("Cannot use \"--outfile\" when there are multiple input files; use \"--outdir\" instead");

    // Macro calls run in a VM of their own thread, made by the first call; the engine it needs
    // starts here, on the main thread, as the engine asks.
    std::unique_ptr<bundler::MacroHost> macros;
    options.no_macros = context.macro_remap.disabled;
    for (const auto& [path, names] : context.macro_remap.table)
        for (const auto& [name, target] : names)
            options.macro_remap[path][name] = target;
    if (!options.no_macros) {
        // With macros disabled neither the runtime nor the host is made, which spares a plain
        // bundle the engine's start.
        vm::initialize_runtime_once(false, &module_loader::fill_runtime_hooks);
        macros = bundler_script::make_macro_thread_host();
        // The options only borrow the host. `macros` is declared outside this block so that it
        // outlives run_build.
        options.macros = macros.get();
    }
    // Comes after the macro setup, so compiled programs can use macros as well.
    if (context.compile)
        compile_build(context, std::move(options), *cwd, started);
    bundler::BuildResult result = bundler::run_build(std::move(options));
    if (!result.log.messages.empty())
        print_log(result.log);
    if (!result.ok()) {
        // A failed path means an output could not be written, and the log does not name it here,
        // so it is reported now. Other failures just exit with 1, after the log above.
        if (!result.failed_path.empty())
            fail(std::string(AnyError::name(result.error)) + " writing \"" + result.failed_path + "\"");
        Global::exit(1);
    }
    if (to_stdout) {
        // An imported page's files go beside the server's code; standard output has no beside.
        for (const bundler::InputFile& file : result.graph.files)
            if (file.has(bundler::file_is_html_import))
                fail("A server build that imports an HTML file writes the page's files beside its own: use \"--outdir\" or \"--outfile\"");
        // Source maps are left out so that the stream carries the outputs' own text, written one
        // after another with nothing between them.
        for (const bundler::OutputFile& file : result.files)
            if (file.kind != bundler::OutputKind::sourcemap)
                Output::write_str(true, file.contents);
        Output::flush();
        Global::exit(0);
    }
    const double elapsed_ms
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::string summary = "Bundled " + std::to_string(result.module_count)
        + (result.module_count == 1 ? " module in " : " modules in ") + std::to_string(int64_t(elapsed_ms + 0.5)) + "ms\n\n";
    for (const bundler::OutputFile& file : result.files) {
        std::string shown = file.path;
        // With cwd "/w", "/w/out/a.js" is shown as "./out/a.js". The test for the slash keeps
        // "/w2/a.js" as it is, since it merely starts with the same letters.
        if (shown.starts_with(*cwd) && shown.size() > cwd->size() && shown[cwd->size()] == '/')
            shown = "./" + shown.substr(cwd->size() + 1);
        summary += "  " + shown + "  " + size_text(file.contents.size());
        // Chunks are listed without a label; the other kinds get theirs in brackets.
        if (file.kind != bundler::OutputKind::chunk)
            summary += "  (" + std::string(bundler::output_kind_name(file.kind)) + ")";
        summary += '\n';
    }
    summary += '\n';
    Output::write_str(true, summary);
    Output::flush();
    Global::exit(0);
}

} // namespace kiv::cli
