// The tokenizer's own rules beyond the shared fixtures: locations in UTF-16 columns, numbers,
// urls, escapes, source-map directives and hostile input.

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/arena.h"
#include "base/wyhash.h"
#include "css/tokenizer.h"

namespace kiv::css {
namespace {

// Keeps the arena together with the tokens, because the tokenizer allocates from it and a token's
// text is a view that may point there. starts[i] is the place where tokens[i] begins.
struct Tokenized {
    Arena arena;
    std::vector<Token> tokens;
    std::vector<SourceLocation> starts;
};

// Appends the tokens of text to out, so a test passes a fresh object for each case. The tokenizer
// is gone on return, but the arena in out and the caller's text are still there for the views.
void tokenize(std::string_view text, Tokenized& out)
{
    Tokenizer tokenizer(text, out.arena.allocator());
    Token token;
    for (;;) {
        // Taken before the read: afterwards the tokenizer stands behind the token, and its
        // location would be that of the next one.
        SourceLocation start = tokenizer.location();
        // False means that there was no further token, so the contents of token are not stored.
        if (!tokenizer.next_token(token))
            break;
        out.tokens.push_back(token);
        out.starts.push_back(start);
    }
}

TEST(CssTokenizer, LineBreaksAndColumns)
{
    struct Case {
        std::string_view text;
        SourceLocation last;
    } cases[] = {
        {"a\r\nb", {1, 1}},
        {"a\rb", {1, 1}},
        {"a\fb", {1, 1}},
        {"a\n\nb", {2, 1}},
        {"\xF0\x9F\x98\x80 b", {0, 4}}, // a four-byte character is two columns
        {"\xC3\xA9 b", {0, 3}},
        {"\xE2\x82\xAC b", {0, 3}},
        {"/* \xF0\x9F\x98\x80 */b", {0, 9}},
        {"'\xF0\x9F\x98\x80' b", {0, 6}},
        {"url(\xF0\x9F\x98\x80) b", {0, 9}},
    };
    for (const Case& c : cases) {
        Tokenized out;
        tokenize(c.text, out);
        // Fatal, since back() on an empty vector is undefined.
        ASSERT_FALSE(out.tokens.empty());
        EXPECT_EQ(out.starts.back(), c.last) << c.text;
    }
}

TEST(CssTokenizer, Numbers)
{
    struct Case {
        std::string_view text;
        TokenKind kind;
        // A percentage is held as a fraction, so 5% is 0.05 here while its integer value stays 5.
        float value;
        // True for numbers written without a fraction or an exponent. 1e3 is a whole number but
        // has none, because of the way it is written.
        bool has_int;
        // Clamped to the range of 32 bits: 99999999999 gives INT32_MAX and its negative INT32_MIN,
        // while the float keeps the magnitude.
        int32_t int_value;
        bool has_sign;
        // Empty for plain numbers and percentages. An "e" with no digits behind it is no exponent
        // and becomes the unit, so "1e" is 1 with the unit "e".
        std::string_view unit;
    } cases[] = {
        {"+.5", TokenKind::Number, 0.5f, false, 0, true, ""},
        {"1e3", TokenKind::Number, 1000, false, 0, false, ""},
        {"1e", TokenKind::Dimension, 1, true, 1, false, "e"},
        {"5%", TokenKind::Percentage, 0.05f, true, 5, false, ""},
        {"-0", TokenKind::Number, -0.0f, true, 0, true, ""},
        {"-5px", TokenKind::Dimension, -5, true, -5, true, "px"},
        {"1.5E-2", TokenKind::Number, 0.015f, false, 0, false, ""},
        {"99999999999", TokenKind::Number, 99999999999.0f, true, INT32_MAX, false, ""},
        {"-99999999999", TokenKind::Number, -99999999999.0f, true, INT32_MIN, true, ""},
        {"1e+", TokenKind::Dimension, 1, true, 1, false, "e"},
    };
    for (const Case& c : cases) {
        Tokenized out;
        tokenize(c.text, out);
        // At least one and not exactly one: "1e+" leaves its plus sign to a token of its own, and
        // the checks below look at the first.
        ASSERT_GE(out.tokens.size(), 1u) << c.text;
        const Token& token = out.tokens[0];
        EXPECT_EQ(token.kind, c.kind) << c.text;
        EXPECT_FLOAT_EQ(token.value, c.value) << c.text;
        // -0 compares equal to 0, so the check of the value alone would not notice a lost sign.
        EXPECT_EQ(std::signbit(token.value), std::signbit(c.value)) << c.text;
        EXPECT_EQ(token.has_int_value, c.has_int) << c.text;
        // Without an integer value the number field has no meaning to test, so the 0 in those rows
        // is not compared.
        if (c.has_int) {
            EXPECT_EQ(token.int_value, c.int_value) << c.text;
        }
        EXPECT_EQ(token.has_sign, c.has_sign) << c.text;
        EXPECT_EQ(token.text, c.unit) << c.text;
    }
}

TEST(CssTokenizer, KindsAndTexts)
{
    // Some rows hang on a single character. In "\\41 b" the space ends the escape and is
    // swallowed, giving "Ab". In "'ab\ncd'" the line break ends the first string as a bad one and
    // is itself white space; the last quote then opens a new string, empty at the end of the
    // input. The row with a NUL byte states its length, since a plain literal would stop there.
    struct Case {
        std::string_view text;
        std::vector<std::pair<TokenKind, std::string_view>> tokens;
    } cases[] = {
        {"#-1", {{TokenKind::Hash, "-1"}}},
        {"#-a", {{TokenKind::IDHash, "-a"}}},
        {"# ", {{TokenKind::Delim, ""}, {TokenKind::WhiteSpace, " "}}},
        {"--> <!-- -x", {{TokenKind::CDC, ""}, {TokenKind::WhiteSpace, " "}, {TokenKind::CDO, ""},
                            {TokenKind::WhiteSpace, " "}, {TokenKind::Ident, "-x"}}},
        {"url( \"a\" )", {{TokenKind::Function, "url"}, {TokenKind::WhiteSpace, " "}, {TokenKind::QuotedString, "a"},
                            {TokenKind::WhiteSpace, " "}, {TokenKind::CloseParenthesis, ""}}},
        {"URL(a b)", {{TokenKind::BadUrl, "a b"}}},
        {"url()", {{TokenKind::UnquotedUrl, ""}}},
        {"url(a\\)b)", {{TokenKind::UnquotedUrl, "a)b"}}},
        {"\\41 b", {{TokenKind::Ident, "Ab"}}},
        {"\\0", {{TokenKind::Ident, "\xEF\xBF\xBD"}}},
        {"\\110000", {{TokenKind::Ident, "\xEF\xBF\xBD"}}},
        {"\\D800x", {{TokenKind::Ident, "\xEF\xBF\xBDx"}}},
        {std::string_view("a\0b", 3), {{TokenKind::Ident, "a\xEF\xBF\xBD" "b"}}},
        {"'abc", {{TokenKind::QuotedString, "abc"}}},
        {"'ab\ncd'", {{TokenKind::BadString, "ab"}, {TokenKind::WhiteSpace, "\n"}, {TokenKind::Ident, "cd"},
                         {TokenKind::QuotedString, ""}}},
        {"'a\\\nb'", {{TokenKind::QuotedString, "ab"}}},
        {"/* open", {{TokenKind::Comment, " open"}}},
        {"~= |= ^= $= *=", {{TokenKind::IncludeMatch, ""}, {TokenKind::WhiteSpace, " "}, {TokenKind::DashMatch, ""},
                               {TokenKind::WhiteSpace, " "}, {TokenKind::PrefixMatch, ""}, {TokenKind::WhiteSpace, " "},
                               {TokenKind::SuffixMatch, ""}, {TokenKind::WhiteSpace, " "}, {TokenKind::SubstringMatch, ""}}},
        // A lone surrogate encoded in UTF-8 is taken as name bytes, as every byte 0x80 and above.
        {"a\xED\xA0\x80", {{TokenKind::Ident, "a\xED\xA0\x80"}}},
        // An escape of bytes that are no UTF-8 gives U+FFFD and moves on.
        {"\\\xFF" "a", {{TokenKind::Ident, "\xEF\xBF\xBD" "a"}}},
    };
    for (const Case& c : cases) {
        Tokenized out;
        tokenize(c.text, out);
        // The counts must agree before the loop indexes both lists with the same i.
        ASSERT_EQ(out.tokens.size(), c.tokens.size()) << c.text;
        for (size_t i = 0; i < c.tokens.size(); i++) {
            EXPECT_EQ(out.tokens[i].kind, c.tokens[i].first) << c.text << " token " << i;
            // For kinds without text the empty string in the table is a placeholder and is not
            // compared.
            if (out.tokens[i].carries_text()) {
                EXPECT_EQ(out.tokens[i].text, c.tokens[i].second) << c.text << " token " << i;
            }
        }
    }
}

TEST(CssTokenizer, SourceMapDirectives)
{
    struct Case {
        std::string_view text;
        std::string_view url;
    } cases[] = {
        {"/*# sourceMappingURL=a.map */", "a.map"},
        {"/*# sourceMappingURL=a.map*/", "a.map"},
        {"/*@ sourceMappingURL=a.map\nb */", "a.map"},
        {"/*# sourceMappingURL=a.map *//*# sourceURL=b.css */", "b.css"},
        {"/*# sourceMappingURL=a.map *//*# sourceMappingURL= */", ""},
        {"/* # sourceMappingURL=a.map */", ""},
    };
    for (const Case& c : cases) {
        Arena arena;
        Tokenizer tokenizer(c.text, arena.allocator());
        Token token;
        // Directives are noticed while their comments are read, so the whole text is drained
        // before asking for the result.
        while (tokenizer.next_token(token)) {
        }
        EXPECT_EQ(tokenizer.source_map_url(), c.url) << c.text;
    }
}

TEST(CssTokenizer, SkipsCdcAndCdoBetweenRules)
{
    Arena arena;
    Tokenizer tokenizer(" <!-- /* a */\n--> -x", arena.allocator());
    // Passes over spaces, line breaks and comments along with both markers, yet stops before "-x",
    // which begins with a hyphen like "-->" does.
    tokenizer.skip_cdc_and_cdo();
    Token token;
    ASSERT_TRUE(tokenizer.next_token(token));
    EXPECT_EQ(token.kind, TokenKind::Ident);
    EXPECT_EQ(token.text, "-x");
    // Second line: "-->" fills columns 1 to 3, the space 4 and "-x" 5 and 6, so the tokenizer
    // stands at 7.
    EXPECT_EQ(tokenizer.location(), (SourceLocation {1, 7}));
}

TEST(CssTokenizer, EqualityAndHashFollowTheValue)
{
    Arena arena;
    Tokenizer a("1px 1px 1.0px 'x' \"x\"", arena.allocator());
    std::vector<Token> tokens;
    Token token;
    // White space is left out, so the indices below count the three dimensions and the two
    // strings.
    while (a.next_token(token))
        if (!token.is(TokenKind::WhiteSpace))
            tokens.push_back(token);
    ASSERT_EQ(tokens.size(), 5u);
    // Starts every hash from the same seed, so that two results can differ only by what the token
    // feeds in. Equal tokens must hash alike, or lookups keyed by tokens would miss.
    auto hash = [](const Token& t) {
        Wyhash state = Wyhash::init(0);
        t.hash(state);
        return state.final();
    };
    EXPECT_TRUE(tokens[0].eql(tokens[1]));
    EXPECT_EQ(hash(tokens[0]), hash(tokens[1]));
    EXPECT_FALSE(tokens[0].eql(tokens[2])); // 1.0 has no integer value
    EXPECT_NE(hash(tokens[0]), hash(tokens[2]));
    // The kind of quote is not part of a string's value.
    EXPECT_TRUE(tokens[3].eql(tokens[4]));
}

// Hostile input: every shape finishes, in time linear in its size.
TEST(CssTokenizer, HostileInputEndsInLinearTime)
{
    // Large enough that rescanning from each position would show at once in the time.
    const size_t size = 50 * 1024 * 1024;
    std::vector<std::string> inputs;
    std::string line;
    line.reserve(size);
    // Checks the size before adding, so the text ends up to one piece longer than asked; nothing
    // is cut in the middle.
    while (line.size() < size)
        line += "a{b:c(1px,#fff)} .x\\41 [y~='z'] ";
    inputs.push_back(std::move(line));
    inputs.push_back(std::string(size, '('));
    inputs.push_back("'" + std::string(size, 'a'));
    inputs.push_back("/*" + std::string(size, '*'));
    inputs.push_back("url(" + std::string(size, 'a'));
    // In a name a NUL byte reads as U+FFFD, three bytes in UTF-8, so the text of a token can
    // outgrow its input.
    inputs.push_back(std::string(size, '\0'));
    // A single number whose digits exceed what its integer and float fields can hold.
    inputs.push_back(std::string(size, '9'));
    std::string escapes;
    escapes.reserve(size);
    // Alternates hexadecimal escapes with raw bytes of an encoded surrogate, so the reader keeps
    // switching between decoding and copying.
    while (escapes.size() < size)
        escapes += "\\ED\\A0\\80\xED\xA0\x80";
    inputs.push_back(std::move(escapes));
    for (const std::string& input : inputs) {
        auto start = std::chrono::steady_clock::now();
        // A new arena for each input releases the memory of one case before the next one starts.
        Arena arena;
        Tokenizer tokenizer(input, arena.allocator());
        Token token;
        size_t count = 0;
        while (tokenizer.next_token(token))
            count++;
        // Tells a finished read from a loop that stopped early with input left over.
        EXPECT_TRUE(tokenizer.at_end());
        EXPECT_GT(count, 0u);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A linear pass over 50 MB takes well under a second; quadratic work would take hours.
        EXPECT_LT(seconds, 20.0) << input.substr(0, 16);
    }
}

}
}
