/*
 * Keeps the help texts of the commands as marked-up literals and either returns them as strings or
 * prints them. usage_text renders the text for one tag and gives nothing when the tag has none;
 * print_help builds on it, but streams the long build and test help itself and passes other tags
 * to printer functions. Those printers are shared atomic pointers that set_help_printers must fill
 * before print_help needs them, since a null one is skipped. Markup is turned into output by
 * Output::pretty_fmt, with colors on or off as the caller asks, and the two templates go through
 * fill before that.
 */
#include "cli/options/usage_texts.h"

#include <atomic>
#include <string_view>

#include "cli/options/param_table.h"
#include "sys/output.h"

namespace kiv::cli::Command {

namespace {

// The documentation site; no public site exists yet, so the links point at a reserved name.
#define KIV_DOCS "https://kiv.invalid/docs"

// All three start null, and print_help tests each one before calling it. The general printer
// receives 1 or 0 for showing flags, while the package manager printer receives a subcommand
// number.
std::atomic<void (*)(uint8_t)> general_help_printer { nullptr };
std::atomic<void (*)()> run_help_printer { nullptr };
std::atomic<void (*)(uint8_t)> package_manager_help_printer { nullptr };

// Angle brackets that belong to the text, as around "entrypoint", carry a backslash to set them
// apart from markup tags. The literal is raw so that those backslashes reach pretty_fmt. It ends
// in three line breaks because the flags heading is added directly after it.
constexpr std::string_view build_intro = R"TXT(<b>Usage<r>:
  Transpile and bundle one or more files.
  <b><green>kiv build<r> <cyan>[flags]<r> <blue>\<entrypoint\><r>


)TXT";

// A macro is not expanded inside a literal, so the raw string is closed, KIV_DOCS is placed
// between the pieces, and the compiler joins them. Keep the space after each closing quote: an
// identifier touching it would be read as a literal suffix. The leading line breaks set the
// examples apart from the flag table.
constexpr std::string_view build_outro = R"TXT(

<b>Examples:<r>
  <d>Frontend web apps:<r>
  <b><green>kiv build<r> <cyan>--outfile=bundle.js<r> <blue>./src/index.ts<r>
  <b><green>kiv build<r> <cyan>--minify --splitting --outdir=out<r> <blue>./index.jsx ./lib/worker.ts<r>

  <d>Bundle code to be run in Kiv (reduces server startup time)<r>
  <b><green>kiv build<r> <cyan>--target=kiv --outfile=server.js<r> <blue>./server.ts<r>

  <d>Creating a standalone executable (see <magenta>)TXT" KIV_DOCS R"TXT(/bundler/executables<r><d>)<r>
  <b><green>kiv build<r> <cyan>--compile --outfile=my-app<r> <blue>./cli.ts<r>

A full list of flags is available at <magenta>)TXT" KIV_DOCS R"TXT(/bundler<r>

)TXT";

// Unlike build_intro, this has no line break at its end. usage_text and print_help each add two
// before the flags heading, so adding some here would widen the gap in both.
constexpr std::string_view test_intro = R"TXT(<b>Usage<r>: <b><green>kiv test<r> <cyan>[flags]<r> <blue>[\<patterns\>]<r>
  Run all matching test files and print the results to stdout)TXT";

constexpr std::string_view test_outro = R"TXT(

<b>Examples:<r>
  <d>Run all test files<r>
  <b><green>kiv test<r>

  <d>Run all test files with "foo" or "bar" in the file name<r>
  <b><green>kiv test<r> <blue>foo bar<r>

  <d>Run all test files, only including tests whose names includes "baz"<r>
  <b><green>kiv test<r> <cyan>--test-name-pattern<r> <blue>baz<r>

Full documentation is available at <magenta>)TXT" KIV_DOCS R"TXT(/cli/test<r>

)TXT";

constexpr std::string_view create_text = R"TXT(<b>Usage<r>:
  <b><green>kiv create<r> <blue>\<MyReactComponent.(jsx|tsx)\><r>
  <b><green>kiv create<r> <blue>\<template\><r> <cyan>[...flags]<r> <blue>dest<r>
  <b><green>kiv create<r> <blue>\<github-org/repo\><r> <cyan>[...flags]<r> <blue>dest<r>

<b>Environment variables:<r>
  <cyan>GITHUB_TOKEN<r>         <d>Supply a token to download code from GitHub with a higher rate limit<r>
  <cyan>GITHUB_API_DOMAIN<r>    <d>Configure custom/enterprise GitHub domain. Default "api.github.com"<r>
  <cyan>NPM_CLIENT<r>           <d>Absolute path to the npm client executable<r>
  <cyan>KIV_CREATE_DIR<r>       <d>Custom path for global templates (default: $HOME/.kiv-create)<r>

<b>React Component Projects:<r>
  • Turn an existing React component into a complete frontend dev environment
  • Automatically starts a hot-reloading dev server
  • Auto-detects & configures TailwindCSS and shadcn/ui

  <b><green>kiv create<r> <blue>\<MyReactComponent.(jsx|tsx)\><r>

<b>Templates:<r>
  • NPM: Runs <b><green>kivx<r> <blue>create-\<template\><r> with given arguments
  • GitHub: Downloads repository contents as template
  • Local: Uses templates from $HOME/.kiv-create/\<name\> or ./.kiv-create/\<name\>

Learn more: <magenta>)TXT" KIV_DOCS R"TXT(/cli/kiv-create<r>

)TXT";

constexpr std::string_view discord_text = R"TXT(<b>Usage<r>: <b><green>kiv discord<r>
  Open Kiv's Discord server.

)TXT";

constexpr std::string_view getcompletes_text = R"TXT(<b>Usage<r>: <b><green>kiv getcompletes<r>)TXT";

constexpr std::string_view init_text = R"TXT(<b>Usage<r>: <b><green>kiv init<r> <cyan>[flags]<r> <blue>[\<folder\>]<r>
  Initialize a Kiv project in the current directory.
  Creates a package.json, tsconfig.json, and kivfig.toml if they don't exist.

<b>Flags:<r>
      <cyan>--help<r>             Print this menu
  <cyan>-y, --yes<r>              Accept all default options
  <cyan>-m, --minimal<r>          Only initialize type definitions
  <cyan>-r, --react<r>            Initialize a React project
      <cyan>--react=tailwind<r>   Initialize a React project with TailwindCSS
      <cyan>--react=shadcn<r>     Initialize a React project with @shadcn/ui and TailwindCSS

<b>Examples:<r>
  <b><green>kiv init<r>
  <b><green>kiv init<r> <cyan>--yes<r>
  <b><green>kiv init<r> <cyan>--react<r>
  <b><green>kiv init<r> <cyan>--react=tailwind<r> <blue>my-app<r>

)TXT";

constexpr std::string_view info_text = R"TXT(<b>Usage<r>: <b><green>kiv info<r> <cyan>[flags]<r> <blue>\<package\><r><d>\<@version\><r> <blue>[property path]<r>
  Display package metadata from the registry.

<b>Examples:<r>
  <d>View basic information about a package<r>
  <b><green>kiv info<r> <blue>react<r>

  <d>View specific version<r>
  <b><green>kiv info<r> <blue>react@18.0.0<r>

  <d>View specific property<r>
  <b><green>kiv info<r> <blue>react version<r>
  <b><green>kiv info<r> <blue>react dependencies<r>
  <b><green>kiv info<r> <blue>react versions<r>

Full documentation is available at <magenta>)TXT" KIV_DOCS R"TXT(/cli/info<r>

)TXT";

constexpr std::string_view completions_text = R"TXT(<b>Usage<r>: <b><green>kiv completions<r>

)TXT";

// The descriptions are lined up by hand, counting only visible characters and not the tags: "bin"
// is followed by 14 spaces and "cache rm" by 9, both filling 17 columns. A longer command name
// means padding the other rows again.
constexpr std::string_view pm_text = R"TXT(<b>Usage<r>: <b><green>kiv pm<r> <cyan>[flags]<r> <blue>[\<command\>]<r>
  Run package manager utilities.

<b>Commands:<r>
  <b><green>kiv pm<r> <blue>bin<r>              print the path to bin folder
  <b><green>kiv pm<r> <blue>ls<r>               list the dependency tree according to the current lockfile
  <b><green>kiv pm<r> <blue>whoami<r>           print the current npm username
  <b><green>kiv pm<r> <blue>pkg<r>              get, set or delete package.json fields (npm pkg)
  <b><green>kiv pm<r> <blue>version<r>          bump the package's version, with a git commit and tag (npm version)
  <b><green>kiv pm<r> <blue>trust<r>            run and trust the blocked lifecycle scripts of dependencies
  <b><green>kiv pm<r> <blue>untrusted<r>        list the dependencies whose lifecycle scripts were blocked
  <b><green>kiv pm<r> <blue>hash<r>             generate & print the hash of the current lockfile
  <b><green>kiv pm<r> <blue>cache<r>            print the path to the cache folder
  <b><green>kiv pm<r> <blue>cache rm<r>         clear the cache
  <b><green>kiv pm<r> <blue>resolve<r>          print the name@version of every package package.json resolves to

Learn more about these at <magenta>)TXT" KIV_DOCS R"TXT(/cli/pm<r>

)TXT";

// The three places take, in order, the release name, the description of the second example and its
// flag name. fill goes by position, so moving a place or adding one means changing the value list
// in usage_text too.
constexpr std::string_view upgrade_template = R"TXT(<b>Usage<r>: <b><green>kiv upgrade<r> <cyan>[flags]<r>
  Upgrade Kiv

<b>Examples:<r>
  <d>Install the latest {} version<r>
  <b><green>kiv upgrade<r>

  <d>{}<r>
  <b><green>kiv upgrade<r> <cyan>--{}<r>

Full documentation is available at <magenta>)TXT" KIV_DOCS R"TXT(/installation#upgrading<r>
)TXT";

constexpr std::string_view repl_text = R"TXT(<b>Usage<r>: <b><green>kiv repl<r> <cyan>[flags]<r>
  Open a Kiv REPL

)TXT";

// In the last example the backslashes before the inner quotes are part of the shell command being
// shown. An ordinary literal would consume them as escapes; the raw one keeps them.
constexpr std::string_view exec_text = R"TXT(<b>Usage<r>: <b><green>kiv exec<r> <blue>\<script\><r>

Execute a shell script directly from Kiv.

<b><red>Note<r>: If executing this from a shell, make sure to escape the string!

<b>Examples:<r>
  <b><green>kiv exec<r> <blue>"echo hi"<r>
  <b><green>kiv exec<r> <blue>"echo \"hey friends\"!"<r>

)TXT";

constexpr std::string_view why_text = R"TXT(<b>Usage<r>: <b><green>kiv why<r> <cyan>[flags]<r> <blue>\<package\><r><d>\<@version\><r> <blue>[property path]<r>
Explain why a package is installed

<b>Arguments:<r>
  <blue>\<package\><r>     The package name to explain (supports glob patterns like '@org/*')

<b>Options:<r>
  <cyan>--top<r>         Show only the top dependency tree instead of nested ones
  <cyan>--depth<r> <blue>\<NUM\><r> Maximum depth of the dependency tree to display

<b>Examples:<r>
  <d>$<r> <b><green>kiv why<r> <blue>react<r>
  <d>$<r> <b><green>kiv why<r> <blue>"@types/*"<r> <cyan>--depth<r> <blue>2<r>
  <d>$<r> <b><green>kiv why<r> <blue>"*-lodash"<r> <cyan>--top<r>

Full documentation is available at <magenta>)TXT" KIV_DOCS R"TXT(/cli/why<r>

)TXT";

// The place at the very end lets usage_text append a closing piece. Because of it this text must
// go through fill, or the braces would be printed.
constexpr std::string_view kivx_template = R"TXT(<b>Usage<r>: <b><green>kivx<r> <cyan>[flags]<r> <blue>\<package\><r><d>\<@version\><r> <blue>[flags and arguments for the package]<r>
Execute an npm package executable (CLI), automatically installing into a global shared cache if not installed in node_modules.

<b>Flags:<r>
  <cyan>--kiv<r>                  Force the command to run with Kiv instead of Node.js
  <cyan>-p, --package<r> <blue>\<package\><r>    Specify package to install when binary name differs from package name
  <cyan>--no-install<r>           Skip installation if package is not already installed
  <cyan>--verbose<r>              Enable verbose output during installation
  <cyan>--silent<r>               Suppress output during installation

<b>Examples:<r>
  <b><green>kivx<r> <blue>prisma migrate<r>
  <b><green>kivx<r> <blue>prettier foo.js<r>
  <b><green>kivx<r> <cyan>-p @angular/cli<r> <blue>ng new my-app<r>
  <b><green>kivx<r> <cyan>--kiv<r> <blue>vite dev foo.js<r>
{})TXT";

// Fills the "{}" places in order; the values carry no markup.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values)
{
    // Copies the text character by character and swaps in a value at each place. Inserted values
    // are not scanned again, so braces inside a value stay as they are.
    std::string out;
    auto value = values.begin();
    size_t i = 0;
    while (i < text.size()) {
        // Near the end compare looks only at the characters left, so a lone last "{" does not
        // match and nothing is read past the end. Once the values run out, further places are
        // copied literally: "a{}b{}" with the single value "x" gives "axb{}". Surplus values are
        // ignored.
        if (text.compare(i, 2, "{}") == 0 && value != values.end()) {
            out += *value++;
            i += 2;
            continue;
        }
        out += text[i++];
    }
    return out;
}

// Joins intro, heading, table and outro without adding separators, so the intro and outro must
// bring their own line breaks. print_help writes the same sequence piece by piece for build and
// test; a change of layout has to be made in both places.
std::string flag_table_text(std::string_view intro, std::span<const ParamHelp> rows, std::string_view outro, bool colors)
{
    std::string out = Output::pretty_fmt(intro, colors);
    out += Output::pretty_fmt("<b>Flags:<r>", colors);
    out += ParamHelp::format_table(rows, colors);
    out += Output::pretty_fmt(outro, colors);
    return out;
}

}

// Replaces all three printers on each call, so a member left null removes a printer set earlier.
void set_help_printers(HelpPrinters printers)
{
    general_help_printer.store(printers.general_help);
    run_help_printer.store(printers.run_help);
    package_manager_help_printer.store(printers.package_manager_help);
}

// Only builds the string and writes nothing. The caller picks colors to suit the stream it will
// write to. An empty result means that the tag has no text here, which print_help takes as the
// signal to show the general help.
std::optional<std::string> usage_text(Tag tag, bool colors)
{
    switch (tag) {
    case Tag::build:
        return flag_table_text(build_intro, ParamTables::build_only_help(), build_outro, colors);
    case Tag::test:
        // The joined intro is a temporary that flag_table_text sees through a string_view. It
        // lives until the whole return expression is done, and the result is a string of its own,
        // so no view outlives it.
        return flag_table_text(std::string(test_intro) + "\n\n", ParamTables::test_only_help(), test_outro, colors);
    // With these values the second example ends in "--stable". They are filled in before
    // pretty_fmt runs, so any markup in them would be interpreted as well.
    case Tag::upgrade:
        // This build is a pre-release build.
        return Output::pretty_fmt(fill(upgrade_template, { "canary", "Switch from the canary version back to the latest stable release", "stable" }), colors);
    case Tag::kivx:
        return Output::pretty_fmt(fill(kivx_template, { "" }), colors);
    case Tag::create:
        return Output::pretty_fmt(create_text, colors);
    case Tag::discord:
        return Output::pretty_fmt(discord_text, colors);
    case Tag::getcompletes:
        return Output::pretty_fmt(getcompletes_text, colors);
    case Tag::init:
        return Output::pretty_fmt(init_text, colors);
    case Tag::info:
        return Output::pretty_fmt(info_text, colors);
    case Tag::completions:
        return Output::pretty_fmt(completions_text, colors);
    case Tag::pm:
        return Output::pretty_fmt(pm_text, colors);
    case Tag::repl:
        return Output::pretty_fmt(repl_text, colors);
    case Tag::exec:
        return Output::pretty_fmt(exec_text, colors);
    case Tag::why:
        return Output::pretty_fmt(why_text, colors);
    default:
        return std::nullopt;
    }
}

// Tags with a special route are handled in the first switch and return from there; the rest try
// usage_text and then fall back to the general help.
void print_help(Tag tag, bool show_all_flags)
{
    switch (tag) {
    // Returns even when no printer is set, so these two tags do not fall through to the general
    // help.
    case Tag::run:
    case Tag::node:
        if (auto printer = run_help_printer.load())
            printer();
        Output::flush();
        return;
    case Tag::patch:
    case Tag::patch_commit:
    case Tag::outdated:
    case Tag::update_interactive:
    case Tag::publish:
    case Tag::audit: {
        // Indexed by the tag's distance from Tag::patch, so patch takes the first entry, 7. The
        // six tags above must therefore stay consecutive in the enum and in the order of this
        // table; a tag inserted among them would shift the lookup or run past the end.
        static constexpr uint8_t subcommands[] = { 7, 8, 9, 1, 11, 12 };
        if (auto printer = package_manager_help_printer.load())
            printer(subcommands[static_cast<size_t>(tag) - static_cast<size_t>(Tag::patch)]);
        Output::flush();
        return;
    }
    // The one text written with false as the first argument, paired with stderr_colors; the others
    // pass true with stdout_colors. Stream and color setting have to be changed together. The
    // result is dereferenced unchecked because usage_text has a case for this tag.
    case Tag::kivx:
        Output::write_str(false, *usage_text(tag, Output::stderr_colors));
        Output::flush();
        return;
    case Tag::build:
    case Tag::test: {
        // The pieces are flushed one by one, as they are long.
        bool colors = Output::stdout_colors;
        bool is_build = tag == Tag::build;
        Output::write_str(true, Output::pretty_fmt(is_build ? build_intro : test_intro, colors));
        if (!is_build)
            Output::write_str(true, "\n\n");
        Output::write_str(true, Output::pretty_fmt("<b>Flags:<r>", colors));
        Output::flush();
        // print_table writes the rows itself and returns no text to add to the output here, so the
        // heading is flushed before it and the outro follows only afterwards.
        ParamHelp::print_table(is_build ? ParamTables::build_only_help() : ParamTables::test_only_help());
        Output::flush();
        Output::write_str(true, Output::pretty_fmt(is_build ? build_outro : test_outro, colors));
        Output::flush();
        return;
    }
    default:
        break;
    }
    // Serves the tags with a plain text, such as create, init and pm. When the optional is empty,
    // control goes on to the general help.
    if (auto text = usage_text(tag, Output::stdout_colors)) {
        Output::write_str(true, *text);
        Output::flush();
        return;
    }
    // auto, help and every tag without a text of its own: the general help.
    bool with_flags = (tag == Tag::auto_command || tag == Tag::help) && show_all_flags;
    // The printer gets 1 only if the tag is auto_command or help and show_all_flags is set.
    // Another tag that ends up here gets 0, even when the caller asked for all flags.
    if (auto printer = general_help_printer.load())
        printer(with_flags ? 1 : 0);
    Output::flush();
}

}
