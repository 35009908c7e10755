// The option reader's build options: targets, output naming templates and a build's switches.
#include "cli/options/option_messages.h"
#include "cli/options/option_reader.h"
#include "sys/process_settings.h"
#include "startup/crash_handler.h"
#include "sys/global.h"
#include "sys/output.h"

namespace kiv::cli::OptionReader {

using option_messages::fail;

namespace {

// Spells a target for error messages. An unset target, like any other value without a case, reads
// "unknown".
std::string_view target_name(uint8_t target)
{
    switch (target) {
    case Target::browser:
        return "browser";
    case Target::node:
        return "node";
    case Target::kiv:
        return "kiv";
    case Target::macro:
        return "macro";
    default:
        return "unknown";
    }
}

// Replaces the diagnostic with one that names the option, so the message points to "--target" and
// not to the bad value, then ends the process with status 1.
[[noreturn]] void report_invalid_target(ParseDiagnostic& diagnostic, std::string_view value)
{
    static std::atomic<AnyErrorCode> invalid_target { 0 };
    diagnostic = { value, std::string_view("target"), std::nullopt };
    diagnostic.report(AnyError::set_from_name(invalid_target, "InvalidTarget"));
    Global::exit(1);
}

// Gives each template exactly one added "./": "[name].js" and "./[name].js" both become
// "./[name].js".
std::string naming_template(std::string_view value)
{
    if (value.size() > 1 && value.starts_with("./"))
        value.remove_prefix(2);
    return "./" + std::string(value);
}

// One autoload switch. The positive name lacks its "--compile-autoload-" prefix, which the loop
// adds, while the negative is the full flag. The member pointer lets a single loop set four
// different fields.
struct AutoloadPair {
    std::string_view positive;
    std::string_view negative;
    bool Command::Context::*field;
};

}

// Fills two records: the context from Command::get() and the caller's result, whose target may
// already be set on entry. The order of the steps counts, since later ones read what earlier ones
// stored: --format overrides the bytecode default, and --server-components checks the target that
// --target chose. The code relies on fail not returning.
void read_build(const ParsedArgs& parsed, TransformOptions& result, ParseDiagnostic& diagnostic)
{
    Command::Context& context = Command::get();

    // 1.
    context.transform_only = parsed.flag("--no-bundle");
    context.bytecode = parsed.flag("--bytecode");
    // Used only to turn on the three minify settings below.
    bool production = parsed.flag("--production");
    // Kept in a local because the target, format and source map steps depend on it as well as the
    // options that require --compile.
    bool compile = parsed.flag("--compile");
    if (parsed.flag("--app")) {
        context.app = true;
        // The two debug flags are looked at only together with --app; without it these fields keep
        // their values.
        context.debug_dump_server_files = parsed.flag("--debug-dump-server-files");
        context.debug_no_minify = parsed.flag("--debug-no-minify");
    }

    // 2. Bytecode is CommonJS unless --format says otherwise below.
    if (context.bytecode)
        context.output_format = 2;

    // 3.
    if (auto value = parsed.option("--public-path"))
        context.public_path = std::string(*value);
    if (auto value = parsed.option("--banner"))
        context.banner = std::string(*value);
    if (auto value = parsed.option("--footer"))
        context.footer = std::string(*value);

    // 4.
    if (parsed.flag("--minify") || production) {
        context.minify_syntax = context.minify_whitespace = context.minify_identifiers = true;
    } else {
        // These are plain assignments, so a flag that is absent sets its field to false whatever
        // the context held before.
        context.minify_syntax = parsed.flag("--minify-syntax");
        context.minify_whitespace = parsed.flag("--minify-whitespace");
        context.minify_identifiers = parsed.flag("--minify-identifiers");
    }
    context.keep_names = parsed.flag("--keep-names");
    context.css_chunking = parsed.flag("--css-chunking");
    // Must follow the minify step. Annotations stay on unless whitespace is minified: "--minify"
    // alone turns them off, and adding "--emit-dce-annotations" keeps them.
    context.emit_dce_annotations = !context.minify_whitespace || parsed.flag("--emit-dce-annotations");

    // 5.
    if (auto values = parsed.options("--external"); !values.empty())
        result.external.assign(values.begin(), values.end());

    // 6.
    auto allowed = parsed.options("--allow-unresolved");
    if (parsed.flag("--reject-unresolved")) {
        if (!allowed.empty())
            fail("--reject-unresolved and --allow-unresolved cannot be used together");
        // Rejecting is stored as a list without patterns. When neither option is given the field
        // is not touched.
        context.allow_unresolved = std::vector<std::string>();
    } else if (!allowed.empty()) {
        std::vector<std::string> patterns;
        // The placeholder word for an empty pattern is turned into a real empty string here; other
        // patterns are copied unchanged.
        for (auto pattern : allowed)
            patterns.emplace_back(pattern == "<empty>" ? std::string_view() : pattern);
        context.allow_unresolved = std::move(patterns);
    }

    // 7.
    if (auto value = parsed.option("--packages")) {
        if (*value == "bundle")
            result.packages_external = false;
        else if (*value == "external")
            result.packages_external = true;
        else
            fail("Invalid packages setting: \"" + std::string(*value) + "\"");
    }

    // 8.
    if (auto value = parsed.option("--env")) {
        // The place of the star decides. A bare "*" acts like "inline", and "PUBLIC_*" has its
        // star at 7 and stores the prefix "PUBLIC_". Anything after the star is ignored.
        size_t star = value->find('*');
        if (star == 0) {
            context.env_behavior = 3;
        } else if (star != std::string_view::npos) {
            context.env_behavior = 2;
            context.env_prefix = std::string(value->substr(0, star));
        } else if (*value == "1" || *value == "inline") {
            context.env_behavior = 3;
        } else if (*value == "0" || *value == "disable") {
            context.env_behavior = 4;
        } else {
            fail("Expected 'env' to be 'inline', 'disable', or a prefix with a '*' character");
        }
    }

    // 9.
    if (auto value = parsed.option("--target")) {
        // With --compile, a value such as "kiv-linux-x64" names a platform, and from_cli receives
        // "-linux-x64" with its leading dash. The length test leaves a bare "kiv-" to the ordinary
        // names below, as happens to every such value without --compile.
        if (compile && value->size() >= 5 && value->starts_with("kiv-")) {
            CompileTarget target = CompileTarget::from_cli(value->substr(3));
            if (!target.is_supported())
                fail("Unsupported compile target: " + target.fmt());
            context.compile_target = target;
            result.target = Target::kiv;
        } else {
            // A target chosen before this function ran is kept. The value is compared with the
            // known names only while the target is still unset, so an unknown name is reported
            // only then.
            if (result.target == Target::kiv) {
                context.force_kiv_runtime = true;
            } else if (result.target == Target::unset) {
                if (*value == "kiv") {
                    result.target = Target::kiv;
                    context.force_kiv_runtime = true;
                } else if (*value == "node") {
                    result.target = Target::node;
                } else if (*value == "macro") {
                    result.target = Target::macro;
                } else if (*value == "browser") {
                    result.target = Target::browser;
                } else {
                    report_invalid_target(diagnostic, *value);
                }
            }
            if (result.target != Target::kiv) {
                // These checks sit inside the --target step, so they run only when the option was
                // given. By now the target is no longer unset, because an unknown name has ended
                // the process.
                if (context.bytecode)
                    fail("target must be 'kiv' when bytecode is true. Received: " + std::string(target_name(result.target)));
                if (context.app)
                    option_messages::error_line("target must be 'kiv' when using --app. Received: " + std::string(target_name(result.target)));
            }
        }
    }

    // 10.
    if (parsed.flag("--watch")) {
        // --no-clear-screen is read only under --watch; by itself it changes nothing here.
        context.hot_reload = 2;
        cli::auto_restart_on_crash.store(true);
        if (parsed.flag("--no-clear-screen"))
            process_settings::no_clear_screen.store(true);
    }

    // 11.
    if (compile) {
        context.compile = true;
        context.compile_output = true;
    }

    // 12.
    if (auto value = parsed.option("--compile-exec-argv")) {
        // Given without --compile, this option is refused rather than silently ignored, like the
        // other compile-only options below.
        if (!compile)
            fail("--compile-exec-argv requires --compile");
        context.compile_exec_argv = std::string(*value);
    }

    // 13.
    static constexpr AutoloadPair pairs[] = {
        { "dotenv", "--no-compile-autoload-dotenv", &Command::Context::compile_autoload_dotenv },
        { "kivfig", "--no-compile-autoload-kivfig", &Command::Context::compile_autoload_kivfig },
        { "tsconfig", "--no-compile-autoload-tsconfig", &Command::Context::compile_autoload_tsconfig },
        { "package-json", "--no-compile-autoload-package-json", &Command::Context::compile_autoload_package_json },
    };
    // Each setting has three outcomes: the positive flag stores true, the negative stores false,
    // and with neither the field keeps the value it had. Giving both is an error.
    for (const AutoloadPair& pair : pairs) {
        std::string positive = "--compile-autoload-" + std::string(pair.positive);
        bool given = parsed.flag(positive);
        bool negated = parsed.flag(pair.negative);
        if (!given && !negated)
            continue;
        if (!compile)
            fail(positive + " requires --compile");
        if (given && negated)
            fail("Cannot use both " + positive + " and " + std::string(pair.negative));
        // One flag and only one is present at this point, so given being false means that the
        // negative was used.
        context.*pair.field = given;
    }

    // 14.
    if (auto value = parsed.option("--compile-executable-path")) {
        if (!compile)
            fail("--compile-executable-path requires --compile");
        context.compile_executable_path = std::string(*value);
    }

    // 15. Only a Windows host can write the Windows resources.
    if (parsed.flag("--windows-hide-console"))
        fail("Using --windows-hide-console is only available when compiling on Windows");
    for (std::string_view name : { "--windows-icon", "--windows-title", "--windows-publisher", "--windows-version",
             "--windows-description", "--windows-copyright" }) {
        if (parsed.option(name))
            fail("Using " + std::string(name) + " is only available when compiling on Windows");
    }

    // 16.
    auto outdir = parsed.option("--outdir");
    // An empty --outdir leaves the field alone, yet it still counts as given, so --outfile is then
    // not read.
    if (outdir && !outdir->empty())
        context.outdir = std::string(*outdir);
    if (!outdir) {
        if (auto outfile = parsed.option("--outfile"); outfile && !outfile->empty())
            context.outfile = std::string(*outfile);
    }
    // An empty value picks the default file name. collect_arguments also stores an empty value
    // when an optional one is left out.
    if (auto value = parsed.option("--metafile"))
        context.metafile = value->empty() ? "meta.json" : std::string(*value);
    if (auto value = parsed.option("--metafile-md"))
        context.metafile_md = value->empty() ? "meta.md" : std::string(*value);
    if (auto value = parsed.option("--root"); value && !value->empty())
        context.root = std::string(*value);

    // 17.
    if (auto value = parsed.option("--format")) {
        // Each branch replaces the CommonJS default set for bytecode in step 2. With bytecode,
        // "esm" is accepted only together with --compile, "cjs" is accepted as it is, and the
        // other formats are refused.
        if (*value == "esm") {
            if (context.bytecode && !compile)
                fail("ESM bytecode requires --compile. Use --format=cjs for bytecode without --compile.");
            context.output_format = 0;
        } else if (*value == "iife") {
            if (context.bytecode)
                fail("format must be 'cjs' or 'esm' when bytecode is true.");
            context.output_format = 1;
        } else if (*value == "cjs") {
            context.output_format = 2;
        } else if (*value == "internal_tandor_dev") {
            option_messages::warn("--format=" + std::string(*value) + " is for debugging only, and may experience breaking changes at any moment");
            if (context.bytecode)
                fail("format must be 'cjs' or 'esm' when bytecode is true.");
            context.output_format = 3;
        } else {
            fail("Invalid format - must be esm, cjs, or iife");
        }
    }

    // 18.
    if (parsed.flag("--splitting"))
        context.code_splitting = true;

    // 19.
    if (auto value = parsed.option("--entry-naming"))
        context.entry_naming = naming_template(*value);
    if (auto value = parsed.option("--chunk-naming"))
        context.chunk_naming = naming_template(*value);
    if (auto value = parsed.option("--asset-naming"))
        context.asset_naming = naming_template(*value);

    // 20.
    if (parsed.flag("--server-components")) {
        context.server_components = true;
        // An unset target stays unset. Node, kiv and macro targets all become kiv, and a browser
        // target is refused because it is client-side.
        if (result.target != Target::unset) {
            if (result.target != Target::node && result.target != Target::kiv && result.target != Target::macro)
                fail("Cannot use client-side --target=" + std::string(target_name(result.target)) + " with --server-components");
            result.target = Target::kiv;
        }
    }

    // 21.
    if (parsed.flag("--react-fast-refresh"))
        context.react_fast_refresh = true;

    // 22.
    if (auto value = parsed.option("--sourcemap")) {
        // Has no initial value: each branch either sets it or ends in fail. An empty value means
        // the same as "linked".
        uint8_t sourcemap;
        if (value->empty() || *value == "linked")
            sourcemap = 3;
        else if (*value == "none")
            sourcemap = 0;
        else if (*value == "inline")
            sourcemap = 1;
        else if (*value == "external")
            sourcemap = 2;
        else
            fail("Invalid sourcemap setting: \"" + std::string(*value) + "\"");
        // Under --compile the stored value is the one "external" gives, whichever valid setting
        // was named. An invalid setting has already failed above.
        result.sourcemap = compile ? 2 : sourcemap;
    }
}

}
