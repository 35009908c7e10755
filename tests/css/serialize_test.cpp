// Token and number printing, and the messages of the error kinds.

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/arena.h"
#include "css/serialize.h"
#include "css/tokenizer.h"

namespace kiv::css {
namespace {

// Hands the callable a Printer that writes through a StringSink into a local string, then returns
// that string. Callers pass a lambda whose result must test true when the write succeeded.
std::string printed(auto&& write)
{
    std::string out;
    StringSink sink(out);
    Printer printer(sink);
    // EXPECT rather than ASSERT, because the fatal gtest macros return without a value and can't
    // be used in a function returning a string. After a failure the partial text still goes back
    // to the caller's comparison.
    EXPECT_TRUE(write(printer));
    return out;
}

TEST(CssSerialize, RestrictPrecision)
{
    // The two flags describe the printed text, not the float: 9.999999f rounds to "10", so point
    // is false. Six significant digits are kept and lost integer places become zeros, as in
    // 123456789 to 123457000. Negative zero loses its sign here, while the token printer below
    // keeps it.
    struct Case {
        float value;
        std::string_view text;
        bool point;
        bool exponent;
    } cases[] = {
        {3.14159265f, "3.14159", true, false},
        {0.1f, "0.1", true, false},
        {100, "100", false, false},
        {123456789.0f, "123457000", false, false},
        {9.999999f, "10", false, false},
        {1e-7f, "1e-7", false, true},
        {0.000001f, "10e-7", false, true},
        {-0.0001234567f, "-0.000123457", true, false},
        {1e21f, "1e+21", false, true},
        {12.5f, "12.5", true, false},
        {-5, "-5", false, false},
        {-0.5f, "-0.5", true, false},
        {-9.9999999f, "-10", false, false},
        {123456.7f, "123457", false, false},
        {0, "0", false, false},
        {-0.0f, "0", false, false},
        {999999, "999999", false, false},
        {-999999, "-999999", false, false},
        {1e6f, "1000000", false, false},
        {1234567, "1234570", false, false},
        // Short decimals (up to four places, under 10000), and their neighbours that are not.
        {0.001f, "0.001", true, false},
        {-0.375f, "-0.375", true, false},
        {1.0001f, "1.0001", true, false},
        {9999.5f, "9999.5", true, false},
        {9999.9999f, "10000", false, false},
        {0.00015f, "0.00015", true, false},
        {10000.5f, "10000.5", true, false},
        {0.1f + 0.2f, "0.3", true, false},
        {2.0f / 3.0f, "0.666667", true, false},
    };
    for (const Case& c : cases) {
        PrecisionText text = restrict_precision(c.value);
        // The value is streamed into each check because the loop shares one source line, so a
        // failure would otherwise not show which row broke.
        EXPECT_EQ(text.text(), c.text) << c.value;
        EXPECT_EQ(text.has_decimal_point, c.point) << c.value;
        EXPECT_EQ(text.has_exponent, c.exponent) << c.value;
    }
}

TEST(CssSerialize, Dimensions)
{
    // The zero before the point is dropped, but a plain zero keeps its digit and unit. Unit "e3"
    // after 1 would read back as the number 1e3, so its e is written as the hex escape \65, with a
    // space that ends the escape. In "em" no digit follows the e, so it stays as it is.
    struct Case {
        float value;
        std::string_view unit;
        std::string_view text;
    } cases[] = {
        {0, "px", "0px"},
        {0.25f, "deg", ".25deg"},
        {-0.75f, "s", "-.75s"},
        {1.5f, "px", "1.5px"},
        {0.5f, "px", ".5px"},
        {-0.5f, "em", "-.5em"},
        {-1e-7f, "px", "-1e-7px"},
        {1, "e3", "1\\65 3"},
        {2, "em", "2em"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed([&](Printer& p) { return serialize_dimension(c.value, c.unit, p); }), c.text) << c.text;
}

TEST(CssSerialize, Tokens)
{
    // The integer flag and sign flag are passed separately from the value because they change the
    // output: -0.0f prints as "-0" with the integer flag and "-0.0" without it, and 5 needs the
    // sign flag to become "+5".
    auto number = [](TokenKind kind, float value, bool has_int, bool sign, std::string_view unit = {}) {
        Token token = Token::make(kind, unit);
        // For a percentage this is the fraction, so 0.5 prints as 50%.
        token.value = value;
        token.has_int_value = has_int;
        token.int_value = static_cast<int32_t>(value);
        token.has_sign = sign;
        return token;
    };
    // Escaping depends on the kind: "1a" needs its leading digit escaped as an Ident but not as a
    // Hash. The row with a NUL passes the length 4, since a view made from the bare literal would
    // stop at the NUL. Its literal is split before the b because \x1F would otherwise take b as
    // another hex digit.
    struct Case {
        Token token;
        std::string_view text;
    } cases[] = {
        {number(TokenKind::Dimension, 1, true, false, "e3"), "1\\65 3"},
        {number(TokenKind::Dimension, 1, true, false, "em"), "1em"},
        {number(TokenKind::Dimension, 1, true, false, "E-x"), "1\\65 -x"},
        {number(TokenKind::Percentage, 0.5f, true, false), "50%"},
        {number(TokenKind::Number, 5, true, true), "+5"},
        {number(TokenKind::Number, -0.0f, true, true), "-0"},
        {number(TokenKind::Number, -0.0f, false, true), "-0.0"},
        {number(TokenKind::Number, 3, false, false), "3.0"},
        {number(TokenKind::Number, std::numeric_limits<float>::infinity(), false, false), "3.40282e38"},
        {Token::make(TokenKind::BadString, "ab"), "\"ab"},
        {Token::make(TokenKind::BadUrl, "a b("), "url(a b()"},
        {Token::make(TokenKind::UnquotedUrl, "a b(\")"), "url(a\\20 b\\(\\\"\\))"},
        {Token::make(TokenKind::Ident, "-"), "\\-"},
        {Token::make(TokenKind::Ident, "1a"), "\\31 a"},
        {Token::make(TokenKind::Ident, "-1a"), "-\\31 a"},
        {Token::make(TokenKind::Ident, "--a.b"), "--a\\.b"},
        {Token::make(TokenKind::Ident, std::string_view("a\0\x1F" "b", 4)), "a\xEF\xBF\xBD\\1f b"},
        {Token::make(TokenKind::Hash, "1a"), "#1a"},
        {Token::make(TokenKind::IDHash, "a b"), "#a\\ b"},
        {Token::make(TokenKind::QuotedString, "a\"\\\n"), "\"a\\\"\\\\\\a \""},
        {Token::make(TokenKind::Function, "url"), "url("},
        {Token::make(TokenKind::AtKeyword, "media"), "@media"},
        {Token::make(TokenKind::Comment, " c "), "/* c */"},
        {Token::make(TokenKind::DashMatch), "|="},
        {Token::make_delim(0x00E9), "\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed([&](Printer& p) { return print_token(c.token, p); }), c.text) << c.text;
}

TEST(CssSerialize, LineFeedsAdvanceThePrinterLine)
{
    std::string out;
    StringSink sink(out);
    Printer printer(sink);
    // ASSERT on each write, since the positions checked later build on the earlier ones. Lines and
    // columns both count from zero.
    ASSERT_TRUE(print_token(Token::make(TokenKind::Ident, "abc"), printer));
    EXPECT_EQ(printer.column(), 3u);
    ASSERT_TRUE(print_token(Token::make_delim('\n'), printer));
    EXPECT_EQ(printer.line(), 1u);
    EXPECT_EQ(printer.column(), 0u);
    ASSERT_TRUE(print_token(Token::make(TokenKind::WhiteSpace, "\n\n  "), printer));
    EXPECT_EQ(printer.line(), 3u);
    EXPECT_EQ(printer.column(), 2u);
}

TEST(CssSerialize, AFailedWriteStopsPrinting)
{
    // Six characters are sent to a sink of size 4, so the write has to fail.
    FixedSink<4> sink;
    Printer printer(sink);
    auto result = print_token(Token::make(TokenKind::Ident, "abcdef"), printer);
    // Fatal, because the error may be read only when the result holds one.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, PrinterErrorKind::FormattingError);
    std::string message;
    result.error().append_message(message);
    EXPECT_EQ(message, "Formatting error occurred");
    // Even a single character must be refused after the failure.
    EXPECT_FALSE(printer.write_str("x"));
}

// Printed tokens read back as the same tokens.
TEST(CssSerialize, TokensRoundTrip)
{
    // Tokens are compared rather than text, because printing may change the spelling: the
    // single-quoted string comes out in double quotes.
    std::string_view texts[] = {
        "a -b --c \\31 x #id #1 'str\\'' url(a\\ b) 1.5e3px 50% -0 +7 1e3 .5em",
        "@media (min-width: 100px) { a > b ~ c + d { e: f(1, 2) !important } }",
        "[a~=b] [c|=d] [e^=f] [g$=h] [i*=j] <!-- --> /* c */ ; , :",
        "\xC3\xA9t\xC3\xA9 \\0 \\D800 u+1?? 1\\65 3",
    };
    for (std::string_view text : texts) {
        // Declared before the tokenizers and the token list, so it is destroyed after them and
        // outlasts the comparison.
        Arena arena;
        Tokenizer first(text, arena.allocator());
        std::vector<Token> tokens;
        std::string out;
        StringSink sink(out);
        Printer printer(sink);
        Token token;
        while (first.next_token(token)) {
            tokens.push_back(token);
            // Tokens are printed back to back with nothing added between them, so any separation
            // must come from the tokens themselves.
            ASSERT_TRUE(print_token(token, printer));
        }
        // Built only once the first loop has finished writing the text it reads.
        Tokenizer second(out, arena.allocator());
        size_t i = 0;
        while (second.next_token(token)) {
            // Stops before tokens[i] could run past the end when the printed text yields extra
            // tokens.
            ASSERT_LT(i, tokens.size()) << out;
            EXPECT_TRUE(token.eql(tokens[i])) << text << " token " << i << " printed as " << out;
            i++;
        }
        // Catches the opposite case, where the printed text yields too few tokens and the loop
        // simply ends early.
        EXPECT_EQ(i, tokens.size()) << out;
    }
}

TEST(CssErrors, Messages)
{
    // Both enums have an EndOfInput and an UnexpectedToken, and their messages differ in the case
    // of the first letter, so each family has its own builder.
    auto basic = [](BasicParseErrorKind kind) { return ParseError {ParseErrorKind::of(kind), {}}; };
    auto custom = [](CustomParseErrorKind kind) { return ParseError {ParseErrorKind::of(kind), {}}; };
    ParseError unexpected = basic(BasicParseErrorKind::UnexpectedToken);
    unexpected.kind.token = Token::make(TokenKind::AtKeyword, "media");
    ParseError at_rule = basic(BasicParseErrorKind::AtRuleInvalid);
    at_rule.kind.name = "foo";
    ParseError unknown = custom(CustomParseErrorKind::UnknownAtRule);
    unknown.kind.name = "foo";
    ParseError value = custom(CustomParseErrorKind::UnexpectedValue);
    // For this kind, name holds what was expected and received holds what was found.
    value.kind.name = "ident";
    value.kind.received = "number";
    SelectorError class_error {SelectorErrorKind::ClassNeedsIdentifier, Token::make(TokenKind::Number), {}};
    // Set before the selector error is wrapped on the next line, as the message ends with this
    // number.
    class_error.token.value = 1;
    ParseError selector {ParseErrorKind::of(class_error), {}};
    ParseError pseudo {ParseErrorKind::of(SelectorError {SelectorErrorKind::UnsupportedPseudo, {}, "hover2"}), {}};
    ParseError percent = custom(CustomParseErrorKind::UnexpectedToken);
    percent.kind.token = Token::make(TokenKind::Percentage);
    percent.kind.token.value = 0.5f;
    struct Case {
        ParseError error;
        std::string_view message;
    } cases[] = {
        {unexpected, "unexpected token: media"},
        {basic(BasicParseErrorKind::EndOfInput), "unexpected end of input"},
        {at_rule, "invalid @ rule encountered: '@foo'"},
        {basic(BasicParseErrorKind::AtRuleBodyInvalid), "invalid @ body rule encountered"},
        {unknown, "Unknown at-rule @foo"},
        {custom(CustomParseErrorKind::EndOfInput), "Unexpected end of input"},
        {value, "Expected ident, received number"},
        {selector, "Invalid selector. Expected identifier after '.' in class selector, found: 1"},
        {pseudo, "Invalid selector. Unsupported pseudo-class or pseudo-element 'hover2'"},
        {percent, "Unexpected token: 50%"},
        {custom(CustomParseErrorKind::MaximumNestingDepth), "Maximum CSS nesting depth exceeded"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.message(), c.message);

    PrinterError url {PrinterErrorKind::AmbiguousUrlInCustomProperty, "./img.png"};
    std::string message;
    url.append_message(message);
    EXPECT_EQ(message, "Ambiguous relative URL './img.png' in custom property declaration");
}

TEST(CssErrors, TokenDisplay)
{
    // The display drops the marks around a name or string, such as @, #, quotes and the opening
    // parenthesis. Numbers are shown from their value, so 1e3 becomes 1000.
    struct Case {
        std::string_view text;
        std::string_view shown;
    } cases[] = {
        {"0.25", "0.25"}, {"10px", "10px"}, {"*", "*"}, {"@media", "media"}, {"'q'", "q"}, {"url(a)", "a"},
        {"#x", "x"}, {"f(", "f"}, {"1e3", "1000"},
    };
    for (const Case& c : cases) {
        Arena arena;
        Tokenizer tokenizer(c.text, arena.allocator());
        Token token;
        // Only the first token of each text is displayed, and the test stops if there is none.
        ASSERT_TRUE(tokenizer.next_token(token));
        std::string out;
        append_token_display(token, out);
        EXPECT_EQ(out, c.shown) << c.text;
    }
}

}
}
