/*
 * Checks small text helpers: number recognition and formatting, escaping for JavaScript, YAML and
 * percent-encoded output, then searching, replacing and joining. Tables pair inputs with expected
 * results, and the remaining tests state single calls directly. Empty needles and cut-off UTF-8
 * get cases of their own, because the helpers answer them differently.
 */
#include "base/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace kiv;

// The whole text has to be a number, so 12abc fails. A bare sign or an exponent without digits
// fails too, while a point may lack digits on one side.
TEST(TextHelpers, IsNumericString)
{
    struct Case {
        std::string_view text;
        bool expected;
    };
    const Case cases[] = {
        {"12", true}, {"-1.5e3", true}, {"+Infinity", true}, {"NaN", true}, {"12abc", false}, {"-", false},
        {"", false}, {"inf", true}, {"-INF", true}, {".5", true}, {"1.", true}, {"1e", false}, {"e5", false},
        {"0x10", false}, {"1e+5", true}, {"infinityx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_numeric_string(c.text), c.expected) << c.text;
}

// Reads the number at the start and ignores what follows it. Infinity is refused here, though
// is_numeric_string takes +Infinity; overflow such as 1e999 still returns a value, HUGE_VAL.
TEST(TextHelpers, ParseDoublePrefix)
{
    EXPECT_EQ(strings::parse_double_prefix("3px"), std::optional<double>(3));
    EXPECT_FALSE(strings::parse_double_prefix("px").has_value());
    EXPECT_FALSE(strings::parse_double_prefix("").has_value());
    EXPECT_FALSE(strings::parse_double_prefix("Infinity").has_value());
    EXPECT_EQ(strings::parse_double_prefix("-2.5e2x"), std::optional<double>(-250));
    EXPECT_EQ(strings::parse_double_prefix("+.5"), std::optional<double>(0.5));
    EXPECT_EQ(strings::parse_double_prefix("1e999"), std::optional<double>(HUGE_VAL));
}

TEST(TextHelpers, FormatJsNumber)
{
    struct Case {
        double value;
        std::string_view text;
    };
    // Plain digits are used up to 1e20 and down to 0.000001; 1e21 and 1e-7 switch to an exponent.
    // 0.1 + 0.2 keeps the 17 digits it needs to read back as the same double, and negative zero
    // loses its sign.
    const Case cases[] = {
        {0, "0"}, {-0.0, "0"}, {1, "1"}, {-1.5, "-1.5"}, {0.1, "0.1"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"}, {1e-7, "1e-7"}, {0.000001, "0.000001"},
        {1.5e-10, "1.5e-10"}, {NAN, "NaN"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"},
        {0.1 + 0.2, "0.30000000000000004"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
        {255, "255"}, {12.75, "12.75"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings::format_js_number(c.value).view(), c.text) << c.text;
}

TEST(TextHelpers, JsStringLiteral)
{
    auto lit = [](std::string_view in, bool ascii_only) {
        ByteList out;
        strings::write_js_string_literal(in, out, ascii_only);
        return std::string(out.view());
    };
    EXPECT_EQ(lit("a\n\"b", false), "\"a\\n\\\"b\"");
    EXPECT_EQ(lit("\xE2\x80\xA8", false), "\"\\u2028\"");
    EXPECT_EQ(lit("\xF0\x9F\x98\x80", true), "\"\\uD83D\\uDE00\"");
    EXPECT_EQ(lit("\xF0\x9F\x98\x80", false), "\"\xF0\x9F\x98\x80\"");
    EXPECT_EQ(lit("$'`\\", false), "\"$'`\\\\\"");
    EXPECT_EQ(lit("\x07\x01\x7F", false), "\"\\x07\\u0001\x7F\"");
    EXPECT_EQ(lit("\x7F" "a", true), "\"\\u007Fa\"");
    EXPECT_EQ(lit("\xC3\xA9", true), "\"\\u00E9\"");
    EXPECT_EQ(lit("a\xC3(", false), "\"a\\u0000\"");
    EXPECT_EQ(lit("\xED\xA0\x80", false), "\"\\uD800\"");
}

TEST(TextHelpers, NeedsYamlQuotes)
{
    struct Case {
        std::string_view text;
        bool expected;
    };
    // Letter case matters, as Nope is quoted and nope is not. Quotes that were not needed leave a
    // YAML string's value unchanged.
    const Case cases[] = {
        {"lodash", false}, {"_private", true}, {"Node", true}, {"a b", true}, {"", true}, {"Yesterday", true},
        {"true-ish", true}, {"falsy", false}, {"a:b", true}, {"a,b", true}, {"a[0]", true}, {"semver", false},
        {"1abc", true}, {"Nope", true}, {"nope", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(needs_yaml_quotes(c.text), c.expected) << c.text;
}

TEST(TextHelpers, PercentEscape)
{
    struct Case {
        std::string_view in;
        std::string_view out;
        strings::PercentEscapeResult result;
    };
    using R = strings::PercentEscapeResult;
    // On cut_off, out holds text only up to the last escape: for ok#ab and a broken tail it is
    // ok%23, and the pending ab is missing. A percent sign is escaped itself.
    const Case cases[] = {
        {"a b#c", "a b%23c", R::complete},
        {"\xC3\xA9", "%c3%a9", R::complete},
        {"\xE2", "", R::cut_off},
        {"x%y\n", "x%25y%0a", R::complete},
        {"ok#ab\xE2\x82", "ok%23", R::cut_off},
        {"\"[]^|~;\\", "%22%5b%5d%5e%7c%7e%3b%5c", R::complete},
        {"", "", R::complete},
    };
    for (const Case& c : cases) {
        ByteList out;
        EXPECT_EQ(strings::percent_escape(c.in, out), c.result) << c.in;
        EXPECT_EQ(out.view(), c.out) << c.in;
    }
}

TEST(TextHelpers, SearchAndCompare)
{
    // An empty needle is not found here, although has_prefix accepts an empty prefix and
    // index_in_list finds an empty entry.
    EXPECT_FALSE(strings::index_of("abc", "").has_value());
    EXPECT_FALSE(strings::index_of("ab", "abc").has_value());
    EXPECT_EQ(strings::index_of("abcbc", "c"), std::optional<size_t>(2));
    EXPECT_EQ(strings::index_of("abcbc", "bc"), std::optional<size_t>(1));
    EXPECT_TRUE(strings::has_prefix("abc", ""));
    EXPECT_FALSE(strings::has_nonempty_prefix("abc", ""));
    EXPECT_TRUE(strings::has_nonempty_prefix("abc", "ab"));
    EXPECT_TRUE(strings::has_prefix_word("import x", "import"));
    EXPECT_TRUE(strings::has_prefix_word("import", "import"));
    EXPECT_FALSE(strings::has_prefix_word("imports", "import"));
    // The next character decides: é would continue the identifier, while the lone C3 below is no
    // complete character and ends the word.
    EXPECT_FALSE(strings::has_prefix_word("import\xC3\xA9", "import"));
    EXPECT_TRUE(strings::has_prefix_word("import\xC3", "import"));
    EXPECT_TRUE(strings::has_prefix_word("import(", "import"));
    const std::vector<std::string_view> a = {"x", "", "y"};
    const std::vector<std::string_view> b = {"z", ""};
    const std::vector<std::string_view> none;
    EXPECT_EQ(strings::index_in_list(a, ""), std::optional<size_t>(1));
    EXPECT_FALSE(strings::index_in_list(a, "q").has_value());
    EXPECT_TRUE(strings::lists_intersect(a, b));
    EXPECT_FALSE(strings::lists_intersect(a, none));
    EXPECT_EQ(strings::trim_left_byte("//a/", '/'), "a/");
    EXPECT_EQ(strings::trim_left_byte("///", '/'), "");
    EXPECT_TRUE(bytes_eql("abc", "abc"));
    EXPECT_FALSE(bytes_eql("abc", "abd"));
}

TEST(TextHelpers, BuildingText)
{
    // Matches are taken from the left without overlap: the first two letters become b and the
    // third remains.
    EXPECT_EQ(strings::replace_all("aaa", "aa", "b").view(), "ba");
    EXPECT_EQ(strings::replace_all("a.b.c", ".", "::").view(), "a::b::c");
    EXPECT_EQ(strings::replace_all("abc", "", "x").view(), "abc");
    EXPECT_EQ(strings::replaced_length("a.b.c", ".", 2), 7u);
    char buf[16];
    // Returns the number of replacements, not the length written.
    EXPECT_EQ(strings::replace_into("a.b", ".", "-", buf), 1u);
    EXPECT_EQ(std::string_view(buf, 3), "a-b");
    EXPECT_EQ(strings::concat2("ab", "cd").view(), "abcd");
    const std::string_view parts[] = {"x", "", "yz"};
    EXPECT_EQ(strings::concat(parts).view(), "xyz");
    ByteList z = strings::dupe_z("hi");
    EXPECT_EQ(z.view(), "hi");
    EXPECT_EQ(z.data()[2], '\0');
    const std::string_view lower = "already lower";
    // Input without capitals comes back as a view of the same bytes, so that result lives only as
    // long as the input.
    EXPECT_EQ(strings::to_lower_ascii_if_needed(lower, buf).data(), lower.data());
    EXPECT_EQ(strings::to_lower_ascii_if_needed("MiXed", buf), "mixed");
    EXPECT_EQ(strings::hex_lower("\x01\xAB\xFF").view(), "01abff");
    char small[5];
    // Three bytes need six digits and only five places exist, so two whole pairs are written and
    // the third byte is left out.
    EXPECT_EQ(strings::hex_lower_into(small, "\x01\x02\x03"), 4u);
    EXPECT_EQ(std::string_view(small, 4), "0102");
}
