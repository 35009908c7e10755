// Glob syntax detection, component texts and packed UTF-8 decoding.

#include <gtest/gtest.h>

#include "formats/glob_helpers.h"

namespace kiv {
namespace {

TEST(GlobHelpers, DetectGlobSyntax)
{
    const struct {
        std::string_view text;
        bool glob;
    } cases[] = {
        {"", false},
        {"!a", true},
        {"src/*.ts", true},
        {"a\\*b", false},
        {"a\\\\*b", true},
        {"\\*x\\*", false},
        {"{a,b}", true},
        {"x?", true},
        {"[ab]", true},
        {"plain/path.txt", false},
        {"a!b", false},
        {"\\{a\\}\\[b\\]\\?", false},
        {"\\*then[", true},    // the escaped "*" does not hide a later "["
        {"a\\\\\\*", false},    // three backslashes: escaped
        {"*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob::detect_glob_syntax(c.text), c.glob) << c.text;
}

TEST(GlobHelpers, ComponentText)
{
    const std::string_view pattern = "src/**/x.ts";
    EXPECT_EQ((glob::Component {0, 4, 0, 1}.text(pattern)), "src");
    EXPECT_EQ((glob::Component {4, 3, 0, 1}.text(pattern)), "**");
    EXPECT_EQ((glob::Component {7, 4, 0, 0}.text(pattern)), "x.ts");
    EXPECT_EQ((glob::Component {11, 0, 0, 0}.text(pattern)), "");
}

TEST(GlobHelpersDeathTest, ComponentOutsidePatternIsFatal)
{
    EXPECT_DEATH((void)(glob::Component {8, 4, 0, 0}.text("src/x.ts")), "outside");
}

TEST(GlobHelpers, CodePointFromWord)
{
    const struct {
        uint32_t word;
        uint8_t length;
        uint32_t code_point;
    } cases[] = {
        {0x41, 1, 'A'},
        {0xA9C3, 2, 0xE9},
        {0x80C0, 2, 0xFFFD},     // overlong
        {0x80C1, 2, 0xFFFD},     // overlong
        {0x41C3, 2, 0xFFFD},     // bad continuation
        {0x80A0ED, 3, 0xD800},   // surrogates are kept
        {0xAC82E2, 3, 0x20AC},   // euro sign
        {0xBF9FE0, 3, 0xFFFD},   // U+07FF in three bytes: overlong
        {0x4182E2, 3, 0xFFFD},   // bad last continuation
        {0x80989FF0, 4, 0x1F600},
        {0xBFBF8FF0, 4, 0xFFFD}, // overlong
        {0x808090F4, 4, 0xFFFD}, // above U+10FFFF
        {0xBFBF8FF4, 4, 0x10FFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strings::code_point_from_word(c.word, c.length), c.code_point) << std::hex << c.word;
}

} // namespace
} // namespace kiv
