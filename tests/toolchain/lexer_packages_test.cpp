// Lexes every script file of a few real npm packages and fails on any lexer error. The packages
// are installed once with the machine's npm into a cache folder outside the repository; the test
// is skipped only when npm cannot reach the registry.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lexer_token_walk.h"

namespace kiv::lexer {
namespace {

namespace fs = std::filesystem;
using namespace testing;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Installs the packages into a fresh folder beside the cache and moves it into place, so a broken
// install never looks like a cache.
std::string ensure_fixture(std::string& skip_reason, std::string& failure)
{
    const std::string dir = npm_fixture_dir();
    std::error_code ec;
    if (fs::is_directory(dir + "/node_modules", ec))
        return dir;
    if (!run("command -v npm >/dev/null 2>&1")) {
        skip_reason = "npm is not installed on this machine";
        return "";
    }
    fs::create_directories(fs::path(dir).parent_path(), ec);
    const std::string staging = dir + ".staging-" + std::to_string(getpid());
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    std::string command = "cd '" + staging + "' && npm install --no-audit --no-fund --ignore-scripts "
                          "--no-package-lock --loglevel=error";
    for (const char* name : npm_fixture_packages)
        command += std::string(" ") + name;
    command += " > install.log 2>&1";
    if (!run(command)) {
        std::ifstream log(staging + "/install.log");
        std::stringstream text;
        text << log.rdbuf();
        fs::remove_all(staging, ec);
        if (!run("npm ping --loglevel=error >/dev/null 2>&1")) {
            skip_reason = "npm cannot reach the registry: " + text.str();
            return "";
        }
        failure = "npm install failed: " + text.str();
        return "";
    }
    fs::rename(staging, dir, ec);
    if (ec) { // another run won the race
        fs::remove_all(staging, ec);
    }
    return dir;
}

bool is_script_file(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext == ".js" || ext == ".mjs" || ext == ".cjs" || ext == ".ts" || ext == ".tsx" || ext == ".mts"
        || ext == ".cts";
}

TEST(LexerPackages, EveryScriptFileOfRealPackagesLexes)
{
    std::string skip_reason, failure;
    const std::string dir = ensure_fixture(skip_reason, failure);
    if (!skip_reason.empty())
        GTEST_SKIP() << skip_reason;
    ASSERT_TRUE(failure.empty()) << failure;

    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir + "/node_modules", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && is_script_file(it->path()))
            files.push_back(it->path());
    }
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_GT(files.size(), 1000u) << "the fixture folder looks incomplete: " << dir;

    size_t tokens = 0, bytes = 0, failures = 0;
    std::string report;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        bytes += text.size();
        logger::Log log;
        logger::Source source(path.string(), "file", text);
        Lexer lexer(log, source);
        size_t count = 0;
        const bool ok = walk_tokens(lexer, count).has_value();
        tokens += count;
        if (!ok || log.errors != 0) {
            if (++failures <= 20) {
                report += path.string();
                for (const logger::Msg& m : log.messages) {
                    if (m.kind != logger::Kind::error)
                        continue;
                    report += ": " + std::string(m.data.text());
                    if (m.data.location())
                        report += " at line " + std::to_string(m.data.location()->line) + ", column "
                            + std::to_string(m.data.location()->column);
                    break;
                }
                report += "\n";
            }
        }
    }
    std::printf("lexed %zu files, %zu bytes, %zu tokens\n", files.size(), bytes, tokens);
    EXPECT_EQ(failures, 0u) << report;
}

} // namespace
} // namespace kiv::lexer
