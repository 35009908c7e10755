/*
 * Checks how string text is quoted and escaped, first through the low-level functions and then in
 * whole printed programs. Both encodings are covered: choose_quote and its UTF-16 twin must agree
 * on the same texts, while the two content writers differ for characters outside the basic plane.
 * The last test follows literals from source or a hand-built tree to the final output, where quote
 * choice and escaping act together.
 */
#include <gtest/gtest.h>

#include "printer_test_support.h"

namespace kiv::printer::testing {
namespace {

// Returns the escaped text without surrounding quotes. Every case also checks that the written
// count equals the bytes in the buffer.
std::string contents(std::string_view text, char quote, bool ascii_only = false)
{
    PrintWriter writer;
    write_string_contents(text, writer, quote, ascii_only);
    EXPECT_EQ(size_t(writer.written), writer.buffer.size());
    return std::string(writer.buffer.view());
}

std::string contents16(std::u16string_view text, char quote, bool ascii_only = false)
{
    PrintWriter writer;
    write_string_contents_utf16(text, writer, quote, ascii_only);
    // The count is in output bytes, not input units: é is one UTF-16 unit but adds two bytes.
    EXPECT_EQ(size_t(writer.written), writer.buffer.size());
    return std::string(writer.buffer.view());
}

TEST(PrinterQuoting, QuoteChoice)
{
    struct QuoteCase {
        std::string text;
        bool allow_backtick;
        char quote;
    };
    // Double quotes win ties, and another quote is taken only when it saves escapes. Two double
    // quotes and one single cost two escapes against one, so single quotes win. A backtick lets a
    // newline stay raw, but "${" would need an escape there. The three quotes after 1024 letters
    // no longer sway the choice.
    const QuoteCase cases[] = {
        {"", true, '"'},
        {"it's", true, '"'},
        {"say \"hi\"", true, '\''},
        {"'\"", false, '"'},
        {"'\"", true, '`'},
        {"\n", true, '`'},
        {"\n", false, '"'},
        {"${x}", true, '"'},
        {"\\\"", true, '"'},
        {"\"\"'", false, '\''},
        {std::string(1024, 'a') + "\"\"\"", true, '"'},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(choose_quote(c.text, c.allow_backtick), c.quote) << c.text;
        // Widening byte by byte gives correct UTF-16 only because these texts are ASCII.
        std::u16string units(c.text.begin(), c.text.end());
        EXPECT_EQ(choose_quote_utf16(units, c.allow_backtick), c.quote) << c.text;
    }
}

TEST(PrinterQuoting, EscapesUtf8)
{
    struct EscapeCase {
        std::string text;
        char quote;
        bool ascii_only;
        const char* written;
    };
    // U+2028, U+2029 and U+FEFF are escaped even without ascii_only. In a backtick string, tab and
    // newline stay raw, but a carriage return is escaped because template literals read a raw one
    // as a newline. A dollar sign is escaped only before a brace.
    const EscapeCase cases[] = {
        {"\\\"", '"', false, "\\\\\\\""},
        {"a\"b'c", '"', false, "a\\\"b'c"},
        {"a\"b'c", '\'', false, "a\"b\\'c"},
        {"\xC3\xA9", '"', false, "\xC3\xA9"},
        {"\xC3\xA9", '"', true, "\\xE9"},
        {"\xF0\x9F\x98\x80", '"', false, "\xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98\x80", '"', true, "\\uD83D\\uDE00"},
        {"\xE2\x80\xA8\xE2\x80\xA9\xEF\xBB\xBF", '"', false, "\\u2028\\u2029\\uFEFF"},
        {"\xED\xA0\x80", '"', false, "\\uD800"},
        {std::string("\0", 1), '"', false, "\\x00"},
        {"\x7F", '"', false, "\x7F"},
        {"\x7F", '"', true, "\\x7F"},
        {"\xC3", '"', false, "\\x00"},
        {"\xC3\x41", '"', false, "\\x00"},
        {"\x80", '"', false, "\x80"},
        {"\x80", '"', true, "\\x80"},
        {"${a}$b$", '`', false, "\\${a}$b$"},
        {"`\r\t\n", '`', false, "\\`\\r\t\n"},
        {"\t\n\b\f\v\x07", '"', false, "\\t\\n\\b\\f\\v\\x07"},
        {"</script>", '"', false, "</script>"},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(contents(c.text, c.quote, c.ascii_only), c.written) << c.text;
}

TEST(PrinterQuoting, EscapesUtf16)
{
    // A surrogate pair is escaped here even without ascii_only, whereas the UTF-8 writer keeps the
    // same emoji as raw bytes.
    EXPECT_EQ(contents16(u"\U0001F600", '"'), "\\uD83D\\uDE00");
    EXPECT_EQ(contents16(u"\u00E9", '"'), "\xC3\xA9");
    EXPECT_EQ(contents16(u"\u00E9", '"', true), "\\xE9");
    EXPECT_EQ(contents16(u"\u4E2D", '"', true), "\\u4E2D");
    EXPECT_EQ(contents16(u"\u2028", '"'), "\\u2028");
    EXPECT_EQ(contents16(u"a\"'`${", '`'), "a\"'\\`\\${");
    EXPECT_EQ(contents16(u"\n\r", '`'), "\n\\r");
    // The explicit length 2 keeps the leading null unit in the text.
    EXPECT_EQ(contents16(std::u16string(u"\0\x1F", 2), '\''), "\\x00\\x1F");
}

TEST(PrinterQuoting, StringLiteralsInOutput)
{
    EXPECT_EQ(print_source("x = 'a';"), "x = \"a\";\n");
    EXPECT_EQ(print_source("x = \"it's\";"), "x = \"it's\";\n");
    EXPECT_EQ(print_source("x = 'say \"hi\"';"), "x = 'say \"hi\"';\n");
    EXPECT_EQ(print_source("x = '\\'\"';"), "x = `'\"`;\n");
    EXPECT_EQ(print_source("x = `plain`;"), "x = `plain`;\n");
    EXPECT_EQ(print_source("x = `plain`;", {.minify_syntax = true}), "x = `plain`;\n");
    // The nodes below are appended by hand, so the store has to be set up first.
    ExprStore::create_or_reset();
    ast::EString templated = ast::EString::from_utf8("a'b\"c");
    // Asks for backticks. Minified syntax keeps them for this text, which holds both quote kinds,
    // but prints a'b in double quotes, where nothing needs escaping.
    templated.prefer_template = 1;
    EXPECT_EQ(print_tree(ast::append_string(templated, 0)), "`a'b\"c`");
    EXPECT_EQ(print_tree(ast::append_string(templated, 0), {.minify_syntax = true}), "`a'b\"c`");
    ast::EString plain = ast::EString::from_utf8("a'b");
    plain.prefer_template = 1;
    EXPECT_EQ(print_tree(ast::append_string(plain, 0), {.minify_syntax = true}), "\"a'b\"");
    EXPECT_EQ(print_source("x = 'caf\\u00e9';"), "x = \"caf\xC3\xA9\";\n");
    EXPECT_EQ(print_source("x = 'caf\\u00e9';", {.ascii_only = true}), "x = \"caf\\xE9\";\n");
    EXPECT_EQ(print_source("x = '\\u{1F600}';"), "x = \"\\uD83D\\uDE00\";\n");
    // A quoted key that is a valid name loses its quotes; "a b" is not one and keeps them.
    EXPECT_EQ(print_source("x = { 'a b': 1, \"c\": 2 };"), "x = { \"a b\": 1, c: 2 };\n");
    EXPECT_EQ(print_source("x = a['b-c'];"), "x = a[\"b-c\"];\n");
}

} // namespace
} // namespace kiv::printer::testing
