/*
 * Checks which UTF-8 and UTF-16 texts count as identifiers, which code points may start or
 * continue one, which texts pass as package names, and what a text is turned into when it must
 * become an identifier. The larger tests loop over a table of independent rows; they use EXPECT,
 * so a failing row prints its text and the remaining rows still run.
 */
#include "base/identifier.h"

#include <gtest/gtest.h>

#include <string>

using namespace kiv;

TEST(Identifier, IsIdentifier)
{
    struct Case {
        std::string_view text;
        bool expected;
    };
    const Case cases[] = {
        {"$x1", true},
        {"_", true},
        {"1x", false},
        {"a-b", false},
        {"caf\xC3\xA9", true},
        {"", false},
        {"x\xE2\x80\x8D", true},  // ZWJ continues an identifier (Unicode 15.1)
        {"\xE2\x80\x8D", false},  // but cannot start one
        {"x\xC2\xB7", true},      // U+00B7
        {"x\xE3\x83\xBB", true},  // U+30FB, ID_Continue since 15.1
        {"\xF0\xAE\xAF\xB0", true}, // U+2EBF0, CJK Extension I (15.1)
        {"\xF0\x9F\x98\x80", false}, // emoji
        {"class", true},
        {"\xC0\x80", false},        // malformed: U+FFFD
        {"\xAA", true},             // a stray byte counts as its value: U+00AA is a letter
        {"\xF4\x8F\xBF\xBF", false}, // U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_identifier(c.text), c.expected) << c.text;
}

TEST(Identifier, IsIdentifierUtf16)
{
    // A surrogate pair is read as one code point: D835 DC00 is U+1D400, a letter.
    EXPECT_TRUE(is_identifier_utf16(u"\xD835\xDC00"));
    EXPECT_FALSE(is_identifier_utf16(std::u16string(1, char16_t(0xDC00))));
    // The literal is split because a hex escape swallows each hex digit after it, so the 1 would
    // join DC00.
    EXPECT_TRUE(is_identifier_utf16(u"a\xD835\xDC00" "1"));
    EXPECT_FALSE(is_identifier_utf16(u""));
    EXPECT_FALSE(is_identifier_utf16(u"9a"));
}

TEST(Identifier, Classes)
{
    EXPECT_TRUE(is_identifier_start('Z'));
    EXPECT_FALSE(is_identifier_start('0'));
    EXPECT_TRUE(is_identifier_part('0'));
    EXPECT_FALSE(is_identifier_part('-'));
    EXPECT_TRUE(is_identifier_part(0x200C));
    EXPECT_FALSE(is_identifier_start(0x200C));
    EXPECT_TRUE(is_identifier_start(0x4E00));
    // One past the last Unicode code point, so out of range must answer false.
    EXPECT_FALSE(is_identifier_start(0x110000));
    EXPECT_FALSE(is_identifier_part(0x10FFFF));
}

TEST(Identifier, LooksLikePackageName)
{
    struct Case {
        std::string_view text;
        bool expected;
    };
    // The scope is held to looser rules than the name: an exclamation mark passes before the slash
    // but not after it, and the scope may even be empty.
    const Case cases[] = {
        {"lodash", true},
        {"left-pad", true},
        {"@scope/name", true},
        {"@scope/", false},
        {"@scope", false},
        {"@a/b/c", false},
        {"@sc!ope/x", true},
        {"@scope/na!me", false},
        {"has space", false},
        {"$", true},
        {"@/x", true},
        {"", false},
        {"@", false},
        {"a.b_c", true},
        {".hidden", false},
        {"@s~/x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(looks_like_package_name(c.text), c.expected) << c.text;
}

TEST(Identifier, ToIdentifier)
{
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // A run of unusable characters becomes one underscore, and a text that cannot start an
    // identifier gets another in front: "-abc" gives "__abc", while "1abc" keeps its digit. A
    // non-ASCII letter survives at the start but is replaced later on.
    const Case cases[] = {
        {"", "_"},
        {"foo", "foo"},
        {"let", "_let"},
        {"Let", "Let"},
        {"class", "class"},
        {"yield", "_yield"},
        {"my-file", "my_file"},
        {"a--b", "a_b"},
        {"a-", "a_"},
        {"1abc", "_1abc"},
        {"-abc", "__abc"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xC3\xA9" "a", "\xC3\xA9" "a"},
        {"a\xC3\xA9", "a_"},
        {"a\xC3\xA9" "b", "a_b"},
        {"\xF0\x9F\x98\x80", "__"},
        {"index.js", "index_js"},
        {"my-let", "my_let"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings::to_identifier(c.in).view(), c.out) << c.in;
}
