/*
 * Checks the help output at three levels: the layout of option tables, the complete usage text of
 * the commands, and what print_help writes to standard output. The layout tests use a few made-up
 * rows with hand-computed padding and then look at the real tables. The usage tests compare short
 * texts in full, and for build and test check that the generated flag table sits between the fixed
 * parts. Coloured output is tied to the plain form by removing its escape sequences and comparing
 * the rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "cli/options/param_table.h"
#include "cli/options/usage_texts.h"
#include "sys/output.h"

namespace kiv::cli {
namespace {

// Most calls here are told whether to use colour, but the printed help is compared with the plain
// text, so the colour flags of both streams have to be off before the tests run.
[[maybe_unused]] const bool colors_off = (Output::stdout_colors = Output::stderr_colors = false, true);

// Counts matches that do not overlap. The searched text must not be empty: the search moves on by
// its length, so an empty one would never advance.
size_t count(const std::string& text, std::string_view what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

// Rows with an empty description are hidden. The hidden name has 23 characters and "=<val>" adds
// 6, which gives the 29 the tests expect as the widest row; "preload" comes to 13 the same way.
constexpr ParamHelp sample_rows[] = {
    { "Short and long, with a value", "Short and long, with a value", "STR", {}, "preload", 'r', TakesValue::many },
    { "Long flag", "Long flag", "", {}, "watch", 0, TakesValue::none },
    { "Short-only flag", "Short-only flag", "", {}, "", 'i', TakesValue::none },
    { "Short-only value", "Short-only value", "STR", {}, "", 'x', TakesValue::one },
    // Hidden, but the widest row: it still sets the column.
    { "", "", "STR", {}, "a-very-long-hidden-name", 0, TakesValue::one },
    { "", "", "", {}, "", 0, TakesValue::many },
};

TEST(ParamHelpPrinter, TableColumnComesFromTheWidestRowHiddenIncluded)
{
    ASSERT_EQ(ParamHelp::max_width(sample_rows), 29u);
    // Padding is 2 + widest - own width + 2, so "preload=<val>" gets 20 spaces and "watch" 28.
    // Every description then starts 41 characters into its line. A row without a long name has no
    // width to subtract, except for the 6 of "=<val>" on -x.
    std::string expected = "\n  -r, --preload=<val>" + std::string(2 + 29 - 13 + 2, ' ') + "Short and long, with a value"
        + "\n      --watch" + std::string(2 + 29 - 5 + 2, ' ') + "Long flag"
        + "\n  -i    " + std::string(2 + 29 + 2, ' ') + "Short-only flag"
        + "\n  -x=<val>    " + std::string(2 + 29 - 6 + 2, ' ') + "Short-only value";
    EXPECT_EQ(ParamHelp::format_table(sample_rows, false), expected);
}

TEST(ParamHelpPrinter, FixedColumnOfThirty)
{
    // Same rows, but the padding is 30 minus the row's own width, whatever the widest row is: 17
    // spaces after "preload=<val>" and 25 after "watch".
    std::string expected = "\n  -r, --preload=<val>" + std::string(30 - 13, ' ') + "Short and long, with a value"
        + "\n      --watch" + std::string(30 - 5, ' ') + "Long flag"
        + "\n  -i    " + std::string(30, ' ') + "Short-only flag"
        + "\n  -x=<val>    " + std::string(30 - 6, ' ') + "Short-only value";
    EXPECT_EQ(ParamHelp::format_table_fixed(std::span(sample_rows).first(4), false), expected);
    // The name has 29 characters and would fit, but "=<val>" brings it to 35, which is over 30.
    // Such a row ends the process instead of breaking the alignment.
    static constexpr ParamHelp too_wide[] = { { "Shown", "Shown", "STR", {}, "a-very-long-shown-option-name", 0, TakesValue::one } };
    EXPECT_DEATH(ParamHelp::format_table_fixed(too_wide, false), "wider than the help column");
}

TEST(ParamHelpPrinter, ColoursOnlyWhenAsked)
{
    // Each shown row begins with a line feed, so counting them counts the rows.
    std::string plain = ParamHelp::format_table(ParamTables::auto_table().help(), false);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    // 89 rows: the positional and --origin are hidden.
    EXPECT_EQ(count(plain, "\n"), 87u);
    EXPECT_NE(plain.find("\n      --tsconfig-override=<val>"), std::string::npos);
    EXPECT_NE(plain.find("Default $cwd/tsconfig.json"), std::string::npos);
    std::string colored = ParamHelp::format_table(ParamTables::auto_table().help(), true);
    EXPECT_NE(colored.find("\x1b[36m--watch\x1b[0m"), std::string::npos);
    // Colour is also applied inside a description, around "$cwd" alone, which is why the plain
    // form above is searched for the sentence in one piece.
    EXPECT_NE(colored.find("Default \x1b[2m$cwd\x1b[0m/tsconfig.json"), std::string::npos);
    // The auto table fits the fixed column.
    std::string fixed = ParamHelp::format_table_fixed(ParamTables::auto_table().help(), false);
    EXPECT_NE(fixed.find("\n  -i    " + std::string(30, ' ') + "Auto-install dependencies"), std::string::npos);
}

TEST(ParamHelpPrinter, BuildOnlyColumn)
{
    // --no-compile-autoload-package-json (32) is wider than --dump-environment-variables (26).
    EXPECT_EQ(ParamHelp::max_width(ParamTables::build_only_help()), 32u);
    std::string table = ParamHelp::format_table(ParamTables::build_only_help(), false);
    EXPECT_EQ(count(table, "\n"), 56u); // 57 rows, one hidden
    EXPECT_EQ(table.find("dump-environment-variables"), std::string::npos);
    // "production" is 10 wide, so 2 + 32 - 10 + 2 gives 26 spaces. The hidden row is not printed
    // and here does not set the column either.
    EXPECT_TRUE(table.starts_with("\n      --production" + std::string(2 + 32 - 10 + 2, ' ') + "Set NODE_ENV=production and enable minification\n"));
    EXPECT_NE(table.find("\n  -e, --external=<val>" + std::string(2 + 32 - 14 + 2, ' ') + "Exclude module"), std::string::npos);
}

std::string usage(Command::Tag tag) { return Command::usage_text(tag, false).value_or("<none>"); }

TEST(UsageTexts, FixedTextsAsWritten)
{
    EXPECT_EQ(usage(Command::Tag::getcompletes), "Usage: kiv getcompletes");
    EXPECT_EQ(usage(Command::Tag::discord), "Usage: kiv discord\n  Open Kiv's Discord server.\n\n");
    EXPECT_EQ(usage(Command::Tag::completions), "Usage: kiv completions\n\n");
    EXPECT_EQ(usage(Command::Tag::repl), "Usage: kiv repl [flags]\n  Open a Kiv REPL\n\n");
    EXPECT_EQ(usage(Command::Tag::init),
        "Usage: kiv init [flags] [<folder>]\n"
        "  Initialize a Kiv project in the current directory.\n"
        "  Creates a package.json, tsconfig.json, and kivfig.toml if they don't exist.\n"
        "\n"
        "Flags:\n"
        "      --help             Print this menu\n"
        "  -y, --yes              Accept all default options\n"
        "  -m, --minimal          Only initialize type definitions\n"
        "  -r, --react            Initialize a React project\n"
        "      --react=tailwind   Initialize a React project with TailwindCSS\n"
        "      --react=shadcn     Initialize a React project with @shadcn/ui and TailwindCSS\n"
        "\n"
        "Examples:\n"
        "  kiv init\n"
        "  kiv init --yes\n"
        "  kiv init --react\n"
        "  kiv init --react=tailwind my-app\n"
        "\n");
    EXPECT_EQ(usage(Command::Tag::exec),
        "Usage: kiv exec <script>\n"
        "\n"
        "Execute a shell script directly from Kiv.\n"
        "\n"
        "Note: If executing this from a shell, make sure to escape the string!\n"
        "\n"
        "Examples:\n"
        "  kiv exec \"echo hi\"\n"
        "  kiv exec \"echo \\\"hey friends\\\"!\"\n"
        "\n");
    // Only the beginning and the end are compared, leaving open the address that follows
    // "available at".
    std::string why = usage(Command::Tag::why);
    EXPECT_TRUE(why.starts_with("Usage: kiv why [flags] <package><@version> [property path]\n"
                                "Explain why a package is installed\n"
                                "\n"
                                "Arguments:\n"
                                "  <package>     The package name to explain (supports glob patterns like '@org/*')\n"
                                "\n"
                                "Options:\n"
                                "  --top         Show only the top dependency tree instead of nested ones\n"
                                "  --depth <NUM> Maximum depth of the dependency tree to display\n"
                                "\n"
                                "Examples:\n"
                                "  $ kiv why react\n"
                                "  $ kiv why \"@types/*\" --depth 2\n"
                                "  $ kiv why \"*-lodash\" --top\n"
                                "\n"
                                "Full documentation is available at "))
        << why;
    EXPECT_TRUE(why.ends_with("\n\n"));
    std::string upgrade = usage(Command::Tag::upgrade);
    EXPECT_TRUE(upgrade.starts_with("Usage: kiv upgrade [flags]\n  Upgrade Kiv\n\nExamples:\n  Install the latest canary version\n  kiv upgrade\n\n"
                                    "  Switch from the canary version back to the latest stable release\n  kiv upgrade --stable\n\n"))
        << upgrade;
    EXPECT_TRUE(usage(Command::Tag::kivx).ends_with("  kivx --kiv vite dev foo.js\n"));
    EXPECT_EQ(usage(Command::Tag::run), "<none>");
    EXPECT_EQ(usage(Command::Tag::auto_command), "<none>");
}

TEST(UsageTexts, BuildAndTestFrameTheirFlagTables)
{
    std::string build = usage(Command::Tag::build);
    std::string table = ParamHelp::format_table(ParamTables::build_only_help(), false);
    // The intro ends right after "Flags:" because the table brings its own line feed at the start
    // of each row.
    std::string intro = "Usage:\n  Transpile and bundle one or more files.\n  kiv build [flags] <entrypoint>\n\n\nFlags:";
    // Has to be an ASSERT: the substr below starts after the intro and table, and would throw if
    // the text were shorter than that.
    ASSERT_TRUE(build.starts_with(intro + table)) << build.substr(0, 200);
    std::string outro = build.substr(intro.size() + table.size());
    EXPECT_TRUE(outro.starts_with("\n\nExamples:\n  Frontend web apps:\n  kiv build --outfile=bundle.js ./src/index.ts\n")) << outro;
    EXPECT_NE(outro.find("\n  Creating a standalone executable (see https://"), std::string::npos);
    EXPECT_TRUE(outro.ends_with("\n\n"));

    std::string test = usage(Command::Tag::test);
    std::string test_intro = "Usage: kiv test [flags] [<patterns>]\n  Run all matching test files and print the results to stdout\n\nFlags:";
    ASSERT_TRUE(test.starts_with(test_intro + ParamHelp::format_table(ParamTables::test_only_help(), false)));
    EXPECT_NE(test.find("\n      --rerun-each=<val>"), std::string::npos);
    EXPECT_NE(test.find("Re-run each test file <NUMBER> times"), std::string::npos);
    EXPECT_NE(test.find("\n  Run all test files with \"foo\" or \"bar\" in the file name\n  kiv test foo bar\n"), std::string::npos);
    EXPECT_EQ(count(test, "\x1b"), 0u);
    EXPECT_GT(count(Command::usage_text(Command::Tag::test, true).value(), "\x1b"), 0u);
}

// Drops everything from an escape byte up to and including the next 'm', so
// "\x1b[36m--watch\x1b[0m" becomes "--watch". It relies on every sequence ending in 'm'.
std::string without_escapes(std::string text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\x1b') {
            size_t end = text.find('m', i);
            // Stops on the 'm' itself; the loop's own increment then steps past it.
            i = end;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The coloured variant of every text is the plain one with colour sequences added.
TEST(UsageTexts, ColouredTextsOnlyAddColours)
{
    // Goes through all tags by number, so a newly added command is covered without a change here.
    for (size_t tag = 0; tag < Command::tag_count; tag++) {
        auto plain = Command::usage_text(Command::Tag(tag), false);
        auto colored = Command::usage_text(Command::Tag(tag), true);
        // Both variants must exist or both be missing; this is what allows the coloured one to be
        // dereferenced after testing only the plain one.
        ASSERT_EQ(plain.has_value(), colored.has_value());
        if (!plain)
            continue;
        EXPECT_EQ(without_escapes(*colored), *plain) << tag;
        // A backslash may appear only in the exec text, where the first one must be that of the
        // quoted example. Anywhere else it would be a leftover of escaping.
        EXPECT_EQ(plain->find('\\'), tag == size_t(Command::Tag::exec) ? plain->find("\\\"hey") : std::string::npos) << tag;
    }
}

// The printed form equals the text, piece by piece flushed.
TEST(UsageTextsDeathTest, PrintHelpWritesTheTextToStandardOutput)
{
    // Runs in the child process, with standard output sent to the captured standard error. _exit
    // flushes no buffers, so the text is complete only if print_help has already written all of
    // it.
    auto print_to_stderr = [](Command::Tag tag) {
        dup2(2, 1);
        Command::print_help(tag, true);
        _exit(0);
    };
    EXPECT_EXIT(print_to_stderr(Command::Tag::getcompletes), testing::ExitedWithCode(0), testing::Eq("Usage: kiv getcompletes"));
    EXPECT_EXIT(print_to_stderr(Command::Tag::build), testing::ExitedWithCode(0), testing::Eq(usage(Command::Tag::build)));
    EXPECT_EXIT(print_to_stderr(Command::Tag::test), testing::ExitedWithCode(0), testing::Eq(usage(Command::Tag::test)));
}

}
}
