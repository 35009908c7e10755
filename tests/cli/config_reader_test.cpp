// kivfig.toml texts into the command context: accepted values and their effect, rejected values
// with their exact messages, and which keys each command reads.

#include <gtest/gtest.h>

#include <functional>

#include "cli/config/kivfig.h"
#include "formats/toml_parser.h"
#include "startup/crash_report.h"
#include "sys/stack_check.h"
#include "toolchain/ast_stores.h"

namespace kiv::cli {
namespace {

using Command::Tag;

// What one load leaves in the log, split by kind, with the code from Kivfig::parse. The settings
// themselves are not copied here: tests read them through Command::get(), and the next load_text
// call resets them.
struct Outcome {
    // 0 means the whole text was accepted.
    AnyErrorCode code = 0;
    std::string errors;   // error texts joined by "|"
    std::string warnings; // warning texts joined by "|"
    // Stays -1 when no error carries a location. With several errors the last one wins.
    int32_t error_column = -1;
};

// Applies `text` to a fresh context (after `before` ran on it).
Outcome load_text(std::string_view text, Tag tag, const std::function<void(Command::Context&)>& before = {})
{
    // Both calls prepare state the parser relies on, so they come before TOMLParser::parse, here
    // and in the tests that parse on their own.
    StackCheck::configure_thread();
    ExprStore::create_or_reset();
    // The text and its Source are kept for the rest of the process, so whatever still points into
    // them after the return stays valid while a test checks the context.
    static std::vector<std::unique_ptr<std::string>> texts;
    texts.push_back(std::make_unique<std::string>(text));
    // Holding each Source through a unique_ptr keeps its address fixed when the vector grows.
    static std::vector<std::unique_ptr<logger::Source>> sources;
    sources.push_back(std::make_unique<logger::Source>("kivfig.toml", "file", *texts.back()));
    const logger::Source& source = *sources.back();

    Command::Context::init_defaults();
    Command::Context& context = Command::get();
    // Runs after the defaults and before the file is applied, so it stands for values that were
    // already set, such as those from the command line.
    if (before)
        before(context);
    // The level must let warnings through. At the errors-only level they are not recorded and
    // Outcome::warnings would always be empty.
    logger::Log log(logger::Level::warn);
    auto root = TOMLParser::parse(source, log, nullptr, true);
    // Texts given to this helper must be valid TOML. A syntax error is a mistake in the test and
    // not a result, so it fails here, and the early return avoids dereferencing an empty root.
    EXPECT_TRUE(root.has_value()) << text;
    EXPECT_FALSE(log.has_errors()) << text;
    Outcome out;
    if (!root)
        return out;
    Kivfig::Reader reader { *root, &source, &log, &context, nullptr };
    out.code = Kivfig::parse(reader, tag);
    for (const logger::Msg& msg : log.messages) {
        // Whatever is not an error goes into warnings, so a message of a lower kind would show up
        // there as well.
        std::string& into = msg.kind == logger::Kind::error ? out.errors : out.warnings;
        if (!into.empty())
            into += "|";
        into += msg.data.text();
        if (msg.kind == logger::Kind::error) {
            if (msg.data.location())
                out.error_column = msg.data.location()->column;
            // Each error must have its redact flag set, so every rejected value that goes through
            // this helper is checked for it too.
            EXPECT_TRUE(msg.redact);
        }
    }
    return out;
}

// One text, the command it is read for, and the complete error text it must produce.
struct Rejection {
    const char* text;
    Tag tag;
    const char* message;
};

class Rejected : public ::testing::TestWithParam<Rejection> {};

TEST_P(Rejected, FailsWithTheMessage)
{
    const Rejection& r = GetParam();
    Outcome out = load_text(r.text, r.tag);
    EXPECT_EQ(out.code, Kivfig::invalid_code()) << r.text;
    EXPECT_EQ(AnyError::name(out.code), "Invalid Kivfig");
    // The joined texts are compared as a whole, so this also demands exactly one error: a second
    // one would add a "|" and more text.
    EXPECT_EQ(out.errors, r.message) << r.text;
}

// The tag has to be a command that reads the key, otherwise the value is skipped and the load
// returns 0. Rows such as external = ["a", 2] put the wrong element after a good one, which shows
// that checking does not stop at the first element.
INSTANTIATE_TEST_SUITE_P(Kivfig, Rejected, ::testing::Values(
    Rejection { "logLevel = 3", Tag::run, "expected string but received e_number" },
    Rejection { "logLevel = \"loud\"", Tag::run, "Invalid log level, must be one of debug, error, or warn" },
    Rejection { "define = 1", Tag::build, "expected e_object but received e_number" },
    Rejection { "origin = true", Tag::build, "expected string but received e_boolean" },
    Rejection { "env = 1", Tag::build, "Expected 'env' to be a boolean, null, or an object" },
    Rejection { "env = { file = \"x\" }", Tag::build, "Expected 'file' to be a boolean or null" },
    Rejection { "serve = { port = \"80\" }", Tag::run, "expected e_number but received e_string" },
    Rejection { "telemetry = 1", Tag::run, "expected e_boolean but received e_number" },
    Rejection { "smol = \"yes\"", Tag::auto_command, "expected e_boolean but received e_string" },
    Rejection { "preload = 5", Tag::run, "Expected preload to be an array" },
    Rejection { "preload = [\"a\", 1]", Tag::run, "expected string but received e_number" },
    Rejection { "[run]\nshell = \"zsh\"", Tag::run, "Invalid shell, only 'kiv' and 'system' are supported" },
    Rejection { "[run]\nshell = 1", Tag::run, "Expected string" },
    Rejection { "[run]\nsilent = 1", Tag::install, "Expected boolean" },
    Rejection { "[run]\nelide-lines = true", Tag::run, "Expected number" },
    Rejection { "[console]\ndepth = \"2\"", Tag::test, "Expected number" },
    Rejection { "jsx = \"preact\"", Tag::build,
                "Invalid jsx runtime, only 'react', 'solid', 'react-jsx', and 'react-jsxDEV' are supported" },
    Rejection { "external = 1", Tag::build, "Expected string or array" },
    Rejection { "external = [\"a\", 2]", Tag::build, "expected string but received e_number" },
    Rejection { "loader = { \"txt\" = \"text\" }", Tag::build, "file extension for loader must start with a '.'" },
    Rejection { "loader = { \".txt\" = \"nope\" }", Tag::build, "Invalid loader" },
    Rejection { "loader = { \".txt\" = 1 }", Tag::build, "expected string but received e_number" },
    Rejection { "loader = 1", Tag::build, "expected e_object but received e_number" },
    Rejection { "[bundle]\noutdir = 1", Tag::build, "expected string but received e_number" },
    Rejection { "[bundle]\nentryPoints = \"a\"", Tag::build, "expected e_array but received e_string" },
    Rejection { "[serve.static]\nplugins = 1", Tag::build, "expected string but received e_number" },
    Rejection { "[serve.static]\nplugins = [\"a\", true]", Tag::build, "expected string but received e_boolean" },
    Rejection { "[serve.static]\nminify = 1", Tag::build, "Expected minify to be boolean or object" },
    Rejection { "[serve.static]\ndefine = 1", Tag::build, "expected e_object but received e_number" },
    Rejection { "[serve.static]\nenv = \"PUBLIC_\"", Tag::build,
                "Invalid env behavior, must be 'inline', 'disable', or a string with a '*' character" },
    Rejection { "[serve.static]\nenv = 1", Tag::build,
                "Invalid env behavior, must be 'inline', 'disable', or a string with a '*' character" },
    Rejection { "[bundle]\npackages = 1", Tag::build, "expected e_object but received e_number" },
    Rejection { "[bundle]\npackages = { \"/abs\" = true }", Tag::build, "Expected package name" },
    Rejection { "[bundle]\npackages = { \"../up\" = true }", Tag::build, "Expected package name" },
    Rejection { "[install]\nauto = \"yes\"", Tag::install,
                "Invalid auto install setting, must be one of true, false, or \"force\" \"fallback\" \"disable\"" },
    Rejection { "[install]\nprefer = \"fast\"", Tag::install, "Invalid prefer setting, must be one of online or offline" },
    Rejection { "[install]\nprefer = 1", Tag::run, "expected string but received e_number" },
    Rejection { "[install]\ncafile = 1", Tag::install, "Invalid cafile. Expected a string." },
    Rejection { "[install]\nca = [\"a\", 1]", Tag::install, "Invalid CA. Expected a string." },
    Rejection { "[install]\nca = 1", Tag::install, "Invalid CA. Expected a string or an array of strings." },
    Rejection { "[install]\nregistry = 1", Tag::install, "Expected registry to be a URL string or an object" },
    Rejection { "[install]\nregistry = { url = 1 }", Tag::install, "expected string but received e_number" },
    Rejection { "[install]\nscopes = 1", Tag::install, "expected e_object but received e_number" },
    Rejection { "[install]\nlinker = \"flat\"", Tag::install, "Expected one of \"isolated\" or \"hoisted\"" },
    Rejection { "[install.lockfile]\nprint = \"npm\"", Tag::install,
                "Invalid lockfile format, only 'yarn' output is implemented" },
    Rejection { "[install]\nsecurity = 1", Tag::install, "Invalid security config, expected an object" },
    Rejection { "[install.security]\nscanner = 1", Tag::install, "expected string but received e_number" },
    Rejection { "[install]\nminimumReleaseAge = \"1\"", Tag::install, "Expected number of seconds for minimumReleaseAge" },
    Rejection { "[install]\nminimumReleaseAge = -1", Tag::install,
                "Expected positive number of seconds for minimumReleaseAge" },
    Rejection { "[install]\nminimumReleaseAgeExcludes = \"a\"", Tag::install,
                "Expected array for minimumReleaseAgeExcludes" },
    Rejection { "[install]\nhoistPattern = 1", Tag::install, "Expected a string or an array of strings" },
    Rejection { "[test]\nsmol = 1", Tag::test, "expected e_boolean but received e_number" },
    Rejection { "[test]\nreporter = 1", Tag::test, "expected e_object but received e_number" },
    Rejection { "[test]\nreporter = { junit = 1 }", Tag::test, "expected string but received e_number" },
    Rejection { "[test]\ncoverageReporter = \"html\"", Tag::test, "Invalid coverage reporter \"html\"" },
    Rejection { "[test]\ncoverageReporter = 1", Tag::test, "expected e_array but received e_number" },
    Rejection { "[test]\ncoverageThreshold = \"x\"", Tag::test, "expected e_object but received e_string" },
    Rejection { "[test]\ncoverageThreshold = { lines = \"x\" }", Tag::test, "expected e_number but received e_string" },
    Rejection { "[test]\nseed = 42", Tag::test, "\"seed\" can only be used when \"randomize\" is true" },
    Rejection { "[test]\nrerunEach = 3\nretry = 2", Tag::test, "\"retry\" cannot be used with \"rerunEach\"" },
    Rejection { "[test]\nconcurrentTestGlob = \"\"", Tag::test, "concurrentTestGlob cannot be an empty string" },
    Rejection { "[test]\nconcurrentTestGlob = []", Tag::test, "concurrentTestGlob array cannot be empty" },
    Rejection { "[test]\nconcurrentTestGlob = [\"a\", 1]", Tag::test, "concurrentTestGlob array must contain only strings" },
    Rejection { "[test]\nconcurrentTestGlob = [\"a\", \"\"]", Tag::test,
                "concurrentTestGlob patterns cannot be empty strings" },
    Rejection { "[test]\nconcurrentTestGlob = 1", Tag::test, "concurrentTestGlob must be a string or array of strings" },
    Rejection { "[test]\ncoveragePathIgnorePatterns = [1]", Tag::test,
                "coveragePathIgnorePatterns array must contain only strings" },
    Rejection { "[test]\npathIgnorePatterns = 1", Tag::test, "pathIgnorePatterns must be a string or array of strings" }));

TEST(Kivfig, RootMustBeATable)
{
    StackCheck::configure_thread();
    ExprStore::create_or_reset();
    logger::Source source("kivfig.json", "file", "[1]");
    Command::Context::init_defaults();
    logger::Log log;
    // A TOML document always has a table at its root, so the array root that a JSON file could
    // bring is built by hand and given straight to the reader.
    Kivfig::Reader reader { ast::Expr::init_tag(ast::ExprTag::e_array, 0), &source, &log, &Command::get(), nullptr };
    EXPECT_EQ(Kivfig::parse(reader, Tag::run), Kivfig::invalid_code());
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].data.text(), "kivfig expects an object { } at the root");
}

TEST(Kivfig, ErrorPointsAtTheValue)
{
    Outcome out = load_text("serve.port = \"80\"", Tag::run);
    // Columns count from 1 and point at the opening quote of the value, after the 13 characters of
    // "serve.port = ".
    EXPECT_EQ(out.error_column, 14);
}

TEST(Kivfig, CommonAndRunKeys)
{
    Command::Context* c = &Command::get();
    // Several of these values are odd on purpose: a number in define, port 0, an empty preload
    // entry, a fractional elide-lines and depth 0. None of them is an error, and the checks below
    // show what each one turns into.
    load_text("logLevel = \"info\"\ndefine = { A = \"1\", B = 2 }\norigin = \"http://x\"\nenv = false\n"
          "serve = { port = 0 }\npreload = [\"./a.ts\", \"\", \"./b.ts\"]\nsmol = true\n"
          "[run]\nsilent = true\nelide-lines = 7.9\nshell = \"kiv\"\nkiv = true\n[console]\ndepth = 0\n",
          Tag::run);
    c = &Command::get();
    // The numeric levels seen in these tests are error 1, warn 2, info 4 and debug 5.
    EXPECT_EQ(c->args.log_level, 4);
    ASSERT_TRUE(c->args.define);
    // B has a number as its value and is left out without an error. Keys and values are parallel
    // lists, so the entry must be missing from both.
    EXPECT_EQ(c->args.define->keys, std::vector<std::string> { "A" });
    EXPECT_EQ(c->args.define->values, std::vector<std::string> { "1" });
    EXPECT_EQ(c->args.origin, "http://x");
    EXPECT_TRUE(c->args.disable_default_env_files);
    // A port of 0 is replaced by 3000.
    EXPECT_EQ(c->args.port, 3000);
    // The empty entry in the middle is dropped and the order of the others is kept.
    EXPECT_EQ(c->preloads, (std::vector<std::string> { "./a.ts", "./b.ts" }));
    EXPECT_TRUE(c->smol);
    EXPECT_TRUE(c->silent);
    // The fraction is cut off, not rounded: 7.9 becomes 7.
    EXPECT_EQ(c->elide_lines, 7u);
    EXPECT_FALSE(c->use_system_shell);
    EXPECT_TRUE(c->force_kiv_runtime);
    // A depth of 0 is stored as 65535, the largest 16-bit value, while the 3 in the next load is
    // kept as it is.
    EXPECT_EQ(c->console_depth, 65535);

    load_text("serve = { port = 70000 }\n[console]\ndepth = 3", Tag::auto_command);
    // 70000 does not fit in 16 bits. It is held at the maximum instead of wrapping round to 4464.
    EXPECT_EQ(Command::get().args.port, 65535);
    EXPECT_EQ(Command::get().console_depth, 3);
}

TEST(Kivfig, PreloadRules)
{
    // The seeded list separates three cases: an empty string leaves it as it is, an empty array
    // clears it, and a non-empty string replaces it rather than being appended.
    auto seeded = [](Command::Context& c) { c.preloads = { "./old.ts" }; };
    load_text("preload = \"\"", Tag::run, seeded);
    EXPECT_EQ(Command::get().preloads, std::vector<std::string> { "./old.ts" });
    load_text("preload = []", Tag::run, seeded);
    EXPECT_TRUE(Command::get().preloads.empty());
    load_text("preload = \"./p.ts\"", Tag::run, seeded);
    EXPECT_EQ(Command::get().preloads, std::vector<std::string> { "./p.ts" });
}

TEST(Kivfig, TelemetrySetsTheCrashHandlersDecision)
{
    // The decision is shared by the whole process, so the old value is saved here and stored again
    // at the end.
    uint8_t saved = crash_handler::telemetry_decision.load();
    load_text("telemetry = false", Tag::run);
    // The stored number runs opposite to the setting: telemetry = false gives 1 and true gives 0.
    EXPECT_EQ(crash_handler::telemetry_decision.load(), 1);
    load_text("telemetry = true", Tag::run);
    EXPECT_EQ(crash_handler::telemetry_decision.load(), 0);
    crash_handler::telemetry_decision.store(saved);
}

TEST(Kivfig, KeysOutsideTheCommandsGroupAreNotRead)
{
    // serve.port for install, [test] for run, bundle.packages-like build keys for run.
    EXPECT_EQ(load_text("serve = { port = \"x\" }", Tag::install).code, 0);
    // Each text in this test holds a value that is rejected when its key is read, so a code of 0
    // proves that the command skipped the key.
    EXPECT_EQ(load_text("[test]\nsmol = 1", Tag::run).code, 0);
    EXPECT_EQ(load_text("[install]\nauto = \"yes\"", Tag::build).code, 0);
    EXPECT_EQ(load_text("[bundle]\nentryPoints = 1", Tag::run).code, 0);
    EXPECT_EQ(load_text("[run]\nshell = \"zsh\"", Tag::build).code, 0);
}

TEST(Kivfig, JsxRecord)
{
    load_text("", Tag::build);
    // Build creates the jsx record even from an empty file, with runtime 1 and development on.
    ASSERT_TRUE(Command::get().args.jsx);
    EXPECT_EQ(Command::get().args.jsx->runtime, 1);
    EXPECT_TRUE(Command::get().args.jsx->development);

    load_text("jsx = \"react\"\njsxFactory = \"h\"\njsxFragment = 5", Tag::build);
    EXPECT_EQ(Command::get().args.jsx->runtime, 2);
    EXPECT_EQ(Command::get().args.jsx->factory, "h");
    // A jsxFragment that is not a string counts as empty and is not an error.
    EXPECT_EQ(Command::get().args.jsx->fragment, "");

    // Stands for a jsx record that existed before the file was read, with values that differ from
    // the defaults.
    auto present = [](Command::Context& c) {
        JsxOptions jsx;
        jsx.factory = "old";
        jsx.runtime = 3;
        jsx.development = false;
        c.args.jsx = jsx;
    };
    load_text("jsxFactory = \"\"", Tag::build, present);
    // An empty jsxFactory does not overwrite the earlier one. Runtime and development are treated
    // differently: the file names no jsx, so they return to 1 and true instead of keeping 3 and
    // false.
    EXPECT_EQ(Command::get().args.jsx->factory, "old");
    EXPECT_EQ(Command::get().args.jsx->runtime, 1);
    EXPECT_TRUE(Command::get().args.jsx->development);
    load_text("jsx = \"react-jsx\"", Tag::build, present);
    // When the file does name a runtime, here "react-jsx", development ends up false and is not
    // switched back on as in the load before.
    EXPECT_FALSE(Command::get().args.jsx->development);
}

TEST(Kivfig, ExternalLoaderDebugAndBundle)
{
    // The entry with the empty extension is skipped before its value is looked at: "x" is not a
    // loader, yet the load goes through. "jsonc" is accepted as another name for the json loader.
    load_text("external = \"react\"\nloader = { \".txt\" = \"text\", \".j\" = \"jsonc\", \"\" = \"x\" }\n"
          "debug = { editor = \"code\" }\n[bundle]\noutdir = \"out\"\nentryPoints = [\"a.ts\"]\nlogLevel = \"debug\"",
          Tag::build);
    Command::Context& c = Command::get();
    EXPECT_EQ(c.args.external, std::vector<std::string> { "react" });
    ASSERT_TRUE(c.args.loaders);
    EXPECT_EQ(c.args.loaders->extensions, (std::vector<std::string> { ".txt", ".j" }));
    // Codes are the Loader enum value plus one, in the same order as the extensions. Code that
    // reads them has to subtract the one again.
    EXPECT_EQ(c.args.loaders->codes,
              (std::vector<uint8_t> { uint8_t(uint8_t(ast::Loader::text) + 1), uint8_t(uint8_t(ast::Loader::json) + 1) }));
    EXPECT_EQ(c.editor, "code");
    EXPECT_EQ(c.args.output_dir, "out");
    EXPECT_EQ(c.args.entry_points, std::vector<std::string> { "a.ts" });
    // logLevel inside [bundle] sets the general log level, here debug as 5.
    EXPECT_EQ(c.args.log_level, 5);

    // For run, only outdir of [bundle] is read.
    load_text("[bundle]\noutdir = \"o\"\nlogLevel = \"nope\"", Tag::run);
    EXPECT_EQ(Command::get().args.output_dir, "o");
}

TEST(Kivfig, ServeStaticAndBundlePackages)
{
    // The seeded "react" entry shows how packages from the file meet ones that are already there.
    // whitespace = 1 and odd = 1 have the wrong type and are passed over without an error.
    Outcome out = load_text("[serve.static]\nplugins = \"tailwind\"\nhmr = true\nminify = { syntax = true, whitespace = 1 }\n"
                            "define = { X = \"1\" }\npublicPath = \"/p/\"\nenv = \"PUBLIC_*\"\n"
                            "[bundle]\npackages = { react = true, lodash = false, odd = 1 }\n",
                            Tag::build, [](Command::Context& c) { c.bundle_packages = { { "react", true } }; });
    // Stops the test here on a failed load, since the checks below dereference optional records.
    ASSERT_EQ(out.code, 0) << out.errors;
    Command::Context& c = Command::get();
    ASSERT_TRUE(c.serve_static);
    EXPECT_EQ(c.serve_static->plugins, std::vector<std::string> { "tailwind" });
    EXPECT_TRUE(c.serve_static->hmr);
    EXPECT_TRUE(c.serve_static->minify_syntax);
    // A number is not taken as a boolean, so whitespace stays off just like identifiers, which the
    // file does not name.
    EXPECT_FALSE(c.serve_static->minify_whitespace);
    EXPECT_FALSE(c.serve_static->minify_identifiers);
    EXPECT_EQ(c.serve_static->define->keys, std::vector<std::string> { "X" });
    EXPECT_EQ(c.serve_static->public_path, "/p/");
    // A pattern with text before the star gives behavior 2, and that text without the star becomes
    // the prefix.
    EXPECT_EQ(c.serve_static->env_behavior, 2);
    EXPECT_EQ(c.serve_static->env_prefix, "PUBLIC_");
    // This is the name load_text gives its Source, so the record remembers which file it came
    // from.
    EXPECT_EQ(c.serve_static->config_path, "kivfig.toml");
    // The stored flag is the reverse of the file's value: react = true is stored as false and
    // lodash = false as true. The existing react entry is changed in place, lodash is appended,
    // and odd is left out.
    EXPECT_EQ(c.bundle_packages, (std::vector<std::pair<std::string, bool>> { { "react", false }, { "lodash", true } }));

    // A lone "*" has no prefix and means the same as true or "inline", which is 3. Both false and
    // "disable" give 4.
    const std::pair<const char*, uint8_t> envs[] = { { "true", 3 }, { "\"inline\"", 3 }, { "\"*\"", 3 },
                                                     { "false", 4 }, { "\"disable\"", 4 } };
    for (auto [value, behavior] : envs) {
        // Tag::run is used here, so [serve.static] is read for run as well as for build.
        load_text(std::string("[serve.static]\nenv = ") + value, Tag::run);
        EXPECT_EQ(Command::get().serve_static->env_behavior, behavior) << value;
    }
    // For run, bundle.packages is not read.
    EXPECT_EQ(load_text("[bundle]\npackages = { \"/abs\" = true }", Tag::run).code, 0);
}

TEST(Kivfig, InstallSettings)
{
    // Sets nearly every install key at once. exact, globalBinDir and savePath have the wrong type
    // on purpose, and the load must still return 0, so those keys are ignored where others, such
    // as auto or cafile, are rejected.
    Outcome out = load_text(
        "[install]\nauto = \"force\"\nprefer = \"latest\"\nlogLevel = \"warn\"\ncafile = \"/ca.pem\"\nca = \"PEM\"\n"
        "exact = \"yes\"\ndryRun = true\nproduction = false\nfrozenLockfile = true\nsaveTextLockfile = true\n"
        "concurrentScripts = 4.7\nignoreScripts = true\nlinker = \"isolated\"\nglobalStore = true\n"
        "optional = false\npeer = true\ndev = false\nglobalDir = \"/g\"\nglobalBinDir = 3\ncache = false\n"
        "linkWorkspacePackages = true\nminimumReleaseAge = 2.5\nminimumReleaseAgeExcludes = [\"a\", \"b\"]\n"
        "publicHoistPattern = \"*eslint*\"\nhoistPattern = [\"*\"]\n"
        "[install.lockfile]\nprint = \"yarn\"\nsave = false\npath = \"a.lock\"\nsavePath = 1\n"
        "[install.security]\nscanner = \"scan\"\n",
        Tag::install);
    EXPECT_EQ(out.code, 0) << out.errors;
    Command::Context& c = Command::get();
    InstallSettings& s = *c.install;
    // The auto setting becomes a number: "force" is 3 here, and InstallSmallRules shows true as 0
    // and false as 5.
    EXPECT_EQ(c.install_mode, 3);
    EXPECT_EQ(c.resolution_mode, 1);
    // logLevel inside [install] changes the general log level, not one kept for installs.
    EXPECT_EQ(c.args.log_level, 2);
    EXPECT_EQ(s.cafile, "/ca.pem");
    // A single string is stored as a list with one element, the same form an array gives.
    EXPECT_EQ(s.ca, std::vector<std::string> { "PEM" });
    // "yes" is not a boolean, so exact is ignored and stays off.
    EXPECT_FALSE(s.exact);
    EXPECT_EQ(s.dry_run, true);
    EXPECT_EQ(s.production, false);
    EXPECT_EQ(s.frozen_lockfile, true);
    EXPECT_EQ(s.save_text_lockfile, true);
    // 4.7 is cut down to 4. The flag on the next line records that a usable count was given.
    EXPECT_EQ(s.concurrent_scripts, 4u);
    EXPECT_TRUE(s.concurrent_scripts_set);
    EXPECT_EQ(s.ignore_scripts, true);
    EXPECT_EQ(s.linker, 2);
    EXPECT_EQ(s.global_store, true);
    EXPECT_EQ(s.optional, false);
    EXPECT_EQ(s.peer, true);
    EXPECT_EQ(s.dev, false);
    EXPECT_EQ(s.global_dir, "/g");
    EXPECT_FALSE(s.global_bin_dir);
    // cache = false switches off the manifest cache along with the package cache. The table form
    // with disable = true sets only the first of the two.
    EXPECT_EQ(s.disable_cache, true);
    EXPECT_EQ(s.disable_manifest_cache, true);
    EXPECT_EQ(s.link_workspace_packages, true);
    // The file gives seconds and the setting holds milliseconds, with the fraction kept: 2.5
    // becomes 2500.
    EXPECT_EQ(s.minimum_release_age_ms, 2500.0);
    EXPECT_EQ(s.minimum_release_age_excludes, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(s.public_hoist_pattern, std::vector<std::string> { "*eslint*" });
    EXPECT_EQ(s.hoist_pattern, std::vector<std::string> { "*" });
    // print = "yarn" turns on the yarn lockfile. This is separate from save, which is false here
    // and affects only save_lockfile.
    EXPECT_EQ(s.save_yarn_lockfile, true);
    EXPECT_EQ(s.save_lockfile, false);
    EXPECT_EQ(s.lockfile_path, "a.lock");
    // A savePath that is not a string stays unset and does not fail the load.
    EXPECT_FALSE(s.save_lockfile_path);
    EXPECT_EQ(s.security_scanner, "scan");
}

TEST(Kivfig, InstallSmallRules)
{
    load_text("[install]\nauto = true", Tag::install);
    EXPECT_EQ(Command::get().install_mode, 0);
    load_text("[install]\nauto = false", Tag::install);
    EXPECT_EQ(Command::get().install_mode, 5);
    // A count of 0 is treated as if none was given, and a cache.dir that is not a string is
    // ignored.
    load_text("[install]\nconcurrentScripts = 0\ncache = { dir = 5 }", Tag::install);
    EXPECT_FALSE(Command::get().install->concurrent_scripts_set);
    EXPECT_FALSE(Command::get().install->cache_directory);
    // The string "4" is not converted to a number, so the count stays unset.
    load_text("[install]\nconcurrentScripts = \"4\"\ncache = { dir = \"/c\", disable = true }", Tag::install);
    EXPECT_FALSE(Command::get().install->concurrent_scripts_set);
    EXPECT_EQ(Command::get().install->cache_directory, "/c");
    EXPECT_EQ(Command::get().install->disable_cache, true);
    EXPECT_FALSE(Command::get().install->disable_manifest_cache);
    // "kiv" is accepted but leaves the yarn lockfile off, unlike "npm", which is rejected as an
    // unknown format.
    load_text("[install]\nlockfile = { print = \"kiv\" }", Tag::install);
    EXPECT_FALSE(Command::get().install->save_yarn_lockfile);
    // The load fails, yet it does not leave the earlier linker in place: the 2 set beforehand
    // becomes 0.
    load_text("[install]\nlinker = \"flat\"", Tag::install, [](Command::Context& c) { c.install->linker = 2; });
    EXPECT_EQ(Command::get().install->linker, 0);
}

TEST(Kivfig, Registries)
{
    struct Case {
        const char* value;
        const char* url;
        const char* username;
        const char* password;
        const char* token;
    };
    // A user with a password is moved out of the URL into its own fields. An empty user with a
    // password makes that password the token. A user without a password is not split off and stays
    // in the URL. The table form gives url and token directly.
    const Case cases[] = {
        { "\"https://u:p@reg.example/path\"", "https://reg.example/path", "u", "p", "" },
        { "\"https://:tok@reg.example/\"", "https://reg.example/", "", "", "tok" },
        { "\"https://u@reg.example/\"", "https://u@reg.example/", "", "", "" },
        { "\"https://reg.example/\"", "https://reg.example/", "", "", "" },
        { "{ url = \"https://r/\", token = \"t\" }", "https://r/", "", "", "t" },
    };
    for (const Case& k : cases) {
        Outcome out = load_text(std::string("[install]\nregistry = ") + k.value, Tag::install);
        ASSERT_EQ(out.code, 0) << k.value;
        const RegistryEntry& e = *Command::get().install->default_registry;
        EXPECT_EQ(e.url, k.url) << k.value;
        EXPECT_EQ(e.username, k.username) << k.value;
        EXPECT_EQ(e.password, k.password) << k.value;
        EXPECT_EQ(e.token, k.token) << k.value;
    }
    // Scope names lose their leading "@", so "@org" meets the existing "org" and replaces its
    // entry. The empty name is skipped, and "other" is new.
    load_text("[install.scopes]\n\"@org\" = \"https://o/\"\n\"\" = \"https://skip/\"\nother = { url = \"https://x/\" }",
          Tag::install, [](Command::Context& c) {
              c.install->scopes = std::vector<std::pair<std::string, RegistryEntry>> { { "org", { "old", "", "", "" } },
                                                                                       { "kept", {} } };
          });
    const auto& scopes = *Command::get().install->scopes;
    // Three entries remain: org replaced in its old position, kept untouched, and other appended
    // at the end. A fourth would mean that "@org" was added next to org or the empty name was
    // taken.
    ASSERT_EQ(scopes.size(), 3u);
    EXPECT_EQ(scopes[0].first, "org");
    EXPECT_EQ(scopes[0].second.url, "https://o/");
    EXPECT_EQ(scopes[1].first, "kept");
    EXPECT_EQ(scopes[2].first, "other");
}

TEST(Kivfig, TestSettings)
{
    // randomize comes along with seed because a seed alone is rejected. rerunEach is absent
    // because it cannot be combined with retry.
    Outcome out = load_text("[test]\nroot = \"t\"\npreload = \"./setup.ts\"\nsmol = true\ncoverage = true\n"
                        "onlyFailures = true\nreporter = { junit = \"out.xml\", dots = false, dot = true }\n"
                        "coverageReporter = [\"lcov\"]\ncoverageDir = \"cov\"\ncoverageThreshold = 0.5\n"
                        "coverageIgnoreSourcemaps = true\ncoverageSkipTestFiles = false\nrandomize = true\nseed = 42\n"
                        "retry = 2\nconcurrentTestGlob = \"*.c.ts\"\ncoveragePathIgnorePatterns = \"gen/**\"\n"
                        "pathIgnorePatterns = [\"vendor/**\"]\n",
                        Tag::test);
    EXPECT_EQ(out.code, 0) << out.errors;
    Command::Context& c = Command::get();
    EXPECT_EQ(c.test_root, "t");
    EXPECT_EQ(c.preloads, std::vector<std::string> { "./setup.ts" });
    EXPECT_TRUE(c.smol);
    EXPECT_TRUE(c.coverage.enabled);
    EXPECT_TRUE(c.only_failures);
    // A junit path switches the reporter on as well as setting its output file.
    EXPECT_TRUE(c.reporter_junit);
    EXPECT_EQ(c.reporter_outfile, "out.xml");
    // Both spellings are given and disagree. dots = false wins over dot = true, while
    // TestSmallRules shows that dot alone is enough to turn the reporter on.
    EXPECT_FALSE(c.reporter_dots);
    EXPECT_TRUE(c.coverage.reporter_lcov);
    // The list replaces the default choice: naming only lcov turns the text reporter off.
    EXPECT_FALSE(c.coverage.reporter_text);
    EXPECT_EQ(c.coverage.dir, "cov");
    // A single number applies to functions, lines and statements alike.
    EXPECT_EQ(c.coverage.threshold_functions, 0.5);
    EXPECT_EQ(c.coverage.threshold_lines, 0.5);
    EXPECT_EQ(c.coverage.threshold_statements, 0.5);
    EXPECT_TRUE(c.coverage.threshold_given);
    EXPECT_TRUE(c.coverage.ignore_sourcemaps);
    EXPECT_FALSE(c.coverage.skip_test_files);
    EXPECT_EQ(c.seed, 42u);
    EXPECT_EQ(c.retry, 2u);
    EXPECT_EQ(c.concurrent_test_glob, std::vector<std::string> { "*.c.ts" });
    EXPECT_EQ(c.coverage.path_ignore_patterns, std::vector<std::string> { "gen/**" });
    EXPECT_EQ(c.path_ignore_patterns, std::vector<std::string> { "vendor/**" });
}

TEST(Kivfig, TestSmallRules)
{
    load_text("[test]\nroot = 5\nreporter = { dot = true }\ncoverageReporter = []\ncoverageThreshold = { lines = 0.8 }",
          Tag::test, [](Command::Context& c) { c.test_root = "x"; });
    Command::Context& c = Command::get();
    // A root that is not a string is no error, but it clears the value set before instead of
    // keeping "x".
    EXPECT_EQ(c.test_root, "");
    EXPECT_TRUE(c.reporter_dots);
    // An empty list is valid and switches off both reporters.
    EXPECT_FALSE(c.coverage.reporter_text);
    EXPECT_FALSE(c.coverage.reporter_lcov);
    EXPECT_EQ(c.coverage.threshold_lines, 0.8);
    // The table form changes only the thresholds it names, so functions keeps its default of 0.9
    // while lines becomes 0.8.
    EXPECT_EQ(c.coverage.threshold_functions, 0.9);
    EXPECT_TRUE(c.coverage.threshold_given);

    // The command line's randomize allows a seed; its retry forbids rerunEach.
    EXPECT_EQ(load_text("[test]\nseed = 7", Tag::test, [](Command::Context& c) { c.randomize = true; }).code, 0);
    // The message names the key from the file first. When the file holds both keys, as in the
    // Rejected table, the same conflict is reported with "retry" first.
    EXPECT_EQ(load_text("[test]\nrerunEach = 3", Tag::test, [](Command::Context& c) { c.retry = 1; }).errors,
              "\"rerunEach\" cannot be used with \"retry\"");
    // Path-ignore patterns given on the command line win.
    load_text("[test]\npathIgnorePatterns = \"x\"", Tag::test, [](Command::Context& c) {
        c.path_ignore_patterns = { "cli" };
        c.path_ignore_patterns_set = true;
    });
    // The pattern from the file is neither added to the list nor put in its place.
    EXPECT_EQ(Command::get().path_ignore_patterns, std::vector<std::string> { "cli" });
}

TEST(Kivfig, Macros)
{
    struct Case {
        const char* text;
        size_t packages;
        const char* warnings;
    };
    // A bad macro entry gives a warning and never fails the load. Only packages with at least one
    // usable import are stored, so "pkg" = {} adds nothing and the row with a, b and c adds one. A
    // value of 5 for macros is passed over without a warning.
    const Case cases[] = {
        { "macros = { \"./local\" = { x = \"./m.ts\" } }", 0,
          "\"./local\" is not a package path. \"macros\" remaps package paths to macros. Skipping." },
        { "macros = { \"pkg\" = \"oops\" }", 0,
          "Invalid macro remapping in \"pkg\": expected object where the keys are import names and the value is a "
          "string path to replace" },
        { "macros = { \"pkg\" = {} }", 0, "" },
        { "macros = { \"pkg\" = { a = \"./a.ts\", b = 1, c = \"\" } }", 1,
          "Invalid macro remapping for import \"b\": expected string to remap to. e.g. \"graphql\": \"kiv-macro-relay\" |"
          "Invalid macro remapping for import \"c\": expected string to remap to. e.g. \"graphql\": \"kiv-macro-relay\" " },
        { "macros = 5", 0, "" },
    };
    for (const Case& k : cases) {
        // The extra external key shows that the load goes on after a macro warning and still
        // applies other settings.
        Outcome out = load_text(std::string(k.text) + "\nexternal = \"e\"", Tag::build);
        EXPECT_EQ(out.code, 0) << k.text;
        // Each import warning ends in a space, which is why the expected text has one before the
        // "|" that joins the two.
        EXPECT_EQ(out.warnings, k.warnings) << k.text;
        EXPECT_EQ(Command::get().macro_remap.table.size(), k.packages) << k.text;
        EXPECT_EQ(Command::get().args.external, std::vector<std::string> { "e" }) << k.text;
    }
    load_text("macros = { \"pkg\" = { a = \"./a.ts\", b = \"./b.ts\" } }", Tag::build);
    const auto& table = Command::get().macro_remap.table;
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].first, "pkg");
    // Imports keep the order in which the file lists them.
    EXPECT_EQ(table[0].second, (std::vector<std::pair<std::string, std::string>> { { "a", "./a.ts" }, { "b", "./b.ts" } }));

    // At the errors-only level no warning is recorded.
    {
        logger::Source source("kivfig.toml", "file", "m = { \"./x\" = {} }");
        // parse_macros is called directly because load_text always uses a log that records
        // warnings. The "./x" entry is still skipped, only without a message.
        logger::Log quiet(logger::Level::error);
        StackCheck::configure_thread();
        ExprStore::create_or_reset();
        auto root = TOMLParser::parse(source, quiet, nullptr, false);
        ASSERT_TRUE(root.has_value());
        auto value = root->get("m");
        // The optional has to hold a value before its expression is passed on below.
        ASSERT_TRUE(value);
        EXPECT_TRUE(Kivfig::parse_macros(value->expr, quiet, source, nullptr).empty());
        EXPECT_TRUE(quiet.messages.empty());
    }

    // false does more than leave the table empty: it clears mappings that were set before and
    // marks remapping as disabled. Other values that are not tables, such as 5, are simply
    // ignored.
    load_text("macros = false", Tag::build, [](Command::Context& c) { c.macro_remap.table = { { "p", { { "a", "b" } } } }; });
    EXPECT_TRUE(Command::get().macro_remap.disabled);
    EXPECT_TRUE(Command::get().macro_remap.table.empty());
}

} // namespace
} // namespace kiv::cli
