// Colour keywords, hex digits, system colours and color-scheme keywords.

#include <gtest/gtest.h>

#include "css/color/color_keywords.h"

namespace kiv::css {
namespace {

// Checks the lookups from text to colours and keywords, using known names, other letter cases and
// near misses. A lookup that finds nothing must give an empty result, not a default colour.
TEST(CssColorKeywords, NamedColors)
{
    EXPECT_EQ(parse_named_color("rebeccapurple"), (RgbBytes {102, 51, 153}));
    EXPECT_EQ(parse_named_color("grey"), (RgbBytes {128, 128, 128}));
    EXPECT_EQ(parse_named_color("gray"), (RgbBytes {128, 128, 128}));
    EXPECT_EQ(parse_named_color("RED"), parse_named_color("red"));
    EXPECT_EQ(parse_named_color("lightgoldenrodyellow"), (RgbBytes {250, 250, 210}));
    // transparent and currentcolor have no plain RGB bytes. The others are too short or too long
    // by a letter or more, so a prefix match would be caught.
    for (std::string_view missing : {"transparent", "currentcolor", "re", "", "redd", "lightgoldenrodyellows"})
        EXPECT_FALSE(parse_named_color(missing)) << missing;
}

TEST(CssColorKeywords, HexDigits)
{
    // In the short forms a digit is doubled: a becomes 0xaa, 170, and a fourth digit d becomes
    // alpha 221 / 255. Without alpha digits the colour is opaque.
    struct Case {
        std::string_view digits;
        std::optional<RgbBytes> rgb;
        float alpha;
    } cases[] = {
        {"abc", RgbBytes {170, 187, 204}, 1},
        {"abcd", RgbBytes {170, 187, 204}, 221 / 255.0f},
        {"11223380", RgbBytes {0x11, 0x22, 0x33}, 128 / 255.0f},
        {"FFcc99", RgbBytes {255, 204, 153}, 1},
        {"abcde", std::nullopt, 0},
        {"ab", std::nullopt, 0},
        {"abg", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        auto color = parse_hex_color(c.digits);
        // Fatal, so that below a parsed colour always has an expected one to compare with.
        ASSERT_EQ(color.has_value(), c.rgb.has_value()) << c.digits;
        if (color) {
            EXPECT_EQ(color->rgb, *c.rgb) << c.digits;
            EXPECT_FLOAT_EQ(color->alpha, c.alpha) << c.digits;
        }
    }
}

TEST(CssColorKeywords, SystemColorsAndColorScheme)
{
    // The numbers are positions in the system colour list, so adding or moving a colour there
    // changes them.
    EXPECT_EQ(system_color_from_name("CanvasText"), 7);
    EXPECT_EQ(system_color_from_name("CANVASTEXT"), 7);
    EXPECT_EQ(system_color_from_name("Mark"), 14);
    EXPECT_EQ(system_color_from_name("InactiveCaptionText"), 28);
    EXPECT_EQ(system_color_from_name("WindowText"), 41);
    for (std::string_view missing : {"canvastex", "canvastexts", ""})
        EXPECT_FALSE(system_color_from_name(missing)) << missing;
    // The way back from number to name gives lower case, whatever case was parsed.
    EXPECT_EQ(system_color_name(7), "canvastext");
    for (std::string_view light : {"light", "LIGHT", "Light"})
        EXPECT_EQ(color_scheme_keyword_from_ident(light), ColorSchemeKeyword::Light);
    EXPECT_FALSE(color_scheme_keyword_from_ident("lights"));
}

}
}
