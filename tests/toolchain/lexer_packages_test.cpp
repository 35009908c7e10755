// Lexes every script file of a few real npm packages and fails on any lexer error. scripts/setup
// installs the packages once per machine into a folder outside the repository.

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

bool is_script_file(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext == ".js" || ext == ".mjs" || ext == ".cjs" || ext == ".ts" || ext == ".tsx" || ext == ".mts"
        || ext == ".cts";
}

TEST(LexerPackages, EveryScriptFileOfRealPackagesLexes)
{
    const std::string dir = npm_fixture_dir();
    std::error_code missing;
    ASSERT_TRUE(!dir.empty() && fs::is_directory(dir + "/node_modules", missing))
        << "the npm packages of tests/toolchain/npm-fixtures.txt are not installed in '" << dir
        << "': run scripts/setup (it installs them with npm)";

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
