/*
 * Checks the candidates that the completion command prints for the scripts of a package.json. The
 * fixture makes a temporary directory, installs read_lines as the package.json reader and writes
 * the scripts in that reader's own line format. The candidates method then runs the command in a
 * child process with standard output sent to a file, which the parent reads back. The reader is
 * shared state, so TearDown puts it back to null.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/run_command.h"
#include "sys/output.h"

namespace kiv::cli {

namespace {

// Stands in for the JSON reader: one "name=command" line per script.
std::optional<RunCommand::PackageJson> read_lines(std::string_view, std::string_view text)
{
    RunCommand::PackageJson package;
    std::istringstream lines { std::string(text) };
    std::string line;
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        // Only the first "=" splits the line, so the command may hold more of them, as
        // NODE_OPTIONS=... does.
        if (equals != std::string::npos)
            package.scripts.push_back({ line.substr(0, equals), line.substr(equals + 1) });
    }
    return package;
}

class Completions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kiv-completions-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        RunCommand::set_package_json_reader(read_lines);
        Output::init(1, 2);
        std::ofstream(dir + "/package.json") << "dev=vite\npredev=echo before\npostdev=echo after\nprepare=husky\n"
                                                "build=NODE_OPTIONS='--max-old-space-size=4096 -r x' tsc -b  \n"
                                                "test=NODE_OPTIONS=--inspect vitest\nlink=ln -s a b\n";
    }
    void TearDown() override
    {
        RunCommand::set_package_json_reader(nullptr);
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // The candidates printed by `kiv getcompletes <mode>` in the fixture directory.
    std::string candidates(const char* mode, const char* max_description = nullptr)
    {
        std::string directory = dir;
        // Runs in the child that EXPECT_EXIT starts, so the changed directory, output and
        // environment do not reach the parent.
        auto body = [&] {
            if (chdir(directory.c_str()) != 0)
                _exit(99);
            int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) < 0)
                _exit(97);
            unsetenv("SHELL");
            if (max_description)
                setenv("MAX_DESCRIPTION_LEN", max_description, 1);
            std::vector<std::string_view> arguments = { "kiv", "getcompletes" };
            if (*mode)
                arguments.push_back(mode);
            AnyErrorCode error = GetCompletionsCommand::exec(arguments);
            // _exit skips the usual cleanup, so buffered output would be lost without this flush.
            Output::flush();
            _exit(error);
        };
        EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
        std::ifstream in(dir + "/stdout");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir;
};

// predev and postdev are left out because they are hooks of dev.
TEST_F(Completions, ScriptModes)
{
    EXPECT_EQ(candidates("s"), "build\ndev\nlink\nprepare\ntest");
    // Scripts named like command words are left out where the install completion lists them.
    EXPECT_EQ(candidates("i"), "dev\nprepare");
    EXPECT_EQ(candidates("a"), "");
}

// The length limit applies after NODE_OPTIONS is removed: 3 cuts "tsc -b" to "tsc", and 0 drops
// the tab too.
TEST_F(Completions, DescriptionsDropNodeOptions)
{
    EXPECT_EQ(candidates("z"), "build\ttsc -b\ndev\tvite\nlink\tln -s a b\nprepare\thusky\ntest\tvitest");
    EXPECT_EQ(candidates("z", "3"), "build\ttsc\ndev\tvit\nlink\tln \nprepare\thus\ntest\tvit");
    EXPECT_EQ(candidates("z", "0"), "build\ndev\nlink\nprepare\ntest");
}

TEST_F(Completions, CommandWordsAndScriptsOnce)
{
    std::string all = candidates("");
    EXPECT_EQ(all.substr(0, 10), "add\nbuild\n");
    // The first "build" starts at offset 4, so a search from 5 finds only a repeat.
    EXPECT_EQ(all.find("build", 5), std::string::npos) << all;
    EXPECT_NE(all.find("\nprepare\n"), std::string::npos) << all;
    EXPECT_EQ(candidates("r"), "build\ndev\nlink\nprepare\ntest");
}

}

}
