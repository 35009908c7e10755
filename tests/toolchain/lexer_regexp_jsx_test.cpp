// Regular expression literals (rescanned on the parser's request, so "/" is division otherwise)
// and the JSX scanners: names, attribute strings, child text and character references.

#include <gtest/gtest.h>

#include "lexer_test_support.h"

namespace kiv::lexer {
namespace {

using namespace testing;
using enum TokenKind;

struct RegExpCase {
    const char* text; // starts with the literal
    const char* literal;
    uint16_t has_flags;
    uint16_t flags_offset;
    const char* message;
};

TEST(LexerRegExp, Literals)
{
    const RegExpCase cases[] = {
        {"/ab+c/gi;", "/ab+c/gi", 1, 6, ""},
        {"/x/ ", "/x/", 0, 0, ""},
        {"/[/]/g", "/[/]/g", 1, 5, ""},
        {"/a\\/b/", "/a\\/b/", 0, 0, ""},
        {"/=a/", "/=a/", 0, 0, ""},
        {"/a/dgimsuvy", "/a/dgimsuvy", 1, 3, ""},
        {"/a/gg", "/a/gg", 1, 3, "Duplicate flag \"g\" in regular expression@5"},
        {"/a/x", "/a/x", 0, 0, "Invalid flag \"x\" in regular expression@4"},
        {"/a/gG", "/a/gG", 1, 3, "Invalid flag \"G\" in regular expression@5"},
    };
    for (const RegExpCase& c : cases) {
        Harness h(c.text);
        ASSERT_TRUE(h.begin()) << c.text;
        ASSERT_TRUE(h.lexer().token == t_slash || h.lexer().token == t_slash_equals) << c.text;
        ASSERT_TRUE(h.lexer().scan_regexp()) << c.text;
        EXPECT_EQ(h.lexer().raw(), c.literal) << c.text;
        EXPECT_EQ(h.lexer().regexp_flags.has_flags, c.has_flags) << c.text;
        EXPECT_EQ(h.lexer().regexp_flags.flags_offset, c.flags_offset) << c.text;
        EXPECT_EQ(h.first_message(), c.message) << c.text;
    }
    Harness two("/a/x1");
    ASSERT_TRUE(two.begin());
    ASSERT_TRUE(two.lexer().scan_regexp());
    EXPECT_EQ(two.messages(), (std::vector<std::string>{"Invalid flag \"x\" in regular expression",
                                                         "Invalid flag \"1\" in regular expression"}));
}

TEST(LexerRegExp, UnterminatedLiterals)
{
    const char* cases[] = {"/a\nb/", "/a", "/[a/", "/a\\"};
    for (const char* text : cases) {
        Harness h(text);
        ASSERT_TRUE(h.begin());
        EXPECT_FALSE(h.lexer().scan_regexp()) << text;
        EXPECT_EQ(h.first_message(), "Syntax Error@0") << text;
    }
}

TEST(LexerRegExp, DivisionUnlessRescanned)
{
    Harness h("a / b / c");
    EXPECT_EQ(h.kinds(), (std::vector<TokenKind>{t_identifier, t_slash, t_identifier, t_slash, t_identifier}));
    Harness eq("x /= 2");
    EXPECT_EQ(eq.kinds(), (std::vector<TokenKind>{t_identifier, t_slash_equals, t_numeric_literal}));
}

// Tokens inside one JSX tag, starting after the "<".
std::vector<Lexed> tag_tokens(Harness& h)
{
    std::vector<Lexed> out;
    Lexer& lx = h.lexer();
    if (!lx.begin() || !lx.next_inside_jsx_element()) {
        h.failed = true;
        return out;
    }
    while (lx.token != t_end_of_file) {
        out.push_back({lx.token, std::string(lx.raw())});
        if (!lx.next_inside_jsx_element()) {
            h.failed = true;
            break;
        }
    }
    return out;
}

TEST(LexerJsx, TagTokens)
{
    Harness h("a:b-c data-x=\"1\" {...p} /* c */ // d\n/>");
    auto tokens = tag_tokens(h);
    ASSERT_FALSE(h.failed);
    ASSERT_EQ(tokens.size(), 12u);
    EXPECT_EQ(tokens[0].raw, "a:b-c");
    EXPECT_EQ(tokens[1].raw, "data-x");
    EXPECT_EQ(tokens[2].kind, t_equals);
    EXPECT_EQ(tokens[3].kind, t_string_literal);
    EXPECT_EQ(tokens[4].kind, t_open_brace);
    EXPECT_EQ(tokens[5].kind, t_dot); // each "." of "..." is a dot inside a tag
    EXPECT_EQ(tokens[8].raw, "p");
    EXPECT_EQ(tokens[10].kind, t_slash);
    EXPECT_EQ(tokens[11].kind, t_greater_than);

    Harness bad("a:1>");
    tag_tokens(bad);
    EXPECT_TRUE(bad.failed);
    EXPECT_EQ(bad.first_message(), "Expected identifier after \"a:\" in namespaced JSX name@2");

    Harness svg("svg: rect");
    tag_tokens(svg);
    EXPECT_EQ(svg.first_message(), "Expected identifier after \"svg:\" in namespaced JSX name@4");

    Harness open("a /* x");
    tag_tokens(open);
    EXPECT_EQ(open.first_message(), "Expected \"*/\" to terminate multi-line comment@6");
}

std::string jsx_string_value(Lexer& lx)
{
    auto value = lx.string_literal_value();
    if (!value)
        return "<error>";
    return value->is_utf16 ? utf8_of(value->utf16()) : std::string(value->utf8());
}

TEST(LexerJsx, AttributeStrings)
{
    {
        Harness h("'a\\\"b'");
        ASSERT_TRUE(h.lexer().begin());
        ASSERT_TRUE(h.lexer().next_inside_jsx_element());
        EXPECT_EQ(jsx_string_value(h.lexer()), "a\\\"b");
        EXPECT_EQ(h.lexer().previous_backslash_quote_in_jsx, (logger::Range{-1, 0}));
    }
    {
        Harness h("\"a\\\"b\"");
        ASSERT_TRUE(h.lexer().begin());
        ASSERT_TRUE(h.lexer().next_inside_jsx_element());
        EXPECT_EQ(jsx_string_value(h.lexer()), "a\\");
        EXPECT_EQ(h.lexer().previous_backslash_quote_in_jsx, (logger::Range{2, 2}));
    }
    {
        Harness h("\"a &amp; b\"");
        ASSERT_TRUE(h.lexer().begin());
        ASSERT_TRUE(h.lexer().next_inside_jsx_element());
        EXPECT_EQ(h.lexer().string_literal_form, 1);
        EXPECT_EQ(jsx_string_value(h.lexer()), "a & b");
    }
    {
        Harness h("\"line\n  two\"");
        ASSERT_TRUE(h.lexer().begin());
        ASSERT_TRUE(h.lexer().next_inside_jsx_element());
        EXPECT_EQ(h.lexer().string_literal_form, 0); // line breaks alone keep the text verbatim
        EXPECT_EQ(jsx_string_value(h.lexer()), "line\n  two");
    }
    {
        Harness h("\"open");
        ASSERT_TRUE(h.lexer().begin());
        EXPECT_FALSE(h.lexer().next_inside_jsx_element());
        EXPECT_EQ(h.first_message(), "Syntax Error@0");
    }
}

struct ChildCase {
    const char* text; // ends with "<" so the child text ends
    const char* value;
    uint8_t form;
};

TEST(LexerJsx, ChildText)
{
    const ChildCase cases[] = {
        {"\n  Hello\n  world\n<", "Hello world", 1},
        {"  a  <", "  a  ", 0},
        {"  hello  \n<", "  hello", 1},
        {"\n  hello  <", "hello  ", 1},
        {"a\n\n  \nb<", "a b", 1},
        {"&amp;&lt;&#65;&#x41;<", "&<AA", 1},
        {"&AMP;<", "&AMP;", 1},
        {"&unknown;<", "&unknown;", 1},
        {"a & b<", "a & b", 1},
        {"&#-0;<", std::string(1, '\0').c_str(), 1},
        {"&#1_0;x<", "\nx", 1},
        {"caf\xc3\xa9<", "caf\xc3\xa9", 1},
        {"&hearts;&nbsp;&apos;<", "\xe2\x99\xa5\xc2\xa0'", 1},
    };
    for (const ChildCase& c : cases) {
        Harness h(c.text);
        ASSERT_TRUE(h.lexer().begin());
        ASSERT_TRUE(h.lexer().next_jsx_child()) << c.text;
        ASSERT_EQ(h.lexer().token, t_string_literal) << c.text;
        EXPECT_EQ(h.lexer().string_literal_form, c.form) << c.text;
        const std::string expected = std::string(c.text) == "&#-0;<" ? std::string(1, '\0') : std::string(c.value);
        EXPECT_EQ(jsx_string_value(h.lexer()), expected) << c.text;
        EXPECT_TRUE(h.log().messages.empty()) << c.text;
        ASSERT_TRUE(h.lexer().next_jsx_child());
        EXPECT_EQ(h.lexer().token, t_less_than);
    }
}

TEST(LexerJsx, WhiteSpaceOnlyChildGivesNoToken)
{
    Harness h("\n   \n  {x}");
    ASSERT_TRUE(h.lexer().begin());
    ASSERT_TRUE(h.lexer().next_jsx_child());
    EXPECT_EQ(h.lexer().token, t_open_brace);
    EXPECT_TRUE(h.lexer().has_newline_before);

    Harness open("text");
    ASSERT_TRUE(open.lexer().begin());
    EXPECT_FALSE(open.lexer().next_jsx_child());
    EXPECT_EQ(open.first_message(), "Syntax Error@0");
}

TEST(LexerJsx, EntityErrors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"&#;<", "Invalid JSX entity escape: #"},
        {"&#x;<", "Invalid JSX entity escape: #x"},
        {"&#X41;<", "Invalid JSX entity escape: #X41"},
        {"&#_1;<", "Invalid JSX entity escape: #_1"},
        {"&#1114112;<", "JSX entity escape is too big: #1114112"},
        {"&#x110000;<", "JSX entity escape is too big: #x110000"},
        {"&#-1;<", "JSX entity escape is too big: #-1"},
        {"&#99999999999;<", "JSX entity escape is too big: #99999999999"},
    };
    for (const auto& [text, message] : cases) {
        Harness h(text);
        ASSERT_TRUE(h.lexer().begin());
        ASSERT_TRUE(h.lexer().next_jsx_child()) << text;
        EXPECT_EQ(jsx_string_value(h.lexer()), "\xef\xbf\xbd") << text;
        ASSERT_EQ(h.messages().size(), 1u) << text;
        EXPECT_EQ(h.messages()[0], message) << text;
    }
}

TEST(LexerJsx, EntityTable)
{
    EXPECT_EQ(jsx_entity("amp"), 38u);
    EXPECT_EQ(jsx_entity("Alpha"), 913u);
    EXPECT_EQ(jsx_entity("alpha"), 945u);
    EXPECT_EQ(jsx_entity("thetasym"), 977u);
    EXPECT_EQ(jsx_entity("sup1"), 185u);
    EXPECT_EQ(jsx_entity("there4"), 8756u);
    EXPECT_EQ(jsx_entity("apos"), 39u);
    EXPECT_EQ(jsx_entity("AMP"), std::nullopt);
    EXPECT_EQ(jsx_entity("x"), std::nullopt);
}

} // namespace
} // namespace kiv::lexer
