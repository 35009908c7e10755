/*
 * Turns the program's arguments, with NODE_OPTIONS and the configuration file where they apply,
 * into the settings a command runs with. `read` drives it: it parses against the table chosen by
 * tag, handles help and version requests, moves to the `--cwd` directory, runs the configuration
 * loader, then lays the command line over a clone of `context.args`. Results go two ways, into the
 * returned TransformOptions and into the shared command context and process settings. A loader or
 * help tag must be registered before `read` runs to have effect. Bad option values mostly end the
 * process, while some system, configuration and JSX errors return to the caller.
 */
#include "cli/options/option_reader.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "cli/options/node_options.h"
#include "cli/options/option_messages.h"
#include "cli/options/usage_texts.h"
#include "buffer/zero_fill.h"
#include "platform/limits.h"
#include "startup/crash_handler.h"
#include "startup/crash_report.h"
#include "sys/env_switches.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/path.h"
#include "sys/process_settings.h"
#include "sys/syscalls.h"
#include "sys/trace_agent.h"

namespace kiv::cli {

using Command::Tag;
using option_messages::fail;
using option_messages::warn;

std::string_view number_error_name(NumberError error)
{
    return error == NumberError::Overflow ? "Overflow" : "InvalidCharacter";
}

// Accepts an optional sign, then decimal digits with `_` allowed between them, so "1_000" gives
// 1000 and "-0" gives 0. `max` is inclusive and must be at least 9, because `max - digit` is
// unsigned; the callers here pass 65535 or more.
std::expected<uint64_t, NumberError> parse_option_number(std::string_view text, uint64_t max)
{
    if (text.empty())
        return std::unexpected(NumberError::InvalidCharacter);
    bool negative = false;
    size_t start = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
        // A sign alone has no digit, and returning here also keeps `text[start]` below inside the
        // text.
        if (text.size() == 1)
            return std::unexpected(NumberError::InvalidCharacter);
    }
    // Looks at the first character after the sign, so "+_5" is refused like "_5" and "5_".
    // Repeated separators inside the number pass: "1__0" is 10.
    if (text[start] == '_' || text.back() == '_')
        return std::unexpected(NumberError::InvalidCharacter);
    // Digits are taken left to right and the first one that leaves the range ends the parse, so
    // "70000x" overflows before its "x" is seen; a negative value leaves the range at its first
    // non-zero digit.
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); i++) {
        char c = text[i];
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return std::unexpected(NumberError::InvalidCharacter);
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests `value * 10 + digit <= max` without computing a product that could wrap. With max
        // 65535 and value 6553, digit 5 gives (65535 - 5) / 10 = 6553 and passes, while digit 6
        // gives 65529 / 10 = 6552 and overflows.
        if (negative ? digit != 0 : value > (max - digit) / 10)
            return std::unexpected(NumberError::Overflow);
        value = value * 10 + digit;
    }
    return value;
}

namespace OptionReader {

namespace {

// Null until `set_config_loader` is called; `read` then skips the configuration step without an
// error.
std::atomic<ConfigLoader> config_loader { nullptr };
// Replaces the tag for the help text alone. Parsing and all later steps of `read` still follow the
// tag passed in.
std::optional<Tag> help_tag_override;

// `before` is expected to end with the opening quote, which the default `after` closes. A caller
// whose text opens no quote passes an empty `after`, as the `--port` message does.
std::string quoted_message(std::string_view before, std::string_view value, std::string_view after = "\"")
{
    std::string message(before);
    message += value;
    message += after;
    return message;
}

// Makes owned copies, since the parsed values are views and the settings they go into hold
// strings.
std::vector<std::string> copy_list(std::span<const std::string_view> values) { return { values.begin(), values.end() }; }

struct LoaderName {
    std::string_view name;
    uint8_t code;
};
// Marks the one entry that the "invalid loader" message leaves out of its list, though the name
// itself is accepted.
constexpr uint8_t empty_loader_code = 255;
// Several names may share a code: "json" and "jsonc" are both 7, "file" and "kivsh" both 6. Order
// matters for these, because `loader_option_name` returns the first name with a code, so 7 reads
// back as "json".
constexpr LoaderName loader_names[] = {
    { "jsx", 1 }, { "js", 2 }, { "ts", 3 }, { "tsx", 4 }, { "css", 5 }, { "file", 6 }, { "json", 7 },
    { "jsonc", 7 }, { "toml", 9 }, { "wasm", 10 }, { "napi", 11 }, { "base64", 12 }, { "dataurl", 13 },
    { "text", 14 }, { "kivsh", 6 }, { "sqlite", 16 }, { "sqlite_embedded", 16 }, { "html", 18 },
    { "yaml", 19 }, { "json5", 20 }, { "md", 21 },
    // The bundler's own: a file that becomes an empty module (no loader of the runtime has it).
    { "empty", empty_loader_code },
};

// Exact, case-sensitive match. An empty optional means an unknown name, which `is_hooks_module`
// relies on to tell a module from a mapping.
std::optional<uint8_t> loader_code(std::string_view name)
{
    for (const auto& loader : loader_names)
        if (loader.name == name)
            return loader.code;
    return std::nullopt;
}

// Node's `--loader` names a module of customization hooks: a path ("./hooks.mjs", "/abs/hooks.mjs"),
// a package or a URL ("file:", "data:"). Anything else keeps the ".ext:loader" form and its errors.
bool is_hooks_module(std::string_view value)
{
    if (value.starts_with("./") || value.starts_with("../") || value.starts_with("/"))
        return true;
    size_t colon = value.find(':');
    // A package ("ts-node/esm", "my-hooks"); a loader's name alone ("jsx") is a mapping missing its extension.
    if (colon == std::string_view::npos)
        return !value.empty() && value[0] != '.' && !loader_code(value).has_value();
    // A scheme needs at least two characters here, so ":jsx" and "a:jsx" are treated as mappings.
    if (colon < 2)
        return false;
    std::string_view scheme = value.substr(0, colon);
    // This is where an ordinary mapping such as ".ts:tsx" leaves, as its first character is a dot.
    // The cast is needed because the <cctype> functions are undefined for negative char values.
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        return false;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    // "js:jsx" is a mapping whose extension lacks its dot.
    return !loader_code(value.substr(colon + 1)).has_value();
}

bool is_tag(Tag tag, std::initializer_list<Tag> tags)
{
    for (Tag t : tags)
        if (t == tag)
            return true;
    return false;
}

// The flush comes before the exit so that the text is written out before the process ends.
[[noreturn]] void exit_after_stdout(std::string_view text, uint32_t code)
{
    Output::write_str(true, text);
    Output::flush();
    Global::exit(code);
}

// `read` calls this twice, before and after the configuration loader, so a value on the command
// line also replaces one the loader may have set. Without the option the context is left alone.
void read_elide_lines(const ParsedArgs& parsed, Command::Context& context)
{
    auto value = parsed.option("--elide-lines");
    if (!value)
        return;
    auto number = parse_option_number(*value, UINT64_MAX);
    if (!number)
        fail(quoted_message("Invalid elide-lines: \"", *value));
    context.elide_lines = *number;
}

// Runs after the configuration loader, so a plain assignment here overrides the file, while a
// setting guarded by a given option keeps the file's value when the option is absent. Check which
// of the two a new option needs before adding it.
void read_runtime_options(Tag tag, const ParsedArgs& parsed, Command::Context& context, TransformOptions& result)
{
    // 1. Preloads: the configuration's, then the command line's, then the inspector's.
    for (auto name : { "--preload", "--require", "--import" }) {
        // Node registers the `--loader` hooks after the required modules and before the imported ones.
        if (std::string_view(name) == "--import")
            context.preloads_before_hooks = context.preloads.size();
        // Appends to what the context already holds, keeping command-line order within each
        // option. With one preload already present, one `--require` and two `--import`, the list
        // has four entries and `preloads_before_hooks` is 2.
        for (auto value : parsed.options(name))
            context.preloads.emplace_back(value);
    }
    if (auto preload = env_var::KIV_INSPECT_PRELOAD())
        context.preloads.emplace_back(*preload);

    // 2. Reloading.
    bool no_clear_screen = parsed.flag("--no-clear-screen");
    // `--hot` takes precedence when both are given, and then the restart after a crash is not
    // switched on. `--no-clear-screen` has an effect just in combination with one of the two.
    if (parsed.flag("--hot")) {
        context.hot_reload = 1;
        if (no_clear_screen)
            process_settings::no_clear_screen.store(true);
    } else if (parsed.flag("--watch")) {
        context.hot_reload = 2;
        cli::auto_restart_on_crash.store(true);
        if (no_clear_screen)
            process_settings::no_clear_screen.store(true);
    }

    // 3.
    if (auto origin = parsed.option("--origin"))
        result.origin = std::string(*origin);
    if (parsed.flag("--redis-preconnect"))
        context.redis_preconnect = true;
    if (parsed.flag("--sql-preconnect"))
        context.sql_preconnect = true;
    if (parsed.flag("--no-addons"))
        result.allow_addons = false;

    // 4.
    if (auto value = parsed.option("--unhandled-rejections")) {
        // The position in this list is the stored value, from 0 for "strict" to 4 for
        // "warn-with-error-code", so reordering the names changes what is stored.
        constexpr std::string_view modes[] = { "strict", "throw", "warn", "none", "warn-with-error-code" };
        bool found = false;
        for (size_t i = 0; i < std::size(modes); i++) {
            if (*value == modes[i]) {
                result.unhandled_rejections = static_cast<uint8_t>(i);
                found = true;
            }
        }
        if (!found)
            fail(quoted_message("Invalid value for --unhandled-rejections: \"", *value,
                "\". Must be one of \"strict\", \"throw\", \"warn\", \"none\", \"warn-with-error-code\""));
    }

    // 5. The Node-compatible entry takes --port as --print.
    if (auto value = parsed.option("--port")) {
        // The value becomes script text and is not checked as a number. Step 10 runs later, so an
        // explicit `--print` or `--eval` replaces this script.
        if (tag == Tag::node) {
            context.eval_script = std::string(*value);
            context.eval_given = true;
            context.eval_and_print = true;
        } else {
            auto port = parse_option_number(*value, 65535);
            if (!port) {
                option_messages::error_line(
                    quoted_message("The value of \"--port\" is out of range. It must be >= 0 and <= 65535. Received ", *value, ""));
                // Colour markup is expanded in fixed text alone; the received value goes through
                // `error_line`, which writes it as it is.
                std::string note = Output::pretty_fmt("<r><blue>note<r><d>:<r> ", Output::stderr_colors);
                note += "To evaluate TypeScript here, use 'kiv --print'\n";
                Output::write_str(false, note);
                Output::flush();
                Global::exit(1);
            }
            result.port = static_cast<uint16_t>(*port);
        }
    }

    // 6.
    if (auto value = parsed.option("--max-http-header-size")) {
        auto size = parse_option_number(*value, UINT64_MAX);
        if (!size)
            fail(quoted_message("Invalid value for --max-http-header-size: \"", *value, "\". Must be a positive integer"));
        // Zero is replaced by 1073741824 (2 to the power 30) rather than stored as a limit of
        // nothing.
        process_settings::max_http_header_size.store(*size == 0 ? 1073741824 : *size);
    }

    // 7.
    if (auto value = parsed.option("--user-agent"))
        process_settings::set_default_user_agent(*value);

    // 8.
    context.resolution_mode = parsed.flag("--prefer-offline") ? 2 : parsed.flag("--prefer-latest") ? 1 : 0;

    // 9.
    if (parsed.flag("--no-install")) {
        // The first match decides: `--no-install`, then `-i`, then `--install`. They share one set
        // of codes, so `--no-install` equals "disable" (5), `-i` equals "fallback" (4), and
        // `--install` with an empty value equals "force" (3). With none of them the context keeps
        // its mode.
        context.install_mode = 5;
    } else if (parsed.flag("-i")) {
        context.install_mode = 4;
    } else if (auto value = parsed.option("--install")) {
        if (*value == "auto")
            context.install_mode = 2;
        else if (*value == "force" || value->empty())
            context.install_mode = 3;
        else if (*value == "fallback")
            context.install_mode = 4;
        else if (*value == "disable")
            context.install_mode = 5;
        else
            fail(quoted_message("Invalid value for --install: \"", *value,
                "\". Must be either \"auto\", \"fallback\", \"force\", or \"disable\""));
    }

    // 10.
    if (auto script = parsed.option("--print")) {
        // `--print` is looked at first, so when both options are given the `--eval` text is not
        // used.
        context.eval_script = std::string(*script);
        context.eval_given = true;
        context.eval_and_print = true;
    } else if (auto script = parsed.option("--eval")) {
        context.eval_script = std::string(*script);
        context.eval_given = true;
    }
    context.interactive = parsed.flag("--interactive");

    // 11, 12.
    context.if_present = parsed.flag("--if-present");
    // kivfig.toml's `smol = true` stays when the flag is absent (the file was read into the context
    // before this point; overwriting it would make the key do nothing).
    context.smol = parsed.flag("--smol") || context.smol;
    // Replaces the whole list, and does so just when the option is given, so an empty result does
    // not wipe URLs already in the context.
    if (auto urls = parsed.options("--fetch-preconnect"); !urls.empty())
        context.fetch_preconnect = copy_list(urls);
    context.experimental_http2_fetch = parsed.flag("--experimental-http2-fetch");
    context.experimental_http3_fetch = parsed.flag("--experimental-http3-fetch");
    context.expose_gc = parsed.flag("--expose-gc");

    // 13.
    if (auto value = parsed.option("--console-depth")) {
        auto depth = parse_option_number(*value, 65535);
        if (!depth)
            fail(quoted_message("Invalid value for --console-depth: \"", *value, "\". Must be a positive integer"));
        // Zero selects the largest depth the field can hold: `--console-depth 0` stores 65535 and
        // `--console-depth 3` stores 3.
        context.console_depth = *depth == 0 ? 65535 : static_cast<uint16_t>(*depth);
    }

    // 14. Validated where it is used.
    if (auto value = parsed.option("--dns-result-order"))
        context.dns_result_order = std::string(*value);

    // 15.
    auto cron_title = parsed.option("--cron-title");
    auto cron_period = parsed.option("--cron-period");
    // After this check both options are present or both absent, which is why the block below tests
    // the title alone and may still dereference the period.
    if (cron_title.has_value() != cron_period.has_value())
        fail("--cron-title and --cron-period must be provided together");
    if (cron_title) {
        if (cron_title->empty() || cron_period->empty())
            fail("--cron-title and --cron-period must not be empty");
        context.cron_title = std::string(*cron_title);
        context.cron_period = std::string(*cron_period);
    }

    // 16.
    if (auto url = parsed.option("--inspect"))
        context.debugger = DebuggerOptions { std::string(*url), false, false };
    else if (auto url = parsed.option("--inspect-wait"))
        context.debugger = DebuggerOptions { std::string(*url), true, false };
    else if (auto url = parsed.option("--inspect-brk"))
        context.debugger = DebuggerOptions { std::string(*url), true, true };

    // 17.
    bool cpu_prof = parsed.flag("--cpu-prof");
    bool cpu_prof_md = parsed.flag("--cpu-prof-md");
    auto cpu_name = parsed.option("--cpu-prof-name");
    auto cpu_dir = parsed.option("--cpu-prof-dir");
    auto cpu_interval = parsed.option("--cpu-prof-interval");
    // Both output forms can be on together, so each is stored in its own field. The name and
    // directory become empty strings when not given.
    if (cpu_prof || cpu_prof_md) {
        context.cpu_profile.enabled = true;
        context.cpu_profile.name = std::string(cpu_name.value_or(""));
        context.cpu_profile.dir = std::string(cpu_dir.value_or(""));
        context.cpu_profile.markdown = cpu_prof_md;
        context.cpu_profile.json = cpu_prof;
        if (cpu_interval) {
            auto interval = parse_option_number(*cpu_interval, UINT32_MAX);
            // An interval that does not parse gives 1000 and no error, unlike the other numeric
            // options here. Without the option the context's interval stays as it was. The
            // UINT32_MAX limit makes the cast exact.
            context.cpu_profile.interval_us = interval ? static_cast<uint32_t>(*interval) : 1000;
        }
    } else {
        // With profiling off the dependent options have no effect, so the run continues with a
        // warning for each one given.
        if (cpu_name)
            warn("--cpu-prof-name requires --cpu-prof or --cpu-prof-md to be enabled");
        if (cpu_dir)
            warn("--cpu-prof-dir requires --cpu-prof or --cpu-prof-md to be enabled");
        if (cpu_interval)
            warn("--cpu-prof-interval requires --cpu-prof or --cpu-prof-md to be enabled");
    }

    // 18.
    bool heap_prof = parsed.flag("--heap-prof");
    bool heap_prof_md = parsed.flag("--heap-prof-md");
    auto heap_name = parsed.option("--heap-prof-name");
    auto heap_dir = parsed.option("--heap-prof-dir");
    if (heap_prof || heap_prof_md) {
        // Unlike the CPU profile, the heap profile has one format field, so markdown is chosen
        // when both flags are present.
        if (heap_prof && heap_prof_md)
            warn("Both --heap-prof and --heap-prof-md specified; using --heap-prof-md (markdown format)");
        context.heap_profile.enabled = true;
        context.heap_profile.markdown = heap_prof_md;
        context.heap_profile.name = std::string(heap_name.value_or(""));
        context.heap_profile.dir = std::string(heap_dir.value_or(""));
    } else {
        if (heap_name)
            warn("--heap-prof-name requires --heap-prof or --heap-prof-md to be enabled");
        if (heap_dir)
            warn("--heap-prof-dir requires --heap-prof or --heap-prof-md to be enabled");
    }

    // 19.
    if (parsed.flag("--no-deprecation"))
        process_settings::no_deprecation.store(true);
    if (parsed.flag("--throw-deprecation"))
        process_settings::throw_deprecation.store(true);
    // Two separate switches must be set together: the process setting and the one that belongs to
    // the buffer code.
    if (parsed.flag("--zero-fill-buffers")) {
        process_settings::zero_fill_buffers.store(true);
        buffer::zero_fill_allocations.store(true);
    }
    if (auto title = parsed.option("--title"))
        process_settings::set_process_title(*title);
    // --trace-events-enabled records node's default categories unless a list is given.
    auto trace_categories = parsed.option("--trace-event-categories");
    // A category list starts tracing by itself, without `--trace-events-enabled`. An absent file
    // pattern is passed on as an empty view.
    if (trace_categories || parsed.flag("--trace-events-enabled")) {
        std::string_view categories = trace_categories ? *trace_categories : std::string_view("v8,node,node.async_hooks");
        trace_agent::start(categories, parsed.option("--trace-event-file-pattern").value_or(std::string_view()));
    }

    // 20.
    bool system_ca = parsed.flag("--use-system-ca");
    bool openssl_ca = parsed.flag("--use-openssl-ca");
    bool bundled_ca = parsed.flag("--use-bundled-ca");
    // The three flags are counted, so a pair is refused as well as all three.
    if (int(system_ca) + int(openssl_ca) + int(bundled_ca) > 1)
        fail("choose exactly one of --use-system-ca, --use-openssl-ca, or --use-bundled-ca");
    // A flag on the command line overrides the environment; NODE_USE_SYSTEM_CA is consulted when
    // none of the three is given. The setting is stored in every branch.
    if (system_ca)
        process_settings::use_system_ca.store(true);
    else if (openssl_ca || bundled_ca)
        process_settings::use_system_ca.store(false);
    else
        process_settings::use_system_ca.store(env_var::NODE_USE_SYSTEM_CA());

    // 21.
    if (!result.origin && result.port)
        result.origin = "http://localhost:" + std::to_string(*result.port) + "/";
}

// The plain form prints the short version. The revision form joins the full version, a "+" and the
// first nine characters of the source revision.
void print_version_and_exit(bool revision)
{
    std::string text(crash_handler::product_version);
    if (revision) {
        text = crash_handler::product_version_full;
        text += '+';
        text += crash_handler::source_revision.substr(0, 9);
    }
    text += '\n';
    exit_after_stdout(text, 0);
}

}

// Stores the function that `read` calls for tags that load a configuration. Calling this after
// `read` does not affect options already returned.
void set_config_loader(ConfigLoader loader) { config_loader.store(loader); }

// `read` and `first_positional_is_run` both take their table from here, so the two parse a given
// tag by the same definitions.
const ParamTable& table_for(Tag tag)
{
    switch (tag) {
    case Tag::auto_command:
        return ParamTables::auto_table();
    case Tag::build:
        return ParamTables::build_table();
    case Tag::kivx:
    case Tag::run:
    case Tag::node:
        return ParamTables::run_table();
    case Tag::test:
        return ParamTables::test_table();
    default:
        return ParamTables::default_table();
    }
}

// `run` has one more than the automatic command because the word "run" is itself a positional: in
// `kiv run x.ts` both "run" and "x.ts" count. `read` drops that word later when it builds the
// entry points.
std::optional<size_t> positional_limit(Tag tag)
{
    switch (tag) {
    case Tag::auto_command:
        return 1;
    case Tag::run:
        return 2;
    case Tag::node:
        return 1;
    default:
        return std::nullopt;
    }
}

// The reverse of `loader_code`, but not an exact one: "jsonc" has code 7, which comes back as
// "json". An unknown code gives an empty view.
std::string_view loader_option_name(uint8_t code)
{
    for (const auto& loader : loader_names)
        if (loader.code == code)
            return loader.name;
    return {};
}

// The codes match `parse_jsx_runtime`. "fallback" is accepted there as 2 and therefore reads back
// as "classic"; a code outside 1 to 3 gives an empty view.
std::string_view jsx_runtime_name(uint8_t runtime)
{
    switch (runtime) {
    case 1: return "automatic";
    case 2: return "classic";
    case 3: return "solid";
    default: return {};
    }
}

// An unknown name comes back as an error code instead of ending the process, and `read` passes it
// on to its caller.
std::expected<uint8_t, AnyErrorCode> parse_jsx_runtime(std::string_view text)
{
    if (text == "automatic")
        return 1;
    if (text == "classic" || text == "fallback")
        return 2;
    if (text == "solid")
        return 3;
    static std::atomic<AnyErrorCode> invalid_runtime { 0 };
    return std::unexpected(AnyError::set_from_name(invalid_runtime, "InvalidJSXRuntime"));
}

void set_help_tag(Tag tag) { help_tag_override = tag; }

// A trial parse that leaves the command context untouched and reports nothing: a failed parse
// simply answers false, and its diagnostic is dropped. NODE_OPTIONS is not consulted here.
bool first_positional_is_run(Tag tag, std::span<const std::string_view> arguments)
{
    ParsedArgs parsed(table_for(tag));
    ParseDiagnostic diagnostic;
    // Element 0 is the program name. The empty case is handled apart because `subspan(1)` on an
    // empty span is undefined.
    auto after_program = arguments.empty() ? arguments : arguments.subspan(1);
    CollectResult collected = collect_arguments(parsed, after_program, positional_limit(tag), diagnostic);
    // After -e/-p every positional is an argument of the evaluated text (`kiv -e CODE run x`).
    if (parsed.option("--eval") || parsed.option("--print"))
        return false;
    return collected.ok && !parsed.positionals.empty() && parsed.positionals[0] == "run";
}

// The directory may have been removed while the process stands in it, which getcwd reports as
// ENOENT. In that case the shell's PWD is used if it is absolute, otherwise "/". Other failures
// are returned.
std::expected<std::string, AnyErrorCode> working_directory()
{
    char buffer[plat::path_max];
    auto length = sys::getcwd(buffer, sizeof buffer);
    if (length)
        return std::string(buffer, *length);
    if (length.error().errnum != ENOENT)
        return std::unexpected(AnyError::from_errno(length.error().errnum));
    const char* shell_directory = std::getenv("PWD");
    return std::string(shell_directory && shell_directory[0] == '/' ? shell_directory : "/");
}

// A script run reads NODE_OPTIONS as node does: its options come first, so the command line wins.
// A value node would refuse ends the process with node's message and code. Read once; the words
// live for the process, as the parsed options point into them.
std::span<const std::string_view> with_node_options(std::span<const std::string_view> arguments)
{
    static std::vector<std::string> words;
    // Holds views into `words` and into the arguments of the first call, so both must stay alive
    // and `words` must not be changed once this is filled.
    static std::vector<std::string_view> joined;
    static bool read_once = false;
    if (!read_once) {
        read_once = true;
        const char* value = std::getenv("NODE_OPTIONS");
        if (value && *value) {
            auto options = node_options::read(value);
            if (!options) {
                // Node's message starts with the program name, taken from element 0, or "kiv" when
                // there are no arguments.
                std::string program = arguments.empty() ? std::string("kiv") : std::string(arguments[0]);
                Output::write_str(false, program + ": " + options.error() + "\n");
                Output::flush();
                Global::exit(9);
            }
            words = std::move(*options);
        }
        if (!words.empty()) {
            joined.assign(words.begin(), words.end());
            // Leaves out the program name, which the parser does not expect. With NODE_OPTIONS
            // "--a" and arguments {kiv, --b, x.js} the result is {--a, --b, x.js}.
            joined.insert(joined.end(), arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
        }
    }
    // Without words from the environment the caller's own arguments are returned, less the program
    // name, so both forms have the same shape.
    std::span<const std::string_view> list = words.empty() ? (arguments.empty() ? arguments : arguments.subspan(1)) : std::span<const std::string_view>(joined);
    static bool checked = false;
    if (!checked) {
        checked = true;
        // Tests the combined list, so a clash between an environment option and a command-line
        // option is found too. It also runs when NODE_OPTIONS is unset.
        if (std::string refusal = node_options::conflict(list); !refusal.empty()) {
            std::string program = arguments.empty() ? std::string("kiv") : std::string(arguments[0]);
            Output::write_str(false, program + ": " + refusal + "\n");
            Output::flush();
            Global::exit(9);
        }
    }
    return list;
}

// The order of the steps decides precedence: what is written before the configuration loader can
// be replaced by it, and what is written after it replaces the file. Moving a step across the
// loader call changes which source wins.
std::expected<TransformOptions, AnyErrorCode> read(Tag tag, std::span<const std::string_view> arguments)
{
    Command::Context& context = Command::get();

    // 1. Parse and collect.
    const ParamTable& table = table_for(tag);
    ParsedArgs parsed(table);
    ParseDiagnostic diagnostic;
    // NODE_OPTIONS applies to the automatic command and `run` alone; other tags, `node` included,
    // get the plain arguments without the program name.
    auto after_program = is_tag(tag, { Tag::auto_command, Tag::run }) ? with_node_options(arguments)
        : arguments.empty() ? arguments : arguments.subspan(1);
    CollectResult collected = collect_arguments(parsed, after_program, positional_limit(tag), diagnostic);
    // A tag set through `set_help_tag` chooses the help page for both the parse failure and
    // `--help`.
    Tag help_tag = help_tag_override.value_or(tag);
    if (!collected.ok) {
        diagnostic.report(parse_error_code(collected.error));
        Command::print_help(help_tag, false);
        Output::flush();
        Global::exit(1);
    }
    // Handled before the directory change and the configuration file, so asking for help works
    // even where one of those would fail.
    if (parsed.flag("--help")) {
        Command::print_help(help_tag, true);
        Output::flush();
        Global::exit(0);
    }
    if (tag == Tag::auto_command) {
        if (parsed.flag("--version"))
            print_version_and_exit(false);
        if (parsed.flag("--revision"))
            print_version_and_exit(true);
    }

    // 2. Working directory.
    auto working = working_directory();
    if (!working)
        return std::unexpected(working.error());
    std::string cwd = std::move(*working);
    // A relative target is resolved against the current directory: from "/work", `--cwd pkg/` is
    // recorded as "/work/pkg".
    if (auto target = parsed.option("--cwd")) {
        char joined_buffer[plat::path_max];
        std::string_view parts[] = { *target };
        auto joined = path_join_into_buf(cwd, joined_buffer, parts);
        if (!joined) {
            option_messages::sys_error_line(joined.error(), quoted_message("Could not change directory to \"", *target));
            Output::flush();
            Global::exit(1);
        }
        // The size condition in the loop below keeps the root directory as "/" instead of emptying
        // it.
        std::string directory(*joined);
        // The join keeps a trailing separator; the working directory is recorded without one.
        while (directory.size() > 1 && directory.back() == '/')
            directory.pop_back();
        if (auto changed = sys::chdir(directory.c_str()); !changed) {
            option_messages::sys_error_line(changed.error(), quoted_message("Could not change directory to \"", directory));
            Output::flush();
            Global::exit(1);
        }
        // Replaced once chdir has succeeded, so the string agrees with the process's directory
        // when the later steps record it and resolve paths against it.
        cwd = std::move(directory);
    }

    // 3. The event loop's no-orphans mode is switched on from this request when it starts.
    if (is_tag(tag, { Tag::auto_command, Tag::run, Tag::test }) && parsed.flag("--no-orphans"))
        process_settings::no_orphans_requested.store(true);

    // 4. Script-runner options.
    if (is_tag(tag, { Tag::auto_command, Tag::run })) {
        // These fields are assigned even when the option is absent, which resets them to an empty
        // list or false before the configuration loader sees the context.
        context.filters = copy_list(parsed.options("--filter"));
        context.workspaces = parsed.flag("--workspaces");
        context.filter_if_present = parsed.flag("--if-present");
        context.parallel = parsed.flag("--parallel");
        context.sequential = parsed.flag("--sequential");
        context.no_exit_on_error = parsed.flag("--no-exit-on-error");
        read_elide_lines(parsed, context);
    }

    // 5. Test options come before the configuration file, which wins for the fields it sets.
    if (tag == Tag::test)
        read_test(parsed);

    // 6.
    context.args.absolute_working_dir = cwd;
    // Keeps the command word, such as "run", which step 20 removes from the entry points but not
    // from here.
    context.positionals = copy_list(parsed.positionals);

    // 7.
    if (Command::tag_loads_config(tag)) {
        if (ConfigLoader loader = config_loader.load()) {
            // The working directory and positionals are already in the context for the loader to
            // use. It runs before `context.args` is cloned, so what it puts there reaches the
            // result. A nonzero code stops the read.
            if (AnyErrorCode code = loader(tag, parsed, context); code != 0)
                return std::unexpected(code);
        }
    }

    // 8.
    TransformOptions result = context.args.clone();

    // 9. Define values stay text; the transpiler parses them as JSON.
    if (auto defines = parsed.options("--define"); !defines.empty()) {
        StringPairs pairs;
        for (auto value : defines) {
            // Splits at the first colon, so "A:B:C" has the key "A" and the value "B:C". Keys and
            // values are parallel lists and must grow together.
            size_t colon = value.find(':');
            if (colon == std::string_view::npos)
                fail("expected \":\" separator");
            pairs.keys.emplace_back(value.substr(0, colon));
            pairs.values.emplace_back(value.substr(colon + 1));
        }
        result.define = std::move(pairs);
    }

    // 10.
    if (auto values = parsed.options("--drop"); !values.empty())
        result.drop = copy_list(values);
    // As with the other list options, a given list replaces the configured one and is not merged
    // with it.
    if (auto values = parsed.options("--feature"); !values.empty())
        result.feature_flags = copy_list(values);

    // 11.
    if (tag != Tag::node) {
        // One option serves two purposes: hook modules are collected in the context, and extension
        // mappings in `loaders`. A value of either kind may appear in any order.
        if (auto values = parsed.options("--loader"); !values.empty()) {
            LoaderMap loaders;
            for (auto value : values) {
                // Node's form names a hooks module ("./hooks.mjs", a URL, a package); ours maps an
                // extension to a loader by name.
                if (is_hooks_module(value)) {
                    context.hook_loaders.emplace_back(value);
                    continue;
                }
                size_t colon = value.find(':');
                // Reached by a loader name alone, such as "jsx", or by an empty value, as
                // `is_hooks_module` refuses both.
                if (colon == std::string_view::npos)
                    fail("expected \":\" separator");
                std::string_view extension = value.substr(0, colon);
                std::string_view name = value.substr(colon + 1);
                bool colors = Output::stderr_colors;
                // An empty extension passes this test, so ":text" is recorded as a mapping for the
                // empty extension.
                if (!extension.empty() && extension[0] != '.')
                    fail(Output::pretty_fmt("<b>file extension must start with a '.'<r>", colors)
                        + quoted_message(" (while mapping loader ", value, ")"));
                auto code = loader_code(name);
                if (!code) {
                    // Markup is expanded in the fixed pieces alone. The name is joined in
                    // afterwards, so markup typed by the user appears as plain text.
                    std::string message = "invalid loader " + Output::pretty_fmt("<b>", colors) + std::string(name)
                        + Output::pretty_fmt("<r>", colors) + ", expected one of:";
                    for (const auto& loader : loader_names) {
                        if (loader.code == empty_loader_code)
                            continue; // the message lists the loaders every command has
                        message += "\n-  ";
                        message += loader.name;
                    }
                    fail(message);
                }
                // The two lists are parallel: the code at an index belongs to the extension at the
                // same index. A repeated extension is appended again, not replaced.
                loaders.extensions.emplace_back(extension);
                loaders.codes.push_back(*code);
            }
            // When every `--loader` value named a hooks module there is no mapping to apply, and
            // the configured loaders must stay.
            if (!loaders.extensions.empty())
                result.loaders = std::move(loaders);
        }
    }

    // 12.
    if (auto value = parsed.option("--tsconfig-override")) {
        char buffer[plat::path_max];
        std::string_view parts[] = { *value };
        // Resolved against the working directory in the result, which the configuration step may
        // have changed, with `cwd` as the fallback.
        auto joined = path_join_into_buf(result.absolute_working_dir.value_or(cwd), buffer, parts);
        if (!joined)
            return std::unexpected(joined.error().to_any_error());
        result.tsconfig_override = std::string(*joined);
    }

    // 13.
    if (auto values = parsed.options("--main-fields"); !values.empty())
        result.main_fields = copy_list(values);
    if (auto values = parsed.options("--env-file"); !values.empty())
        result.env_files = copy_list(values);
    if (auto values = parsed.options("--extension-order"); !values.empty())
        result.extension_order = copy_list(values);

    // 14.
    if (parsed.flag("--no-env-file"))
        result.disable_default_env_files = true;
    // Flags of this kind can switch a setting on but not off, so their absence leaves the
    // configured value.
    if (parsed.flag("--preserve-symlinks"))
        result.preserve_symlinks = true;
    if (parsed.flag("--preserve-symlinks-main"))
        context.preserve_symlinks_main = true;

    // 15.
    context.passthrough = copy_list(parsed.passthrough);

    // 16.
    if (is_tag(tag, { Tag::auto_command, Tag::build, Tag::run, Tag::test }))
        if (auto values = parsed.options("--conditions"); !values.empty())
            result.conditions = copy_list(values);

    // 17.
    if (is_tag(tag, { Tag::auto_command, Tag::run, Tag::node, Tag::test }))
        read_runtime_options(tag, parsed, context, result);

    // 18.
    context.ignore_dce_annotations = parsed.flag("--ignore-dce-annotations");

    // 19.
    if (tag == Tag::build)
        read_build(parsed, result, diagnostic);

    // 20.
    if (result.entry_points.empty()) {
        // Used when neither the configuration nor `read_build` supplied entry points. One leading
        // command word is dropped, so `run run` still leaves "run" as the entry.
        std::span<const std::string_view> entries = parsed.positionals;
        if (!entries.empty()) {
            if (tag == Tag::build && (entries[0] == "build" || entries[0] == "kiv"))
                entries = entries.subspan(1);
            else if (tag == Tag::run && (entries[0] == "run" || entries[0] == "r"))
                entries = entries.subspan(1);
        }
        result.entry_points = copy_list(entries);
    }

    // 21.
    auto jsx_factory = parsed.option("--jsx-factory");
    auto jsx_fragment = parsed.option("--jsx-fragment");
    auto jsx_import_source = parsed.option("--jsx-import-source");
    auto jsx_runtime = parsed.option("--jsx-runtime");
    // Any one of the four options opens this block; `--jsx-side-effects` by itself does not, and
    // is then ignored.
    if (jsx_factory || jsx_fragment || jsx_import_source || jsx_runtime) {
        uint8_t runtime = 1;
        if (jsx_runtime) {
            auto parsed_runtime = parse_jsx_runtime(*jsx_runtime);
            if (!parsed_runtime)
                return std::unexpected(parsed_runtime.error());
            runtime = *parsed_runtime;
        }
        // Without configured JSX options a new set starts with runtime 1 ("automatic") unless
        // `--jsx-runtime` says otherwise. With them, the runtime changes just when that option is
        // given, so a configured 2 survives `--jsx-factory h`.
        if (!result.jsx) {
            result.jsx = JsxOptions {};
            result.jsx->runtime = runtime;
        } else if (jsx_runtime) {
            result.jsx->runtime = runtime;
        }
        if (jsx_factory)
            result.jsx->factory = std::string(*jsx_factory);
        if (jsx_fragment)
            result.jsx->fragment = std::string(*jsx_fragment);
        if (jsx_import_source)
            result.jsx->import_source = std::string(*jsx_import_source);
        // Both fields are overwritten here whatever the configuration said, even if just the
        // factory was given.
        result.jsx->development = false;
        result.jsx->side_effects = parsed.flag("--jsx-side-effects");
    }

    // 22.
    if (is_tag(tag, { Tag::auto_command, Tag::run })) {
        // Given, it sets silent; absent, kivfig.toml's run.silent stays.
        if (parsed.flag("--silent"))
            context.silent = true;
        read_elide_lines(parsed, context);
        // Looks at the command line and not at `result.define`, so defines from the configuration
        // file do not set this.
        if (!parsed.options("--define").empty())
            process_settings::transpiler_cache_defines_given.store(1);
    }

    // 23.
    if (is_tag(tag, { Tag::auto_command, Tag::kivx, Tag::run }) && parsed.flag("--kiv"))
        context.force_kiv_runtime = true;

    // 24.
    if (tag == Tag::build) {
        // An application in the context counts as something to build, so the usage text appears
        // when that is missing too. It goes to standard output, hence the colour setting of that
        // stream, with exit code 1.
        if (result.entry_points.empty() && !context.app) {
            bool colors = Output::stdout_colors;
            std::string text = Output::pretty_fmt("<r><b>kiv build<r> <d>v", colors);
            text += crash_handler::product_version;
            text += Output::pretty_fmt("<r>\n", colors);
            text += Output::pretty_fmt("<r><red>error<r><d>:<r> ", colors);
            text += "Missing entrypoints. What would you like to bundle?\n\n"
                    "Usage:\n"
                    "  $ kiv build <entrypoint> [...<entrypoints>] [...flags]  \n\n"
                    "To see full documentation:\n"
                    "  $ kiv build --help\n";
            exit_after_stdout(text, 1);
        }
        if (parsed.flag("--production")) {
            context.production = true;
            // One entry ending in ".html" is enough to turn on CSS chunking, and this happens in
            // production builds alone.
            for (const auto& entry : result.entry_points)
                if (entry.ends_with(".html"))
                    context.css_chunking = true;
        }
    }

    // 25.
    if (result.log_level != -1) {
        // Translates between two numberings: 2 becomes 3, 5 becomes 1, and other values become 4.
        // The value -1 means no level was set and leaves the process setting alone.
        uint8_t level = result.log_level == 2 ? 3 : result.log_level == 5 ? 1 : 4;
        process_settings::log_level.store(level, std::memory_order_release);
        // The install options may be absent; when present they get the same translated level as
        // the process setting.
        if (context.install)
            context.install->log_level = level;
    }

    // 26.
    if (parsed.flag("--no-macros")) {
        // Clears the remaps already in the context as well as setting the flag, so no earlier
        // entry stays in the table.
        context.macro_remap.table.clear();
        context.macro_remap.disabled = true;
    }
    // Drops an output directory set by the clone or by `read_build`, so the returned options carry
    // none.
    result.output_dir.reset();

    // 27.
    if (is_tag(tag, { Tag::auto_command, Tag::run })) {
        // Without the option the context keeps its earlier shell choice; another value ends the
        // process.
        if (auto shell = parsed.option("--shell")) {
            if (*shell == "system")
                context.use_system_shell = true;
            else if (*shell == "kiv")
                context.use_system_shell = false;
            else
                fail(quoted_message("Expected --shell to be one of 'kiv' or 'system'. Received: \"", *shell));
        }
    }

    return result;
}

}

}
