#include "cli/commands.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/options/option_reader.h"
#include "cli/options/param_table.h"
#include "cli/options/usage_texts.h"
#include "cli/runtime_options.h"
#include "cli/repl/repl.h"
#include "cli/run_command.h"
#include "cli/test_command.h"
#include "cli/pm_help.h"
#include "cli/why_command.h"
#include "cli/build_command.h"
#include "cli/completion/install_completions.h"
#include "platform/limits.h"
#include "startup/crash_report.h"
#include "shell/interp/run_text.h"
#include "startup/env_loader.h"
#include "sys/argv.h"
#include "sys/build_facts.h"
#include "sys/env_map.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/path.h"
#include "sys/process_facts.h"
#include "sys/syscalls.h"
#include "sys/which.h"

extern char** environ;

namespace kiv::cli {

std::string markup(std::string_view text, bool stderr_stream)
{
    return Output::pretty_fmt(text, stderr_stream ? Output::stderr_colors : Output::stdout_colors);
}

std::string error_line(std::string_view message)
{
    std::string line = markup("<r><red>error<r><d>:<r> ");
    line += message;
    line += '\n';
    return line;
}

void exit_with(bool to_stdout, std::string_view text, uint8_t code)
{
    Output::write_str(to_stdout, text);
    Output::flush();
    Global::exit(code);
}

EnvMap& process_environment()
{
    // The one loader of the process, so the `.env` files loaded for a command are recorded where
    // every later question finds them.
    EnvLoader& loader = EnvLoader::process();
    loader.load_process();
    return loader.map();
}

void exit_not_built(std::string_view what)
{
    std::string line = markup("<r><red>error<r><d>:<r> ");
    line += what;
    line += " is not built yet\n";
    Output::write_str(false, line);
    Output::flush();
    Global::exit(1);
}

namespace HelpCommand {

namespace {

// The command overview of the general help; each "{}" takes an example word from the tables below.
constexpr std::string_view overview = R"TXT(<b>Usage:<r> <b>kiv \<command\> <cyan>[...flags]<r> <b>[...args]<r>

<b>Commands:<r>
  <b><magenta>run<r>       <d>./my-script.ts<r>       Execute a file with Kiv
            <d>{}<r>Run a package.json script
  <b><magenta>test<r>                           Run unit tests with Kiv
  <b><magenta>x<r>         <d>{}<r>Execute a package binary (CLI), installing if needed <d>(kivx)<r>
  <b><magenta>repl<r>                           Start a REPL session with Kiv
  <b><magenta>exec<r>                           Run a shell script directly with Kiv

  <b><blue>install<r>                        Install dependencies for a package.json <d>(kiv i)<r>
  <b><blue>add<r>       <d>{}<r>Add a dependency to package.json <d>(kiv a)<r>
  <b><blue>remove<r>    <d>{}<r>Remove a dependency from package.json <d>(kiv rm)<r>
  <b><blue>update<r>    <d>{}<r>Update outdated dependencies
  <b><blue>audit<r>                          Check installed packages for vulnerabilities
  <b><blue>outdated<r>                       Display latest versions of outdated dependencies
  <b><blue>link<r>      <d>[\<package\>]<r>          Register or link a local npm package
  <b><blue>unlink<r>                         Unregister a local npm package
  <b><blue>publish<r>                        Publish a package to the npm registry
  <b><blue>patch <d>\<pkg\><r>                    Prepare a package for patching
  <b><blue>pm <d>\<subcommand\><r>                Additional package management utilities
  <b><blue>info<r>      <d>{}<r>Display package metadata from the registry
  <b><blue>why<r>       <d>{}<r>Explain why a package is installed

  <b><yellow>build<r>     <d>./a.ts ./b.jsx<r>       Bundle TypeScript & JavaScript into a single file

  <b><cyan>init<r>                           Start an empty Kiv project from a built-in template
  <b><cyan>create<r>    <d>{}<r>Create a new project from a template <d>(kiv c)<r>
  <b><green>upgrade<r>                        Upgrade to latest version of Kiv.
  <d>\<command\><r> <b><cyan>--help<r>               Print help text for command.
)TXT";

// Example words, one table per kind of operand: package.json scripts, package executables,
// packages, and project templates.
constexpr std::string_view script_examples[7] = { "lint", "dev", "build", "test", "start", "format", "typecheck" };
constexpr std::string_view executable_examples[10] = { "prettier", "eslint", "tsc", "vite", "prisma", "biome", "vitest",
    "esbuild", "nodemon", "serve" };
constexpr std::string_view package_examples[11] = { "zod", "react", "left-pad", "lodash", "express", "hono", "date-fns",
    "chalk", "uuid", "axios", "typescript" };
constexpr std::string_view template_examples[5] = { "vite", "next-app", "astro", "elysia", "remix" };

// The example columns are 21 bytes wide.
std::string example_column(std::string_view word)
{
    std::string column(word);
    column.resize(std::max<size_t>(column.size() + 1, 21), ' ');
    return column;
}

std::string fill_examples(uint64_t seed)
{
    // xorshift64*, seeded from the clock: a different pick per run is the point, not quality.
    uint64_t state = seed | 1;
    auto pick = [&state]<size_t N>(const std::string_view (&table)[N]) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return table[(state * 0x2545F4914F6CDD1DULL >> 32) % N];
    };
    std::string_view words[] = { pick(script_examples), pick(executable_examples), pick(package_examples),
        pick(package_examples), pick(package_examples), pick(package_examples), pick(package_examples), pick(template_examples) };
    std::string text;
    size_t index = 0;
    std::string_view rest = overview;
    while (true) {
        size_t hole = rest.find("{}");
        if (hole == std::string_view::npos || index == std::size(words))
            break;
        text += rest.substr(0, hole);
        text += example_column(words[index++]);
        rest.remove_prefix(hole + 2);
    }
    text += rest;
    return text;
}

}

void print(uint8_t reason)
{
    bool colors = Output::stdout_colors;
    std::string text = Output::pretty_fmt("<b>Kiv<r> is a fast JavaScript runtime, package manager, bundler, and test runner. <d>(", colors);
    text += crash_handler::product_version_full;
    text += Output::pretty_fmt(")<r>\n\n", colors);
    auto now = std::chrono::system_clock::now().time_since_epoch();
    text += Output::pretty_fmt(fill_examples(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count())), colors);
    Output::write_str(true, text);
    if (reason == 1) {
        Output::write_str(true, Output::pretty_fmt("\n<b>Usage:<r> <b>kiv <cyan>[...flags]<r> <b>\\<file or script\\><r>\n\n<b>Flags:<r>", colors));
        Output::flush();
        ParamHelp::print_table_fixed(ParamTables::auto_table().help());
        Output::write_str(true, "\n");
    }
    Output::flush();
}

}

namespace ReservedCommand {

std::string_view command_word(std::span<const std::string_view> arguments)
{
    for (size_t i = 1; i < arguments.size(); i++) {
        std::string_view argument = arguments[i];
        if (argument.empty())
            break;
        if (argument.size() == 1 || argument[0] != '-')
            return argument;
    }
    return arguments.size() > 1 ? arguments[1] : std::string_view();
}

std::string notice_text(std::string_view word, bool colors)
{
    std::string text = Output::pretty_fmt("<r><red>Uh-oh<r>. <b><yellow>kiv ", colors);
    text += word;
    text += Output::pretty_fmt("<r> is a subcommand reserved for future use by Kiv.\n\nIf you were trying to run a package.json script called ", colors);
    text += word;
    text += Output::pretty_fmt(", use <b><magenta>kiv run ", colors);
    text += word;
    text += Output::pretty_fmt("<r>.\n", colors);
    return text;
}

void print_notice()
{
    Output::write_str(false, notice_text(command_word(argv::init()), Output::stderr_colors));
    Output::flush();
    Global::exit(1);
}

}

namespace DiscordCommand {

void exec(std::string_view address)
{
    // The desktop's opener on Linux is xdg-open.
    char found[plat::path_max];
    char cwd[plat::path_max];
    auto cwd_length = sys::getcwd(cwd, sizeof cwd);
    auto path_value = process_environment().get("PATH");
    std::optional<std::string_view> opener;
    if (cwd_length && path_value)
        opener = kiv::which(found, *path_value, std::string_view(cwd, *cwd_length), "xdg-open");
    if (opener) {
        std::string url(address);
        char* child_argv[] = { found, url.data(), nullptr };
        pid_t pid = 0;
        if (posix_spawn(&pid, found, nullptr, nullptr, child_argv, environ) == 0) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return;
        }
    }
    std::string line(address);
    line += '\n';
    Output::write_str(true, line);
    Output::flush();
}

}

namespace {

Command::Context* build_or_null(Command::Tag tag, AnyErrorCode& error)
{
    auto context = Command::create_context(tag);
    if (!context) {
        error = context.error();
        return nullptr;
    }
    return *context;
}

}

namespace NodeCommand {

// `node -v` and `node --version` among the options before the script: tools ask the node on their
// path for its version, so the copy answers with the version scripts see in `process.version`.
static bool asks_for_version(const std::vector<std::string_view>& arguments)
{
    for (size_t i = 1; i < arguments.size(); i++) {
        std::string_view argument = arguments[i];
        if (argument == "-v" || argument == "--version")
            return true;
        if (argument == "--" || !argument.starts_with('-'))
            return false;
    }
    return false;
}

AnyErrorCode exec()
{
    if (asks_for_version(argv::init())) {
        Output::write_str(true, build_facts::reported_node_version);
        Output::write_str(true, "\n");
        Output::flush();
        Global::exit(0);
    }
    AnyErrorCode error = 0;
    Command::Context* context = build_or_null(Command::Tag::node, error);
    if (!context)
        return error;
    return RunCommand::run_as_node(*context);
}

}

namespace ExecCommand {

AnyErrorCode exec()
{
    AnyErrorCode error = 0;
    Command::Context* context = build_or_null(Command::Tag::exec, error);
    if (!context)
        return error;
    if (context->positionals.size() < 2) {
        Command::print_help(Command::Tag::exec, false);
        Output::flush();
        return 0;
    }
#if KIV_HAVE_ENGINE
    // The words after `exec` are one script, as a shell's -c reads it.
    std::string text;
    for (size_t i = 1; i < context->positionals.size(); i++) {
        if (i > 1)
            text += ' ';
        text += context->positionals[i];
    }
    Output::flush();
    shell::TextRun run;
    run.text = text;
    run.positional.push_back(std::string(self_exe_path().value_or("kiv")));
    run.env = &process_environment();
    int code = shell::run_text(run);
    Output::flush();
    Global::exit(uint8_t(code));
#else
    exit_not_built("the shell");
#endif
}

}

namespace WhyCommand {

AnyErrorCode exec()
{
    AnyErrorCode error = 0;
    Command::Context* context = build_or_null(Command::Tag::why, error);
    if (!context)
        return error;
    // The command word itself comes first among the positionals when it was given.
    std::span<const std::string> positionals = context->positionals;
    if (!positionals.empty() && positionals[0] == "why")
        positionals = positionals.subspan(1);
    bool has_pattern = !positionals.empty() && (positionals[0] != "why" || positionals.size() > 1);
    if (!has_pattern) {
        Command::print_help(Command::Tag::why, false);
        Output::flush();
        Global::exit(1);
    }
    const std::string query = positionals[0] == "why" && positionals.size() > 1 ? positionals[1] : positionals[0];
    bool top = false;
    std::optional<uint32_t> depth;
    const auto& words = argv::init();
    if (std::optional<std::string> flag = PackageManagerHelp::unknown_flag(PackageManagerHelp::Page::why, words, 1)) {
        PackageManagerHelp::print(PackageManagerHelp::Page::why);
        Output::write_str(false, Output::pretty_fmt("<r><red>error<r><d>:<r> unknown option: " + *flag + "\n", Output::stderr_colors));
        Output::flush();
        Global::exit(1);
    }
    for (size_t i = 1; i < words.size(); i++) {
        if (words[i] == "--top")
            top = true;
        else if ((words[i] == "--depth" && i + 1 < words.size()) || words[i].starts_with("--depth=")) {
            const std::string_view value = words[i] == "--depth" ? words[++i] : words[i].substr(8);
            uint32_t parsed = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            if (error != std::errc() || end != value.data() + value.size()) {
                Output::write_str(false, Output::pretty_fmt("<r><red>error<r><d>:<r> --depth wants a number, not \"" + std::string(value) + "\"\n", Output::stderr_colors));
                Output::flush();
                Global::exit(1);
            }
            depth = parsed;
        }
    }
    char cwd[4096];
    why::run(::getcwd(cwd, sizeof cwd) ? std::string_view(cwd) : std::string_view("."), query, top, depth);
}

}

namespace InstallCompletionsCommand {

AnyErrorCode exec()
{
    const auto& arguments = argv::init();
    if (arguments.size() > 2) {
        for (size_t i = 2; i < arguments.size(); i++) {
            if (arguments[i] == "-h" || arguments[i] == "--help") {
                Command::print_help(Command::Tag::completions, false);
                Output::flush();
                Global::exit(0);
            }
        }
    }
    if (AnyErrorCode error = completion::install_completions())
        return error;
    Global::exit(0);
}

}

namespace KivxCommand {

AnyErrorCode exec()
{
    AnyErrorCode error = 0;
    Command::Context* context = build_or_null(Command::Tag::kivx, error);
    if (!context)
        return error;
    // Started as "kivx" the program name is the command word; otherwise "x" follows it.
    const auto& words = argv::init();
    std::string_view program = words.empty() ? std::string_view() : words[0];
    program = program.substr(program.find_last_of('/') == std::string_view::npos ? 0 : program.find_last_of('/') + 1);
    const size_t first = program == "kivx" || words.size() < 2 ? 0 : 1;
    return run(*context, std::span<const std::string_view>(words.data() + first, words.size() - first));
}

}

namespace InitCommand {

AnyErrorCode exec()
{
    // The words after "init".
    const auto& words = argv::init();
    size_t first = 1;
    while (first < words.size() && words[first] != "init")
        first++;
    first = first < words.size() ? first + 1 : words.size();
    return run(std::span<const std::string_view>(words.data() + first, words.size() - first));
}

}

namespace BuildCommand {

AnyErrorCode exec()
{
    AnyErrorCode error = 0;
    Command::Context* context = build_or_null(Command::Tag::build, error);
    if (!context)
        return error;
    run_build_command(*context);
}

}

namespace TestCommand {

AnyErrorCode exec()
{
    AnyErrorCode error = 0;
    Command::Context* context = build_or_null(Command::Tag::test, error);
    if (!context)
        return error;
#if KIV_HAVE_ENGINE
    run_test_command(*context);
#else
    exit_not_built("the test runner");
#endif
}

}

namespace ReplCommand {

AnyErrorCode exec()
{
    // The REPL takes the run command's options; its help is its own.
    OptionReader::set_help_tag(Command::Tag::repl);
    AnyErrorCode error = 0;
    Command::Context* context = build_or_null(Command::Tag::run, error);
    if (!context)
        return error;
#if KIV_HAVE_ENGINE
    apply_runtime_options(*context);
    repl::repl_command_main(*context);
#else
    exit_not_built("the REPL");
#endif
}

}

namespace PendingCommand {

std::string_view missing_subsystem(Command::Tag tag)
{
    using Command::Tag;
    switch (tag) {
    case Tag::add:
    case Tag::info:
    case Tag::install:
    case Tag::link:
    case Tag::pm:
    case Tag::remove:
    case Tag::unlink:
    case Tag::update:
    case Tag::patch:
    case Tag::patch_commit:
    case Tag::outdated:
    case Tag::update_interactive:
    case Tag::publish:
    case Tag::audit:
        return "the package manager";
    case Tag::build:
        return "the bundler";
    case Tag::test:
        return "the test runner";
    case Tag::create:
        return "the project creator (kiv create)";
    case Tag::upgrade:
        return "the upgrade command";
    default:
        return {};
    }
}

std::string_view command_name(Command::Tag tag)
{
    static constexpr std::string_view names[Command::tag_count] = { "add", "", "build", "x", "create", "discord", "getcompletes", "help",
        "init", "info", "install", "completions", "link", "pm", "remove", "run", "node", "test", "unlink", "update", "upgrade", "repl", "",
        "exec", "patch", "patch-commit", "outdated", "update --interactive", "publish", "audit", "why" };
    size_t index = static_cast<size_t>(tag);
    return index < Command::tag_count ? names[index] : std::string_view();
}

AnyErrorCode exec(Command::Tag tag)
{
    AnyErrorCode error = 0;
    if (!build_or_null(tag, error))
        return error;
    std::string_view missing = missing_subsystem(tag);
    std::string what(missing.empty() ? std::string_view("this command") : missing);
    what += " (needed by kiv ";
    what += command_name(tag);
    what += ')';
    exit_not_built(what);
}

}

}
