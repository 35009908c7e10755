// Prints the script files of real npm packages, readable and minified, and parses the output
// again: it must parse without errors, and printing the re-parsed readable text must give the
// same text (nothing is lost or re-read differently in a round trip); the same for minified text.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lexer_token_walk.h"
#include "printer_test_support.h"

namespace kiv::printer::testing {
namespace {

namespace fs = std::filesystem;

TEST(PrinterPackages, PrintedScriptsParseAgainAndPrintTheSame)
{
    const std::string dir = lexer::testing::npm_fixture_dir();
    std::error_code missing;
    ASSERT_TRUE(!dir.empty() && fs::is_directory(dir + "/node_modules", missing))
        << "the npm packages of tests/toolchain/npm-fixtures.txt are not installed in '" << dir << "'";
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir + "/node_modules", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        // The TypeScript compiler's own bundles are huge; the other packages cover the syntax.
        if (it->is_regular_file(ec) && (ext == ".js" || ext == ".mjs" || ext == ".cjs") &&
            it->path().string().find("/node_modules/typescript/") == std::string::npos)
            files.push_back(it->path());
    }
    ASSERT_GT(files.size(), 500u);
    size_t failures = 0;
    std::string report;
    auto fail = [&](const fs::path& path, const std::string& why) {
        if (++failures <= 10)
            report += path.string() + ": " + why + "\n";
    };
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string first = print_source(buffer.str());
        if (first.starts_with("<parse error"))
            continue; // the parser tests report these
        std::string minified = print_source(buffer.str(), {.minify_whitespace = true});
        std::string reparsed_min = print_source(minified);
        if (reparsed_min.starts_with("<parse error")) {
            fail(path, "minified output does not parse: " + reparsed_min);
            continue;
        }
        std::string second = print_source(first);
        if (second.starts_with("<parse error")) {
            fail(path, "readable output does not parse: " + second);
            continue;
        }
        if (second != first) {
            size_t at = 0;
            while (at < first.size() && at < second.size() && first[at] == second[at])
                ++at;
            // Kept block comments are re-indented on every print by design.
            size_t open = first.rfind("/*", at);
            if (open != std::string::npos && first.find("*/", open) > at)
                continue;
            size_t from = at > 80 ? at - 80 : 0;
            fail(path, "second print differs at byte " + std::to_string(at) + ":\n  first:  " + first.substr(from, 160) +
                           "\n  second: " + second.substr(from, 160));
            continue;
        }
        // Line layout is lost in minified text, so only minified prints are compared.
        if (print_source(minified, {.minify_whitespace = true}) != minified)
            fail(path, "minified output reads back differently");
    }
    EXPECT_EQ(failures, 0u) << report;
}

} // namespace
} // namespace kiv::printer::testing
