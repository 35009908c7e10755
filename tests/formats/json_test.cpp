// JSON and JSON with comments: values, errors with their exact texts and offsets, the choices the
// reader makes where JSON leaves room, the entry points and the stack guard.

#include <gtest/gtest.h>

#include <thread>

#include "format_test_support.h"
#include "formats/json_parser.h"

namespace kiv {
namespace {

using formats::testing::messages;
using formats::testing::render;

// Feeds short JSON texts to JSONParser and compares what comes back as plain text. The helper
// parse() opens a StoreScope, builds a source and a log, picks an entry point by Mode, and
// flattens the value, the messages and the error name into strings that the tables can compare.
// Tests that look at node offsets, single-line flags, the lexer's position or the guessed
// indentation call the parser themselves and open their own StoreScope first. The last tests cover
// very long strings, nesting deep enough to trip the stack guard, and a document cut at each
// length.
enum class Mode { json, jsonc, define, json_lenient_keys };

// Holds strings and flags, no nodes, so it can be kept and compared after the scope, source and
// log inside parse() are gone. The flags differ when the parser recovers: "[1,2,]" gives returned
// = true but ok = false.
struct Outcome {
    bool ok = false;        // a value came back and the log has no error
    bool returned = false;  // a value came back (possibly with errors logged)
    // The output of render(), not the input's own spelling; stays empty when the parse failed.
    std::string value;
    // Messages as "text@offset", joined by " | ". A warning carries the prefix "warn:".
    std::string log;
    // Filled when no value came back; an empty name together with ok = false means the failure is
    // in the log.
    std::string error_name;
};

// Rendering happens before the return, while the scope is still open, so callers never touch a
// node.
Outcome parse(std::string_view text, Mode mode = Mode::json)
{
    // Declared first so that it is destroyed last, after the result, the log and the source.
    formats::testing::StoreScope scope;
    logger::Source source("input.json", "file", text);
    logger::Log log;
    // Each Mode below assigns this; a new Mode without a case would leave the default-constructed
    // result and look like a success.
    formats::Result<ast::Expr> result;
    switch (mode) {
    case Mode::json: result = JSONParser::parse_json(source, log, nullptr); break;
    case Mode::jsonc: result = JSONParser::parse_jsonc(source, log, nullptr); break;
    case Mode::define: result = JSONParser::parse_define_value(source, log, nullptr); break;
    case Mode::json_lenient_keys: {
        // Plain options instead of a preset: duplicate keys then go unreported and strings are not
        // forced to UTF-8. The parser is built by hand because init() can already fail; its error
        // is moved into the result so that both failures look alike to the caller.
        auto parser = JSONParser::init(JSONOptions {}, nullptr, source, log);
        if (!parser)
            result = std::unexpected(parser.error());
        else
            result = parser->parse_expr(false, false);
        break;
    }
    }
    Outcome out;
    out.returned = result.has_value();
    // Warnings do not count against ok: a duplicate key leaves a message in the log and the
    // outcome is still ok.
    out.ok = result.has_value() && !log.has_errors();
    if (result)
        out.value = render(*result);
    else
        out.error_name = std::string(AnyError::name(result.error()));
    out.log = messages(log);
    return out;
}

// A row for a text that must parse without logged errors. Warnings are not compared, so a row that
// should prove silence belongs in another test.
struct ValidCase {
    const char* input;
    const char* value;
    Mode mode = Mode::json;
};

TEST(JsonParser, ValidDocuments)
{
    const ValidCase cases[] = {
        {"{}", "{}"},
        {"[]", "[]"},
        {"  {\"a\": 1, \"b\": [true, false, null]}  ", "{\"a\":1,\"b\":[true,false,null]}"},
        {"\"hi\"", "\"hi\""},
        {"'single'", "\"single\""},
        {"{'a': 'b'}", "{\"a\":\"b\"}"},
        {"-5", "-5"},
        {"- 5", "-5"},
        {"-0", "-0"},
        {"0", "0"},
        {"1.5e3", "1500"},
        {"1E-2", "0.01"},
        {"0x1F", "31"},
        {"0b101", "5"},
        {"0o17", "15"},
        {"017", "15"},
        {"019", "19"},
        {"08", "8"},
        {"1_000", "1000"},
        {"5.", "5"},
        {".5", "0.5"},
        {"123456789", "123456789"},
        {"\"a\\u00e9b\"", "\"a\xc3\xa9" "b\""},
        {"\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\""},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\v\\x41\"", "\"\\\"\\\\/\\u0008\\u000c\\u000a\\u000d\\u0009\\u000bA\""},
        {"\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
        {"\xef\xbb\xbf{\"bom\": 1}", "{\"bom\":1}"},
        {"[1,\xef\xbb\xbf 2]", "[1,2]"},
        {"{\"a\":{\"b\":{\"c\":[[],{}]}}}", "{\"a\":{\"b\":{\"c\":[[],{}]}}}"},
        {"\t[1,\n2]\r\n", "[1,2]"},
        {"\\u0074rue", "true"},
        // Only the token after the value is read: other trailing text is ignored.
        {"{} garbage", "{}"},
        {"[1] [2]", "[1]"},
        // JSON with comments.
        {"// lead\n{ /* a */ \"a\": 1, // b\n}", "{\"a\":1}", Mode::jsonc},
        {"[1, 2,]", "[1,2]", Mode::jsonc},
        {"{\"a\": [1,],}", "{\"a\":[1]}", Mode::jsonc},
    };
    for (const ValidCase& c : cases) {
        Outcome out = parse(c.input, c.mode);
        // EXPECT rather than ASSERT, so one bad row does not hide the rows after it; the log and
        // error name are printed to show why it failed.
        EXPECT_TRUE(out.ok) << c.input << " -> " << out.log << out.error_name;
        EXPECT_EQ(out.value, c.value) << c.input;
    }
}

// A row for a text that must not be ok, either through an error result or through errors logged
// beside a recovered value.
struct InvalidCase {
    // Converted to a string_view by finding the terminating NUL, so an input that contains a NUL
    // cannot be a row here.
    const char* input;
    const char* log;        // every message, "text@offset"
    const char* error_name; // empty: a value still came back (the log makes it a failure)
    Mode mode = Mode::json;
};

TEST(JsonParser, InvalidDocumentsReportTextAndOffset)
{
    // In "[1 2]" the 2 is consumed in the comma's place, so the "]" after it looks like the end of
    // a trailing comma and both messages point at offset 3. "Unexpected" messages point at the
    // token's first byte, while the "Unsupported syntax" rows point one byte past it: the + of "[1
    // + 2]" is at 3 and is reported at 4. The unclosed comment is reported at the end of the text.
    const InvalidCase cases[] = {
        {"[1,2,]", "JSON does not support trailing commas@4", ""},
        {"{\"a\":1,}", "JSON does not support trailing commas@6", ""},
        {"[1 2]", "Expected \",\" but found \"2\"@3 | JSON does not support trailing commas@3", ""},
        {"{a:1}", "Expected string but found \"a\"@1", ""},
        // The token in the colon's place is consumed, so the value is the "}".
        {"{\"a\" 1}", "Expected \":\" but found \"1\"@5 | Unexpected }@6", "ParserError"},
        {"-x", "Expected number but found \"x\"@1", ""},
        {"{\"a\":1", "Expected \",\" but found end of file@6", "ParserError"},
        {"[1,", "Unexpected end of file@3", "ParserError"},
        {"", "", ""}, // empty: an empty object, nothing logged (checked below)
        {"]", "Unexpected ]@0", "ParserError"},
        {"[1,,2]", "Unexpected ,@3", "ParserError"},
        {"undefined", "Unexpected undefined@0", "ParserError"},
        {"\"abc", "Unterminated string literal@0", "SyntaxError"},
        {"\"a\nb\"", "Unterminated string literal@0", "SyntaxError"},
        {"\"a\tb\"", "Syntax Error@0", "SyntaxError"},
        {"\"\\q\"", "Syntax Error@0", "SyntaxError"},
        {"\"\\u12\"", "Syntax Error@0", "SyntaxError"},
        {"\"\\u{41}\"", "Syntax Error@0", "SyntaxError"},
        {"1__0", "Syntax Error@0", "SyntaxError"},
        {"1_", "Syntax Error@0", "SyntaxError"},
        {"0_1", "Syntax Error@0", "SyntaxError"},
        {"0x", "Syntax Error@0", "SyntaxError"},
        {"1e", "Syntax Error@0", "SyntaxError"},
        {"1e+", "Syntax Error@0", "SyntaxError"},
        {"._5", "Syntax Error@0", "SyntaxError"},
        {"123n", "Syntax Error@0", "SyntaxError"},
        {"1abc", "Syntax Error@0", "SyntaxError"},
        {"+1", "Unsupported syntax: Operators are not allowed in JSON@1", "SyntaxError"},
        {"[1 + 2]", "Unsupported syntax: Operators are not allowed in JSON@4", "SyntaxError"},
        {"[1 = 2]", "Unsupported syntax: Operators are not allowed in JSON@4", "SyntaxError"},
        {"{} +", "Unsupported syntax: Operators are not allowed in JSON@4", "SyntaxError"},
        {"--1", "Unsupported syntax: Operators are not allowed in JSON@1", "SyntaxError"},
        {"#a", "Unsupported syntax: Private identifiers are not allowed in JSON@1", "SyntaxError"},
        {"[1];", "Unsupported syntax: Semicolons are not allowed in JSON@4", "SyntaxError"},
        {"@x", "Unsupported syntax: Decorators are not allowed in JSON@1", "SyntaxError"},
        {"~1", "Unsupported syntax: ~ is not allowed in JSON@1", "SyntaxError"},
        {"(1)", "Unexpected (@0", "ParserError"},
        {"\x01", "Unexpected \x01@0", "ParserError"},
        {"\xc3\xa9", "Unexpected \xc3\xa9@0", "ParserError"},
        {"// c", "JSON does not support comments@0", "ParserError"},
        {"[1, /* c */ 2]", "JSON does not support comments@4", "ParserError"},
        {"/* c", "Expected \"*/\" to terminate multi-line comment@4", "SyntaxError", Mode::jsonc},
        {"[1 /x", "Unsupported syntax: Operators are not allowed in JSON@4", "SyntaxError"},
    };
    for (const InvalidCase& c : cases) {
        // The empty text parses to an empty object, so the checks below would fail for it;
        // EmptyInputIsAnEmptyObject covers it.
        if (*c.input == 0)
            continue;
        Outcome out = parse(c.input, c.mode);
        EXPECT_FALSE(out.ok) << c.input;
        // The whole log is compared, so an extra message or a changed order fails the row as well.
        EXPECT_EQ(out.log, c.log) << c.input;
        EXPECT_EQ(out.error_name, c.error_name) << c.input;
    }
}

TEST(JsonParser, ImplementationDefinedChoices)
{
    // Duplicate keys: both kept in order, one warning over the second key with its quotes.
    Outcome dup = parse("{\"a\": 1, \"a\": 2}");
    // The log is not empty here, yet the outcome is ok, because a warning is not an error.
    EXPECT_TRUE(dup.ok);
    EXPECT_EQ(dup.value, "{\"a\":1,\"a\":2}");
    // Offset 9 is the opening quote of the second key, not its first letter.
    EXPECT_EQ(dup.log, "warn:Duplicate key \"a\" in object literal@9");
    // Keys equal after decoding are duplicates too.
    EXPECT_EQ(parse("{\"a\": 1, \"\\u0061\": 2}").log, "warn:Duplicate key \"a\" in object literal@9");
    // Without the switch (plain options), nothing is reported.
    EXPECT_EQ(parse("{\"a\": 1, \"a\": 2}", Mode::json_lenient_keys).log, "");

    // Big numbers: the nearest double; beyond the range, infinity; tiny ones, zero.
    EXPECT_EQ(parse("12345678901234567890").value, "12345678901234567168");
    // The largest finite double is about 1.8e308, so this overflows; 1e-400 below lies under the
    // smallest subnormal, about 4.9e-324, and rounds to zero. Neither is an error.
    EXPECT_EQ(parse("1e400").value, "Infinity");
    EXPECT_EQ(parse("-1e400").value, "-Infinity");
    EXPECT_EQ(parse("1e-400").value, "0");
    // This is 2^53 + 1, exactly halfway between two doubles; the tie goes to the even neighbour,
    // 9007199254740992.
    EXPECT_EQ(parse("9007199254740993").value, "9007199254740992");
    // These digits lie so close to the double nearest to 0.1 that they read as the same value,
    // which prints in its short form.
    EXPECT_EQ(parse("0.1000000000000000055511151231257827").value, "0.1");

    // Lone surrogates in escapes pass through; as UTF-8 they become U+FFFD, without force_utf8 they
    // stay one UTF-16 unit.
    EXPECT_EQ(parse("\"\\ud800\"").value, "\"\xef\xbf\xbd\"");
    EXPECT_EQ(parse("\"x\\udc00y\"").value, "\"x\xef\xbf\xbdy\"");
    // The u prefix marks a string kept as UTF-16; the same escape under Mode::json renders without
    // it.
    EXPECT_EQ(parse("\"\\u00e9\"", Mode::json_lenient_keys).value, "u\"\xc3\xa9\"");
    // Invalid UTF-8 inside a string becomes U+FFFD.
    EXPECT_EQ(parse("\"a\xff" "b\"").value, "\"a\xef\xbf\xbd" "b\"");

    // The byte-order mark is whitespace anywhere.
    EXPECT_TRUE(parse("\xef\xbb\xbf[1]").ok);
    // Trailing commas and comments: JSONC only.
    EXPECT_FALSE(parse("[1,]").ok);
    EXPECT_TRUE(parse("[1,]", Mode::jsonc).ok);
    // Text after the value is mostly ignored, but the next token is still read, and that is where
    // this comment is met.
    EXPECT_FALSE(parse("[1] // c").ok);
    EXPECT_TRUE(parse("[1] // c", Mode::jsonc).ok);
    // Comments may stand before the value, inside it and across a line break.
    EXPECT_TRUE(parse("/* a */ [ /* b\n */ 1 ]", Mode::jsonc).ok);

    // Text after the value is not read, but a character there that starts no token (a NUL, a
    // control character) fails the parse instead of seeming to end the input.
    for (Mode mode : {Mode::json, Mode::jsonc}) {
        // The length is given by hand because a conversion from const char* would stop at the NUL
        // and leave just "1", which parses. The ten bytes are the 1, the NUL and the eight of "
        // garbage".
        Outcome nul = parse(std::string_view("1\0 garbage", 10), mode);
        EXPECT_FALSE(nul.ok);
        EXPECT_EQ(nul.error_name, "ParserError");
        EXPECT_EQ(parse("{} \x01").log, "Unexpected \x01@3");
    }
}

TEST(JsonParser, SingleLineFlagsAndOffsets)
{
    formats::testing::StoreScope scope;
    // One log serves all three parses, so the has_any() check at the end covers each of them.
    logger::Log log;
    logger::Source one("a.json", "file", "{\"a\": [1, 2]}");
    auto single = JSONParser::parse_json(one, log, nullptr);
    // ASSERT, because the lines below dereference the result, which is undefined when it holds an
    // error.
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->as<ast::EObject>()->is_single_line);
    const ast::Property& p = single->as<ast::EObject>()->properties[0];
    EXPECT_EQ(p.key.loc, 1);
    // Offsets count bytes from the start of the text: the key's quote is at 1, the "[" at 6 and
    // the second item at 10.
    EXPECT_EQ(p.value.loc, 6);
    EXPECT_TRUE(p.value.as<ast::EArray>()->is_single_line);
    EXPECT_EQ(p.value.as<ast::EArray>()->items[1].loc, 10);

    // A line break between the braces is enough to clear the flag, even with no properties inside.
    logger::Source two("b.json", "file", "{\n}");
    auto multi = JSONParser::parse_json(two, log, nullptr);
    ASSERT_TRUE(multi);
    EXPECT_FALSE(multi->as<ast::EObject>()->is_single_line);
    // For an array, a break between two items clears the flag too.
    logger::Source three("c.json", "file", "[1,\n2]");
    auto multi_array = JSONParser::parse_json(three, log, nullptr);
    ASSERT_TRUE(multi_array);
    EXPECT_FALSE(multi_array->as<ast::EArray>()->is_single_line);
    EXPECT_FALSE(log.has_any());
}

// A missing value is not an error here: the result is an object without properties at offset 0,
// and nothing is logged. Callers therefore cannot tell an empty text from "{}" by the log.
TEST(JsonParser, EmptyInputIsAnEmptyObject)
{
    formats::testing::StoreScope scope;
    logger::Log log;
    logger::Source empty("package.json", "file", "");
    auto value = JSONParser::parse_jsonc(empty, log, nullptr);
    ASSERT_TRUE(value);
    // The tag is asserted before as<ast::EObject>() reads the node as an object.
    ASSERT_TRUE(value->is(ast::ExprTag::e_object));
    EXPECT_EQ(value->as<ast::EObject>()->properties.len, 0u);
    EXPECT_EQ(value->loc, 0);
    EXPECT_FALSE(log.has_any());
}

TEST(JsonParser, DefineValues)
{
    // Words that are not JSON literals become strings, so production and "production" give the
    // same value. Escapes in bare text are decoded: the two characters \n turn into one line feed.
    // A backslash next to an outer quote does not end up in the value, as the last two rows show.
    const std::pair<const char*, const char*> cases[] = {
        {"true", "true"},           {" true", "true"},
        {"false", "false"},         {"null", "null"},
        {"undefined", "undefined"}, {"hello world", "\"hello world\""},
        {"-1", "-1"},               {"'a'", "\"a\""},
        {"\"production\"", "\"production\""}, {"production", "\"production\""},
        {"a\\nb", "\"a\\u000ab\""}, {"[1,2,]", "[1,2]"},
        {"\"abc\\\"", "\"abc\""},   {"\\\"x\"", "\"x\""},
    };
    for (auto [input, value] : cases) {
        Outcome out = parse(input, Mode::define);
        EXPECT_TRUE(out.ok) << input << " -> " << out.log;
        EXPECT_EQ(out.value, value) << input;
    }
    // A raw carriage return inside bare text is an error, unlike the line feed in the next test,
    // which ends the text.
    EXPECT_EQ(parse("a\rb", Mode::define).log, "Unterminated string literal@0");
}

TEST(JsonParser, BareTextStopsAtTheLineEnd)
{
    formats::testing::StoreScope scope;
    logger::Log log;
    logger::Source source("define", "file", "a\nb");
    // The parser is driven by hand because the test needs to see where the lexer stands after the
    // value.
    auto parser = JSONParser::init(define_value_preset, nullptr, source, log);
    ASSERT_TRUE(parser);
    auto value = parser->parse_expr(true, false);
    ASSERT_TRUE(value);
    EXPECT_EQ(render(*value), "\"a\"");
    // The lexer is already one token past the value: "a" was returned, and the b of the next line
    // has been read as the current token.
    EXPECT_EQ(parser->lexer.token, json::Token::t_identifier);
    EXPECT_EQ(parser->lexer.raw(), "b");
}

TEST(JsonParser, IndentationGuess)
{
    formats::testing::StoreScope scope;
    JSONOptions options = jsonc_preset;
    // Set on a copy of the preset; with the flag off, the result keeps its default, as the end of
    // this test shows.
    options.guess_indentation = true;
    // The first indented line decides: in the second row four spaces win over the two on the next
    // line. An empty line is passed over, and a text without line breaks gives the default of two
    // spaces.
    const struct {
        const char* text;
        uint64_t count;
        bool spaces;
    } cases[] = {
        {"{\n\t\"a\": 1\n}", 1, false},
        {"{\n    \"a\": {\n  \"b\": 1}\n}", 4, true},
        {"{\n\n  \"a\": 1\n}", 2, true},
        {"{\"a\": 1}", 2, true},
    };
    for (const auto& c : cases) {
        logger::Log log;
        logger::Source source("package.json", "file", c.text);
        auto result = JSONParser::parse_with_indentation(options, source, log, nullptr);
        ASSERT_TRUE(result) << c.text;
        EXPECT_EQ(result->indentation.scalar, c.count) << c.text;
        EXPECT_EQ(result->indentation.uses_spaces, c.spaces) << c.text;
    }
    logger::Log log;
    logger::Source source("package.json", "file", "{\n\t\"a\": 1\n}");
    // The same tab-indented text as the first row, now without the flag: the answer is the default
    // of two spaces, not one tab.
    auto plain = JSONParser::parse_with_indentation(jsonc_preset, source, log, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->indentation.scalar, 2u);
    EXPECT_TRUE(plain->indentation.uses_spaces);
}

TEST(JsonParser, LongStringsTakeTheVectorPath)
{
    // Two long strings, one with an escape after 10000 bytes and one without any. Losing or
    // repeating bytes where a long run stops and resumes would change the rendered text.
    std::string text = "[\"" + std::string(10000, 'x') + "\\n" + std::string(5000, 'y') + "\", \"" +
                       std::string(8000, 'z') + "\"]";
    Outcome out = parse(text);
    ASSERT_TRUE(out.ok) << out.log;
    EXPECT_EQ(out.value, "[\"" + std::string(10000, 'x') + "\\u000a" + std::string(5000, 'y') + "\",\"" +
                             std::string(8000, 'z') + "\"]");
    // An unterminated long string is still found.
    EXPECT_EQ(parse("\"" + std::string(9000, 'x')).log, "Unterminated string literal@0");
}

TEST(JsonParser, DeepNestingIsAStackOverflowWithoutAMessage)
{
    // On a small thread stack, so the guard is reached quickly and certainly before the real end.
    std::string text(200000, '[');
    // Written by the worker and read here after join(), which orders the two, so no lock is
    // needed. The text is captured by reference and must also live until the join.
    Outcome out;
    std::thread worker([&] { out = parse(text); });
    worker.join();
    EXPECT_EQ(out.error_name, "StackOverflow");
    // Nothing is logged for this failure, so a caller that checks the log alone would miss it.
    EXPECT_EQ(out.log, "");
    std::string objects;
    // Objects nest through their property values, so they must meet the guard as arrays do. None
    // of these is closed, but the depth is reached before the missing end matters.
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    std::thread worker2([&] { out = parse(objects, Mode::jsonc); });
    worker2.join();
    EXPECT_EQ(out.error_name, "StackOverflow");
    // Moderate depth parses.
    std::string moderate = std::string(500, '[') + std::string(500, ']');
    EXPECT_TRUE(parse(moderate).ok);
}

TEST(JsonParser, EveryTruncationTerminatesAsAFailure)
{
    // Mixes strings, escapes, a hex number, literals, nesting and a comment, so that the cuts fall
    // inside many kinds of token.
    const std::string doc =
        "{\"name\": \"kiv\", \"v\": [1, -2.5e3, 0x1f, true, null, {\"k\": 'q\\u00e9\\n'}], /* c */ \"e\": {}}";
    // Stops before the full length, so each cut lacks at least the final brace and can never be a
    // complete object.
    for (size_t n = 0; n < doc.size(); ++n) {
        Outcome json = parse(doc.substr(0, n));
        Outcome jsonc = parse(doc.substr(0, n), Mode::jsonc);
        // Zero bytes count as an empty object, the one prefix that succeeds.
        if (n == 0) {
            EXPECT_TRUE(json.ok);
            continue;
        }
        EXPECT_FALSE(json.ok) << n;
        EXPECT_FALSE(jsonc.ok) << n;
    }
    // The whole document holds a comment, so it is checked as JSONC.
    EXPECT_TRUE(parse(doc, Mode::jsonc).ok);
}

} // namespace
} // namespace kiv
