#include "sys/argv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv::argv {
namespace {

TEST(KivOptions, SplitsWordsLikeTheShell)
{
    using Words = std::vector<std::string>;
    struct Case {
        const char* value;
        Words words;
    } cases[] = {
        { "--smol --cwd=/tmp x", { "--smol", "--cwd=/tmp", "x" } },
        { "--define='A B'", { "--define='A B'" } },
        { "--title \"a b\"", { "--title \"a b\"" } },
        { "a\\ b 'c d' \"e\"f", { "a b", "c d", "ef" } },
        { "", {} },
        { " \t\n\f\r ", {} },
        { "--x=", { "--x=" } },
        { "--x='unbalanced", { "--x='unbalanced" } },
        { "--flag next", { "--flag", "next" } },
        { "''", { "" } },
        { "'it''s'", { "its" } },
        { "end\\", { "end" } },
        { "\"in \\\" quote\"", { "in \" quote" } },
        { "x\vy", { "x\vy" } },   // vertical tab is not white space here
        { "--a=\"b c\" d", { "--a=\"b c\"", "d" } },
        { "--a=x\"y z", { "--a=x\"y", "z" } },   // a quote inside the value does not group
        { "--a  'b c' d", { "--a  'b c'", "d" } },   // the run of white space is kept
        { "--a \"unbalanced", { "--a \"unbalanced" } },
        { "--end", { "--end" } },
        { "-x 'y z'", { "-x", "y z" } },   // one hyphen is an ordinary word
        { "'a\\'b'", { "a'b" } },   // a backslash escapes inside quotes too
        { "\"a'b\"", { "a'b" } },
        { "a\"b c\"d", { "ab cd" } },
        { "'open", { "open" } },
        { "\t--x\r\n--y\f", { "--x", "--y" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_options(c.value), c.words) << c.value;
}

TEST(KivOptions, InsertedAfterTheProgramName)
{
    using Words = std::vector<std::string>;
    struct Case {
        Words raw;
        const char* options;
        Words list;
        size_t count;
    } cases[] = {
        { { "kiv", "run", "a.js" }, "--smol --cwd=/tmp x", { "kiv", "--smol", "--cwd=/tmp", "x", "run", "a.js" }, 3 },
        { { "kiv", "run" }, nullptr, { "kiv", "run" }, 0 },
        { { "kiv", "run" }, "", { "kiv", "run" }, 0 },
        { { "kiv", "run" }, "  \t ", { "kiv", "run" }, 0 },
        { { "kiv" }, "''", { "kiv", "" }, 1 },
        { {}, "--x y", { "--x", "y" }, 2 },   // no program name: the words come first
    };
    for (const Case& c : cases) {
        size_t count = 99;
        EXPECT_EQ(with_options(c.raw, c.options, &count), c.list) << (c.options ? c.options : "unset");
        EXPECT_EQ(count, c.count);
    }
}

// The lists are built once per process, so this runs in a fresh process: the binary again, running
// only the probe, which exits 0 when every check held.
TEST(ArgvProbe, BuildsOnceFromTheSavedArguments)
{
    if (!getenv("KIV_ARGV_PROBE"))
        GTEST_SKIP() << "runs only as the probe of Argv.InitFromTheProcessEntry";
    static char program[] = "kiv", run[] = "run", file[] = "a.js";
    static char* arguments[] = { program, run, file, nullptr };
    program_argc = 3;
    program_argv = arguments;
    int failures = options_count() != 0;
    const auto& list = init();
    const auto& again = init();
    failures += &list != &again;
    failures += list != std::vector<std::string_view> { "kiv", "--title 'a b'", "--smol", "run", "a.js" };
    failures += options_count() != 2;
    for (std::string_view argument : list)
        failures += argument.data()[argument.size()] != '\0';
    // The raw list is what reload passes on: without the inserted words.
    failures += raw_list() != std::vector<std::string> { "kiv", "run", "a.js" };
    _exit(failures);
}

TEST(Argv, InitFromTheProcessEntry)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("KIV_ARGV_PROBE", "1", 1);
        setenv("KIV_OPTIONS", "--title 'a b' --smol", 1);
        char filter[] = "--gtest_filter=ArgvProbe.BuildsOnceFromTheSavedArguments";
        char* argv[] = { const_cast<char*>("probe"), filter, nullptr };
        execv("/proc/self/exe", argv);
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}
}
