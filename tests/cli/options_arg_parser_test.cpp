/*
 * Runs argument lists through collect_arguments against several parameter tables and compares what
 * ends up in ParsedArgs, or the diagnostic's message when parsing fails. Each table-driven case
 * picks its table by tag, and one test body checks them all, so a new parsing rule usually needs
 * just a new row. Further tests build a ParseDiagnostic by hand to pin down how an argument is
 * shown in messages. The last one parses with a small table that has no indexes, to show that
 * lookups by name work there too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options/arg_parser.h"
#include "cli/options/param_table.h"
#include "sys/output.h"

namespace kiv::cli {
namespace {

// The comma expression clears both colour flags as a side effect of initialising this constant,
// which happens before the tests run. Messages can then be compared as plain text.
[[maybe_unused]] const bool colors_off = (Output::stdout_colors = Output::stderr_colors = false, true);

enum class Which { auto_table, run_table, test_table, build_table, default_table };

const ParamTable& table_of(Which which)
{
    switch (which) {
    case Which::auto_table:
        return ParamTables::auto_table();
    case Which::run_table:
        return ParamTables::run_table();
    case Which::test_table:
        return ParamTables::test_table();
    case Which::build_table:
        return ParamTables::build_table();
    // Leaves the switch for the return below it, so every path through the function returns a
    // table.
    case Which::default_table:
        break;
    }
    return ParamTables::default_table();
}

// A row fills the members in order and may stop early, since those after args have defaults. An
// empty error means that parsing must succeed, and the expectations left out then stand for empty
// results.
struct Case {
    const char* name;
    Which table;
    // The number of positionals after which parsing stops and the remaining arguments go to
    // passthrough; nullopt means no limit.
    std::optional<size_t> limit;
    std::vector<std::string_view> args;
    // Expected: an error line, or the values below.
    std::string error = {};
    std::vector<std::string_view> positionals = {};
    std::vector<std::string_view> passthrough = {};
    // Has to name each flag the line turns on, once, because the test also compares the number of
    // set flags with this list's size.
    std::vector<std::string_view> flags_set = {};
    std::vector<std::pair<std::string_view, std::string_view>> singles = {};
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> multis = {};
};

class ParserCase : public testing::TestWithParam<Case> { };

TEST_P(ParserCase, CollectsOrFails)
{
    const Case& c = GetParam();
    const ParamTable& table = table_of(c.table);
    ParsedArgs parsed(table);
    ParseDiagnostic diagnostic;
    CollectResult result = collect_arguments(parsed, c.args, c.limit, diagnostic);
    // A failing case ends here: only the message is compared, not what was collected before the
    // error.
    if (!c.error.empty()) {
        ASSERT_FALSE(result.ok);
        EXPECT_EQ(diagnostic.message(parse_error_code(result.error), false), c.error);
        return;
    }
    ASSERT_TRUE(result.ok) << diagnostic.message(parse_error_code(result.error), false);
    EXPECT_EQ(parsed.positionals, c.positionals);
    EXPECT_EQ(parsed.passthrough, c.passthrough);
    // Counting first catches a flag that was set without being expected; the lookups by name below
    // could not notice it.
    size_t set_count = 0;
    for (bool flag : parsed.flags)
        set_count += flag;
    EXPECT_EQ(set_count, c.flags_set.size());
    for (auto name : c.flags_set)
        EXPECT_TRUE(parsed.flag(name)) << name;
    for (const auto& [name, value] : c.singles) {
        auto got = parsed.option(name);
        // An option given without a value, as in "--config", is present with the value "", so
        // presence is asserted apart from the value.
        ASSERT_TRUE(got.has_value()) << name;
        EXPECT_EQ(*got, value) << name;
    }
    for (const auto& [name, values] : c.multis) {
        auto got = parsed.options(name);
        // Copied into a vector to compare order as well as content: values must come in
        // command-line order, however each was attached.
        EXPECT_EQ(std::vector<std::string_view>(got.begin(), got.end()), values) << name;
    }
}

// In a short chain, flags are taken one by one until a letter that takes a value, which gets the
// rest: "-vefoo" sets --version and gives --eval "foo", while "-ve" leaves nothing for -e and
// fails. A required value may also be the next argument, even one starting with a dash, so
// "--preload -w" stores "-w". An optional value counts only when attached to the long form with
// "=". The case name becomes part of the test name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ParserCase,
    testing::Values(
        // The run limit of 2 is reached at the script, so its flags are the script's.
        Case { "run_limit", Which::run_table, 2, { "run", "script.ts", "--watch" }, {}, { "run", "script.ts" }, { "--watch" } },
        // Only a "--" right after the last positional is dropped.
        Case { "auto_limit", Which::auto_table, 1, { "--watch", "script.ts", "arg", "--", "x" }, {}, { "script.ts" }, { "arg", "--", "x" }, { "--watch" } },
        Case { "auto_limit_dash", Which::auto_table, 1, { "script.ts", "--", "--watch" }, {}, { "script.ts" }, { "--watch" } },
        Case { "rest_state", Which::test_table, std::nullopt, { "--", "--foo", "-x" }, {}, { "--foo", "-x" } },
        Case { "rest_state_limit", Which::auto_table, 1, { "--", "a", "b" }, {}, { "a" }, { "b" } },
        Case { "unknown_long_skipped", Which::auto_table, 1, { "--no-such-option=1", "--also-unknown" } },
        Case { "unknown_short", Which::auto_table, 1, { "-Z" }, "error: Invalid Argument '-Z'\n" },
        Case { "flag_with_equals_short", Which::auto_table, 1, { "-h=1" }, "error: The argument '-h' does not take a value.\n" },
        Case { "flag_with_equals_long", Which::test_table, std::nullopt, { "--help=x" }, "error: The argument '--help' does not take a value.\n" },
        Case { "missing_value_long", Which::auto_table, 1, { "--cwd" }, "error: The argument '--cwd' requires a value but none was supplied.\n" },
        Case { "missing_value_short", Which::auto_table, 1, { "-ve" }, "error: The argument '-e' requires a value but none was supplied.\n" },
        Case { "optional_alone", Which::auto_table, 1, { "--config" }, {}, {}, {}, {}, { { "--config", "" } } },
        Case { "optional_short_keeps_next", Which::default_table, std::nullopt, { "-c", "x" }, {}, { "x" }, {}, {}, { { "--config", "" } } },
        Case { "optional_short_drops_chain", Which::default_table, std::nullopt, { "-c=x.toml" }, {}, {}, {}, {}, { { "--config", "" } } },
        Case { "optional_long_value", Which::run_table, 2, { "--inspect=ws://a", "--inspect-wait", "f.ts" }, {}, { "f.ts" }, {}, {},
            { { "--inspect", "ws://a" }, { "--inspect-wait", "" } } },
        Case { "attached_short_value", Which::auto_table, 1, { "-rfoo", "-r=bar", "-r", "baz", "--preload=q", "--preload", "-w" }, {}, {}, {}, {},
            {}, { { "--preload", { "foo", "bar", "baz", "q", "-w" } } } },
        Case { "short_chain_of_flags", Which::auto_table, 1, { "-hv" }, {}, {}, {}, { "--help", "--version" } },
        Case { "short_chain_then_value", Which::auto_table, 1, { "-vefoo" }, {}, {}, {}, { "--version" }, { { "--eval", "foo" } } },
        Case { "value_may_start_with_dash", Which::auto_table, 1, { "--port", "--watch" }, {}, {}, {}, {}, { { "--port", "--watch" } } },
        Case { "later_single_replaces", Which::default_table, std::nullopt, { "--cwd=a", "--cwd", "b" }, {}, {}, {}, {}, { { "--cwd", "b" } } },
        Case { "empty_equals_value", Which::default_table, std::nullopt, { "--cwd=" }, {}, {}, {}, {}, { { "--cwd", "" } } },
        Case { "lone_dash_and_empty", Which::default_table, std::nullopt, { "-", "" }, {}, { "-", "" } },
        Case { "grep_alias", Which::test_table, std::nullopt, { "--grep=abc" }, {}, {}, {}, {}, { { "--test-name-pattern", "abc" } } },
        Case { "short_t", Which::test_table, std::nullopt, { "-t", "abc", "a.test.ts" }, {}, { "a.test.ts" }, {}, {}, { { "--test-name-pattern", "abc" } } },
        // -u is --update-snapshots in the test table (first in table order) and --origin elsewhere.
        Case { "short_u_test", Which::test_table, std::nullopt, { "-u" }, {}, {}, {}, { "--update-snapshots" } },
        Case { "short_u_run", Which::run_table, 2, { "-u", "http://x" }, {}, {}, {}, {}, { { "--origin", "http://x" } } },
        Case { "short_e_build", Which::build_table, std::nullopt, { "build", "-e", "react", "a.ts" }, {}, { "build", "a.ts" }, {}, {}, {},
            { { "--external", { "react" } } } },
        Case { "short_only_i", Which::run_table, 2, { "-i" }, {}, {}, {}, { "-i" } },
        Case { "no_limit_collects_all", Which::build_table, std::nullopt, { "a.ts", "--minify", "b.ts" }, {}, { "a.ts", "b.ts" }, {}, { "--minify" } },
        Case { "limit_not_reached", Which::run_table, 2, { "run" }, {}, { "run" } }),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ParseDiagnostic, ShowsShortThenLongThenRawArgument)
{
    // Starts with all three forms and takes away the preferred one at each step, so each check
    // shows the next fallback.
    ParseDiagnostic diagnostic { "--long=1", std::string_view("long"), 'l' };
    EXPECT_EQ(diagnostic.shown_argument(), "-l");
    diagnostic.short_name.reset();
    EXPECT_EQ(diagnostic.shown_argument(), "--long");
    diagnostic.long_name.reset();
    EXPECT_EQ(diagnostic.shown_argument(), "--long=1");
    // A long name is cut rather than shown whole: of the 2000 bytes 1022 remain, which with the
    // two dashes makes 1024.
    std::string long_name(2000, 'x');
    diagnostic.long_name = long_name;
    EXPECT_EQ(diagnostic.shown_argument().size(), 2u + 1022u);
}

TEST(ParseDiagnostic, OtherErrorNamesComeFirst)
{
    // InvalidTarget is not one of the parser's own error kinds, so its name is printed together
    // with the argument. InvalidArgument has a wording of its own.
    ParseDiagnostic diagnostic { "x", std::string_view("target"), std::nullopt };
    EXPECT_EQ(diagnostic.message(AnyError::from_name("InvalidTarget"), false), "error: InvalidTarget while parsing argument '--target'\n");
    EXPECT_EQ(diagnostic.message(parse_error_code(ParseErrorKind::InvalidArgument), true),
        "\x1b[0m\x1b[31merror\x1b[0m\x1b[2m:\x1b[0m Invalid Argument '--target'\n");
}

}
}

namespace kiv::cli {
namespace {

// The package manager's tables have no indexes: parsing and lookups scan the rows in order.
constexpr Param linear_rows[] = {
    { 0, {}, "global", 'g', TakesValue::none },
    { 0, {}, "registry", 0, TakesValue::one },
    { 1, {}, "", 'y', TakesValue::none },
    { 0, {}, "", 0, TakesValue::many },
};
// The 2 and the 1 match the rows above: two take no value (global and -y, numbered 0 and 1) and
// one takes a single value (registry).
const ParamTable linear_table { "pm-like", linear_rows, {}, 2, 1, 0, nullptr, {} };

TEST(IndexlessTable, ParsesAndLooksUpLinearly)
{
    ParsedArgs parsed(linear_table);
    ParseDiagnostic diagnostic;
    // "-gy" sets two flags from one argument, the second of which has no long name. "--unknown" is
    // skipped without an error.
    std::vector<std::string_view> args = { "-gy", "--registry=https://r", "--unknown", "pkg" };
    ASSERT_TRUE(collect_arguments(parsed, args, std::nullopt, diagnostic).ok);
    EXPECT_TRUE(parsed.flag("--global"));
    EXPECT_TRUE(parsed.flag("-y"));
    EXPECT_EQ(parsed.option("--registry"), "https://r");
    EXPECT_EQ(parsed.positionals, (std::vector<std::string_view> { "pkg" }));
    // Unlike an unknown argument on the command line, asking for a name the table lacks ends the
    // process, so a misspelt name in calling code cannot pass as an unset flag.
    EXPECT_DEATH(parsed.flag("--nope"), "clap: no such parameter");
    EXPECT_DEATH(parsed.flag("-z"), "clap: no such parameter");
}

}
}
