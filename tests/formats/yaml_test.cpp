// The YAML reader: values, structure, error texts with their offsets, hostile inputs, and the
// yaml-test-suite run with a pass floor.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "format_test_support.h"
#include "formats/json_parser.h"
#include "formats/yaml.h"

namespace kiv {
namespace {

using formats::testing::render;

using formats::testing::Parsed;

// Parses short documents with YAMLParser and compares the rendered tree, the error code and the
// logged text with expected strings; parse_yaml bundles one such run into a Parsed. Tests that
// need the nodes, the raw log or a special Source call the parser directly. Two budgets, on alias
// expansion and on merged properties, and the nesting limit are tested with generated input. The
// suite run at the end turns both YAML and JSON trees into text with sorted keys, so that the two
// can be compared as strings.
Parsed parse_yaml(std::string_view text) { return formats::testing::parse_with<YAMLParser>("test.yaml", text); }

class YAMLTest : public ::testing::Test {
protected:
    // As a fixture member the scope is set up anew for each test and spans its whole body,
    // including tests that read nodes after the parse call returns.
    formats::testing::StoreScope stores;
};

struct ValueCase {
    std::string_view input;
    const char* tree;
};

TEST_F(YAMLTest, DocumentsAndCollections)
{
    // Several documents come back as one array, while a single document stands for itself.
    // Repeated keys are both kept. A merge puts the merged properties ahead of the mapping's own,
    // last one first, so x and y from b arrive as y, x, followed by the local x: 3. With a list of
    // sources the earlier one wins: k comes from a as 1, and b adds just j. An empty value is
    // null, but under !!str it is an empty string.
    const ValueCase cases[] = {
        {"", "null"},
        {"# only a comment\n", "null"},
        {"--- a\n--- b\n", "[\"a\",\"b\"]"},
        {"a\n...\nb\n", "[\"a\",\"b\"]"},
        {"---\n---\n", "[null,null]"},
        {"%YAML 1.2\n--- a\n", "\"a\""},
        {"%FOO bar\n---\n", "null"},
        {"--- [a]\n", "[\"a\"]"},
        {"a: b\na: c\n", "{\"a\":\"b\",\"a\":\"c\"}"},
        {"key:\n- a\n", "{\"key\":[\"a\"]}"},
        {"- - a\n", "[[\"a\"]]"},
        {"- a: b\n  c: d\n", "[{\"a\":\"b\",\"c\":\"d\"}]"},
        {"? a\n: b\n", "{\"a\":\"b\"}"},
        {"? a\n", "{\"a\":null}"},
        {": b\n", "{null:\"b\"}"},
        {"[a: b, c]", "[{\"a\":\"b\"},\"c\"]"},
        {"{a, b: c}", "{\"a\":null,\"b\":\"c\"}"},
        {"{a: b,}", "{\"a\":\"b\"}"},
        {"[a,]", "[\"a\"]"},
        {"key: [a,\n  b]\n", "{\"key\":[\"a\",\"b\"]}"},
        {"x: &x a\nb: *x\n", "{\"x\":\"a\",\"b\":\"a\"}"},
        {"&a\n&b k: v\n", "{\"k\":\"v\"}"},
        {"base: &b {x: 1, y: 2}\nm:\n  <<: *b\n  x: 3\n",
         "{\"base\":{\"x\":1,\"y\":2},\"m\":{\"y\":2,\"x\":1,\"x\":3}}"},
        {"a: &a {k: 1}\nb: &b {k: 2, j: 3}\nc:\n  <<: [*a, *b]\n",
         "{\"a\":{\"k\":1},\"b\":{\"k\":2,\"j\":3},\"c\":{\"k\":1,\"j\":3}}"},
        {"key: !!str\n", "{\"key\":\"\"}"},
        {"key: !custom\n", "{\"key\":null}"},
        {"key:\n", "{\"key\":null}"},
        {"!!str\n123: v\n", "{\"123\":\"v\"}"},
        {"[: b]", "[{null:\"b\"}]"},
        {"\xEF\xBB\xBF" "a: 1\n", "{\"a\":1}"},
        {"k: a\nb: c\n", "{\"k\":\"a\",\"b\":\"c\"}"},
        {"\"<<\": [1]\n", "{\"<<\":[1]}"}, {"'<<': {a: 1}\n", "{\"<<\":{\"a\":1}}"}, // only a plain << merges
        {"{\"e\": \"\\ud83d\\ude00\"}", "{\"e\":\"\xF0\x9F\x98\x80\"}"}, // JSON's surrogate pairs
        {"k: \"a\\0b\"\n", "{\"k\":\"a\\u0000b\"}"},
    };
    for (const ValueCase& c : cases) {
        Parsed parsed = parse_yaml(c.input);
        // The log is printed with a failure, because the tree text alone would not tell why the
        // input was refused.
        EXPECT_TRUE(parsed.ok) << c.input << " -> " << parsed.log;
        EXPECT_EQ(parsed.tree, c.tree) << c.input;
    }
}

TEST_F(YAMLTest, ScalarValues)
{
    // Words and hex prefixes are matched by exact casing, so nULL and 0X1F stay strings. Numbers
    // are doubles: sixteen F digits round up to 2^64, and one more hex digit leaves a string. A
    // tag does not force a conversion: !!int abc stays "abc". In |2- the 2 sets the indentation,
    // so one of three spaces survives, and - drops the final line break; both orders of the two
    // marks work. In folded text a single break becomes a space, while breaks around a more
    // indented line are kept.
    const ValueCase cases[] = {
        {"null", "null"}, {"Null", "null"}, {"NULL", "null"}, {"~", "null"},
        {"nULL", "\"nULL\""}, {"none", "\"none\""}, {"null1", "\"null1\""},
        {"true", "true"}, {"True", "true"}, {"TRUE", "true"}, {"false", "false"}, {"FALSE", "false"},
        {"yes", "\"yes\""}, {"off", "\"off\""}, {"y", "\"y\""},
        {"12", "12"}, {"-0", "-0"}, {"+1.5e3", "1500"}, {".5", "0.5"}, {"5.", "5"},
        {"0x1F", "31"}, {"0o17", "15"}, {"0xFFFFFFFFFFFFFFFF", "18446744073709551616"},
        {"0x10000000000000000", "\"0x10000000000000000\""},
        {"0b11", "\"0b11\""}, {"1_000", "\"1_000\""}, {"0X1F", "\"0X1F\""}, {"1e", "\"1e\""},
        {"12:30", "\"12:30\""}, {"1.2.3", "\"1.2.3\""},
        {".inf", "Infinity"}, {"+.Inf", "Infinity"}, {"-.INF", "-Infinity"},
        {".nan", "NaN"}, {".NaN", "NaN"}, {".NAN", "NaN"}, {"-.nan", "\"-.nan\""}, {".iNf", "\".iNf\""},
        {"truex", "\"truex\""}, {"null value", "\"null value\""}, {"12 apples", "\"12 apples\""},
        {"!!str 12", "\"12\""}, {"!!int 1.5", "1.5"}, {"! true", "\"true\""}, {"!!int abc", "\"abc\""},
        {"!!bool 1", "\"1\""},
        {"k: a\n  b\n", "{\"k\":\"a b\"}"}, {"k: a\n\n  b\n", "{\"k\":\"a\\u000ab\"}"},
        {"a,b", "\"a,b\""}, {"a[x]", "\"a[x]\""}, {"[a,b]", "[\"a\",\"b\"]"},
        {"a #c", "\"a\""}, {"a#c", "\"a#c\""},
        {"\"a\\u00e9b\"", "\"a\xC3\xA9" "b\""}, {"\"\\x41\"", "\"A\""}, {"'it''s'", "\"it's\""},
        {"\"a\n\nb\"", "\"a\\u000ab\""}, {"\"a\n  b\"", "\"a b\""}, {"\"a  \n b\"", "\"a b\""},
        {"\"a\r\n b\"", "\"a b\""},
        {"|\n  a\n  b\n\n", "\"a\\u000ab\\u000a\""}, {"|-\n  a\n  b\n\n", "\"a\\u000ab\""},
        {"|+\n  a\n  b\n\n", "\"a\\u000ab\\u000a\\u000a\""},
        {">\n  a\n  b\n\n  c\n", "\"a b\\u000ac\\u000a\""},
        {">\n  a\n    x\n  b\n", "\"a\\u000a  x\\u000ab\\u000a\""},
        {"|\n  a", "\"a\\u000a\""}, {"|2-\n   a\n", "\" a\""}, {"|-2\n   a\n", "\" a\""},
        {"[&a, b]", "[null,\"b\"]"},
    };
    for (const ValueCase& c : cases) {
        Parsed parsed = parse_yaml(c.input);
        EXPECT_TRUE(parsed.ok) << c.input << " -> " << parsed.log;
        EXPECT_EQ(parsed.tree, c.tree) << c.input;
    }
}

TEST_F(YAMLTest, SingleLineScalarsPointIntoTheSource)
{
    const std::string text = "key: a b c\n";
    logger::Source source("t.yaml", "file", text);
    logger::Log log;
    auto result = YAMLParser::parse(source, log, nullptr);
    // The next line dereferences the result, so the test has to stop here if parsing failed.
    ASSERT_TRUE(result);
    const auto* value = result->as<ast::EObject>()->properties[0].value.as<ast::EString>();
    EXPECT_EQ(value->bytes(), "a b c");
    // Equal text would also hold for a copy; the pointer shows that none was made. "key: " is five
    // bytes long, so the value starts at text + 5. The source text must therefore outlive the
    // tree.
    EXPECT_EQ(static_cast<const char*>(value->data), text.data() + 5);
}

struct ErrorCase {
    // A string_view because some rows hold a NUL byte. Those rows give the length themselves, as a
    // plain literal would end at the first NUL: "'a\0b'" is passed as five bytes and fails at 2.
    std::string_view input;
    const char* log; // "text@offset"
};

TEST_F(YAMLTest, ErrorsCarryTheirTextAndOffset)
{
    // Offsets are bytes from the start. An anchor is not usable inside its own node, so *x in "&x
    // [*x]" is unresolved. A flow sequence under a key must stay indented on later lines: b at
    // offset 9 fails here, but passes with two spaces in front. The tab error is placed at the
    // colon (1), not at the tab (3). A high surrogate is reported right after its escape, at 7,
    // whether a quote or a non-matching escape follows.
    const ErrorCase cases[] = {
        {"%YAML 1.2\n%YAML 1.1\n---\n", "Multiple YAML directives@10"},
        {"%YAML 1.2\na\n", "Unexpected token@10"},
        {"--- a: b\n", "Unexpected token@5"},
        {"--- - a\n", "Unexpected token@4"},
        {"key: - a\n", "Unexpected token@5"},
        {"a: b: c\n", "Unexpected token@4"},
        {"[,]", "Unexpected token@1"},
        {"[a,,b]", "Unexpected token@3"},
        {"[a,", "Unexpected token@3"},
        {"key: [a,\nb]\n", "Unexpected token@9"},
        {"a\n: b\n", "Multiline implicit key@2"},
        {"*y\n", "Unresolved alias@0"},
        {"&x [*x]\n", "Unresolved alias@4"},
        {"&a &b c\n", "Multiple anchors@3"},
        {"a:\n\tb: c\n", "Tab characters cannot be used as indentation@1"},
        {"'abc", "Unexpected EOF@4"},
        {"\"\\ud800\"", "Unexpected character@7"},
        {"\"\\ud800\\u0041\"", "Unexpected character@7"}, {"\"\\udc00\"", "Unexpected character@7"},
        // A NUL byte is refused, never taken as the end of the input.
        {std::string_view("k: a\0: b [", 11), "Unexpected character@4"},
        {std::string_view("a: 1 # c\0\nb: [", 14), "Unexpected character@8"},
        {std::string_view("\0", 1), "Unexpected character@0"},
        {std::string_view("'a\0b'", 5), "Unexpected character@2"},
        {"k: \"a\nb\"\n", "Unexpected character@6"},
        {"\"a\n--- b\"", "Unexpected document start@3"},
        {"|0\n a\n", "Unexpected character@1"},
        {"|++\n a\n", "Unexpected character@2"},
        {"|1-2\n a\n", "Unexpected character@3"},
        {"!e!x a\n", "Unresolved tag handle@1"},
        {"&a[b\n", "Unexpected character@2"},
        {"[- a]", "Unexpected token@1"},
        {"@a\n", "Unexpected token@0"},
        {"\"a\"#c\n", "Unexpected character@3"},
        {"%TAG !e! ^x\n---\n", "Invalid directive@0"},
    };
    for (const ErrorCase& c : cases) {
        Parsed parsed = parse_yaml(c.input);
        EXPECT_FALSE(parsed.ok) << c.input << " -> " << parsed.tree;
        // The code has to be the syntax error one, so a row cannot pass by running into a nesting
        // or memory limit.
        EXPECT_EQ(parsed.code, formats::syntax_error_code()) << c.input;
        EXPECT_EQ(parsed.log, c.log) << c.input;
    }
}

TEST_F(YAMLTest, DeclaredTagHandleIsAccepted)
{
    // Without the %TAG line the same handle is an "Unresolved tag handle" error. The tag itself
    // does not change the value, which stays a plain string.
    Parsed parsed = parse_yaml("%TAG !e! tag:example.com,2000:\n--- !e!x a\n");
    EXPECT_TRUE(parsed.ok) << parsed.log;
    EXPECT_EQ(parsed.tree, "\"a\"");
}

TEST_F(YAMLTest, DeepNestingIsAStackOverflowWithoutMessage)
{
    // One opener for each form of nesting: flow sequence, flow mapping and block sequence. The
    // repeated "- " stays on one line, where each dash opens a sequence inside the previous one.
    for (const char* open : {"[", "{", "- "}) {
        std::string text;
        for (int i = 0; i < 100000; i++)
            text += open;
        logger::Log log;
        logger::Source source("deep.yaml", "file", text);
        auto result = YAMLParser::parse(source, log, nullptr);
        ASSERT_FALSE(result) << open;
        EXPECT_EQ(result.error(), formats::stack_overflow_code()) << open;
        // The overflow is reported by its code alone, so callers cannot rely on a message being
        // there.
        EXPECT_TRUE(log.messages.empty()) << open;
    }
}

TEST_F(YAMLTest, SourcesOf2GiBAreRefusedBeforeReading)
{
    // The view claims 2^31 bytes but just one exists. The size check has to come before the first
    // read, or the parser would run past this byte.
    static const char byte = 'a';
    // Exactly 2 GiB, the smallest size the message names as refused. The shift is done in size_t
    // because 2^31 does not fit a 32-bit int.
    logger::Source huge("huge", "file", std::string_view(&byte, size_t(1) << 31));
    logger::Log log;
    auto result = YAMLParser::parse(huge, log, nullptr);
    ASSERT_FALSE(result);
    // This message has no offset, unlike the syntax errors above.
    EXPECT_EQ(formats::testing::messages(log), "Source is too large to parse (2 GiB or more)");
}

TEST_F(YAMLTest, AliasExpansionHasABudget)
{
    // Nine levels of ten aliases each reach 10^9 referenced nodes.
    std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Each level lists the one before it ten times, as in "a1: &a1 [*a0, *a0, ...]". The text
    // grows by one short line per level while the expanded tree grows tenfold.
    for (int level = 1; level <= 9; level++) {
        text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
        for (int i = 0; i < 10; i++)
            text += (i ? ", *a" : "*a") + std::to_string(level - 1);
        text += "]\n";
    }
    Parsed parsed = parse_yaml(text);
    EXPECT_FALSE(parsed.ok);
    // Compares the 18 characters of the text and leaves the offset open, since that depends on
    // where the budget runs out.
    EXPECT_EQ(parsed.log.substr(0, 18), "Excessive aliasing");
}

TEST_F(YAMLTest, MergedPropertiesHaveABudget)
{
    // 1,100 keys merged into 1,000 mappings pass the 1,048,576 properties merges may copy.
    std::string text = "b: &b {";
    // Writes the shared mapping as "k0: 0, k1: 0" and so on, with distinct keys so that each one
    // counts as a property of its own.
    for (int i = 0; i < 1100; i++)
        text += (i ? ", k" : "k") + std::to_string(i) + ": 0";
    text += "}\n";
    // Every mapping merges the same anchor, so 1,000 short lines ask for 1,100,000 copies. 953
    // mappings take 1,048,300, which is still within the budget, and the next one exceeds it.
    for (int i = 0; i < 1000; i++)
        text += "m" + std::to_string(i) + ": {<<: *b}\n";
    logger::Source source("merge.yaml", "file", text);
    logger::Log log;
    auto result = YAMLParser::parse(source, log, nullptr);
    ASSERT_FALSE(result);
    // Unlike the alias budget, this one ends with the out-of-memory code and logs nothing.
    EXPECT_EQ(result.error(), formats::out_of_memory_code());
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(YAMLTest, TruncatedInputsNeverCrash)
{
    const std::string text =
        "%YAML 1.2\n---\nanchors:\n  base: &base {x: 1, 'y': \"two\\u00e9\"}\nlist:\n  - *base\n  - ? complex\n"
        "    : value\n  - [a, {b: c}, !!str 3]\nblock: |+\n  line\n\nfolded: >-\n  a\n  b\nmerge:\n  <<: *base\n...\n";
    // The whole document must parse first, otherwise the cuts below might all stop at the same
    // early error.
    ASSERT_TRUE(parse_yaml(text).ok) << parse_yaml(text).log;
    for (size_t cut = 0; cut < text.size(); cut++) {
        Parsed parsed = parse_yaml(std::string_view(text).substr(0, cut));
        // Just syntax errors are held to the message rule, because the nesting and merge limits
        // fail with other codes and an empty log. Each syntax message ends in "@offset", so
        // counting @ counts messages.
        if (!parsed.ok && parsed.code == formats::syntax_error_code()) {
            EXPECT_EQ(std::count(parsed.log.begin(), parsed.log.end(), '@'), 1) << cut;
        }
    }
    // Mutations with bytes the grammar cares about, invalid UTF-8 and NUL: every run ends, and a
    // syntax error always comes with exactly one message.
    const char replacements[] = {'\t', '\n', '\r', ' ', ':', '-', '?', '[', ']', '{', '}', ',', '&', '*', '!',
                                 '|', '>', '\'', '"', '\\', '#', '%', '@', '\0', char(0xC3), char(0xFF), '.'};
    // A fixed seed gives the same 3,000 documents on each run, so a failure can be repeated. It
    // must not be zero, since the xorshift step below would then stay at zero.
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    for (int round = 0; round < 3000; round++) {
        // Starts again from the original text, so that edits do not pile up and at most three
        // bytes differ.
        std::string mutated = text;
        for (int edits = 0; edits < 3; edits++) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            // The whole value picks the position and the upper 32 bits pick the new byte, which
            // keeps the two choices less tied together. sizeof equals the number of entries
            // because each is one char.
            mutated[seed % mutated.size()] = replacements[(seed >> 32) % sizeof replacements];
        }
        Parsed parsed = parse_yaml(mutated);
        if (!parsed.ok && parsed.code == formats::syntax_error_code()) {
            EXPECT_EQ(std::count(parsed.log.begin(), parsed.log.end(), '@'), 1) << mutated;
        }
    }
}

// ---- yaml-test-suite ----

std::string read_file(const std::filesystem::path& path)
{
    // Read as binary so that \r and \n reach the parser as stored. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Tree text with every mapping key as a JSON string, as in.json writes them.
void render_json_keys(std::string& out, const ast::Expr& e)
{
    using ast::ExprTag;
    if (e.is(ExprTag::e_object)) {
        // in.json does not keep the document's key order, so keys are compared sorted.
        std::vector<std::string> entries;
        for (const ast::Property& p : e.as<ast::EObject>()->properties) {
            std::string key;
            render_json_keys(key, p.key);
            // JSON has no other keys than strings, so a key such as 1 or null is rendered first
            // and its text is then quoted: 1 becomes "1". String keys are already quoted by
            // render.
            if (!p.key.is(ExprTag::e_string))
                key = render(ast::append_string(ast::EString::from_utf8(key), -1));
            std::string entry = key + ":";
            // The function appends to its output, so the value lands behind the key and colon
            // already in entry.
            render_json_keys(entry, p.value);
            entries.push_back(entry);
        }
        // Whole entries are sorted, key and value together, so repeated keys also get a fixed
        // order.
        std::sort(entries.begin(), entries.end());
        out += '{';
        for (size_t i = 0; i < entries.size(); i++)
            out += (i ? "," : "") + entries[i];
        out += '}';
        return;
    }
    if (e.is(ExprTag::e_array)) {
        out += '[';
        bool first = true;
        for (const ast::Expr& item : e.as<ast::EArray>()->items) {
            if (!first)
                out += ',';
            first = false;
            render_json_keys(out, item);
        }
        out += ']';
        return;
    }
    out += render(e);
}

// The JSON values of a stream, one after the other; none when the text does not parse.
std::optional<std::vector<std::string>> json_stream(const std::string& text)
{
    std::vector<std::string> values;
    logger::Source source("in.json", "file", text);
    logger::Log log;
    auto parser = JSONParser::init(JSONOptions {}, nullptr, source, log);
    if (!parser)
        return std::nullopt;
    // The loop looks at the token before parsing, so init must already have loaded the first one.
    // An empty text ends at once with an empty list, which differs from nullopt, the answer for
    // text that does not parse.
    while (parser->lexer.token != json::Token::t_end_of_file) {
        auto value = parser->parse_expr(false, true);
        // A value that came with a logged error is refused too, so a half-read expectation is not
        // compared.
        if (!value || log.has_errors())
            return std::nullopt;
        std::string out;
        render_json_keys(out, *value);
        values.push_back(out);
    }
    return values;
}

TEST_F(YAMLTest, YamlTestSuite)
{
    const std::filesystem::path root = std::filesystem::path(KIV_FIXTURES_DIR) / "yaml-test-suite";
    if (!std::filesystem::exists(root))
        GTEST_SKIP() << "no yaml-test-suite at " << root;
    std::vector<std::filesystem::path> cases;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // A case is a folder that holds an in.yaml, at whatever depth; the other files are looked
        // up beside it.
        if (entry.path().filename() == "in.yaml")
            cases.push_back(entry.path().parent_path());
    }
    // The directory iterator gives no fixed order, so sorting keeps the failure list comparable
    // between runs.
    std::sort(cases.begin(), cases.end());
    int valid = 0, valid_passed = 0, invalid = 0, invalid_rejected = 0;
    std::string failures;
    for (const auto& dir : cases) {
        // Clears the node store for each case, so trees from earlier cases must not be used past
        // this point. The expected side is kept as strings.
        ExprStore::create_or_reset();
        const std::string yaml = read_file(dir / "in.yaml");
        const std::string name = std::filesystem::relative(dir, root).string();
        Parsed parsed;
        logger::Source source("in.yaml", "file", yaml);
        logger::Log log;
        auto result = YAMLParser::parse(source, log, nullptr);
        // The presence of a file named error is what marks input that has to be refused. Its
        // content is not read, and just a missing tree counts as a refusal.
        if (std::filesystem::exists(dir / "error")) {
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
        // Without an in.json there is nothing to compare, so being accepted is enough.
        if (!std::filesystem::exists(dir / "in.json")) {
            valid_passed++;
            continue;
        }
        auto expected = json_stream(read_file(dir / "in.json"));
        if (!expected) {
            valid_passed++; // the expectation itself is not plain JSON
            continue;
        }
        std::vector<std::string> actual;
        // An array from the parser is either several documents or one document that is a sequence.
        // The expected count decides: for ["a","b"] two JSON values compare the items one by one,
        // while a single value compares the array as a whole.
        const bool several = expected->size() > 1;
        if (several && result->is(ast::ExprTag::e_array)) {
            for (const ast::Expr& item : result->as<ast::EArray>()->items) {
                std::string out;
                render_json_keys(out, item);
                actual.push_back(out);
            }
        } else if (!expected->empty()) {
            std::string out;
            render_json_keys(out, *result);
            actual.push_back(out);
        } else if (!result->is(ast::ExprTag::e_null)) {
            // The stream expects no document, and an empty input parses to null, so null leaves
            // actual empty and matches. Any other tree is added here to make the comparison fail.
            actual.push_back(render(*result));
        }
        if (actual == *expected)
            valid_passed++;
        else
            failures += " " + name + "=";
    }
    if (std::getenv("KIV_YAML_SUITE_VERBOSE"))
        std::printf("valid %d/%d invalid rejected %d/%d\nfailures:%s\n", valid_passed, valid, invalid_rejected,
                    invalid, failures.c_str());
    // Pins the number of cases found, so an incomplete set of fixtures fails here instead of
    // shifting the rates below.
    EXPECT_EQ(valid + invalid, 402);
    EXPECT_EQ(invalid, 94); // the suite's 95th error file belongs to no case
    // Measured: 307 of 308 valid cases and 86 of 94 invalid ones; see the folder note for the rest.
    EXPECT_GE(valid_passed, 307) << failures;
    // A lower bound, so refusing more of the invalid cases needs no change here.
    EXPECT_GE(invalid_rejected, 86) << failures;
}

} // namespace
} // namespace kiv
