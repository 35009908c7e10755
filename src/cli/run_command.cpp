#include "cli/run_command.h"

#include "cli/config/kivfig.h"
#include "cli/lockfile_print.h"
#include "cli/markdown_viewer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/ci_detection.h"
#include "cli/command_env.h"
#include "cli/cron_jobs.h"
#include "cli/entry_exit.h"
#include "cli/feedback_command.h"
#include "cli/options/command_context.h"
#include "cli/options/option_reader.h"
#include "cli/options/param_table.h"
#include "cli/runtime_options.h"
#include "cli/scripts/package_manifest.h"
#include "install/node_shim.h"
#include "install/script_rewrite.h"
#include "platform/limits.h"
#include "startup/crash_report.h"
#include "startup/process_helpers.h"
#include "sys/argv.h"
#include "sys/build_facts.h"
#include "sys/env_map.h"
#include "sys/env_switches.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/path.h"
#include "sys/process_facts.h"
#include "sys/process_settings.h"
#include "sys/sys_error.h"
#include "sys/syscalls.h"
#include "sys/which.h"
#include "shell/interp/run_text.h"
#if KIV_HAVE_ENGINE
#include "module/builtins/eval_script.h"
#include "module/fetch_state.h"
#include "inspector/debugger_thread.h"
#include "module/module_loader.h"
#include "module/run_target.h"
#include "vm/process/no_orphans.h"
#include "vm/run_entry.h"
#endif

namespace kiv::cli::RunCommand {

namespace {

std::atomic<PackageJsonReader> package_json_reader { nullptr };
std::atomic<decltype(ScriptRunners::run_filtered_scripts)> filtered_runner { nullptr };
std::atomic<decltype(ScriptRunners::run_script_list)> list_runner { nullptr };

struct ExtensionEntry {
    std::string_view extension;
    Loader loader;
};
constexpr ExtensionEntry extension_table[] = {
    { ".js", Loader::jsx }, { ".jsx", Loader::jsx }, { ".cjs", Loader::js }, { ".mjs", Loader::js },
    { ".ts", Loader::ts }, { ".cts", Loader::ts }, { ".mts", Loader::ts }, { ".tsx", Loader::tsx },
    { ".css", Loader::css }, { ".json", Loader::json }, { ".jsonc", Loader::jsonc }, { ".json5", Loader::json5 },
    { ".toml", Loader::toml }, { ".yml", Loader::yaml }, { ".yaml", Loader::yaml }, { ".wasm", Loader::wasm },
    { ".node", Loader::napi }, { ".txt", Loader::text }, { ".text", Loader::text }, { ".html", Loader::html },
    { ".md", Loader::md }, { ".markdown", Loader::md },
};

bool runs_as_file(std::optional<Loader> loader)
{
    if (!loader)
        return false;
    switch (*loader) {
    case Loader::jsx:
    case Loader::js:
    case Loader::ts:
    case Loader::tsx:
    case Loader::wasm:
    case Loader::kivsh:
    case Loader::md:
        return true;
    default:
        return false;
    }
}

bool is_data_loader(std::optional<Loader> loader)
{
    if (!loader)
        return false;
    switch (*loader) {
    case Loader::jsx:
    case Loader::js:
    case Loader::ts:
    case Loader::tsx:
    case Loader::json:
    case Loader::jsonc:
    case Loader::toml:
    case Loader::yaml:
    case Loader::json5:
        return true;
    default:
        return false;
    }
}

std::string error_prefix() { return markup("<r><red>error<r><d>:<r> <b>"); }

[[noreturn]] void exit_with(std::string message, uint32_t code)
{
    Output::write_str(false, message);
    Output::flush();
    Global::exit(code);
}

// "error: <message> "<target>"" with the message and the target bold.
[[noreturn]] void exit_not_found(std::string_view message, std::string_view target, std::string_view note)
{
    std::string line = error_prefix();
    line += message;
    line += '"';
    line += target;
    line += '"';
    line += markup("<r>\n");
    if (!note.empty()) {
        line += markup("<d>note<r><d>:<r> ");
        line += note;
        line += '\n';
    }
    exit_with(std::move(line), 1);
}

// The context of the run that reached the file attempt (the script's arguments and run options).
const Command::Context* file_run_context = nullptr;

#if KIV_HAVE_ENGINE
// A script string literal of `text` (UTF-8 kept as it is).
std::string script_string_literal(std::string_view text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

// Whether the runtime options make string input an ES module (`--input-type=module`).
bool input_type_is_module(const std::vector<std::string>& exec_argv)
{
    bool module = false;
    for (size_t i = 0; i < exec_argv.size(); i++) {
        if (exec_argv[i].starts_with("--input-type="))
            module = exec_argv[i] == "--input-type=module";
        else if (exec_argv[i] == "--input-type" && i + 1 < exec_argv.size())
            module = exec_argv[i + 1] == "module";
    }
    return module;
}

// node's --check: the file (or the text read from standard input, named `name`) is parsed as its
// loader would parse it and nothing of it runs; a syntax error is printed and the exit code is 1.
[[noreturn]] void check_syntax_only(std::string_view name, std::optional<std::string_view> text, std::string_view loader, const vm::RunEntryOptions& options)
{
    // Reported as node reports it: "<file>:<line>", the line, a caret, then "SyntaxError: <message>".
    // A CommonJS file is also compiled inside the module wrapper when a preload replaced it, as
    // node checks it in the wrapper it would run in. The check itself is an ES module, so that a
    // replaced wrapper does not wrap it, and the options that type string input are not its own.
    bool module_text = text && input_type_is_module(options.exec_argv);
    std::string script = "import fs from \"node:fs\"; import vm from \"node:vm\"; import Module from \"node:module\";"
        " const path = " + script_string_literal(name) + "; const source = "
        + (text ? script_string_literal(*text) : std::string("fs.readFileSync(path, \"utf8\")")) + ";"
        " const fail = (line, lineText, column, message) => { process.stderr.write(`${path}:${line}\\n${lineText}\\n${\" \".repeat(Math.max(column - 1, 0))}^\\n\\nSyntaxError: ${message}\\n`); process.exit(1); };"
        " try { new Kiv.Transpiler({ loader: \"" + std::string(loader) + "\" }).transformSync(source); } catch (error) {"
          " const at = error && error.position; if (!at) throw error; fail(at.line, at.lineText, at.column, error.message); }"
        " const [head, tail] = Module.wrapper;"
        " if (" + std::string(module_text ? "false" : "true") + " && !path.endsWith(\".mjs\") && !path.endsWith(\".mts\") && (head !== \"(function (exports, require, module, __filename, __dirname) { \" || tail !== \"\\n});\")) {"
          " try { new vm.Script(head + source + tail, { filename: path }); } catch (error) {"
            " if (!(error instanceof SyntaxError)) throw error; const headLines = head.split(\"\\n\").length - 1;"
            " const line = Math.max((error.line ?? 1) - headLines, 1); const lineText = source.split(\"\\n\")[line - 1] ?? \"\";"
            " fail(line, lineText, lineText.length - lineText.trimStart().length + 1, error.message); } }"
        " process.exit(0);";
    vm::RunEntryOptions run = options;
    std::vector<std::string> kept;
    for (size_t i = 0; i < run.exec_argv.size(); i++) {
        const std::string& word = run.exec_argv[i];
        if (word == "--input-type" || word == "--experimental-default-type") {
            i++;
            continue;
        }
        if (!word.starts_with("--input-type=") && !word.starts_with("--experimental-default-type="))
            kept.push_back(word);
    }
    run.exec_argv = std::move(kept);
    builtins::run_eval_script(script, false, run);
}

bool has_check_option(const std::vector<std::string>& exec_argv)
{
    return std::find(exec_argv.begin(), exec_argv.end(), "--check") != exec_argv.end();
}
#endif

#if KIV_HAVE_ENGINE
// A shell file runs on the shell's mini loop: $0 is its path, $1... the words after it.
[[noreturn]] void run_shell_file(std::string_view path, size_t entry)
{
    std::string text;
    FILE* file = fopen(std::string(path).c_str(), "rb");
    if (!file)
        exit_with(error_prefix() + "could not read " + std::string(path) + ": " + strerror(errno) + "\n", 1);
    char chunk[65536];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, got);
    fclose(file);
    shell::TextRun run;
    run.text = text;
    run.positional.push_back(std::string(path));
    if (const Command::Context* context = file_run_context) {
        for (size_t i = entry + 1; i < context->positionals.size(); ++i)
            run.positional.push_back(context->positionals[i]);
        for (const std::string& argument : context->passthrough)
            run.positional.push_back(argument);
    }
    run.env = &process_environment();
    Output::flush();
    int code = shell::run_text(run);
    Output::flush();
    Global::exit(uint8_t(code));
}
#endif

// Running a file needs the runtime (or the shell, or the Markdown viewer). The script's arguments
// are the positionals after `entry` (the file's own), then the passthrough list.
[[noreturn]] void boot_file(std::string_view path, size_t entry)
{
    std::string_view extension = path_extension(path);
#if KIV_HAVE_ENGINE
    if (extension == ".sh" || loader_from_extension(extension) == Loader::kivsh)
        run_shell_file(path, entry);
#else
    if (extension == ".sh")
        exit_not_built("the shell");
#endif
    if (loader_from_extension(extension) == Loader::md)
        show_markdown_file(path);
#if KIV_HAVE_ENGINE
    // The module loader runs every other file: script files by their loader, an entry of any other
    // extension as node does (JavaScript).
    std::optional<Loader> loader = loader_from_extension(extension);
    vm::RunEntryOptions options;
    if (const Command::Context* context = file_run_context)
        options = runtime_entry_options(*context);
    else {
        options.fill_module_hooks = &module_loader::fill_runtime_hooks;
        options.main_keeps_links = env_var::NODE_PRESERVE_SYMLINKS_MAIN();
    }
    inspector::register_debugger();
    options.version_line = version_line();
    if (const Command::Context* context = file_run_context) {
        options.reload_mode = context->hot_reload;
        // "--loader .ext:name" decides the loader of files with those extensions.
        if (const auto& loaders = context->args.loaders) {
            auto& table = module_loader::loader_state().extension_loaders;
            for (size_t i = 0; i < loaders->extensions.size() && i < loaders->codes.size(); ++i)
                table.emplace_back(loaders->extensions[i], module_loader::loader_from_code(loaders->codes[i]));
        }
        // The positionals after the entry, then everything after the positional limit.
        const std::vector<std::string>& positionals = context->positionals;
        for (size_t i = entry + 1; i < positionals.size(); ++i)
            options.script_arguments.push_back(positionals[i]);
        for (const std::string& argument : context->passthrough)
            options.script_arguments.push_back(argument);
        // process.execArgv: the runtime's own options, the words before the entry (not "run", and
        // not a "--" that ends the options, which node leaves out too).
        const std::vector<std::string>& raw = argv::raw_list();
        if (entry < positionals.size()) {
            for (size_t i = 1; i < raw.size() && raw[i] != positionals[entry]; ++i) {
                if (!(raw[i] == "run" && entry == 1) && raw[i] != "--")
                    options.exec_argv.push_back(raw[i]);
            }
        }
        if (has_check_option(options.exec_argv))
            check_syntax_only(path, std::nullopt, loader && *loader == Loader::ts ? "ts" : loader && *loader == Loader::tsx ? "tsx" : loader && *loader == Loader::jsx ? "jsx" : "js", options);
    }
    vm::run_file(path, options);
#else
    (void)entry;
    exit_not_built("the script runtime");
#endif
}

// The index of the entry among the positionals: the word "run" goes first when it was given.
size_t entry_index(const Command::Context& context)
{
    return !context.positionals.empty() && context.positionals[0] == "run" ? 1 : 0;
}

std::string current_directory(AnyErrorCode& error)
{
    auto directory = OptionReader::working_directory();
    if (!directory) {
        error = directory.error();
        return {};
    }
    return std::move(*directory);
}

// The file attempt: a path that opens and is not a directory runs at once. Every failure is silent.
void try_file(std::string_view target, std::string_view cwd)
{
    std::string path;
    bool joins = target[0] != '/' && (target[0] == '~' || target.starts_with(".."));
    if (joins) {
        char buffer[plat::path_max];
        std::string_view parts[] = { target };
        auto joined = path_join_into_buf(cwd, buffer, parts);
        if (!joined)
            return;
        path.assign(*joined);
    } else {
        if (target.size() >= 1024)
            return;
        path.assign(target);
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status {};
    bool regular = fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
    // --preserve-symlinks-main: the entry keeps the path it was named by, so its own imports resolve
    // from the link's folder and its package scope is the link's.
    const bool keep_links = (file_run_context && file_run_context->preserve_symlinks_main) || env_var::NODE_PRESERVE_SYMLINKS_MAIN();
    if (regular && keep_links) {
        close(fd);
        char buffer[plat::path_max];
        std::string_view parts[] = { path };
        if (auto absolute = path_join_into_buf(cwd, buffer, parts))
            boot_file(*absolute, file_run_context ? entry_index(*file_run_context) : 0);
        return;
    }
    char real[plat::path_max];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t real_length = regular ? readlink(link.c_str(), real, sizeof real - 1) : -1;
    close(fd);
    if (real_length <= 0)
        return;
    boot_file(std::string_view(real, static_cast<size_t>(real_length)), file_run_context ? entry_index(*file_run_context) : 0);
}

// The --eval/--print text as the entry "[eval]"; the positionals from `first` on, then the
// passthrough list, are its arguments. With --interactive, node's REPL starts before the text runs.
[[noreturn]] void boot_eval(const Command::Context& context, size_t first)
{
#if KIV_HAVE_ENGINE
    vm::RunEntryOptions options = runtime_entry_options(context);
    options.version_line = version_line();
    for (size_t i = first; i < context.positionals.size(); ++i)
        options.script_arguments.push_back(context.positionals[i]);
    for (const std::string& argument : context.passthrough)
        options.script_arguments.push_back(argument);
    // process.execArgv: every word before the script's arguments (the -e text included, as node
    // lists it), without a "--" that ends the options.
    const std::vector<std::string>& raw = argv::raw_list();
    size_t end = raw.size() >= options.script_arguments.size() ? raw.size() - options.script_arguments.size() : 0;
    if (end > 1 && raw[end - 1] == "--")
        --end;
    for (size_t i = 1; i < end; ++i)
        options.exec_argv.push_back(raw[i]);
    // node refuses to check text it was told to run.
    if (has_check_option(options.exec_argv)) {
        auto executable = self_exe_path();
        exit_with(std::string(executable ? *executable : std::string_view("kiv")) + ": either --check or --eval can be used, not both\n", 9);
    }
    if (context.interactive)
        builtins::run_interactive_script(context.eval_script, context.eval_and_print, options);
    builtins::run_eval_script(context.eval_script, context.eval_and_print, options);
#else
    (void)context;
    (void)first;
    exit_not_built("the script runtime");
#endif
}

// A program read from standard input runs as "<cwd>/[stdin]"; its arguments are "-", then the
// positionals from `first` on and the passthrough list.
[[noreturn]] void boot_stdin(const Command::Context& context, std::string_view text, size_t first)
{
#if KIV_HAVE_ENGINE
    vm::RunEntryOptions options = runtime_entry_options(context);
    options.version_line = version_line();
    options.script_arguments.push_back("-");
    for (size_t i = first; i < context.positionals.size(); ++i)
        options.script_arguments.push_back(context.positionals[i]);
    for (const std::string& argument : context.passthrough)
        options.script_arguments.push_back(argument);
    // process.execArgv: the runtime's options before the "-" entry, as for a file (node lists
    // them too), so that the start-up options they hold apply to this entry as well.
    const std::vector<std::string>& raw = argv::raw_list();
    for (size_t i = 1; i < raw.size() && raw[i] != "-"; ++i) {
        if (!(raw[i] == "run" && first == 2) && raw[i] != "--")
            options.exec_argv.push_back(raw[i]);
    }
    if (has_check_option(options.exec_argv))
        check_syntax_only("[stdin]", text, "tsx", options);
    builtins::run_stdin_script(text, options);
#else
    (void)context;
    (void)text;
    (void)first;
    exit_not_built("the script runtime");
#endif
}

// Every run targets the runtime, which reads the process environment from the map: load it and
// the `.env` files before any file or package script runs.
AnyErrorCode prepare_run(Command::Context& context)
{
    context.args.target = Target::kiv;
    if (AnyErrorCode env_error = load_command_env(context))
        return env_error;
    apply_runtime_options(context);
#if KIV_HAVE_ENGINE
    // "--no-orphans" or run.noOrphans: from here on this process neither outlives its parent nor
    // leaves children behind, whether it runs a file or package scripts.
    if (process_settings::no_orphans_requested.load()) {
        no_orphans::enable();
        // Children take their environment from the map, which was read before the switch.
        process_environment().put("KIV_FEATURE_FLAG_NO_ORPHANS", "1");
    }
#endif
    return 0;
}

// `kiv --eval=CODE run a b`: the command-word test skipped the option and took "run" for the
// command, but the words after the evaluated text are all its arguments, as with `kiv -e CODE run`.
bool eval_option_before_run_word(std::span<const std::string_view> arguments)
{
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument == "run")
            return false;
        for (std::string_view name : { "--eval", "--print", "-e", "-p" })
            if (argument.starts_with(name) && (argument.size() == name.size() || argument[name.size()] == '='))
                return true;
    }
    return false;
}

} // namespace

std::optional<std::string> find_package_json(std::string_view cwd)
{
    std::string dir(cwd);
    while (true) {
        std::string candidate = dir == "/" ? "/package.json" : dir + "/package.json";
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            return candidate;
        if (dir == "/" || dir.empty())
            return std::nullopt;
        size_t slash = dir.find_last_of('/');
        dir = slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
    }
}

std::string package_directory(std::string_view package_json_path)
{
    std::string_view dir = package_json_path.substr(0, package_json_path.size() - std::string_view("package.json").size());
    while (dir.size() > 1 && path::is_separator(dir.back()))
        dir.remove_suffix(1);
    return std::string(dir);
}

namespace {

void put_if_absent(EnvMap& env, std::string_view name, std::string_view value)
{
    if (!env.contains(name))
        env.put(name, value);
}

struct RunState {
    std::string cwd;
    std::optional<std::string> package_json_path;
    std::optional<PackageJson> package_json; // parsed, when a reader is installed
    std::string inherited_path;
};

// The script environment: the npm_* variables of the npm style.
void configure_env(RunState& state, Command::Context& context)
{
    EnvMap& env = process_environment();
    state.package_json_path = find_package_json(state.cwd);
    if (state.package_json_path) {
        if (PackageJsonReader reader = package_json_reader.load()) {
            auto text = sys::read_file_at(AT_FDCWD, *state.package_json_path);
            if (text)
                state.package_json = reader(*state.package_json_path, *text);
        }
    }
    put_if_absent(env, "npm_config_local_prefix", state.cwd);
    if (process_settings::no_orphans_requested.load())
        env.put("KIV_FEATURE_FLAG_NO_ORPHANS", "1");
    std::string agent = "kiv/";
    agent += crash_handler::product_version;
    agent += " npm/? node/";
    agent += build_facts::reported_node_version;
    agent += " linux x64";
    agent += ci::agent_suffix();
    put_if_absent(env, "npm_config_user_agent", agent);
    if (!env.contains("npm_execpath")) {
        if (auto self = self_exe_path())
            env.put("npm_execpath", *self);
    }
    if (state.package_json_path) {
        if (state.package_json) {
            if (!state.package_json->name.empty() && !env.contains("npm_package_name"))
                env.put("npm_package_name", state.package_json->name);
        }
        put_if_absent(env, "npm_package_json", *state.package_json_path);
        if (state.package_json) {
            if (!state.package_json->version.empty() && !env.contains("npm_package_version"))
                env.put("npm_package_version", state.package_json->version);
            for (const auto& [key, value] : state.package_json->config)
                env.put("npm_package_config_" + key, value);
        }
    }
    (void)context;
}

// PATH with the project's executable directories in front; the inherited value is kept.
void configure_path(RunState& state, const Command::Context& context)
{
    EnvMap& env = process_environment();
    state.inherited_path = std::string(env.get("PATH").value_or(""));
    std::string fake_node;
    bool force = context.force_kiv_runtime;
    bool need_fake = force;
    if (!force) {
        char found[plat::path_max];
        need_fake = !kiv::which(found, state.inherited_path, state.cwd, "node");
    }
    if (need_fake) {
        auto self = self_exe_path();
        if (self) {
            if (auto dir = install::node_shim_directory(*self)) {
                fake_node = *dir;
                if (!force) {
                    env.put("NODE", fake_node);
                    env.put("npm_node_execpath", fake_node);
                    env.put("npm_execpath", *self);
                }
            }
        }
    }
    std::string package_dir = state.package_json_path ? package_directory(*state.package_json_path) : std::string();
    std::string path = build_path_with_bin_dirs(fake_node, package_dir, state.cwd, state.inherited_path);
    if (fake_node.empty()) {
        // The "kiv run" a script's "npm run" became must find kiv; last, so the user's own node
        // and kiv come first.
        if (auto self = self_exe_path()) {
            if (auto dir = install::node_shim_directory(*self))
                install::append_path_entry(path, *dir);
        }
    }
    env.put("PATH", path);
}

[[noreturn]] void raise_child_signal(int signal)
{
    if (env_var::KIV_INTERNAL_SUPPRESS_CRASH_IN_KIV_RUN()) {
        struct rlimit limit {};
        if (getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur != 0) {
            limit.rlim_cur = 0;
            setrlimit(RLIMIT_CORE, &limit);
        }
    }
    Output::flush();
    Global::raise_ignoring_crash_handler(signal);
}

// Starts `path` with `arguments` in `directory` and waits. Returns the wait status, or an errno.
std::expected<int, int> spawn_and_wait(const std::string& path, const std::vector<std::string>& arguments, const std::string& directory)
{
    std::vector<char*> child_argv;
    std::vector<std::string> owned = arguments;
    for (auto& argument : owned)
        child_argv.push_back(argument.data());
    child_argv.push_back(nullptr);
    EnvBlock block = process_environment().create_envp();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    Output::flush();
    // Signals that reach kiv while it waits go on to the child, which decides the outcome.
    signal_forward_install();
    int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, child_argv.data(), block.envp());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        signal_forward_restore();
        return std::unexpected(error);
    }
    signal_forward_child_pid = pid;
    signal_forward_pending();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            int wait_error = errno;
            signal_forward_restore();
            return std::unexpected(wait_error);
        }
    }
    signal_forward_restore();
    return status;
}

std::string quoted_bold(std::string_view prefix_markup, std::string_view name, std::string_view suffix_markup)
{
    std::string line = markup(prefix_markup);
    line += '"';
    line += name;
    line += '"';
    line += markup(suffix_markup);
    return line;
}

// Runs an executable of the search path with the passthrough arguments; never returns.
[[noreturn]] void run_executable(bool silent, size_t positional_count, const std::string& path, const std::string& directory,
    const std::vector<std::string>& passthrough, std::string_view typed_name)
{
    std::vector<std::string> arguments;
    arguments.push_back(path);
    arguments.insert(arguments.end(), passthrough.begin(), passthrough.end());
    std::string_view shown = display_name(path);
    auto result = spawn_and_wait(path, arguments, directory);
    if (!result) {
        if (!silent) {
            struct stat status {};
            int stat_error = stat(path.c_str(), &status) == 0 ? 0 : errno;
            std::string line;
            if (stat_error == EPERM || stat_error == ENOENT || stat_error == ENOTDIR) {
                line = quoted_bold("<r><red>error<r><d>:<r> Failed to run ", shown, " due to error:\n");
                SysError::with_path(stat_error, SyscallTag::stat, path).format(line);
                line += '\n';
            } else if (stat_error == 0 && S_ISDIR(status.st_mode)) {
                line = quoted_bold("<r><red>error<r><d>:<r> Failed to run directory ", shown, "\n");
            } else {
                line = quoted_bold("<r><red>error<r><d>:<r> Failed to run ", shown, " due to <red>");
                line += SystemErrno::name(result.error());
                line += markup("<r>\n");
            }
            Output::write_str(false, line);
        }
        Output::flush();
        Global::exit(1);
    }
    int status = *result;
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        if (!silent && signal != SIGINT) {
            std::string line = quoted_bold("<r><red>error<r><d>:<r> Failed to run ", shown, " due to signal ");
            line += SignalCode::name(signal);
            line += '\n';
            Output::write_str(false, line);
        }
        raise_child_signal(signal);
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (code == 0 || silent)
        Global::exit(static_cast<uint32_t>(code));
    std::string line;
    if (code == 130) {
        line = quoted_bold("<r><red>error<r><d>:<r> Failed to run ", shown, " due to exit code 130\n");
    } else {
        line = quoted_bold("<r><red>error<r><d>:<r> <b>", shown, "<r> exited with code ");
        line += std::to_string(code);
        line += '\n';
        bool missing_script = ((typed_name == "kill" || typed_name == "link" || typed_name == "install") && code == 2 && positional_count == 1)
            || (typed_name == "test" && code == 1);
        if (missing_script) {
            line += quoted_bold("<blue>note<r><d>:<r> a package.json script ", typed_name, " was not found\n");
        }
    }
    Output::write_str(false, line);
    Output::flush();
    Global::exit(static_cast<uint32_t>(code));
}

// The shell that runs package.json scripts, found once per process.
std::optional<std::string> default_shell(std::string_view path_value, std::string_view cwd)
{
    static std::atomic<uint8_t> state { 0 };
    static std::optional<std::string> shell;
    uint8_t expected = 0;
    if (state.compare_exchange_strong(expected, 1)) {
        char found[plat::path_max];
        for (std::string_view name : { "bash", "sh", "zsh" }) {
            if (auto path = kiv::which(found, path_value, cwd, name)) {
                shell = std::string(*path);
                break;
            }
        }
        if (!shell) {
            for (const char* fixed : { "/bin/bash", "/usr/bin/bash", "/usr/local/bin/bash", "/bin/sh", "/usr/bin/sh", "/usr/bin/zsh",
                     "/usr/local/bin/zsh", "/system/bin/sh" }) {
                if (which_detail::is_executable_file(fixed)) {
                    shell = std::string(fixed);
                    break;
                }
            }
        }
        state.store(2);
    }
    while (state.load() != 2)
        sched_yield();
    return shell;
}

// Bytes after which an argument needs quoting before it is joined to a script's command line.
bool needs_shell_quoting(std::string_view argument)
{
    if (argument.empty())
        return true;
    for (unsigned char c : argument) {
        if (c < 0x20 || c == 0x7f)
            return true;
        switch (c) {
        case ' ': case '"': case '\'': case '\\': case '$': case '`': case ';': case '&': case '|': case '<': case '>':
        case '(': case ')': case '*': case '?': case '[': case ']': case '{': case '}': case '~': case '#': case '!': case '=':
        case '%':
            return true;
        default:
            break;
        }
    }
    return false;
}

void shell_double_quote(std::string_view bytes, std::string& out)
{
    out += '"';
    for (char c : bytes) {
        if (c == '"' || c == '$' || c == '\\' || c == '`') {
            out += '\\';
            out += c;
        } else if (c == '\b') {
            out += c;
            out += "\"\"";
        } else {
            out += c;
        }
    }
    out += '"';
}

// Runs one package.json script through the system shell; returns only on success or when no shell
// can be found.
AnyErrorCode run_package_script(const Command::Context& context, std::string_view script, std::string_view name,
    const std::string& directory, const std::vector<std::string>& passthrough, std::string_view search_path)
{
    std::string path_value(search_path.empty() ? process_environment().get("PATH").value_or("") : search_path);
    std::optional<std::string> shell;
    if (context.use_system_shell) {
        shell = default_shell(path_value, directory);
        if (!shell) {
            static std::atomic<AnyErrorCode> missing_shell { 0 };
            return AnyError::set_from_name(missing_shell, "MissingShell");
        }
    }
    EnvMap& env = process_environment();
    env.put("npm_lifecycle_event", name);
    env.put("npm_lifecycle_script", script);
    // Calls of other package managers inside the script run through kiv.
    std::string command;
    install::rewrite_package_manager_commands(command, script);
    for (const auto& argument : passthrough) {
        command += ' ';
        if (needs_shell_quoting(argument))
            shell_double_quote(argument, command);
        else
            command += argument;
    }
    if (!context.silent) {
        std::string line = markup("<r><d><magenta>$<r> <d><b>");
        line += command;
        line += markup("<r>\n");
        Output::write_str(false, line);
        Output::flush();
    }
#if KIV_HAVE_ENGINE
    if (!shell) {
        // The embedded shell runs the script in this process, with the script's search path.
        EnvMap script_env = env.clone();
        script_env.put("PATH", path_value);
        shell::TextRun run;
        run.text = command;
        run.positional.push_back(std::string(self_exe_path().value_or("kiv")));
        run.env = &script_env;
        run.cwd = directory;
        int code = shell::run_text(run);
        Output::flush();
        if (code == 0)
            return 0;
        if (!context.silent && code != 2) {
            std::string line = quoted_bold("<r><red>error<r><d>:<r> script ", name, " exited with code ");
            line += std::to_string(code);
            line += '\n';
            Output::write_str(false, line);
        }
        Output::flush();
        Global::exit(static_cast<uint32_t>(code));
    }
#else
    if (!shell)
        exit_not_built("the shell");
#endif
    auto result = spawn_and_wait(*shell, { *shell, "-c", command }, directory);
    if (!result) {
        if (!context.silent) {
            std::string line = quoted_bold("<r><red>error<r><d>:<r> Failed to run script <b>", name, "<r> due to error:\n");
            SysError::with_path(result.error(), SyscallTag::posix_spawn, *shell).format(line);
            line += '\n';
            Output::write_str(false, line);
        }
        Output::flush();
        Global::exit(1);
    }
    int status = *result;
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        if (!context.silent && signal != SIGINT) {
            std::string line = quoted_bold("<r><red>error<r><d>:<r> script ", name, " was terminated by signal ");
            line += SignalCode::name(signal);
            line += '\n';
            Output::write_str(false, line);
        }
        raise_child_signal(signal);
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (code == 0)
        return 0;
    if (!context.silent && code != 2) {
        std::string line = quoted_bold("<r><red>error<r><d>:<r> script ", name, " exited with code ");
        line += std::to_string(code);
        line += '\n';
        Output::write_str(false, line);
    }
    Output::flush();
    Global::exit(static_cast<uint32_t>(code));
}

const Script* find_script(const PackageJson& package, std::string_view name)
{
    for (const auto& script : package.scripts) {
        if (script.name == name)
            return &script;
    }
    return nullptr;
}

bool is_lockfile_path(std::string_view path)
{
    size_t slash = path.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return base.size() > 6 && base.ends_with(".lockb");
}

[[noreturn]] void print_general_help_and_exit()
{
#if KIV_HAVE_ENGINE
    // Node's start-up options are checked before anything else, with no entry to run too.
    const std::vector<std::string_view>& words = argv::init();
    if (!words.empty())
        vm::check_startup_options(std::vector<std::string_view>(words.begin() + 1, words.end()), words[0]);
#endif
    Output::flush();
    HelpCommand::print(0);
    Global::exit(0);
}

}

std::optional<Loader> loader_from_extension(std::string_view extension)
{
    for (const auto& entry : extension_table) {
        if (entry.extension == extension)
            return entry.loader;
    }
    return std::nullopt;
}

std::string_view loader_name(Loader loader)
{
    static constexpr std::string_view names[] = { "jsx", "js", "ts", "tsx", "css", "json", "jsonc", "json5", "toml", "yaml", "wasm",
        "napi", "text", "html", "md", "kivsh" };
    return names[static_cast<size_t>(loader)];
}

std::string_view path_extension(std::string_view path)
{
    size_t slash = path.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return base.substr(dot);
}

RunEnvironment prepare_run_environment(Command::Context& context, bool force_runtime)
{
    RunState state;
    AnyErrorCode error = 0;
    state.cwd = current_directory(error);
    context.force_kiv_runtime = context.force_kiv_runtime || force_runtime;
    configure_env(state, context);
    configure_path(state, context);
    return RunEnvironment {state.cwd, state.inherited_path};
}

std::expected<int, int> run_and_wait(const std::string& path, const std::vector<std::string>& arguments, const std::string& directory)
{
    return spawn_and_wait(path, arguments, directory);
}

void exec_silently(const std::string& path, const std::string& directory, const std::vector<std::string>& arguments)
{
    run_executable(true, 1, path, directory, arguments, display_name(path));
}

AnyErrorCode run_lifecycle_script(const Command::Context& context, std::string_view script, std::string_view name,
    const std::string& directory)
{
    return run_package_script(context, script, name, directory, {}, {});
}

void set_package_json_reader(PackageJsonReader reader) { package_json_reader.store(reader); }

std::optional<PackageJson> read_package_json(std::string_view path, std::string_view text)
{
    PackageJsonReader reader = package_json_reader.load();
    return reader ? reader(path, text) : std::nullopt;
}

void set_script_runners(ScriptRunners runners)
{
    filtered_runner.store(runners.run_filtered_scripts);
    list_runner.store(runners.run_script_list);
}

std::string build_path_with_bin_dirs(std::string_view fake_node_dir, std::string_view package_dir, std::string_view cwd,
    std::string_view inherited)
{
    std::string value;
    if (!fake_node_dir.empty()) {
        value += fake_node_dir;
        value += ':';
    }
    if (!package_dir.empty()) {
        value += package_dir;
        value += ':';
    }
    std::string_view dir = cwd;
    while (true) {
        while (dir.size() > 1 && path::is_separator(dir.back()))
            dir.remove_suffix(1);
        if (dir == "/" || dir.empty()) {
            value += "/node_modules/.bin:";
            break;
        }
        value += dir;
        value += "/node_modules/.bin:";
        size_t slash = dir.find_last_of('/');
        if (slash == std::string_view::npos)
            break;
        dir = slash == 0 ? std::string_view("/") : dir.substr(0, slash);
    }
    value += inherited;
    return value;
}

std::string_view display_name(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path.ends_with("/kiv-node/node"))
        return "kiv";
    size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void print_help(const std::vector<Script>* scripts)
{
    bool colors = Output::stdout_colors;
    Output::write_str(true, Output::pretty_fmt("<b>Usage<r>: <b><green>kiv run<r> <cyan>[flags]<r> <blue>\\<file or script\\><r>\n\n<b>Flags:<r>", colors));
    Output::flush();
    ParamHelp::print_table(ParamTables::run_table().help());
    Output::write_str(true, Output::pretty_fmt(R"TXT(

<b>Examples:<r>
  <d>Run a JavaScript or TypeScript file<r>
  <b><green>kiv run<r> <blue>./index.js<r>
  <b><green>kiv run<r> <blue>./index.tsx<r>

  <d>Run a package.json script<r>
  <b><green>kiv run<r> <blue>dev<r>
  <b><green>kiv run<r> <blue>lint<r>

Full documentation is available at <magenta>https://kiv.invalid/docs/cli/run<r>
)TXT",
                                  colors));
    if (scripts) {
        if (scripts->empty()) {
            Output::write_str(true, Output::pretty_fmt("\n<yellow>No \"scripts\" found in package.json.<r>\n", colors));
        } else {
            std::string text = Output::pretty_fmt("\n<b>package.json scripts (", colors);
            text += std::to_string(scripts->size());
            text += Output::pretty_fmt(" found):<r>\n", colors);
            for (const auto& script : *scripts) {
                text += Output::pretty_fmt("\n  <d>$<r> kiv run<r> <blue>", colors);
                text += script.name;
                text += Output::pretty_fmt("<r>\n  <d>  ", colors);
                text += script.command;
                text += Output::pretty_fmt("<r>\n", colors);
            }
            text += '\n';
            Output::write_str(true, text);
        }
    }
    Output::flush();
}

void print_help_without_scripts() { print_help(nullptr); }

AnyErrorCode exec(Command::Tag tag)
{
    // The program's own run reads package.json with the JSON reader and has the workspace runners;
    // tests of the span form install stand-ins instead.
    scripts::install_into_run_command();
    return exec(tag, argv::init());
}

namespace {

// Nothing to run but a program piped in or redirected from a file: node runs standard input then;
// a terminal (or /dev/null) still gets the usage.
bool standard_input_holds_program()
{
    struct stat status {};
    return fstat(0, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISREG(status.st_mode) || S_ISSOCK(status.st_mode));
}

} // namespace

AnyErrorCode exec(Command::Tag tag, std::span<const std::string_view> arguments)
{
    using Command::Tag;
    // An option value in front of the command word hides it (`kiv --filter a run build`, `kiv
    // --define X:1 run app.js`: the command word test stops at "a" and "X:1"). The word is then the
    // first positional: run it as the run command, which reads every option wherever it stands.
    if (tag == Tag::auto_command && OptionReader::first_positional_is_run(tag, arguments))
        tag = Tag::run;
    // 1. The context.
    auto built = Command::create_context(tag, arguments);
    if (!built) {
        if (tag == Tag::auto_command && AnyError::name(built.error()) == "MissingEntryPoint") {
            if (standard_input_holds_program()) {
                std::vector<std::string_view> with_stdin(arguments.begin(), arguments.end());
                with_stdin.push_back("-");
                return exec(tag, with_stdin);
            }
            print_general_help_and_exit();
        }
        return built.error();
    }
    Command::Context& context = **built;
    file_run_context = &context;
    // The working directory's kivfig.toml applies to runs too, unless the option reader already
    // looked for a file for this command (it always does for the run command itself).
    if (tag != Tag::run && !context.config_loaded && !context.config_tried) {
        AnyErrorCode error = 0;
        std::string path = Kivfig::join_path(current_directory(error), "kivfig.toml");
        if (error)
            return error;
        if (AnyErrorCode load_error = Kivfig::load_file(tag, true, path, context))
            Kivfig::fail(Kivfig::log(), load_error);
    }
    if (AnyErrorCode prepare_error = prepare_run(context))
        return prepare_error;

    // 3. Several scripts at once.
    if (context.parallel || context.sequential || !context.filters.empty() || context.workspaces) {
        bool list_mode = context.parallel || context.sequential;
        auto runner = list_mode ? list_runner.load() : filtered_runner.load();
        if (!runner)
            exit_not_built(list_mode ? "the parallel and sequential script runner" : "the workspace script runner");
        AnyErrorCode error = runner(context);
        std::string line = markup("<r><red>error<r><d>:<r> ");
        line += AnyError::name(error);
        line += '\n';
        exit_with(std::move(line), 1);
    }

    bool auto_mode = tag == Tag::auto_command;
    bool report_failures = !(auto_mode && context.if_present);
    (void)report_failures;
    // 5.1 Script text. `kiv run -e` evaluates like `kiv -e` (the run command takes the same option;
    // ignoring it would print the run usage instead); its command word is no script argument.
    // --interactive with nothing else to run (node runs a given file instead) is a REPL session.
    bool interactive_session = context.interactive && context.positionals.size() <= entry_index(context);
    if (!context.eval_script.empty() || interactive_session) {
        AnyErrorCode error = 0;
        current_directory(error);
        if (error)
            return error;
        boot_eval(context, auto_mode || eval_option_before_run_word(arguments) ? 0 : entry_index(context));
    }
    if (!auto_mode) {
        // 4. `kiv run` alone still has its command word as a positional.
        if (context.positionals.empty())
            return 0;
    } else {
        // 5. Lockfile, or nothing to run.
        if (context.args.entry_points.size() == 1 && is_lockfile_path(context.args.entry_points[0])) {
            const std::vector<std::string>& raw = argv::raw_list();
            print_lockfile_command(context.args.entry_points[0], std::find(raw.begin(), raw.end(), "--hash") != raw.end());
        }
        if (context.positionals.empty() && standard_input_holds_program())
            context.positionals.push_back("-");
        if (context.positionals.empty())
            print_general_help_and_exit();
    }

    // 6. The target.
    std::string target = context.positionals[0];
    if (target == "run")
        target = context.positionals.size() > 1 ? context.positionals[1] : std::string();

    AnyErrorCode error = 0;
    RunState state;
    state.cwd = current_directory(error);
    if (error)
        return error;

    // A scheduled run (what a registered cron job starts): the file's `scheduled` export is called
    // with the controller instead of the file running as the entry.
    if (!context.cron_title.empty() && !target.empty()) {
        std::string script = target;
        if (!script.starts_with('/')) {
            char buffer[plat::path_max];
            std::string_view parts[] = { target };
            auto joined = path_join_into_buf(state.cwd, buffer, parts);
            if (!joined)
                return AnyError::from_errno(ENAMETOOLONG);
            script = std::string(*joined);
        }
        context.eval_script = CronJobs::scheduled_run_source(script, context.cron_period);
        context.eval_and_print = false;
        boot_eval(context, entry_index(context) + 1);
    }

    // 7, 8. A path, or a name with a runnable extension, is tried as a file first.
    bool is_path = !target.empty() && (target[0] == '.' || target[0] == '/');
    bool file_first = is_path || (auto_mode && runs_as_file(loader_from_extension(path_extension(target))));
    if (file_first && !target.empty())
        try_file(target, state.cwd);

    // 9. The script environment and the search path.
    configure_env(state, context);
    configure_path(state, context);
    EnvMap& env = process_environment();
    env.put("npm_command", "run-script");

    // 10. Standard input.
    if (target == "-") {
        std::string text;
        char buffer[16384];
        while (true) {
            ssize_t count = read(0, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return auto_mode ? 0 : (Global::exit(1), 0);
            if (count == 0)
                break;
            text.append(buffer, static_cast<size_t>(count));
        }
        boot_stdin(context, text, entry_index(context) + 1);
    }

    // 11. A package.json script with its pre and post scripts.
    if (!target.empty() && !is_path && state.package_json) {
        if (const Script* script = find_script(*state.package_json, target)) {
            env.put("npm_lifecycle_event", target);
            std::string directory = package_directory(*state.package_json_path);
            std::vector<std::string> passthrough = context.passthrough;
            std::vector<std::string> none;
            if (const Script* pre = find_script(*state.package_json, "pre" + target)) {
                if (AnyErrorCode script_error = run_package_script(context, pre->command, pre->name, directory, none, state.inherited_path))
                    return script_error;
            }
            if (AnyErrorCode script_error = run_package_script(context, script->command, script->name, directory, passthrough, state.inherited_path))
                return script_error;
            if (const Script* post = find_script(*state.package_json, "post" + target)) {
                if (AnyErrorCode script_error = run_package_script(context, post->command, post->name, directory, none, state.inherited_path))
                    return script_error;
            }
            return 0;
        }
    }

    // 12, 13. Module resolution: the target as an entry point from the current directory, then
    // "./" followed by it (extensions, index files, package.json "main", node_modules packages).
    std::string resolved_path;
    std::optional<Loader> resolved_loader;
    if (!target.empty()) {
        std::vector<std::string> candidates;
#if KIV_HAVE_ENGINE
        bool keep_links = context.preserve_symlinks_main || env_var::NODE_PRESERVE_SYMLINKS_MAIN();
        if (std::optional<std::string> found = module_loader::resolve_run_target(state.cwd, target, keep_links))
            candidates.push_back(std::move(*found));
#else
        std::string relative = "./" + target;
        for (std::string_view candidate : { std::string_view(target), std::string_view(relative) }) {
            char buffer[plat::path_max];
            std::string_view parts[] = { candidate };
            if (auto joined = path_join_into_buf(state.cwd, buffer, parts))
                candidates.emplace_back(*joined);
        }
#endif
        for (const std::string& path : candidates) {
            struct stat status {};
            if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
                continue;
            Loader loader = loader_from_extension(path_extension(path)).value_or(Loader::tsx);
            if (runs_as_file(loader) || loader == Loader::html)
                boot_file(path, entry_index(context));
            resolved_path = path;
            resolved_loader = loader;
            break;
        }
    }

    // An HTML target that is no file (a brace pattern, a page not written yet) goes to the HTML
    // file server, which matches its own patterns and says when nothing matched.
    if (resolved_path.empty() && target.size() > 4 && target.ends_with(".html") && target.find('*') == std::string::npos) {
        char buffer[plat::path_max];
        std::string_view parts[] = { target };
        if (auto joined = path_join_into_buf(state.cwd, buffer, parts))
            boot_file(*joined, entry_index(context));
    }

    // 14. An executable: the project's for `kiv <name>`, any on PATH for `kiv run <name>`.
    if (!target.empty()) {
        std::string path_value(env.get("PATH").value_or(""));
        std::string_view searched = path_value;
        if (auto_mode) {
            size_t added = path_value.size() >= state.inherited_path.size() + 1 ? path_value.size() - state.inherited_path.size() - 1 : 0;
            searched = searched.substr(0, added);
        }
        if (!searched.empty()) {
            char found[plat::path_max];
            if (auto executable = kiv::which(found, searched, state.cwd, target))
                run_executable(context.silent, context.positionals.size(), std::string(*executable), state.cwd, context.passthrough, target);
        }
    }

    // 15. Nothing to run.
    if (!target.empty()) {
        if (context.if_present)
            return 0;
        if (auto_mode && target == "feedback") {
            context.eval_script = std::string(FeedbackCommand::script());
            boot_eval(context, 1);
        }
        // Without the JSON reader the scripts of a package.json could not be looked at.
        std::string_view note = state.package_json_path && !package_json_reader.load()
            ? "package.json scripts are not read yet: the JSON reader is not built"
            : "";
        if (resolved_loader) {
            std::string line = quoted_bold("<r><red>error<r><d>:<r> <b>Cannot run ", resolved_path, "<r>\n");
            line += markup("<d>note<r><d>:<r> <d>Kiv cannot run ");
            line += loader_name(*resolved_loader);
            line += markup(" files directly<r>\n");
            exit_with(std::move(line), 1);
        }
        auto loader = loader_from_extension(path_extension(target));
        // node's --check names a missing file as its require() would.
        const std::vector<std::string>& raw = argv::raw_list();
        if (std::find(raw.begin(), raw.end(), "--check") != raw.end() && std::find(raw.begin(), raw.end(), "--check") < std::find(raw.begin(), raw.end(), target)) {
            char buffer[plat::path_max];
            std::string_view parts[] = { target };
            auto absolute = path_join_into_buf(state.cwd, buffer, parts);
            exit_with("Error: Cannot find module '" + std::string(absolute ? *absolute : std::string_view(target)) + "'\n code: 'MODULE_NOT_FOUND'\n", 1);
        }
        if (!is_data_loader(loader) && target[0] != '.' && target[0] != '/') {
            bool has_extension = !path_extension(target).empty();
            exit_not_found(has_extension ? "File not found " : "Script not found ", target, note);
        }
        exit_not_found("Module not found ", target, note);
    }

    // 16. `kiv run` alone: the usage, with the scripts when there is a package.json.
    if (state.package_json) {
        print_help(&state.package_json->scripts);
    } else if (state.package_json_path) {
        print_help(nullptr);
        Output::write_str(true, markup("\n<d>note<r><d>:<r> the scripts cannot be listed yet: the package.json reader is not built\n", false));
        Output::flush();
    } else {
        print_help(nullptr);
        Output::write_str(true, Output::pretty_fmt("\n<yellow>No package.json found.<r>\n", Output::stdout_colors));
        Output::flush();
    }
    return 0;
}

AnyErrorCode run_as_node(Command::Context& context)
{
    file_run_context = &context;
    if (AnyErrorCode prepare_error = prepare_run(context))
        return prepare_error;
    AnyErrorCode error = 0;
    std::string cwd = current_directory(error);
    if (error)
        return error;
    // Every word after the evaluated text or the script is an argument of it.
    if (context.eval_given)
        boot_eval(context, 0);
    if (context.positionals.empty()) {
        Output::write_str(false, markup("<r><red>error<r><d>:<r> Missing script to execute. Kiv's provided 'node' cli wrapper does not support a repl.\n"));
        Output::flush();
        Global::exit(1);
    }
    const std::string& script = context.positionals[0];
    if (script.starts_with('/'))
        boot_file(script, 0);
    char buffer[plat::path_max];
    std::string_view parts[] = { script };
    auto joined = path_join_into_buf(cwd, buffer, parts);
    if (!joined)
        return AnyError::from_errno(ENAMETOOLONG);
    boot_file(std::string(*joined), 0);
}

}
