/*
 * Runs package.json scripts through RunCommand::exec in child processes and checks exit code,
 * stderr and what the scripts wrote. Each test writes a package.json of "name=command" lines,
 * which a replacement reader installed by the fixture turns into scripts. The scripts append to a
 * log file in the fixture directory, and the parent reads it after the child ends to see which of
 * them ran and in what order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "cli/run_command.h"
#include "sys/output.h"

namespace kiv::cli {

namespace {

// Stands in for the JSON reader: one "name=command" line per script.
std::optional<RunCommand::PackageJson> read_lines(std::string_view, std::string_view text)
{
    RunCommand::PackageJson package;
    package.name = "fixture";
    std::istringstream lines { std::string(text) };
    std::string line;
    while (std::getline(lines, line)) {
        // Splitting at the first `=` lets a command contain further ones. Lines without `=` are
        // dropped, so an empty file gives a package with no scripts.
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            package.scripts.push_back({ line.substr(0, equals), line.substr(equals + 1) });
    }
    return package;
}

class RunScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kiv-run-scripts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        log = dir + "/log";
        RunCommand::set_package_json_reader(read_lines);
        Output::init(1, 2);
        // Colour sequences would break the stderr patterns, some of which are anchored at both
        // ends.
        Output::stderr_colors = false;
        Output::stdout_colors = false;
    }
    void TearDown() override
    {
        RunCommand::set_package_json_reader(nullptr);
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    void write_scripts(const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // child starts.
        std::ofstream(dir + "/package.json") << text;
    }
    std::string logged(const char* name = "log") const
    {
        // A file that was never created reads as "", which is how tests see that no script ran.
        std::ifstream in(dir + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs `kiv <arguments...>` in the fixture directory; the exit code of the child.
    void run(std::vector<std::string_view> arguments, int code, const char* stderr_pattern)
    {
        // EXPECT_EXIT runs its block in a child, so the chdir and the redirected stdout do not
        // touch the test process. Stderr stays in place for the pattern match. Codes 97 to 99 mark
        // setup failures or an error from exec, apart from the scripts' own codes. The flush comes
        // before `_exit`, which skips normal shutdown.
        std::string directory = dir;
        EXPECT_EXIT(
            {
                if (chdir(directory.c_str()) != 0)
                    _exit(99);
                int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (out < 0 || dup2(out, 1) < 0)
                    _exit(97);
                arguments.insert(arguments.begin(), "kiv");
                Command::Tag tag = arguments.size() > 1 && arguments[1] == "run" ? Command::Tag::run : Command::Tag::auto_command;
                AnyErrorCode error = RunCommand::exec(tag, arguments);
                Output::flush();
                _exit(error == 0 ? 0 : 98);
            },
            ::testing::ExitedWithCode(code), stderr_pattern);
    }

    std::string dir;
    std::string log;
};

TEST_F(RunScripts, PreAndPostAroundTheScript)
{
    // The printf stands last because the extra arguments are appended there. "a|b c|" shows that
    // "b c" stays one argument, and "post" follows on the same line as no newline is printed.
    write_scripts("predev=echo pre $npm_lifecycle_event >> log\n"
                  "dev=echo dev $npm_lifecycle_event $npm_command >> log; printf '%s|' >> log\n"
                  "postdev=echo post >> log\n");
    run({ "dev", "a", "b c" }, 0, "\\$ echo pre");
    EXPECT_EQ(logged(), "pre predev\ndev dev run-script\na|b c|post\n");
}

TEST_F(RunScripts, FailingPreStopsTheChain)
{
    write_scripts("prebuild=exit 4\nbuild=echo build >> log\npostbuild=echo post >> log\n");
    // The code of the pre script becomes the exit code, and neither build nor postbuild runs.
    run({ "run", "build" }, 4, "error: script \"prebuild\" exited with code 4");
    EXPECT_EQ(logged(), "");
}

TEST_F(RunScripts, ExitCodeOfAFailingScript)
{
    write_scripts("lint=echo lint >> log; exit 3\npostlint=echo post >> log\n");
    // The empty pattern means --silent hides both the echoed command and the failure message.
    run({ "--silent", "lint" }, 3, "^$");
    EXPECT_EQ(logged(), "lint\n");
    write_scripts("quiet=exit 2\n");
    // Anchored at both ends: the echoed command is the only stderr output, with no message about
    // the exit code.
    run({ "quiet" }, 2, "^\\$ exit 2\n$");
}

TEST_F(RunScripts, PathTargetsSkipScripts)
{
    write_scripts("dev=echo dev >> log\n");
    // A script named dev exists, but the leading "./" makes the target a path.
    run({ "./dev" }, 1, "Module not found \"./dev\"");
    EXPECT_EQ(logged(), "");
}

TEST_F(RunScripts, RunAloneListsTheScripts)
{
    write_scripts("dev=vite\ntest=vitest run\n");
    run({ "run" }, 0, "");
    std::string out = logged("stdout");
    EXPECT_NE(out.find("Usage: kiv run [flags] <file or script>"), std::string::npos) << out;
    EXPECT_NE(out.find("package.json scripts (2 found):\n\n  $ kiv run dev\n    vite\n\n  $ kiv run test\n    vitest run\n"), std::string::npos) << out;
    // An empty file still yields a package, so the listing reports missing scripts and exits with
    // 0.
    write_scripts("");
    run({ "run" }, 0, "");
    out = logged("stdout");
    EXPECT_NE(out.find("\nNo \"scripts\" found in package.json.\n"), std::string::npos) << out;
}

}

}
