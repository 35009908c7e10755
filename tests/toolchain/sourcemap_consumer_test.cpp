// Our maps read by another consumer: the npm package `source-map` (tests/toolchain/npm-tools.txt)
// under node finds, for each token of a table, the token's original position from its generated
// one, in readable and minified output, and gives the embedded source text back.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "printer_test_support.h"
#include "toolchain/sourcemap/map_document.h"

namespace kiv::printer::testing {
namespace {

namespace fs = std::filesystem;

// Zero-based line and UTF-16 column of the first occurrence of `token` as a whole word.
std::optional<std::pair<int32_t, int32_t>> position_of(std::string_view text, std::string_view token)
{
    // The cast keeps bytes above 0x7f from reaching isalnum as negative values, which is
    // undefined. The word test is what keeps `eta` from being found inside `beta`: the `b` before
    // it is a word character, so the search goes on.
    auto word = [](char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == '$'; };
    size_t at = 0;
    // Leaves the loop with `at` on a whole-word match, or with npos when none is left. After a
    // partial match the search resumes one byte later, so overlapping candidates are still seen.
    while ((at = text.find(token, at)) != std::string_view::npos) {
        bool starts = at == 0 || !word(text[at - 1]);
        bool ends = at + token.size() >= text.size() || !word(text[at + token.size()]);
        if (starts && ends)
            break;
        ++at;
    }
    if (at == std::string_view::npos)
        return std::nullopt;
    // Counts from the start of the text up to the match. `epsilon` in the test source is 34 bytes
    // into its line but at column 31: the two-byte é counts one column and the four-byte emoji
    // two.
    int32_t line = 0, column = 0;
    for (size_t i = 0; i < at;) {
        uint8_t lead = uint8_t(text[i]);
        if (lead == '\n') {
            ++line;
            column = 0;
            ++i;
            continue;
        }
        // The lead byte alone gives the length of a UTF-8 sequence. Four-byte sequences lie
        // outside the basic plane and take a surrogate pair in UTF-16, hence two columns.
        size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        column += length == 4 ? 2 : 1;
        i += length;
    }
    return std::make_pair(line, column);
}

// Binary mode keeps the bytes as given, which matters because the script compares input.js with
// the embedded source text exactly. The stream closes on return, so the file is complete before
// node reads it.
void write_file(const fs::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Takes the package directory, map, token table and source file as arguments, in that order. The
// package counts lines from 1 and columns from 0, so only the lines get `+ 1`. It prints either a
// single `ok` line with the token count or one line per mismatch.
constexpr std::string_view check_script = R"(
const { SourceMapConsumer } = require(process.argv[2]);
const fs = require('fs');
const map = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const tokens = JSON.parse(fs.readFileSync(process.argv[4], 'utf8'));
const source = fs.readFileSync(process.argv[5], 'utf8');
SourceMapConsumer.with(map, null, (consumer) => {
  const wrong = [];
  for (const t of tokens) {
    const found = consumer.originalPositionFor({ line: t.generated[0] + 1, column: t.generated[1] });
    if (found.source !== 'input.js' || found.line !== t.original[0] + 1 || found.column !== t.original[1])
      wrong.push(t.name + ' ' + JSON.stringify(found));
  }
  if (consumer.sourceContentFor('input.js') !== source) wrong.push('sourcesContent');
  console.log(wrong.length ? wrong.join('\n') : 'ok ' + tokens.length);
});
)";

TEST(SourceMapConsumer, SourceMapPackageFindsOriginalPositions)
{
#ifndef KIV_NPM_TOOLS_DIR
    // Without the configured packages the test fails rather than skips, so a missing setup can't
    // pass for a success.
    GTEST_FAIL() << "the npm packages of tests/toolchain/npm-tools.txt are not configured (run scripts/setup)";
#else
    fs::path package = fs::path(KIV_NPM_TOOLS_DIR) / "node_modules" / "source-map";
    // The overload with an error code reports a missing path as false instead of throwing.
    std::error_code missing;
    ASSERT_TRUE(fs::is_directory(package, missing)) << "source-map is not installed in " << package;
    // Checked ahead of the real run, so that an absent node isn't mistaken for a wrong mapping.
    ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node is needed to run the consumer";

    // The é and the emoji stand before `epsilon` on the same line, so its original column is right
    // only if columns are counted in UTF-16 units, not bytes or code points.
    const std::string source =
        "const alpha = 1;\n"
        "function beta(gamma, delta) {\n"
        "  const text = \"h\xc3\xa9llo \xf0\x9f\x98\x80\"; let epsilon = gamma + delta;\n"
        "  return epsilon * alpha + text.length;\n"
        "}\n"
        "class Zeta extends Object {\n"
        "  eta(iota = [1, 2]) { return { kappa: beta(iota[0], 3) }; }\n"
        "}\n"
        "for (const lambda of [new Zeta()]) console.log(lambda.eta().kappa);\n";
    // Each token must occur as a whole word in the source and in both outputs, and its first
    // occurrence in each must be the same use of the word; otherwise the table would pair
    // unrelated positions.
    const char* tokens[] = {"alpha", "beta",   "gamma", "delta", "text",   "epsilon", "return", "Zeta",
                            "Object", "eta",   "iota",  "kappa", "lambda", "console", "log",    "for"};
    // The process id keeps test processes that run at the same time out of each other's files.
    fs::path dir = fs::path(::testing::TempDir()) / ("kiv-sourcemap-consumer-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_file(dir / "check.cjs", check_script);
    write_file(dir / "input.js", source);
    // The script and the source are written once; the map and the token table are overwritten in
    // each pass.
    for (bool minify : {false, true}) {
        MappedPrint printed = print_with_source_map(source, {.minify_whitespace = minify});
        ASSERT_FALSE(printed.output.starts_with("<parse error")) << printed.output;
        // The script compares `found.source` with this same name, so the two must change together.
        std::string_view sources[] = {"input.js"};
        std::string_view contents[] = {source};
        std::string document = sourcemap::map_document_prefix(sources, contents) + printed.mappings +
                               sourcemap::map_document_suffix("");
        // The JSON is put together by hand, which works because the tokens are plain words that
        // need no escaping. `alpha` gives `"original":[0,6]`, both numbers zero-based; the script
        // adds 1 to the line.
        std::string table = "[";
        for (const char* token : tokens) {
            auto original = position_of(source, token);
            auto generated = position_of(printed.output, token);
            ASSERT_TRUE(original && generated) << token << " in\n" << printed.output;
            if (table.size() > 1)
                table += ",";
            table += "{\"name\":\"" + std::string(token) + "\",\"original\":[" + std::to_string(original->first) + "," +
                     std::to_string(original->second) + "],\"generated\":[" + std::to_string(generated->first) + "," +
                     std::to_string(generated->second) + "]}";
        }
        table += "]";
        write_file(dir / "out.js.map", document);
        write_file(dir / "tokens.json", table);
        // The order of the paths must match process.argv[2] to [5] in the script. Standard error
        // is joined to the output, so a node exception ends up in `answer` and in the failure
        // message.
        std::string command = "node " + (dir / "check.cjs").string() + " " + package.string() + " " +
                              (dir / "out.js.map").string() + " " + (dir / "tokens.json").string() + " " +
                              (dir / "input.js").string() + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string answer;
        char buffer[4096];
        // fread returns 0 at the end of the output, which ends the loop; the pipe is closed only
        // after everything has been read.
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            answer.append(buffer, n);
        pclose(pipe);
        // With the 16 tokens above the whole answer must be `ok 16` and the line break console.log
        // adds; anything else is shown as the difference.
        EXPECT_EQ(answer, "ok " + std::to_string(std::size(tokens)) + "\n")
            << (minify ? "minified" : "readable") << " output:\n" << printed.output;
    }
    fs::remove_all(dir);
#endif
}

} // namespace
} // namespace kiv::printer::testing
