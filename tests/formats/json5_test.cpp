// The JSON5 reader: values, error texts with their offsets, hostile inputs and the json5-tests run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "format_test_support.h"
#include "formats/json5.h"
#include "formats/json_parser.h"

namespace kiv {
namespace {

using formats::testing::render;

using formats::testing::Parsed;

// Adapts the shared helper to this reader. The result holds rendered text instead of tree nodes,
// so it stays valid after the store is rewound.
Parsed parse_json5(std::string_view text) { return formats::testing::parse_with<JSON5Parser>("test.json5", text); }

class JSON5Test : public ::testing::Test {
protected:
    // Built anew for each test, it sets up the thread's stack check, which the deep nesting test
    // relies on, and rewinds the expression store.
    formats::testing::StoreScope stores;
};

TEST_F(JSON5Test, Values)
{
    struct Case {
        std::string_view input;
        const char* tree;
    };
    // Expected trees use render's notation. Keys true and null appear unquoted because they are
    // kept as literals, not strings, and a repeated key keeps both properties. 0xFFFFFFFFFFFFFFFF
    // is 2^64 - 1, which a double rounds to 18446744073709551616. A lone surrogate comes out as
    // its three-byte form ED A0 BD.
    const Case cases[] = {
        {"{a: 1, 'b': [1, 2,], $c_d: +5,}", "{\"a\":1,\"b\":[1,2],\"$c_d\":5}"},
        {"{true: 1, null: 2}", "{true:1,null:2}"},
        {"{'a': 1, 'a': 2}", "{\"a\":1,\"a\":2}"},
        {"Infinity", "Infinity"}, {"-Infinity", "-Infinity"}, {"NaN", "NaN"}, {"-NaN", "NaN"}, {"0x10", "16"},
        {"0x1F", "31"}, {"0xFFFFFFFFFFFFFFFF", "18446744073709551616"}, {".5", "0.5"}, {"5.", "5"}, {"+1", "1"},
        {"1e3", "1000"}, {"-0", "-0"},
        {"'say \"hi\"'", "\"say \\\"hi\\\"\""}, {"\"it's\"", "\"it's\""}, {"'a\\\nb'", "\"ab\""},
        {"'\\ud83d\\ude00'", "\"\xF0\x9F\x98\x80\""}, {"'\\ud83d'", "\"\xED\xA0\xBD\""}, {"'\\0'", "\"\\u0000\""},
        {"'\\x41\\u0042\\q'", "\"ABq\""},
        {"\xEF\xBB\xBF 1", "1"}, {"\xE3\x80\x80[1]", "[1]"}, {"/* a */ 1 // b", "1"},
        {std::string_view("'x\0y'", 5), "\"x\\u0000y\""}, // a NUL is content of a string
        {"{$a_1: 1, \\u0061b: 2, \xC3\xA9t\xC3\xA9: 3}", "{\"$a_1\":1,\"ab\":2,\"\xC3\xA9t\xC3\xA9\":3}"},
        {"{trueish: true}", "{\"trueish\":true}"}, {"true", "true"}, {"[]", "[]"}, {"{}", "{}"},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse_json5(c.input);
        EXPECT_TRUE(parsed.ok) << c.input << " -> " << parsed.log;
        EXPECT_EQ(parsed.tree, c.tree) << c.input;
    }
}

TEST_F(JSON5Test, ErrorsCarryTheirTextAndOffset)
{
    // The input is a string_view so that a case can pass an explicit length; a plain literal would
    // be cut at its first NUL.
    struct Case {
        std::string_view input;
        const char* log;
    };
    // The number after @ is a byte offset into the input. 0x10000000000000000 has 17 hex digits,
    // one too many for 64 bits, and the error points at the last of them: 2 for the prefix plus 16
    // digits gives 18. A lone minus is reported at the sign itself, but "- 1" at the space after
    // it.
    const Case cases[] = {
        {"", "Unexpected end of input@0"},
        {std::string_view("1\0garbage", 9), "Unexpected character@1"}, // a NUL ends nothing
        {" /* c */ ", "Unexpected end of input@9"},
        {"[1 2]", "Expected ','@3"},
        {"{'a' 1}", "Expected ':' after object key@5"},
        {"[1}", "Expected ']'@2"},
        {"{'a': 1]", "Expected '}'@7"},
        {"[1,", "Unexpected end of input@3"},
        {"[1", "Unterminated array@2"},
        {"{a: 1", "Unterminated object@5"},
        {"1 2", "Unexpected token after JSON5 value@2"},
        {"infinity", "Unexpected token@0"},
        {"{1: 2}", "Invalid identifier start character@2"},
        {"[,1]", "Unexpected token@1"},
        {"'a\nb'", "Unterminated string@2"},
        {"'abc", "Unterminated string@4"},
        {"'\\x4'", "Invalid hex escape@3"},
        {"'\\07'", "Octal escape sequences are not allowed in JSON5@3"},
        {"'\\1'", "Octal escape sequences are not allowed in JSON5@2"},
        {"'\\u12'", "Invalid unicode escape: expected 4 hex digits@3"},
        {"'\\", "Unexpected end of input in escape sequence@2"},
        {"00", "Leading zeros are not allowed in JSON5@1"},
        {"-01", "Leading zeros are not allowed in JSON5@2"},
        {"0x", "Invalid hex number@2"},
        {"0x10000000000000000", "Invalid hex number@18"},
        {"1e", "Invalid number@2"},
        {".", "Invalid number@1"},
        {"- 1", "Unexpected character@1"},
        {"-", "Unexpected end of input@0"},
        {"[1, -", "Unexpected token@4"},
        {"/*/", "Unterminated multi-line comment@3"},
        {"/x", "Unexpected character@0"},
        {"#", "Unexpected character@0"},
        {"{\\x: 1}", "Invalid unicode escape: expected 4 hex digits@2"},
    };
    // Comparing the whole log text also proves that no second message follows the first.
    for (const Case& c : cases) {
        Parsed parsed = parse_json5(c.input);
        EXPECT_FALSE(parsed.ok) << c.input << " -> " << parsed.tree;
        EXPECT_EQ(parsed.code, formats::syntax_error_code()) << c.input;
        EXPECT_EQ(parsed.log, c.log) << c.input;
    }
}

TEST_F(JSON5Test, DeepNestingIsAStackOverflowWithoutMessage)
{
    // Arrays and objects are both tried, because each kind of nesting must reach the stack guard.
    for (const char* open : {"[", "{a:"}) {
        std::string text;
        for (int i = 0; i < 200000; i++)
            text += open;
        // Parses directly instead of through parse_json5, to look at the log's message list
        // itself.
        logger::Log log;
        logger::Source source("deep.json5", "file", text);
        auto result = JSON5Parser::parse(source, log, nullptr);
        ASSERT_FALSE(result) << open;
        EXPECT_EQ(result.error(), formats::stack_overflow_code()) << open;
        EXPECT_TRUE(log.messages.empty()) << open;
    }
}

TEST_F(JSON5Test, TruncatedAndMutatedInputsEndWithOneMessage)
{
    const std::string text = "// config\n{name: 'kiv', \"list\": [1, -2.5e3, 0xFF, .5, +Infinity, NaN,],\n"
                             "  nested: {deep: {'\\u00e9\\x41': null, t: true}}, /* end */}\n";
    ASSERT_TRUE(parse_json5(text).ok) << parse_json5(text).log;
    // The longest prefix stops just before the final brace, so no cut leaves a complete document;
    // cut 0 is the empty input.
    for (size_t cut = 0; cut <= text.rfind('}'); cut++) {
        Parsed parsed = parse_json5(std::string_view(text).substr(0, cut));
        ASSERT_FALSE(parsed.ok) << cut;
        // Each located message adds one "@" to the log text, and the sample has none of its own,
        // so counting them counts the messages.
        EXPECT_EQ(std::count(parsed.log.begin(), parsed.log.end(), '@'), 1) << cut;
    }
    const char replacements[] = {'\'', '"', '\\', '/', '*', '{', '}', '[', ']', ',', ':', '-', '+', '.', 'x', '0',
                                 '\n', '\0', char(0xC3), char(0xE2), char(0xFF)};
    // A fixed nonzero seed repeats the same mutations on each run; the xorshift steps below never
    // turn a nonzero state into zero.
    uint64_t seed = 0x2545F4914F6CDD1DULL;
    for (int round = 0; round < 3000; round++) {
        std::string mutated = text;
        for (int edits = 0; edits < 3; edits++) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            // The whole state picks the position and its upper half the replacement byte. Bytes
            // are overwritten, never added or removed, so the size stays constant, and two edits
            // may hit the same place.
            mutated[seed % mutated.size()] = replacements[(seed >> 32) % sizeof replacements];
        }
        Parsed parsed = parse_json5(mutated);
        // A mutation can leave the text valid, for instance inside a comment, so only failures are
        // checked for their single message.
        if (!parsed.ok) {
            EXPECT_EQ(std::count(parsed.log.begin(), parsed.log.end(), '@'), 1) << mutated;
        }
    }
}

// ---- json5-tests ----

std::string read_file(const std::filesystem::path& path)
{
    // Binary mode keeps line endings as they are on disk, which matters for a reader whose strings
    // and comments depend on them.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST_F(JSON5Test, Json5TestSuite)
{
    const std::filesystem::path root = std::filesystem::path(KIV_FIXTURES_DIR) / "json5-tests";
    // Without the fixture directory the test is skipped, not failed.
    if (!std::filesystem::exists(root))
        GTEST_SKIP() << "no json5-tests at " << root;
    int valid = 0, valid_passed = 0, invalid = 0, invalid_rejected = 0;
    std::string failures;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        files.push_back(entry.path());
    // Directory iteration has no defined order; sorting keeps the failure list the same between
    // runs.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        const std::string extension = path.extension().string();
        if (extension != ".json" && extension != ".json5" && extension != ".js" && extension != ".txt")
            continue;
        // Rewinds the store for each file, so a tree must be compared before the next file starts.
        ExprStore::create_or_reset();
        const std::string text = read_file(path);
        const std::string name = std::filesystem::relative(path, root).string();
        logger::Source source(name, "file", text);
        logger::Log log;
        auto result = JSON5Parser::parse(source, log, nullptr);
        // In this suite .js and .txt files hold texts that JSON5 must reject. An accepted one is
        // listed with a leading "!".
        if (extension == ".js" || extension == ".txt") {
            invalid++;
            if (!result)
                invalid_rejected++;
            else
                failures += " !" + name;
            continue;
        }
        valid++;
        if (!result) {
            failures += " " + name + "(" + formats::testing::messages(log) + ")";
            continue;
        }
        if (extension == ".json") {
            // Plain JSON must read as the JSON reader reads it.
            logger::Log json_log;
            auto json = JSONParser::parse_json(source, json_log, nullptr);
            // Compares the trees only when the JSON reader took the file without errors. Both
            // trees are in the store at once, since it is not rewound between the two parses. A
            // difference is listed with a trailing "=".
            if (json && !json_log.has_errors() && render(*json) != render(*result)) {
                failures += " " + name + "=";
                continue;
            }
        }
        // Reached only by a file that parsed and, for .json, did not differ from the JSON reader's
        // tree.
        valid_passed++;
    }
    if (std::getenv("KIV_JSON5_SUITE_VERBOSE"))
        std::printf("valid %d/%d invalid rejected %d/%d\nfailures:%s\n", valid_passed, valid, invalid_rejected,
                    invalid, failures.c_str());
    // Guards against an incomplete fixture directory: 82 + 31 = 113.
    EXPECT_EQ(valid + invalid, 113);
    // Measured: every case (82 valid, 31 invalid).
    EXPECT_GE(valid_passed, 82) << failures;
    // With the total fixed at 113, the two lower bounds can hold together only if all 82 valid and
    // all 31 invalid files pass.
    EXPECT_GE(invalid_rejected, 31) << failures;
}

} // namespace
} // namespace kiv
