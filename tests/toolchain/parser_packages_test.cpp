// Parses every script file of a few real npm packages (the lexer conformance set) and fails on any
// parse error, listing the first failures with their messages.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lexer_token_walk.h"
#include "parser_test_support.h"

namespace kiv::parser {
namespace {

namespace fs = std::filesystem;

// Compares the last extension only, and with exact case, so `a.d.ts` counts as `.ts` and is parsed
// too, while `.jsx` and `.json` files are passed over.
bool is_script_file(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext == ".js" || ext == ".mjs" || ext == ".cjs" || ext == ".ts" || ext == ".tsx" || ext == ".mts"
        || ext == ".cts";
}

TEST(ParserPackages, EveryScriptFileOfRealPackagesParses)
{
    const std::string dir = lexer::testing::npm_fixture_dir();
    std::error_code missing;
    // The `std::error_code` overload returns false for an absent folder instead of throwing, so
    // the setup hint below is what gets printed.
    ASSERT_TRUE(!dir.empty() && fs::is_directory(dir + "/node_modules", missing))
        << "the npm packages of tests/toolchain/npm-fixtures.txt are not installed in '" << dir
        << "': run scripts/setup (it installs them with npm)";

    std::vector<fs::path> files;
    std::error_code ec;
    // A failure to open the folder or to advance lands in `ec`, which ends the loop and trips the
    // assertion after it, so a partial walk does not pass for the whole set.
    for (auto it = fs::recursive_directory_iterator(dir + "/node_modules", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && is_script_file(it->path()))
            files.push_back(it->path());
    }
    ASSERT_FALSE(ec) << ec.message();
    // With few or no files the failure count would be 0 without proving anything.
    ASSERT_GT(files.size(), 1000u) << "the fixture folder looks incomplete: " << dir;

    size_t bytes = 0, failures = 0;
    std::string report;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string p = path.string();
        auto parsed = testing::parse_file(buffer.str(), p);
        bytes += parsed->text.size();
        if (!parsed->result || parsed->log.errors != 0) {
            // The counter keeps rising after the 30th failure while the report stops growing, so
            // the total printed below stays exact.
            if (++failures <= 30) {
                report += p + ": " + parsed->first_error();
                // Adds only the first error that has a location. Its line text is cut to 160
                // bytes, because a minified file can be one huge line.
                for (const logger::Msg& m : parsed->log.messages)
                    if (m.kind == logger::Kind::error && m.data.location()) {
                        report += " at line " + std::to_string(m.data.location()->line) + ", column "
                            + std::to_string(m.data.location()->column) + ": "
                            + m.data.location()->line_text.value_or("").substr(0, 160);
                        break;
                    }
                report += "\n";
            }
        }
    }
    std::printf("parsed %zu files, %zu bytes, %zu failed\n", files.size(), bytes, failures);
    EXPECT_EQ(failures, 0u) << report;
}

} // namespace
} // namespace kiv::parser
