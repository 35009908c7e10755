/*
 * Feeds argument lists to Command::create_context and checks the context that comes out, along
 * with a few process-wide settings. The context is one shared object that a new build resets to
 * its defaults, so a reference taken from an earlier build shows the values of the latest one and
 * has to be checked before building again. Process settings such as the default user agent can
 * outlive a build. The last tests plug in a configuration loader and a pattern compiler through
 * static setters and take them out again at the end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/options/command_context.h"
#include "cli/options/option_reader.h"
#include "sys/output.h"
#include "sys/process_settings.h"
#include "sys/thread_pool.h"

namespace kiv::cli {
namespace {

// The comma expression switches colours off during static initialization, before a test runs, so
// the exact comparisons of error output see no escape codes.
[[maybe_unused]] const bool colors_off = (Output::stdout_colors = Output::stderr_colors = false, true);

using Command::Tag;

// Puts the program name in front, as in a real argv, and returns the shared context. A failure is
// recorded with EXPECT because ASSERT cannot be used in a function that returns a value; the
// caller then still gets the context.
Command::Context& build(Tag tag, std::vector<std::string_view> args)
{
    args.insert(args.begin(), "kiv");
    auto result = Command::create_context(tag, args);
    EXPECT_TRUE(result.has_value()) << AnyError::name(result.error());
    return Command::get();
}

TEST(CommandContext, DefaultsWithoutOptions)
{
    Command::Context& context = build(Tag::auto_command, {});
    EXPECT_EQ(&context, &Command::get());
    EXPECT_EQ(Command::current_tag.load(), 1);
    // 255 is what target and sourcemap hold while no option has chosen a value.
    EXPECT_EQ(context.args.target, 255);
    EXPECT_EQ(context.args.sourcemap, 255);
    EXPECT_EQ(context.dns_result_order, "verbatim");
    EXPECT_EQ(context.default_timeout_ms, 5000u);
    EXPECT_EQ(context.max_concurrency, 20u);
    EXPECT_EQ(context.entry_naming, "[dir]/[name].[ext]");
    EXPECT_EQ(context.chunk_naming, "./[name]-[hash].[ext]");
    EXPECT_EQ(context.asset_naming, "./[name]-[hash].[ext]");
    EXPECT_EQ(context.coverage.dir, "coverage");
    EXPECT_EQ(context.install_mode, 5); // auto-install only when asked for
    EXPECT_EQ(context.resolution_mode, 0); // the runtime reader always stores one
    EXPECT_TRUE(context.use_system_shell);
    EXPECT_TRUE(context.emit_dce_annotations);
    EXPECT_TRUE(context.compile_autoload_dotenv);
    EXPECT_FALSE(context.compile_autoload_tsconfig);
    EXPECT_EQ(context.cpu_profile.interval_us, 1000u);
    // Being an optional, this keeps "not given" apart from an explicit false, which --no-addons
    // stores.
    EXPECT_FALSE(context.args.allow_addons.has_value());
    // The working directory is filled in from the process even when --cwd is absent.
    ASSERT_TRUE(context.args.absolute_working_dir.has_value());
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(*context.args.absolute_working_dir, cwd);
    EXPECT_NE(context.install, nullptr);
}

TEST(CommandContext, TagsWithoutParsingKeepTheDefaults)
{
    // The arguments of this tag are not parsed: --no-such and -Z raise no error, --watch has no
    // effect, and even "install" is missing from the positionals.
    Command::Context& context = build(Tag::install, { "install", "--watch", "--no-such", "-Z" });
    EXPECT_EQ(Command::current_tag.load(), 10);
    EXPECT_EQ(context.hot_reload, 0);
    EXPECT_TRUE(context.positionals.empty());
    EXPECT_FALSE(context.args.absolute_working_dir.has_value());
    // A second build starts again from the defaults.
    build(Tag::run, { "run", "--hot", "x.ts" });
    // hot_reload is 1 for --hot and 2 for --watch.
    EXPECT_EQ(Command::get().hot_reload, 1);
    build(Tag::run, { "run", "x.ts" });
    EXPECT_EQ(Command::get().hot_reload, 0);
}

TEST(CommandContext, PositionalsPassthroughAndEntryPoints)
{
    // Option parsing stops at the script name, so the --watch after it belongs to the script and
    // hot_reload stays 0. The positionals keep the command word, while the entry points leave it
    // out.
    Command::Context& run = build(Tag::run, { "run", "script.ts", "--watch", "a" });
    EXPECT_EQ(run.positionals, (std::vector<std::string> { "run", "script.ts" }));
    EXPECT_EQ(run.passthrough, (std::vector<std::string> { "--watch", "a" }));
    EXPECT_EQ(run.args.entry_points, (std::vector<std::string> { "script.ts" }));
    EXPECT_EQ(run.hot_reload, 0);

    Command::Context& build_context = build(Tag::build, { "build", "a.ts", "b.ts" });
    EXPECT_EQ(build_context.args.entry_points, (std::vector<std::string> { "a.ts", "b.ts" }));
    // With the name added by build(), the list is kiv, kiv, a.ts; the second "kiv" is dropped from
    // the entry points just as "build" is.
    build(Tag::build, { "kiv", "a.ts" });
    EXPECT_EQ(Command::get().args.entry_points, (std::vector<std::string> { "a.ts" }));

    // Without a command word the first positional is the script itself. The --watch before it is
    // an option of the program, and the "--" after it is passed through unchanged.
    Command::Context& auto_context = build(Tag::auto_command, { "--watch", "script.ts", "arg", "--", "x" });
    EXPECT_EQ(auto_context.hot_reload, 2);
    EXPECT_EQ(auto_context.passthrough, (std::vector<std::string> { "arg", "--", "x" }));
    EXPECT_EQ(auto_context.args.entry_points, (std::vector<std::string> { "script.ts" }));
}

TEST(OptionReader, NumberRule)
{
    struct Row {
        std::string_view text;
        uint64_t max;
        std::optional<uint64_t> value;
        // Compared only when value is empty, so the rows for valid numbers can leave it at its
        // default.
        NumberError error = NumberError::InvalidCharacter;
    };
    // The limit is inclusive: with 65535 as max, 65535 passes and 65536 overflows. Underscores may
    // stand between digits, even doubled, but not at either end. Characters are judged from left
    // to right and the first problem decides: 70000x passes the limit at its fifth digit before
    // the x is reached, and -1x overflows at the 1, while -0x gets as far as the x and reports
    // InvalidCharacter.
    const Row rows[] = {
        { "0", 10, 0 }, { "-0", 10, 0 }, { "+7", 10, 7 }, { "1_000", 5000, 1000 }, { "1__0", 100, 10 },
        { "65535", 65535, 65535 }, { "65536", 65535, std::nullopt, NumberError::Overflow },
        { "-1", 10, std::nullopt, NumberError::Overflow }, { "_1", 10, std::nullopt }, { "1_", 10, std::nullopt },
        { "", 10, std::nullopt }, { "+", 10, std::nullopt }, { "-", 10, std::nullopt }, { "1a", 10, std::nullopt },
        { " 1", 10, std::nullopt }, { "18446744073709551615", UINT64_MAX, UINT64_MAX },
        { "18446744073709551616", UINT64_MAX, std::nullopt, NumberError::Overflow },
        { "70000x", 65535, std::nullopt, NumberError::Overflow }, { "-1x", 10, std::nullopt, NumberError::Overflow },
        { "-0x", 10, std::nullopt }, { "-00", 10, 0 },
    };
    for (const Row& row : rows) {
        auto got = parse_option_number(row.text, row.max);
        if (row.value) {
            // ASSERT leaves the test here, since reading the value of a failed result below would
            // be invalid.
            ASSERT_TRUE(got.has_value()) << row.text;
            EXPECT_EQ(*got, *row.value) << row.text;
        } else {
            ASSERT_FALSE(got.has_value()) << row.text;
            EXPECT_EQ(got.error(), row.error) << row.text;
        }
    }
    EXPECT_EQ(number_error_name(NumberError::InvalidCharacter), "InvalidCharacter");
    EXPECT_EQ(number_error_name(NumberError::Overflow), "Overflow");
}

TEST(OptionReader, RuntimeOptions)
{
    Command::Context& c = build(Tag::auto_command,
        { "--elide-lines=1_000", "--console-depth=0", "--max-http-header-size=0", "--cpu-prof", "--cpu-prof-interval=abc",
            "--cpu-prof-name=p", "--define", "a:b:c", "-d", "x:1", "--loader", ":jsx", "-l", ".j:jsonc", "--port", "3000",
            "--inspect", "--inspect-brk", "--unhandled-rejections=warn-with-error-code", "--no-addons", "-r", "a.ts",
            "--require=b.ts", "--import", "c.ts", "--prefer-latest", "-i", "--print", "1+1", "--eval", "2", "--smol",
            "--dns-result-order=ipv4first", "--cron-title=t", "--cron-period=* * * * *", "--heap-prof-md", "--heap-prof-dir=d",
            "--filter", "a", "-F", "b", "--parallel", "--shell", "kiv", "--silent", "-k", "--drop=console", "--feature=X",
            "--conditions=c1", "--main-fields=module", "--env-file=.env.x", "--no-env-file", "--preserve-symlinks",
            "--preserve-symlinks-main", "--ignore-dce-annotations", "--jsx-runtime=classic", "--jsx-factory=h",
            "--jsx-side-effects", "--fetch-preconnect=http://a", "--expose-gc", "script.ts" });
    EXPECT_EQ(c.elide_lines, 1000u);
    // A depth of 0 is stored as 65535, the largest 16-bit value, rather than as zero.
    EXPECT_EQ(c.console_depth, 65535);
    // Zero is replaced here too, by 1073741824, which is 1024 * 1024 * 1024.
    EXPECT_EQ(process_settings::max_http_header_size.load(), 1073741824u);
    EXPECT_TRUE(c.cpu_profile.enabled);
    EXPECT_TRUE(c.cpu_profile.json);
    EXPECT_FALSE(c.cpu_profile.markdown);
    // "abc" is not a number, and instead of failing the build it leaves the default interval of
    // 1000 in place.
    EXPECT_EQ(c.cpu_profile.interval_us, 1000u);
    EXPECT_EQ(c.cpu_profile.name, "p");
    ASSERT_TRUE(c.args.define.has_value());
    // A definition is split at its first colon, so a:b:c gives the key a and the value b:c. Keys
    // and values are parallel lists, matched by position.
    EXPECT_EQ(c.args.define->keys, (std::vector<std::string> { "a", "x" }));
    EXPECT_EQ(c.args.define->values, (std::vector<std::string> { "b:c", "1" }));
    EXPECT_EQ(process_settings::transpiler_cache_defines_given.load(), 1);
    ASSERT_TRUE(c.args.loaders.has_value());
    // The loader ":jsx" has nothing before its colon and is kept with an empty extension. The
    // codes run parallel to the extensions, so 1 belongs to jsx and 7 to jsonc.
    EXPECT_EQ(c.args.loaders->extensions, (std::vector<std::string> { "", ".j" }));
    EXPECT_EQ(c.args.loaders->codes, (std::vector<uint8_t> { 1, 7 }));
    EXPECT_EQ(c.args.port, 3000);
    // With no --origin given, the origin is built from the port.
    EXPECT_EQ(c.args.origin, "http://localhost:3000/");
    ASSERT_TRUE(c.debugger.has_value());
    EXPECT_EQ(c.debugger->url, "");
    // --inspect was given together with --inspect-brk and takes precedence, so neither waiting nor
    // breaking is switched on.
    EXPECT_FALSE(c.debugger->wait_for_connection);
    EXPECT_FALSE(c.debugger->break_on_first_line);
    EXPECT_EQ(c.args.unhandled_rejections, 4);
    EXPECT_EQ(c.args.allow_addons, false);
    EXPECT_EQ(c.preloads, (std::vector<std::string> { "a.ts", "b.ts", "c.ts" }));
    EXPECT_EQ(c.resolution_mode, 1);
    EXPECT_EQ(c.install_mode, 4);
    // --print wins over --eval when both are present, and the "2" is dropped.
    EXPECT_EQ(c.eval_script, "1+1");
    EXPECT_TRUE(c.eval_and_print);
    EXPECT_TRUE(c.smol);
    EXPECT_EQ(c.dns_result_order, "ipv4first");
    EXPECT_EQ(c.cron_title, "t");
    EXPECT_EQ(c.cron_period, "* * * * *");
    EXPECT_TRUE(c.heap_profile.enabled);
    EXPECT_TRUE(c.heap_profile.markdown);
    EXPECT_EQ(c.heap_profile.dir, "d");
    EXPECT_EQ(c.filters, (std::vector<std::string> { "a", "b" }));
    EXPECT_TRUE(c.parallel);
    EXPECT_FALSE(c.use_system_shell);
    EXPECT_TRUE(c.silent);
    EXPECT_TRUE(c.force_kiv_runtime);
    EXPECT_EQ(c.args.drop, (std::vector<std::string> { "console" }));
    EXPECT_EQ(c.args.feature_flags, (std::vector<std::string> { "X" }));
    EXPECT_EQ(c.args.conditions, (std::vector<std::string> { "c1" }));
    EXPECT_EQ(c.args.main_fields, (std::vector<std::string> { "module" }));
    EXPECT_EQ(c.args.env_files, (std::vector<std::string> { ".env.x" }));
    // --no-env-file turns off the default files; the file named by --env-file is still listed.
    EXPECT_TRUE(c.args.disable_default_env_files);
    EXPECT_TRUE(c.args.preserve_symlinks);
    EXPECT_TRUE(c.preserve_symlinks_main);
    EXPECT_TRUE(c.ignore_dce_annotations);
    ASSERT_TRUE(c.args.jsx.has_value());
    EXPECT_EQ(c.args.jsx->runtime, 2);
    EXPECT_EQ(c.args.jsx->factory, "h");
    // The runtime and factory were given but no fragment, so that field stays empty and is not
    // filled with a default.
    EXPECT_EQ(c.args.jsx->fragment, "");
    EXPECT_TRUE(c.args.jsx->side_effects);
    EXPECT_FALSE(c.args.jsx->development);
    EXPECT_EQ(c.fetch_preconnect, (std::vector<std::string> { "http://a" }));
    EXPECT_TRUE(c.expose_gc);
    EXPECT_EQ(c.args.entry_points, (std::vector<std::string> { "script.ts" }));
}

TEST(OptionReader, ChoicesBetweenRelatedOptions)
{
    // An explicit origin beats the one that --port would produce.
    EXPECT_EQ(build(Tag::run, { "run", "--origin=http://o/", "--port=1" }).args.origin, "http://o/");
    EXPECT_EQ(build(Tag::run, { "run", "--inspect-wait=ws://x" }).debugger->wait_for_connection, true);
    EXPECT_EQ(build(Tag::run, { "run", "--inspect-brk" }).debugger->break_on_first_line, true);
    EXPECT_FALSE(build(Tag::run, { "run" }).debugger.has_value());
    // --prefer-offline (2) beats --prefer-latest (1) when both are given.
    EXPECT_EQ(build(Tag::run, { "run", "--prefer-offline", "--prefer-latest" }).resolution_mode, 2);
    struct InstallRow {
        std::vector<std::string_view> args;
        uint8_t mode;
    };
    // The rows with two options fix the precedence: --no-install beats -i, and -i beats --install.
    // An empty --install= counts as force, and with no option at all the mode is 5, the same as
    // disable.
    const InstallRow installs[] = {
        { { "--install=auto" }, 2 }, { { "--install=force" }, 3 }, { { "--install=" }, 3 }, { { "--install=fallback" }, 4 },
        { { "--install=disable" }, 5 }, { { "-i", "--install=auto" }, 4 }, { { "--no-install", "-i" }, 5 }, { {}, 5 },
    };
    for (const auto& row : installs) {
        std::vector<std::string_view> args = { "run" };
        args.insert(args.end(), row.args.begin(), row.args.end());
        // The row without arguments has no first element to print, hence the check for empty.
        EXPECT_EQ(build(Tag::run, args).install_mode, row.mode) << (row.args.empty() ? "" : row.args[0]);
    }
    // The Node-compatible entry takes --port as --print.
    Command::Context& node = build(Tag::node, { "--port", "console.log(1)" });
    EXPECT_EQ(node.eval_script, "console.log(1)");
    EXPECT_TRUE(node.eval_and_print);
    EXPECT_FALSE(node.args.port.has_value());
    EXPECT_EQ(build(Tag::run, { "run", "--eval", "x" }).eval_and_print, false);
    EXPECT_TRUE(build(Tag::run, { "run", "--shell=system" }).use_system_shell);
    EXPECT_EQ(build(Tag::test, { "test", "--conditions=a" }).args.conditions, (std::vector<std::string> { "a" }));
    // The option is accepted for this tag without an error, but its value is not stored.
    EXPECT_TRUE(build(Tag::why, { "why", "--conditions=a" }).args.conditions.empty());
    // The certificate store choice.
    build(Tag::run, { "run", "--use-system-ca" });
    // This setting belongs to the process and not to the context, so it is read from
    // process_settings after the build.
    EXPECT_TRUE(process_settings::use_system_ca.load());
    build(Tag::run, { "run", "--use-openssl-ca" });
    EXPECT_FALSE(process_settings::use_system_ca.load());
    EXPECT_EQ(build(Tag::run, { "run", "--no-macros" }).macro_remap.disabled, true);
    build(Tag::run, { "run", "--user-agent=first" });
    build(Tag::run, { "run", "--user-agent=second", "--title=my title" });
    // The first user agent given in the process is kept and the second build does not replace it.
    // The expectation therefore holds only if no earlier test in the same process has set one.
    EXPECT_EQ(process_settings::default_user_agent(), "first");
    EXPECT_EQ(process_settings::process_title(), "my title");
}

TEST(OptionReader, InvalidJsxRuntimeComesBackAsACode)
{
    // Calls create_context directly, because build() would record the expected error as a test
    // failure.
    std::vector<std::string_view> args = { "kiv", "run", "--jsx-runtime=preact" };
    auto result = Command::create_context(Tag::run, args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(AnyError::name(result.error()), "InvalidJSXRuntime");
    // "fallback" gives the same code as "classic" does in the runtime options above.
    EXPECT_EQ(OptionReader::parse_jsx_runtime("fallback"), 2);
    EXPECT_EQ(OptionReader::parse_jsx_runtime("solid"), 3);
    EXPECT_EQ(OptionReader::parse_jsx_runtime("automatic"), 1);
}

// Gives a test a fresh temporary directory with a subdirectory "sub". The current directory is
// shared by the whole process, so it is saved first and restored afterwards; otherwise later tests
// would run in a deleted directory.
class WorkingDirectory : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        // Must be a writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kiv-options-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        temp_ = pattern;
        ASSERT_EQ(mkdir((temp_ + "/sub").c_str(), 0755), 0);
    }
    void TearDown() override
    {
        // Leaves the temporary directory before removing it. rmdir deletes only empty directories,
        // so "sub" goes first, and a test that creates files here must delete them itself.
        ASSERT_EQ(chdir(saved_), 0);
        rmdir((temp_ + "/sub").c_str());
        rmdir(temp_.c_str());
    }
    char saved_[PATH_MAX];
    std::string temp_;
};

TEST_F(WorkingDirectory, CwdChangesTheProcessDirectory)
{
    ASSERT_EQ(chdir(temp_.c_str()), 0);
    // Read back from the system rather than taken from temp_, since the two differ where /tmp is a
    // symbolic link.
    char real[PATH_MAX];
    ASSERT_NE(getcwd(real, sizeof real), nullptr);
    // The path sub/../sub/ has to come out normalized and without its trailing slash. The relative
    // tsconfig path is resolved against the new directory, not against the one the process started
    // in.
    Command::Context& c = build(Tag::run, { "run", "--cwd", "sub/../sub/", "--tsconfig-override=cfg/tsconfig.json" });
    std::string expected = std::string(real) + "/sub";
    EXPECT_EQ(c.args.absolute_working_dir, expected);
    EXPECT_EQ(c.args.tsconfig_override, expected + "/cfg/tsconfig.json");
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), expected);
    // An absolute value replaces the current directory.
    EXPECT_EQ(build(Tag::run, { "run", "--cwd", real }).args.absolute_working_dir, std::string(real));
}

TEST_F(WorkingDirectory, MissingDirectoryEndsTheProcess)
{
    ASSERT_EQ(chdir(temp_.c_str()), 0);
    char real[PATH_MAX];
    ASSERT_NE(getcwd(real, sizeof real), nullptr);
    std::string expected = "ENOENT: no such file or directory: Could not change directory to \"" + std::string(real) + "/nope\" (chdir)\n";
    // EXPECT_EXIT runs the build in a child process, so its exit does not end the test run. Eq
    // compares the complete error output, which leaves no room for extra lines.
    EXPECT_EXIT(build(Tag::run, { "run", "--cwd=nope" }), testing::ExitedWithCode(1), testing::Eq(expected));
}

TEST(OptionReader, BuildOptions)
{
    Command::Context& c = build(Tag::build, { "build", "a.ts", "--bytecode", "--env=PUBLIC_*rest", "--metafile", "--metafile-md=m.md",
        "--outdir=dist", "--outfile=out.js", "--allow-unresolved", "<empty>", "--allow-unresolved=./x/*", "--entry-naming=x",
        "--chunk-naming=./c", "--asset-naming=.", "--packages=external", "-e", "react", "--banner=b", "--root=r", "--splitting",
        "--minify-syntax", "--keep-names", "--no-bundle", "--react-fast-refresh", "--public-path=/p/", "--watch" });
    // --bytecode without --format selects format 2; the compile case below passes --format=esm and
    // keeps 0.
    EXPECT_EQ(c.output_format, 2);
    EXPECT_TRUE(c.bytecode);
    EXPECT_EQ(c.args.target, 255);
    EXPECT_EQ(c.env_behavior, 2u);
    // The prefix is the text before the star, so PUBLIC_*rest gives PUBLIC_ and the rest is
    // ignored.
    EXPECT_EQ(c.env_prefix, "PUBLIC_");
    // --metafile without a value falls back to this name.
    EXPECT_EQ(c.metafile, "meta.json");
    EXPECT_EQ(c.metafile_md, "m.md");
    EXPECT_EQ(c.outdir, "dist");
    // --outfile is dropped when --outdir is given; on its own it is kept, as a later check shows.
    EXPECT_EQ(c.outfile, "");
    // The word <empty> stands for an empty string, which joins the list as an ordinary element.
    EXPECT_EQ(c.allow_unresolved, (std::vector<std::string> { "", "./x/*" }));
    // A pattern that does not begin with "./" gets it put in front: x becomes ./x and a lone dot
    // becomes "./.", while ./c stays as it is.
    EXPECT_EQ(c.entry_naming, "./x");
    EXPECT_EQ(c.chunk_naming, "./c");
    EXPECT_EQ(c.asset_naming, "./.");
    EXPECT_TRUE(c.args.packages_external);
    EXPECT_EQ(c.args.external, (std::vector<std::string> { "react" }));
    EXPECT_EQ(c.banner, "b");
    EXPECT_EQ(c.root, "r");
    EXPECT_TRUE(c.code_splitting);
    EXPECT_TRUE(c.minify_syntax);
    EXPECT_FALSE(c.minify_whitespace);
    // Minifying syntax alone leaves whitespace and the annotations untouched; --production below
    // changes both.
    EXPECT_TRUE(c.emit_dce_annotations);
    EXPECT_TRUE(c.keep_names);
    EXPECT_TRUE(c.transform_only);
    EXPECT_TRUE(c.react_fast_refresh);
    EXPECT_EQ(c.public_path, "/p/");
    EXPECT_EQ(c.hot_reload, 2);

    // A star with nothing before it has an empty prefix and means the same as inline.
    EXPECT_EQ(build(Tag::build, { "build", "a.ts", "--env=*" }).env_behavior, 3u);
    EXPECT_EQ(build(Tag::build, { "build", "a.ts", "--env=inline" }).env_behavior, 3u);
    EXPECT_EQ(build(Tag::build, { "build", "a.ts", "--env=disable" }).env_behavior, 4u);
    // --reject-unresolved stores a list that is present but empty, which differs from the absent
    // list of a build without the option.
    EXPECT_EQ(build(Tag::build, { "build", "a.ts", "--reject-unresolved" }).allow_unresolved, std::vector<std::string>());
    EXPECT_FALSE(build(Tag::build, { "build", "a.ts" }).allow_unresolved.has_value());
    EXPECT_EQ(build(Tag::build, { "build", "a.ts", "--outfile=o.js" }).outfile, "o.js");

    Command::Context& compiled = build(Tag::build, { "build", "a.ts", "--compile", "--sourcemap=none", "--target=kiv-linux-x64",
        "--no-compile-autoload-dotenv", "--compile-autoload-tsconfig", "--compile-exec-argv=--smol", "--format=esm", "--bytecode" });
    EXPECT_EQ(compiled.args.sourcemap, 2);
    EXPECT_TRUE(compiled.compile);
    EXPECT_TRUE(compiled.compile_output);
    // A --target with a platform in it is split into system and processor, and args.target becomes
    // 3, the same as for plain --target=kiv.
    ASSERT_TRUE(compiled.compile_target.has_value());
    EXPECT_EQ(compiled.compile_target->os, CompileTarget::Os::linux);
    EXPECT_EQ(compiled.compile_target->arch, CompileTarget::Arch::x64);
    EXPECT_EQ(compiled.args.target, 3);
    // These two options each reverse a default: autoloading is on for dotenv and off for tsconfig.
    EXPECT_FALSE(compiled.compile_autoload_dotenv);
    EXPECT_TRUE(compiled.compile_autoload_tsconfig);
    EXPECT_EQ(compiled.compile_exec_argv, "--smol");
    EXPECT_EQ(compiled.output_format, 0);

    struct SourcemapRow {
        std::string_view arg;
        uint8_t value;
    };
    // A bare --sourcemap, an empty value and "linked" all give 3.
    for (auto row : { SourcemapRow { "--sourcemap", 3 }, SourcemapRow { "--sourcemap=", 3 }, SourcemapRow { "--sourcemap=inline", 1 },
             SourcemapRow { "--sourcemap=external", 2 }, SourcemapRow { "--sourcemap=linked", 3 } })
        EXPECT_EQ(build(Tag::build, { "build", "a.ts", row.arg }).args.sourcemap, row.value) << row.arg;

    Command::Context& kiv_target = build(Tag::build, { "build", "a.ts", "--target=kiv", "--server-components" });
    EXPECT_EQ(kiv_target.args.target, 3);
    EXPECT_TRUE(kiv_target.force_kiv_runtime);
    // With --server-components the target ends up as 3 even though node was asked for.
    EXPECT_EQ(build(Tag::build, { "build", "a.ts", "--target=node", "--server-components" }).args.target, 3);
    EXPECT_EQ(build(Tag::build, { "build", "a.ts", "--target=browser" }).args.target, 1);

    // --production alone switches on CSS chunking and whitespace minification and turns the
    // annotations off. The next check shows that an explicit --emit-dce-annotations holds against
    // --minify.
    Command::Context& production = build(Tag::build, { "build", "index.html", "--production" });
    EXPECT_TRUE(production.production);
    EXPECT_TRUE(production.css_chunking);
    EXPECT_TRUE(production.minify_whitespace);
    EXPECT_FALSE(production.emit_dce_annotations);
    EXPECT_TRUE(build(Tag::build, { "build", "a.ts", "--minify", "--emit-dce-annotations" }).emit_dce_annotations);
    // --app builds need no entry point.
    Command::Context& app = build(Tag::build, { "build", "--app", "--debug-no-minify" });
    EXPECT_TRUE(app.app);
    EXPECT_TRUE(app.debug_no_minify);
}

TEST(OptionReader, TestOptions)
{
    Command::Context& c = build(Tag::test, { "test", "--bail", "--timeout=100", "--max-concurrency=3", "--coverage",
        "--coverage-reporter=lcov", "--reporter-outfile=out.xml", "--reporter=junit", "--dots", "--only-failures",
        "--coverage-dir=cov", "--path-ignore-patterns=a/**", "--rerun-each=3", "--retry=0", "--grep", "foo", "--changed",
        "--shard=2/3", "-u", "--todo", "--only", "--pass-with-no-tests", "--concurrent", "--parallel", "--parallel-delay=0",
        "--seed=42", "a.test.ts" });
    // --bail without a number means 1, as its help text says.
    EXPECT_EQ(c.bail, 1u);
    EXPECT_EQ(c.default_timeout_ms, 100u);
    EXPECT_EQ(c.max_concurrency, 3u);
    EXPECT_TRUE(c.coverage.enabled);
    // Naming a reporter replaces the default: text is on when no --coverage-reporter is given and
    // off once lcov is chosen.
    EXPECT_FALSE(c.coverage.reporter_text);
    EXPECT_TRUE(c.coverage.reporter_lcov);
    EXPECT_EQ(c.reporter_outfile, "out.xml");
    EXPECT_TRUE(c.reporter_junit);
    EXPECT_TRUE(c.reporter_dots);
    EXPECT_TRUE(c.only_failures);
    EXPECT_EQ(c.coverage.dir, "cov");
    EXPECT_EQ(c.path_ignore_patterns, (std::vector<std::string> { "a/**" }));
    EXPECT_TRUE(c.path_ignore_patterns_set);
    EXPECT_EQ(c.rerun_each, 3u);
    EXPECT_EQ(c.retry, 0u);
    // --grep is an alias and fills the same field as --test-name-pattern.
    EXPECT_EQ(c.test_name_pattern, "foo");
    // --changed without a value is stored as an empty string; --changed=main below stores the
    // name.
    EXPECT_EQ(c.changed, "");
    ASSERT_TRUE(c.shard.has_value());
    // The shard 2/3 is read as index 2 of 3, and the index is stored as written, not counted from
    // zero.
    EXPECT_EQ(c.shard->index, 2u);
    EXPECT_EQ(c.shard->count, 3u);
    EXPECT_TRUE(c.update_snapshots);
    EXPECT_TRUE(c.run_todo);
    EXPECT_TRUE(c.only);
    EXPECT_TRUE(c.pass_with_no_tests);
    EXPECT_TRUE(c.concurrent);
    // --parallel without a number takes the processor count, with a minimum of one worker.
    // Isolation is on as well, although no argument names it.
    EXPECT_EQ(c.parallel_workers, std::max<uint32_t>(1, cpu_count_for_pool()));
    EXPECT_TRUE(c.isolate);
    EXPECT_EQ(c.parallel_delay_ms, 0u);
    // --seed is enough to turn randomizing on; the second build has no seed and leaves it off.
    EXPECT_TRUE(c.randomize);
    EXPECT_EQ(c.seed, 42u);
    EXPECT_EQ(c.positionals, (std::vector<std::string> { "test", "a.test.ts" }));

    Command::Context& d = build(Tag::test, { "test", "--bail=5", "--parallel=4", "--test-name-pattern=bar", "--changed=main", "--timeout=" });
    EXPECT_EQ(d.bail, 5u);
    EXPECT_EQ(d.parallel_workers, 4u);
    EXPECT_EQ(d.test_name_pattern, "bar");
    EXPECT_EQ(d.changed, "main");
    // An empty --timeout= is not an error and keeps the default.
    EXPECT_EQ(d.default_timeout_ms, 5000u);
    EXPECT_TRUE(d.coverage.reporter_text);
    EXPECT_FALSE(d.randomize);
}

// kivfig.toml is read after the test options and before the others: the file wins over the test
// options it sets, and the command line wins over the rest of the file.
AnyErrorCode sample_config(Command::Tag, const ParsedArgs& parsed, Command::Context& context)
{
    // These values differ from the defaults and from the command lines used below, so a check can
    // tell which layer supplied the final value.
    context.default_timeout_ms = 1;
    context.preloads.push_back("from-config.ts");
    context.args.target = Target::node;
    context.args.log_level = 2;
    context.args.output_dir = "config-out";
    context.args.jsx = JsxOptions { "configFactory", "configFragment", "config-source", 2, false, false };
    context.config_loaded = true;
    // Zero means success. The comparison is also false when --config is absent, so the failure
    // comes only with fail.toml.
    return parsed.option("--config") == std::optional<std::string_view>("fail.toml") ? AnyError::from_name("ConfigFailed") : 0;
}

TEST(OptionReader, ConfigurationLayer)
{
    // The loader is stored outside the context and stays in force for later builds, so it is taken
    // out again at the end.
    OptionReader::set_config_loader(sample_config);
    Command::Context& test = build(Tag::test, { "test", "--timeout=100", "-r", "cli.ts", "--jsx-fragment=F" });
    // The loader runs after --timeout=100 has been applied, so its 1 replaces the 100.
    EXPECT_EQ(test.default_timeout_ms, 1u);
    // Preloads are joined rather than replaced, with those from the configuration first.
    EXPECT_EQ(test.preloads, (std::vector<std::string> { "from-config.ts", "cli.ts" }));
    EXPECT_EQ(test.args.target, Target::node);
    // The output directory set by the loader does not survive for the test tag.
    EXPECT_FALSE(test.args.output_dir.has_value());
    // The loader's level 2 shows up as 3 here and in the install options.
    EXPECT_EQ(process_settings::log_level.load(), 3);
    EXPECT_EQ(test.install->log_level, 3);
    EXPECT_EQ(test.args.jsx->factory, "configFactory");
    // JSX settings merge field by field: the command line replaces the fragment, while factory and
    // runtime stay as the loader set them.
    EXPECT_EQ(test.args.jsx->fragment, "F");
    EXPECT_EQ(test.args.jsx->runtime, 2);
    // A tag whose "config" entry is off never calls the loader.
    EXPECT_FALSE(build(Tag::why, { "why", "x" }).config_loaded);
    // An error code from the loader makes create_context fail with that same error.
    std::vector<std::string_view> args = { "kiv", "run", "--config=fail.toml" };
    auto result = Command::create_context(Tag::run, args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(AnyError::name(result.error()), "ConfigFailed");
    // The configuration's target wins; --target is not taken, only checked.
    EXPECT_EQ(build(Tag::build, { "build", "a.ts", "--target=browser" }).args.target, Target::node);
    OptionReader::set_config_loader(nullptr);
}

// Stand-alone pattern compiler for the test: it refuses a pattern with an opening parenthesis and
// accepts others without compiling them.
bool reject_parentheses(std::string_view pattern, bool, CompiledPattern& out)
{
    if (pattern.find('(') != std::string_view::npos)
        return false;
    // The handle is a marker that the test compares by value; it points to no object and must not
    // be dereferenced.
    out.handle = reinterpret_cast<void*>(1);
    return true;
}

TEST(OptionReaderDeathTest, PatternCompilerSeam)
{
    OptionReader::set_pattern_compiler(reject_parentheses);
    EXPECT_EQ(build(Tag::test, { "test", "-t", "ok" }).test_name_regex.handle, reinterpret_cast<void*>(1));
    // A refused pattern ends the process with code 1 and repeats the pattern in the message; as
    // before, this happens in a child process.
    EXPECT_EXIT(build(Tag::test, { "test", "-t", "(" }), testing::ExitedWithCode(1),
        testing::Eq("error: --test-name-pattern expects a valid regular expression but received (\n"));
    // Removes the compiler so that later builds do not receive the marker handle.
    OptionReader::set_pattern_compiler(nullptr);
}

}
}
