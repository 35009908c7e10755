/*
 * Prints JSON from expression trees and checks the exact text, spread out and minified. Most cases
 * go through one helper, which parses the text as script, takes the single expression out of the
 * tree and hands it to print_json; parse and print failures come back as marker strings, so they
 * show up as an ordinary text mismatch. The last test skips the parser and builds its tree by
 * hand, because it needs nesting far deeper than a written case.
 */
#include <gtest/gtest.h>

#include "printer_test_support.h"

namespace kiv::printer::testing {
namespace {

// The document parsed as a parenthesised script expression, printed in JSON mode.
std::string print_json_text(std::string json, JsonPrintOptions options = {}, bool append_newline = false)
{
    // The parentheses make a leading { start an object literal; at the start of a statement it
    // would open a block.
    auto parsed = parser::testing::parse_unvisited("(" + json + ")");
    if (!parsed->result || parsed->result->stmts.len != 1 || !parsed->result->stmts[0].is(ast::StmtTag::s_expr))
        return "<parse error>";
    PrintWriter writer;
    writer.append_newline = append_newline;
    JsonPrintResult result = print_json(writer, parsed->result->stmts[0].as<ast::SExpr>()->value, parsed->source, options);
    if (!result.ok())
        return std::string("<error ") + std::string(AnyError::name(result.error)) + ">";
    // The reported count leaves out the newline the writer adds at the end, hence the subtraction
    // of 1.
    EXPECT_EQ(result.written, writer.buffer.size() - (append_newline ? 1 : 0));
    return std::string(writer.text());
}

TEST(PrinterJson, Layout)
{
    struct JsonCase {
        const char* json;
        const char* printed;
        const char* minified;
    };
    // Quotes are normalised: 'k"q' becomes "k\"q". An array breaks over lines when its source did,
    // as x does and [1, 2, 3] does not.
    const JsonCase cases[] = {
        {"{}", "{}", "{}"},
        {"[]", "[]", "[]"},
        {"{ \"a\": { \"b\": 1 } }", "{\n  \"a\": {\n    \"b\": 1\n  }\n}", "{\"a\":{\"b\":1}}"},
        {"[1, 2, 3]", "[1, 2, 3]", "[1,2,3]"},
        {"{ 'k\"q': 'v', \"n\": null, \"t\": true, \"f\": false, \"x\": [\n{}\n] }",
         "{\n  \"k\\\"q\": \"v\",\n  \"n\": null,\n  \"t\": true,\n  \"f\": false,\n  \"x\": [\n    {}\n  ]\n}",
         "{\"k\\\"q\":\"v\",\"n\":null,\"t\":true,\"f\":false,\"x\":[{}]}"},
        {"{ \"s\": \"it's \\u0007\\u000B\\u2028 caf\\u00e9 `${x}`\" }",
         "{\n  \"s\": \"it's \\u0007\\u000B\\u2028 caf\xC3\xA9 `${x}`\"\n}",
         "{\"s\":\"it's \\u0007\\u000B\\u2028 caf\xC3\xA9 `${x}`\"}"},
    };
    for (const JsonCase& c : cases) {
        EXPECT_EQ(print_json_text(c.json), c.printed) << c.json;
        EXPECT_EQ(print_json_text(c.json, {.minify_whitespace = true}), c.minified) << c.json;
    }
}

TEST(PrinterJson, IndentationAndFinishing)
{
    EXPECT_EQ(print_json_text("{ \"a\": 1 }", {.indent_width = 1, .indent_character = 0}), "{\n\t\"a\": 1\n}");
    // Level 1 at width 4 puts the member at (1 + 1) * 4 = 8 spaces and the closing brace at 4; the
    // opening brace gets no indent, since the caller is already in position.
    EXPECT_EQ(print_json_text("{ \"a\": 1 }", {.indent_width = 4, .indent_level = 1}), "{\n        \"a\": 1\n    }");
    EXPECT_EQ(print_json_text("{ \"a\": 1 }", {}, true), "{\n  \"a\": 1\n}\n");
}

TEST(PrinterJson, UnicodeKeysAndValues)
{
    // A UTF-16 key (the lexer keeps escaped text as UTF-16) with a double quote in it.
    EXPECT_EQ(print_json_text("{ \"\\u4E2D\\\"\": \"\\uD83D\\uDE00\" }"), "{\n  \"\xE4\xB8\xAD\\\"\": \"\\uD83D\\uDE00\"\n}");
}

TEST(PrinterJson, DeepTreeFailsWithStackOverflow)
{
    // No parse runs here, so the node store has to be set up before nodes are appended.
    ExprStore::create_or_reset();
    ast::Expr value = ast::Expr::number(1, 0);
    // The loop wraps the value from the inside out, so building needs no recursion and only
    // printing meets the depth.
    for (int i = 0; i < 400000; ++i) {
        ast::EArray array;
        array.items.append(value);
        array.is_single_line = true;
        value = ast::append_array(array, 0);
    }
    logger::Source source("deep.json", "file", "");
    PrintWriter writer;
    JsonPrintResult result = print_json(writer, value, source, {});
    EXPECT_EQ(AnyError::name(result.error), "StackOverflow");
}

} // namespace
} // namespace kiv::printer::testing
