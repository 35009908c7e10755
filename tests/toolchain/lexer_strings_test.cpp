// String and template literals: scanning, escape decoding, byte versus 16-bit values, raw template
// text and the invalid escapes that only tagged templates may hold.

#include <gtest/gtest.h>

#include "lexer_test_support.h"

namespace kiv::lexer {
namespace {

using namespace testing;
using enum TokenKind;

// One row of the table below. The expected value is held in 16-bit units whichever form the lexer
// returns, so a single type serves both, and is_utf16 checks the form separately. A message does
// not rule out a value: the out-of-range rows expect both.
struct ValueCase {
    const char* text;
    std::u16string value;
    bool is_utf16;
    const char* message; // "" for none
};

TEST(LexerStrings, DecodedValues)
{
    const ValueCase cases[] = {
        {"'plain'", u"plain", false, ""},
        {R"("a\nb")", u"a\nb", false, ""},
        {R"("\x41\u0042\u{43}")", u"ABC", false, ""},
        {R"("a\u{1F600}b")", u"a\U0001F600b", true, ""},
        {R"("\u{110000}x")", u"", false, "Unicode escape sequence is out of range@1"},
        {R"("ab\u{110000}")", u"ab", false, "Unicode escape sequence is out of range@3"},
        // Sloppy code's legacy octal escapes, then the digit 8 or 9 as itself.
        {R"("\08")", std::u16string(u"\0" "8", 2), false, ""},
        {R"("\18")", u"\u0001" "8", false, ""},
        {R"("\378")", u"\u001f" "8", false, ""},
        {R"("\101")", u"A", false, ""},
        {R"("\400")", u" 0", false, ""},
        {R"("\0")", std::u16string(1, u'\0'), false, ""},
        {R"("\1")", u"\u0001", false, ""},
        {R"("\12")", u"\n", false, ""},
        {R"("\8\9")", u"89", false, ""},
        {R"("\'\"\\")", u"'\"\\", false, ""},
        {"\"a\\\nb\"", u"ab", false, ""},
        {"\"a\\\r\nb\"", u"ab", false, ""},
        {"\"a\\\xe2\x80\xa8" "b\"", u"ab", false, ""},
        {"\"caf\xc3\xa9\"", u"caf\u00e9", true, ""},
        {"\"a\xe2\x80\xa8" "b\"", u"a\u2028b", true, ""},
        {R"("\ud800")", u"\xd800", true, ""},
    };
    for (const ValueCase& c : cases) {
        Harness h(c.text);
        ASSERT_TRUE(h.begin()) << c.text;
        ASSERT_EQ(h.lexer().token, t_string_literal) << c.text;
        auto value = h.lexer().string_literal_value();
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->is_utf16, c.is_utf16) << c.text;
        if (value->is_utf16) {
            EXPECT_EQ(value->utf16(), c.value) << c.text;
        } else {
            // Copying byte by byte into 16-bit units equals decoding only for ASCII, so a row that
            // expects a byte value must stay within ASCII.
            std::u16string widened(value->utf8().begin(), value->utf8().end());
            EXPECT_EQ(widened, c.value) << c.text;
        }
        // Checked last, when both the scan and the decoding have had their chance to log.
        EXPECT_EQ(h.first_message(), c.message) << c.text;
    }
}

TEST(LexerStrings, PlainStringsAreSlicesOfTheSource)
{
    Harness h("x = 'no escapes here'");
    ASSERT_TRUE(h.begin());
    // Two steps, from "x" over "=" to the string.
    ASSERT_TRUE(h.lexer().next());
    ASSERT_TRUE(h.lexer().next());
    EXPECT_EQ(h.lexer().string_literal_form, 0);
    auto value = h.lexer().string_literal_value();
    ASSERT_TRUE(value);
    // Pointer equality shows that the value was not copied. The quote is at offset 4, so the text
    // starts at 5, whereas string_literal_start counts from the quote itself.
    EXPECT_EQ(value->data, h.lexer().contents().data() + 5);
    EXPECT_EQ(h.lexer().string_literal_start, 4u);
}

// Scanning accepts these literals and only asking for the value fails, unlike an out-of-range code
// point, which is logged but still gives a value. The error is placed at the start of the literal,
// not at the escape.
TEST(LexerStrings, MalformedEscapesFailTheValue)
{
    const char* cases[] = {R"("\x4")", R"("\x4g")", R"("\u{}")", R"("\u{41")", R"("\u12")", R"("\u{4g}")"};
    for (const char* text : cases) {
        Harness h(text);
        ASSERT_TRUE(h.begin()) << text;
        auto value = h.lexer().string_literal_value();
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error(), LexerError::SyntaxError) << text;
        EXPECT_EQ(h.first_message(), "Syntax Error@0") << text;
    }
}

TEST(LexerStrings, UnterminatedStrings)
{
    // In order: a raw line break inside quotes, a missing closing quote, a backslash as the very
    // last character, and a template without its closing backtick.
    const char* cases[] = {"\"abc\nx\"", "'abc", "\"abc\\", "`abc"};
    for (const char* text : cases) {
        Harness h(text);
        h.tokens();
        EXPECT_TRUE(h.failed) << text;
        ASSERT_FALSE(h.messages().empty()) << text;
    }
    Harness h("x = \"abc\nx\"");
    h.tokens();
    // Offset 4 is the opening quote; the line break that ends the scan is at 8.
    EXPECT_EQ(h.first_message(), "Unterminated string literal@4");
}

// The parser's template loop, as far as the lexer sees it: after a substitution's "}", rescan.
std::vector<std::string> template_pieces(Harness& h, bool raw)
{
    std::vector<std::string> pieces;
    Lexer& lx = h.lexer();
    const auto piece = [&] {
        if (raw) {
            pieces.emplace_back(lx.raw_template_contents());
        } else {
            auto value = lx.string_literal_value();
            // A failed decoding still adds an entry, so later pieces keep their positions in the
            // list.
            pieces.push_back(value ? (value->is_utf16 ? utf8_of(value->utf16()) : std::string(value->utf8())) : "<error>");
        }
    };
    // Steps over a tag or other leading tokens. The caller must have begun the scan, since the
    // current token is looked at first.
    while (lx.token != t_no_substitution_template_literal && lx.token != t_template_head) {
        if (!lx.next())
            return pieces;
    }
    piece();
    if (lx.token == t_no_substitution_template_literal)
        return pieces;
    for (;;) {
        if (!lx.next())
            return pieces;
        // The first "}" is taken as the end of the substitution, so test texts must not put braces
        // of their own inside "${...}".
        while (lx.token != t_close_brace)
            if (!lx.next())
                return pieces;
        // The scanner has read "}" as an ordinary token. Only the rescan makes it a template
        // middle or tail, and a middle sends the loop round for another substitution.
        if (!lx.rescan_close_brace_as_template())
            return pieces;
        piece();
        if (lx.token == t_template_tail)
            return pieces;
    }
}

TEST(LexerTemplates, PiecesAndKinds)
{
    Harness h("`a${b}c${d}e`");
    ASSERT_TRUE(h.begin());
    EXPECT_EQ(h.lexer().token, t_template_head);
    EXPECT_EQ(template_pieces(h, false), (std::vector<std::string>{"a", "c", "e"}));

    Harness raw("t`a${x}\\u{1}${y}b`");
    ASSERT_TRUE(raw.begin());
    // The raw text keeps the escape as its five source characters instead of decoding it to
    // U+0001.
    EXPECT_EQ(template_pieces(raw, true), (std::vector<std::string>{"a", "\\u{1}", "b"}));

    Harness none("`plain`");
    ASSERT_TRUE(none.begin());
    EXPECT_EQ(none.lexer().token, t_no_substitution_template_literal);
    EXPECT_EQ(none.lexer().raw_template_contents(), "plain");
    EXPECT_EQ(none.lexer().string_literal_form, 0);
}

TEST(LexerTemplates, CarriageReturnsBecomeLineFeeds)
{
    Harness h("`a\r\nb\rc`");
    ASSERT_TRUE(h.begin());
    EXPECT_EQ(h.lexer().string_literal_form, 2);
    // Both "\r\n" and a lone "\r" turn into one "\n", so the six source characters become five, in
    // the raw text as well as in the decoded value.
    EXPECT_EQ(h.lexer().raw_template_contents(), "a\nb\nc");
    auto value = h.lexer().string_literal_value();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->utf8(), "a\nb\nc");

    Harness lf("`a\nb`");
    ASSERT_TRUE(lf.begin());
    EXPECT_EQ(lf.lexer().string_literal_form, 0);
}

TEST(LexerTemplates, InvalidEscapesInTaggedTemplates)
{
    // Tagged templates keep invalid escapes in their raw text; only decoding the cooked value fails.
    const char* cases[] = {"tag`\\unicode`", "tag`\\xg`", "tag`\\u{110000`"};
    for (const char* text : cases) {
        Harness h(text);
        auto tokens = h.tokens();
        ASSERT_FALSE(h.failed) << text;
        // The tag and the template. Collecting tokens does not decode values, so the bad escape
        // causes neither a failure nor a message.
        ASSERT_EQ(tokens.size(), 2u) << text;
        EXPECT_TRUE(h.log().messages.empty()) << text;
    }
    Harness h("tag`\\unicode`");
    ASSERT_TRUE(h.begin());
    ASSERT_TRUE(h.lexer().next());
    EXPECT_EQ(h.lexer().raw_template_contents(), "\\unicode");
    EXPECT_FALSE(h.lexer().string_literal_value());
}

TEST(LexerStrings, Utf8ValueOf16BitStrings)
{
    Harness h("\"a\\u{1F600}\\ud800\"");
    ASSERT_TRUE(h.begin());
    auto value = h.lexer().string_literal_value_utf8();
    ASSERT_TRUE(value);
    // The surrogate pair is joined into one four-byte character. The lone surrogate has no UTF-8
    // form and becomes U+FFFD, the bytes ef bf bd.
    EXPECT_EQ(*value, "a\xf0\x9f\x98\x80\xef\xbf\xbd");
}

} // namespace
} // namespace kiv::lexer
