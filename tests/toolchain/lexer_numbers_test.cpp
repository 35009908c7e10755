// Numeric literals: radixes, legacy octal, separators, exponents and BigInts, with their values
// and the failures of malformed literals.

#include <cmath>

#include <gtest/gtest.h>

#include "lexer_test_support.h"

namespace kiv::lexer {
namespace {

using namespace testing;
using enum TokenKind;

struct NumberCase {
    const char* text;
    double value;
    bool legacy_octal;
};

TEST(LexerNumbers, Values)
{
    const NumberCase cases[] = {
        {"0", 0, false},
        {"0x1F", 31, false},
        {"0X1f", 31, false},
        {"0o17", 15, false},
        {"0b101", 5, false},
        {"017", 15, true},
        {"019", 19, true},
        {"0718", 718, true},
        {"08", 8, false},
        {"089", 89, false},
        {"08.5", 8.5, false},
        {"1_000", 1000, false},
        {"1e5", 100000, false},
        {"1.e3", 1000, false},
        {"1E-2", 0.01, false},
        {"1e+2", 100, false},
        {".5", 0.5, false},
        {"5.", 5, false},
        {"123456789", 123456789, false},
        {"4294967296", 4294967296.0, false},
        {"1_2_3_4_5_6", 123456, false},
        {"0xFFFFFFFFFFFFFFFF", 18446744073709551616.0, false},
        {"0x20000000000001", 9007199254740992.0, false},
        {"1e400", HUGE_VAL, false},
        {"0.1", 0.1, false},
    };
    for (const NumberCase& c : cases) {
        Harness h(c.text);
        auto tokens = h.tokens();
        ASSERT_FALSE(h.failed) << c.text << " " << h.first_message();
        ASSERT_EQ(tokens.size(), 1u) << c.text;
        EXPECT_EQ(tokens[0].kind, t_numeric_literal) << c.text;
        EXPECT_EQ(h.lexer().number, c.value) << c.text;
        EXPECT_EQ(h.lexer().is_legacy_octal_literal, c.legacy_octal) << c.text;
    }
}

TEST(LexerNumbers, BigIntegers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1n", "1"}, {"0n", "0"}, {"0x1Fn", "0x1F"}, {"0x1_Fn", "0x1F"}, {"0x1F_Fn", "0x1FF"},
        {"1_000n", "1000"}, {"0b11n", "0b11"}, {"123456789012345678901234567890n", "123456789012345678901234567890"},
    };
    for (const auto& [text, digits] : cases) {
        Harness h(text);
        auto tokens = h.tokens();
        ASSERT_FALSE(h.failed) << text;
        ASSERT_EQ(tokens.size(), 1u) << text;
        EXPECT_EQ(tokens[0].kind, t_big_integer_literal) << text;
        EXPECT_EQ(h.lexer().identifier, digits) << text;
    }
}

TEST(LexerNumbers, MalformedLiteralsAreSyntaxErrors)
{
    const char* cases[] = {
        "0x", "0b", "0b2", "0b102", "0o8", "0xG", "1__0", "1_", "1_.5", "1._5", "1_e5", "1e_5", "0_1", "0_7",
        "017_1", "07_1", "0x_1", "0x1_", "01n", "00n", "017n", "08n", "09n", "0.5n", "1.5n", "1e3n", "1e", "1e+",
        "3in", "1nx", "0x1g", "089_1",
    };
    for (const char* text : cases) {
        Harness h(text);
        h.tokens();
        EXPECT_TRUE(h.failed) << text;
        EXPECT_EQ(h.first_message(), "Syntax Error@0") << text;
    }
}

TEST(LexerNumbers, SequencesAroundDots)
{
    {
        Harness h("1.2.3");
        auto tokens = h.tokens();
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[0].raw, "1.2");
        EXPECT_EQ(tokens[1].raw, ".3");
        EXPECT_EQ(h.lexer().number, 0.3);
    }
    {
        Harness h("1..toString");
        auto tokens = h.tokens();
        ASSERT_EQ(tokens.size(), 3u);
        EXPECT_EQ(tokens[0].raw, "1.");
        EXPECT_EQ(tokens[1].kind, t_dot);
        EXPECT_EQ(tokens[2].kind, t_identifier);
    }
}

TEST(LexerNumbers, ShortIntegersNeedNoCopy)
{
    Harness h("123456789 1_2");
    ASSERT_TRUE(h.begin());
    EXPECT_EQ(h.lexer().number, 123456789);
    ASSERT_TRUE(h.lexer().next());
    EXPECT_EQ(h.lexer().number, 12);
}

} // namespace
} // namespace kiv::lexer
