/*
 * Checks how agent mode is decided and how the path of the running executable is found. The
 * decision is tested first as a function of given values, then through the real environment, where
 * a helper starts this binary again and reads the answer from its exit status. The path tests
 * compare against realpath and cover links, a missing file and a name with an embedded NUL.
 */
#include "sys/process_facts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv {
namespace {

TEST(AgentMode, Rule)
{
    using process_facts::agent_mode_from;
    struct Case {
        std::optional<std::string_view> agent;
        bool runner_debug, claudecode, repl_id;
        bool expected;
    } cases[] = {
        { "1", true, false, false, true },    // AGENT=1 wins over RUNNER_DEBUG
        { "0", false, true, true, false },    // AGENT set to anything else is false, even with CLAUDECODE
        { "yes", false, true, false, false },
        { "true", false, false, true, false },
        { "", false, true, true, false },
        { " 1", false, false, false, false },
        { std::nullopt, true, true, true, false },   // RUNNER_DEBUG before CLAUDECODE and REPL_ID
        { std::nullopt, false, true, false, true },
        { std::nullopt, false, false, true, true },
        { std::nullopt, false, false, false, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(agent_mode_from(c.agent, c.runner_debug, c.claudecode, c.repl_id), c.expected)
            << (c.agent ? std::string(*c.agent) : "unset") << c.runner_debug << c.claudecode << c.repl_id;
}

// Agent mode reads the environment once per process, so each case runs in a fresh process: this
// binary again, running only the probe, which exits with its answer.
int agent_probe(std::initializer_list<std::pair<const char*, const char*>> set)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The child inherits the environment of the test run, so all four variables are cleared
        // before the case sets its own.
        for (const char* name : { "AGENT", "RUNNER_DEBUG", "CLAUDECODE", "REPL_ID" })
            unsetenv(name);
        for (auto [name, value] : set)
            setenv(name, value, 1);
        // Without this marker the probe test skips itself and the process would not exit with an
        // answer.
        setenv("KIV_AGENT_PROBE", "1", 1);
        char filter[] = "--gtest_filter=AgentModeProbe.Answer";
        char* argv[] = { const_cast<char*>("probe"), filter, nullptr };
        execv("/proc/self/exe", argv);
        // Reached only if execv fails; 99 cannot be confused with the probe's 0, 1 or 7.
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A probe killed by a signal gives -1, which matches no expected answer.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AgentModeProbe, Answer)
{
    if (!getenv("KIV_AGENT_PROBE"))
        GTEST_SKIP() << "runs only as the probe of AgentMode.FromTheEnvironment";
    bool first = detect_agent();
    // Asks twice and exits with 7 if the answers differ. Leaving through _exit makes the answer
    // itself the process status, before the test framework can set its own.
    _exit(first == detect_agent() ? int(first) : 7);
}

TEST(AgentMode, FromTheEnvironment)
{
    EXPECT_EQ(agent_probe({}), 0);
    EXPECT_EQ(agent_probe({ { "AGENT", "1" }, { "RUNNER_DEBUG", "1" } }), 1);
    EXPECT_EQ(agent_probe({ { "AGENT", "0" }, { "CLAUDECODE", "1" } }), 0);
    EXPECT_EQ(agent_probe({ { "AGENT", "yes" }, { "CLAUDECODE", "1" } }), 0);
    EXPECT_EQ(agent_probe({ { "CLAUDECODE", "FaLsE" }, { "REPL_ID", "abc" } }), 1);
    EXPECT_EQ(agent_probe({ { "CLAUDECODE", "1" } }), 1);
    EXPECT_EQ(agent_probe({ { "RUNNER_DEBUG", "1" }, { "CLAUDECODE", "1" } }), 0);
    // "off" counts as not set, so the decision falls through to CLAUDECODE.
    EXPECT_EQ(agent_probe({ { "RUNNER_DEBUG", "off" }, { "CLAUDECODE", "1" } }), 1);
    EXPECT_EQ(agent_probe({ { "REPL_ID", "0" } }), 0);
}

TEST(SelfExePath, RealPathOfTheRunningBinaryWithItsNul)
{
    auto path = self_exe_path();
    ASSERT_TRUE(path.has_value());
    char expected[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", expected), nullptr);
    EXPECT_EQ(*path, expected);
    // Reads one past the view's length, where the terminating NUL is expected.
    EXPECT_EQ(path->data()[path->size()], '\0');
    EXPECT_EQ(self_exe_path()->data(), path->data());   // computed once
    EXPECT_EQ(*self_exe_path_str(), *path);
}

TEST(SelfExePath, LinksResolveAndFailuresKeepTheUnresolvedPath)
{
    namespace fs = std::filesystem;
    // The process id in the name keeps simultaneous runs out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("kiv-exe-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path target = dir / "real";
    { FILE* f = fopen(target.c_str(), "w"); ASSERT_NE(f, nullptr); fclose(f); }
    fs::create_symlink(target, dir / "link");
    char real_target[PATH_MAX];
    // The expected path is resolved too, since the temporary directory may itself lie behind a
    // link.
    ASSERT_NE(realpath(target.c_str(), real_target), nullptr);

    std::string resolved = process_facts::resolve_executable_path((dir / "link").string());
    EXPECT_EQ(resolved, real_target);
    EXPECT_EQ(resolved.c_str()[resolved.size()], '\0');
    std::string missing = (dir / "gone").string();
    EXPECT_EQ(process_facts::resolve_executable_path(missing), missing);
    // Cut at the NUL, this would name /bin/sh and could resolve; expecting all nine characters
    // back shows that it is not shortened.
    std::string with_nul = std::string("/bin/sh") + '\0' + "x";
    EXPECT_EQ(process_facts::resolve_executable_path(with_nul), with_nul);
    fs::remove_all(dir);
}

}
}
