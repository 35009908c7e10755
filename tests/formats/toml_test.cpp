// TOML: the reader's own cases (dialect, errors with their texts and offsets, table rules) and the
// toml-test conformance suite, valid cases compared as tagged JSON and invalid ones rejected.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "format_test_support.h"
#include "formats/json_parser.h"
#include "formats/toml_parser.h"

namespace kiv {
namespace {

using formats::testing::messages;
using formats::testing::render;

// Checks TOMLParser in two ways: tables of short documents go through parse(), which flattens the
// result into an Outcome of plain strings, and the toml-test files go through the parser directly
// and are compared node by node with tagged JSON. A logged error and a missing tree are separate
// events, so ok needs both a tree and a clean log. A document can therefore have ok false, a
// filled value and an empty error_name at once. Further tests cover the key length limit, deep
// nesting and cut-off input.
struct Outcome {
    bool ok = false;
    std::string value;
    std::string log;
    std::string error_name;
};

// Tree and messages are turned into strings before scope, source and log are destroyed, so the
// returned Outcome does not depend on them or on the caller's text. A temporary string may be
// passed in.
Outcome parse(std::string_view text)
{
    formats::testing::StoreScope scope;
    logger::Source source("input.toml", "file", text);
    logger::Log log;
    auto result = TOMLParser::parse(source, log, nullptr, false);
    Outcome out;
    out.ok = result.has_value() && !log.has_errors();
    if (result)
        out.value = render(*result);
    else
        out.error_name = std::string(AnyError::name(result.error()));
    out.log = messages(log);
    return out;
}

TEST(TomlParser, Values)
{
    // Rows to know before changing the dialect: a repeated [a] reopens the table, and [a.b] after
    // [[a]] goes into the last element. Assigning to a key that holds an array appends, so a = [1]
    // then a = 2 gives [1,2]. 017 is octal 15, but 018 has an 8 and is read as decimal 18. In the
    // escape row \p just loses its backslash, \12 is octal for a line feed and \101 is octal for
    // A. A bare 1.5 is one key, not a dotted path.
    const std::pair<const char*, const char*> cases[] = {
        {"", "{}"},
        {"# only a comment\n", "{}"},
        {"a = 1\nb = 'x'\nc = \"y\"\nd = true\ne = false", "{\"a\":1,\"b\":\"x\",\"c\":\"y\",\"d\":true,\"e\":false}"},
        {"a = [[1, 2], [3, 4]]", "{\"a\":[[1,2],[3,4]]}"},
        {"a = [[[1]]]", "{\"a\":[[[1]]]}"},
        {"a = [ [1] ]", "{\"a\":[[1]]}"},
        {"a = [1, 2, ]", "{\"a\":[1,2]}"},
        {"t = {x = 1, }", "{\"t\":{\"x\":1}}"},
        {"a = []", "{\"a\":[]}"},
        {"a = [\n  1, # one\n  2\n]", "{\"a\":[1,2]}"},
        {"[a]\nx = 1\n[a]\ny = 2\n", "{\"a\":{\"x\":1,\"y\":2}}"},
        {"[[a]]\nx = 1\n[[a]]\nx = 2\n[a.b]\nc = 3\n", "{\"a\":[{\"x\":1},{\"x\":2,\"b\":{\"c\":3}}]}"},
        {"a.b.c = 1", "{\"a\":{\"b\":{\"c\":1}}}"},
        {"a = [1]\na = 2", "{\"a\":[1,2]}"},
        {"x = [1, 2]\n[[x]]\n", "{\"x\":[1,2,{}]}"},
        {"key : 1", "{\"key\":1}"},
        {"a = hello", "{\"a\":\"hello\"}"},
        {"a = +1", "{\"a\":1}"},
        {"a = -0", "{\"a\":-0}"},
        {"a = 0x1F\nb = 0b101\nc = 0o17\nd = 017\ne = 018\nf = 08\ng = 1_000\nh = 1_\ni = .5\nj = 5.",
         "{\"a\":31,\"b\":5,\"c\":15,\"d\":15,\"e\":18,\"f\":8,\"g\":1000,\"h\":1,\"i\":0.5,\"j\":5}"},
        {"a = 1.5e3\nb = 12345678901", "{\"a\":1500,\"b\":12345678901}"},
        {"s = \"\"\nt = ''\nu = \"\"\"\"\"\"", "{\"s\":\"\",\"t\":\"\",\"u\":\"\"}"},
        {"s = \"\\t|C:\\path|\\x41\\u0042\\u{43}|\\12x|\\101\"", "{\"s\":\"\\u0009|C:path|ABC|\\u000ax|A\"}"},
        // A line-ending backslash joins the lines and keeps the next line's leading spaces.
        {"s = \"\"\"a \\\n    b\"\"\"", "{\"s\":\"a     b\"}"},
        {"s = '''x\\n'''", "{\"s\":\"x\\\\n\"}"},
        {"s = \"\"\"\nline\r\nnext\"\"\"", "{\"s\":\"\\u000aline\\u000d\\u000anext\"}"},
        {"s = \"\"\"a\\r\\n\"\"\"", "{\"s\":\"a\\u000d\\u000a\"}"},
        {"1.5 = 'x'\n0x10 = 'y'\ntrue = 1", "{\"1.5\":\"x\",\"0x10\":\"y\",\"true\":1}"},
        {"\"quoted key\" = 1\n'lit' = 2", "{\"quoted key\":1,\"lit\":2}"},
        {"; comment\na = 1", "{\"a\":1}"},
        {"a = 1 b = 2", "{\"a\":1,\"b\":2}"},
        {"t = {a.b = 1}\n[t.c]\nd = 2", "{\"t\":{\"a\":{\"b\":1},\"c\":{\"d\":2}}}"},
    };
    for (auto [input, value] : cases) {
        Outcome out = parse(input);
        // The log and error name are printed on failure, since a false ok may come from either
        // one.
        EXPECT_TRUE(out.ok) << input << " -> " << out.log << out.error_name;
        EXPECT_EQ(out.value, value) << input;
    }
}

struct ErrorCase {
    const char* input;
    // Messages in the order they were logged, joined by " | ", each followed by @ and its byte
    // offset in the input.
    const char* log;
    const char* error_name; // empty: a tree still came back
};

TEST(TomlParser, ErrorsReportTextAndOffset)
{
    // Offsets count from the start of the text: "a.b = 1\n" is eight bytes, so the redefined key
    // on the next line is at 8, and the message quotes the key as the source spells it. The date
    // row fails at the first dash because 1979 is already a complete value and the next pair may
    // follow without a line break. \12 is refused directly before the closing quote, though \12x
    // is accepted above. 110000 is one past the highest Unicode code point, 10FFFF.
    const ErrorCase cases[] = {
        {"a = 1\n[a]\n", "Table already defined@10", "SyntaxError"},
        {"[a]\n[[a]]\n", "Cannot overwrite table array@10", "SyntaxError"},
        {"a.b = 1\na.b = 2", "Cannot redefine key 'a.b'@8", "SyntaxError"},
        {"a.b = 1\na . b = 2", "Cannot redefine key 'a . b'@8", "SyntaxError"},
        {"'a' = 1\n'a' = 2", "Cannot redefine key ''a''@8", "SyntaxError"},
        // "key:" is one bare word; the 1 takes the sign's place and no value is left.
        {"key: 1", "Expected t_equal but found 1@5 | Unexpected end of file@6", "SyntaxError"},
        {"a = -inf", "Expected t_numeric_literal but found inf@5", ""},
        {"[table]", "Expected line break but found end of file@7", ""},
        {"[a b = 1", "Expected t_close_bracket but found b@3 | Expected line break but found =@5", "SyntaxError"},
        // The 2 takes the comma's place and is skipped.
        {"a = [1 2]", "Expected t_comma but found 2@7", ""},
        {"a = ", "Unexpected end of file@4", "SyntaxError"},
        {"a = }", "Unexpected }@4", "SyntaxError"},
        {"= 1", "Expected key but found =@0", "SyntaxError"},
        {"d = 1979-05-27", "Expected key but found -@8", "SyntaxError"},
        {"a = 1 ; x", "Unexpected semicolon@6", "SyntaxError"},
        {"a = \"x\ny\"", "Unterminated basic string (single-line)@4", "SyntaxError"},
        {"a = \"xy", "Unterminated basic string@4", "SyntaxError"},
        {"a = 'x\ny'", "Unterminated string literal (single-line)@4", "SyntaxError"},
        {"a = '''xy", "Unterminated string literal@4", "SyntaxError"},
        {"a = \"x\\\ny\"", "Unexpected end of line@4", "SyntaxError"},
        {"a = \"\\u{110000}\"", "Unicode escape sequence is out of range@8", ""},
        {"a = \"\\18\"", "Invalid legacy octal literal@5", ""},
        {"a = \"\\12\"", "Syntax Error@4", "SyntaxError"},
        {"a = \"\\xZZ\"", "Syntax Error@4", "SyntaxError"},
        {"a = \"\"\"\\x41\"\"\"", "Syntax Error@4", "SyntaxError"},
        {"a = 1__0", "Syntax Error@4", "SyntaxError"},
        {"a = 0x_1", "Syntax Error@4", "SyntaxError"},
        {"a = 1e", "Syntax Error@4", "SyntaxError"},
        {"a = 1\n~", "Unexpected ~@6", ""},
    };
    for (const ErrorCase& c : cases) {
        Outcome out = parse(c.input);
        // ok must be false even in rows that keep a tree, where the logged error alone marks the
        // failure.
        EXPECT_FALSE(out.ok) << c.input;
        EXPECT_EQ(out.log, c.log) << c.input;
        EXPECT_EQ(out.error_name, c.error_name) << c.input;
    }
    // A byte-order mark in front is no part of the document; a second one is.
    EXPECT_TRUE(parse("\xef\xbb\xbf" "a = 1").ok);
    // The offset still counts the three bytes of the first mark. The literals are split before "a"
    // because a is a hex digit and would otherwise be taken into the \xbf escape.
    EXPECT_EQ(parse("\xef\xbb\xbf\xef\xbb\xbf" "a = 1").log, "Unexpected \xef\xbb\xbf@3");
    // The out-of-range escape keeps what was decoded before it.
    EXPECT_EQ(parse("a = \"x\\u{110000}y\"").value, "{\"a\":\"x\"}");
}

TEST(TomlParser, KeySegmentLimit)
{
    // Starts with one segment and adds 511, which makes exactly 512, the longest key accepted.
    std::string ok = "k";
    for (int i = 1; i < 512; ++i)
        ok += ".k";
    EXPECT_TRUE(parse(ok + " = 1").ok);
    Outcome over = parse(ok + ".k = 1");
    EXPECT_EQ(over.error_name, "SyntaxError");
    // ok is followed by ".k = 1", so size + 3 skips the dot, the k and the space and lands on the
    // equals sign: 1023 + 3 = 1026.
    EXPECT_EQ(over.log, "Dotted key has too many segments@" + std::to_string(ok.size() + 3));
}

TEST(TomlParser, DeepNestingIsAStackOverflow)
{
    std::string text = "a = " + std::string(200000, '[');
    Outcome out;
    // The parse runs on a thread of its own, so the recursion uses that thread's stack and not the
    // one of the test runner. join() comes before out is read, which orders the worker's write
    // before the checks.
    std::thread worker([&] { out = parse(text); });
    worker.join();
    EXPECT_EQ(out.error_name, "StackOverflow");
    EXPECT_EQ(out.log, "");
    // Inline tables nest through a different value form than arrays, so they get a run of their
    // own. No brace is closed, as the parser should give up long before the end of the text.
    std::string tables = "a = ";
    for (int i = 0; i < 100000; ++i)
        tables += "{b = ";
    std::thread worker2([&] { out = parse(tables); });
    worker2.join();
    EXPECT_EQ(out.error_name, "StackOverflow");
}

TEST(TomlParser, EveryTruncationTerminates)
{
    // One document with a comment, a table, an escape, a hex number, an array of tables, a literal
    // multi-line string and an exponent, so that cuts fall inside many kinds of token.
    const std::string doc = "# c\n[server]\nhost = \"a\\tb\"\nports = [8000, 0x1f]\n[[x]]\ny = {z = '''q''', w = -1.5e3}\n";
    // The results are dropped on purpose: a prefix may be valid or not, and the test asks just
    // that each call returns. n runs from the empty text up to the whole document.
    for (size_t n = 0; n <= doc.size(); ++n)
        parse(doc.substr(0, n));
    EXPECT_TRUE(parse(doc).ok);
}

// ---- toml-test ----

std::string read_file(const std::string& path)
{
    // Binary mode keeps \r\n as stored, which matters for cases about line endings. A file that
    // cannot be opened yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares one parsed scalar with a toml-test tag, where value is text for every type. An unknown
// type gives false, so its case counts as failed.
bool scalar_matches(const ast::Expr& got, std::string_view type, std::string_view value)
{
    using ast::ExprTag;
    if (type == "string")
        return got.is(ExprTag::e_string) && got.as<ast::EString>()->slice(nullptr) == value;
    if (type == "bool")
        return got.is(ExprTag::e_boolean) && got.boolean_value() == (value == "true");
    if (type == "integer") {
        long long parsed = 0;
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        // Numbers in the tree are doubles, so the expected integer is converted too. Above 2^53
        // neighbouring integers can become equal: 9007199254740993 matches 9007199254740992. Text
        // that does not fit long long fails through ec.
        return ec == std::errc() && got.is(ExprTag::e_number) && got.number_value() == double(parsed);
    }
    if (type == "float") {
        if (!got.is(ExprTag::e_number))
            return false;
        std::string text(value);
        // NaN is unequal even to itself, so it needs isnan, and its sign is ignored.
        if (text == "nan" || text == "+nan" || text == "-nan")
            return std::isnan(got.number_value());
        if (text == "inf" || text == "+inf")
            return got.number_value() == INFINITY;
        if (text == "-inf")
            return got.number_value() == -INFINITY;
        return got.number_value() == std::strtod(text.c_str(), nullptr);
    }
    return false; // date and time values are not part of the dialect
}

// Walks both trees together, led by the expected one. Arrays must agree in length and order,
// tables in their keys but not in key order, and each leaf of the expected tree is a type and
// value pair that goes to scalar_matches.
bool tagged_matches(const ast::Expr& got, const ast::Expr& expected)
{
    using ast::ExprTag;
    if (expected.is(ExprTag::e_array)) {
        if (!got.is(ExprTag::e_array))
            return false;
        const auto& want = expected.as<ast::EArray>()->items;
        const auto& have = got.as<ast::EArray>()->items;
        if (want.len != have.len)
            return false;
        for (uint32_t i = 0; i < want.len; ++i)
            if (!tagged_matches(have[i], want[i]))
                return false;
        return true;
    }
    if (!expected.is(ExprTag::e_object))
        return false;
    const auto* object = expected.as<ast::EObject>();
    auto type = object->get("type");
    auto value = object->get("value");
    // Tells a leaf from a table that happens to have the keys type and value.
    // {"type":"integer","value":"1"} is a leaf because both values are strings; in a real table
    // they would be tagged objects or arrays themselves.
    if (object->properties.len == 2 && type && value && type->expr.is(ExprTag::e_string) &&
        value->expr.is(ExprTag::e_string) && !got.is(ExprTag::e_object))
        return scalar_matches(got, type->expr.as<ast::EString>()->slice(nullptr),
                              value->expr.as<ast::EString>()->slice(nullptr));
    if (!got.is(ExprTag::e_object))
        return false;
    const auto* have = got.as<ast::EObject>();
    // The loop below visits just the expected keys, so this count is what catches an extra key in
    // the parsed table.
    if (have->properties.len != object->properties.len)
        return false;
    for (const ast::Property& p : object->properties) {
        auto found = have->get(p.key.as<ast::EString>()->slice(nullptr));
        if (!found || !tagged_matches(found->expr, p.value))
            return false;
    }
    return true;
}

TEST(TomlTestSuite, ValidAndInvalidCases)
{
    const std::string root = std::string(KIV_FIXTURES_DIR) + "/toml-test/tests/";
    std::ifstream list(root + "files-toml-1.0.0");
    if (!list)
        GTEST_SKIP() << "toml-test fixtures not found under " << root;
    std::map<std::string, std::pair<int, int>> valid_by_group, invalid_by_group;
    int valid = 0, valid_passed = 0, invalid = 0, invalid_passed = 0;
    std::vector<std::string> failures;
    std::string line;
    while (std::getline(list, line)) {
        // The list also names other files, such as the .json twins, which are read together with
        // their .toml. The size test comes first because size() - 5 would wrap around on a shorter
        // line.
        if (line.size() < 5 || line.substr(line.size() - 5) != ".toml")
            continue;
        // rfind from position 0 can match at the start and nowhere else, so "invalid/..." is not
        // mistaken for a valid case.
        const bool is_valid = line.rfind("valid/", 0) == 0;
        // Cuts before the second slash: "valid/array/x.toml" gives "valid/array". With no second
        // slash the whole line becomes the group.
        const std::string group = line.substr(0, line.find('/', line.find('/') + 1));
        formats::testing::StoreScope scope;
        const std::string text = read_file(root + line);
        logger::Source source(line, "file", text);
        logger::Log log;
        auto result = TOMLParser::parse(source, log, nullptr, false);
        // A tree that comes with logged errors counts as a rejection, the same rule as ok in
        // parse().
        const bool accepted = result.has_value() && !log.has_errors();
        bool passed;
        if (is_valid) {
            ++valid;
            passed = false;
            if (accepted) {
                const std::string json_text = read_file(root + line.substr(0, line.size() - 5) + ".json");
                logger::Source json_source("expected.json", "file", json_text);
                logger::Log json_log;
                auto expected = JSONParser::parse_json(json_source, json_log, nullptr);
                // The checks run left to right, so expected is dereferenced just when the JSON
                // parsed without errors.
                passed = expected && !json_log.has_errors() && tagged_matches(*result, *expected);
            }
            valid_passed += passed;
            // In each pair first is the number of cases seen and second the number passed; passed
            // adds 0 or 1.
            auto& g = valid_by_group[group];
            ++g.first;
            g.second += passed;
        } else {
            ++invalid;
            // Any refusal passes here; the kind of error and its offset are not compared.
            passed = !accepted;
            invalid_passed += passed;
            auto& g = invalid_by_group[group];
            ++g.first;
            g.second += passed;
        }
        if (!passed)
            failures.push_back(line);
    }
    std::printf("toml-test (TOML 1.0.0 list): valid %d/%d, invalid rejected %d/%d\n", valid_passed, valid,
                invalid_passed, invalid);
    for (auto& [group, counts] : valid_by_group)
        std::printf("  %-32s %3d/%3d\n", group.c_str(), counts.second, counts.first);
    for (auto& [group, counts] : invalid_by_group)
        std::printf("  %-32s %3d/%3d\n", group.c_str(), counts.second, counts.first);
    // Optional list of failed cases, one per line, to compare between runs. If the file cannot be
    // opened the dump is skipped and the test result stays the same.
    if (const char* dump = std::getenv("KIV_TOML_TEST_FAILURES")) {
        if (FILE* f = std::fopen(dump, "w")) {
            for (const std::string& name : failures)
                std::fprintf(f, "%s\n", name.c_str());
            std::fclose(f);
        }
    }
    // Floors at the measured rates: the dialect leaves out dates and times, inf and nan, \U escapes
    // and many of the standard's refusals, so neither side reaches every case.
    EXPECT_GE(valid_passed, 157);
    EXPECT_GE(invalid_passed, 331);
}

} // namespace
} // namespace kiv
