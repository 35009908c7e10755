// The colour value: what each notation stores, how it prints, conversions between spaces,
// fallbacks for browser targets, and hostile nesting.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "base/arena.h"
#include "css/color/color_formats.h"
#include "css/color/color_spaces.h"
#include "css/color/css_color.h"
#include "css/color/raw_value_colors.h"

namespace kiv::css {
namespace {

// Serialises the colour through a StringSink and a Printer into a fresh string. A failed to_css()
// records a non-fatal gtest failure, and whatever text was written is still returned, so the
// caller's comparison runs too. With the default Targets no browser is set.
std::string print(const CssColor& color, bool minify = false, const Targets& targets = {})
{
    std::string out;
    StringSink sink(out);
    Printer printer(sink, minify);
    EXPECT_TRUE(color.to_css(printer, targets));
    return out;
}

// Parses and prints in one step. Text that does not parse gives "!invalid", which lets one table
// hold accepted and refused inputs in the same expected column.
std::string reprint(std::string_view text, bool minify = false, const Targets& targets = {})
{
    auto color = CssColor::parse_text(text);
    return color ? print(*color, minify, targets) : "!invalid";
}

// Builds Targets from browser and version pairs, with the two other members left at 0. If a
// browser is listed twice, the later version replaces the earlier one.
Targets browsers(std::initializer_list<std::pair<Browser, BrowserVersion>> list)
{
    Browsers set;
    for (auto [browser, version] : list)
        set[browser] = version;
    return Targets {set, 0, 0};
}

// The notation and its values together decide the storage. rgb() normally ends up as bytes, but
// `none` is a missing component, held as NaN, which a byte cannot express, so the same function
// then gives Kind::Float.
TEST(CssColor, StoredForms)
{
    // Dereferences the parse result unchecked, so only text that is known to parse may be passed
    // in.
    auto kind = [](std::string_view text) { return CssColor::parse_text(text)->kind(); };
    EXPECT_EQ(kind("hsl(120 100% 50%)"), CssColor::Kind::Rgba);
    EXPECT_EQ(kind("rgb(255 0 0 / none)"), CssColor::Kind::Float);
    EXPECT_EQ(kind("hwb(none 0% 0%)"), CssColor::Kind::Float);
    EXPECT_EQ(kind("lab(50% 20 30)"), CssColor::Kind::Lab);
    EXPECT_EQ(kind("color(srgb 1 0 0)"), CssColor::Kind::Predefined);
    EXPECT_EQ(kind("CurrentColor"), CssColor::Kind::CurrentColor);
    EXPECT_EQ(kind("Canvas"), CssColor::Kind::System);
    EXPECT_EQ(kind("light-dark(red, blue)"), CssColor::Kind::LightDark);
    EXPECT_EQ(CssColor::parse_text("TRANSPARENT")->as_rgba(), (RGBA {0, 0, 0, 0}));
    // Each short hex digit is doubled, alpha included: a becomes 0xaa and d becomes 0xdd.
    EXPECT_EQ(CssColor::parse_text("#abcd")->as_rgba(), (RGBA {0xaa, 0xbb, 0xcc, 0xdd}));
    // An alpha of 50% is 127.5 on the byte scale and is stored as 128.
    EXPECT_EQ(CssColor::parse_text("rgb(100% 0% 0% / 50%)")->as_rgba(), (RGBA {255, 0, 0, 128}));
    // The hue is the third component of lch. NaN never equals itself, so a missing value has to be
    // tested with isnan().
    EXPECT_TRUE(std::isnan(CssColor::parse_text("lch(50% 30 none)")->as_lab().components.c2));
    // A copy owns its own pair; equality is structural.
    CssColor pair = *CssColor::parse_text("light-dark(red, lab(50% 20 30))");
    CssColor copy = pair;
    EXPECT_EQ(copy, pair);
    EXPECT_EQ(print(copy), "light-dark(red, lab(50% 20 30))");
}

// Covers both output modes and the refused inputs. Hex shortens only when each pair repeats its
// digit, so #112233 becomes #123 while #123456 stays. A light-dark() in the dark slot of another
// one collapses to its own dark side.
TEST(CssColor, Printing)
{
    // Expected text without and with minifying. In the mix of 30% red and 50% blue the weights sum
    // to 80%, so they are scaled to 37.5% and 62.5%: red is 255 * 0.375, stored as 0x60, blue is
    // 255 * 0.625, stored as 0x9f, and the missing 20% leaves an alpha of 0.8, which is 0xcc.
    struct Case {
        std::string_view text;
        std::string_view plain;
        std::string_view minified;
    } cases[] = {
        {"rgb(255, 0, 0)", "red", "red"},
        {"#112233", "#123", "#123"},
        {"#123456", "#123456", "#123456"},
        {"#ff0000fe", "#ff0000fe", "#ff0000fe"},
        {"rgba(0, 0, 0, 0)", "#0000", "#0000"},
        {"grey", "gray", "gray"},
        {"currentcolor", "currentColor", "currentColor"},
        {"ButtonFace", "buttonface", "buttonface"},
        {"lab(50 20 30 / .5)", "lab(50% 20 30 / .5)", "lab(50% 20 30/.5)"},
        {"oklch(0.6 0.1 200)", "oklch(60% .1 200)", "oklch(60% .1 200)"},
        {"oklab(50% 40% -40%)", "oklab(50% .16 -.16)", "oklab(50% .16 -.16)"},
        {"color(xyz-d65 .1 .2 .3)", "color(xyz .1 .2 .3)", "color(xyz .1 .2 .3)"},
        {"color(srgb 0 0 0 / none)", "color(srgb 0 0 0 / none)", "color(srgb 0 0 0/none)"},
        {"light-dark(#000, #fff)", "light-dark(#000, #fff)", "light-dark(#000,#fff)"},
        {"light-dark(red, light-dark(blue, green))", "light-dark(red, green)", "light-dark(red,green)"},
        {"rgb(from #123456 b g r)", "#563412", "#563412"},
        {"hsl(from green h s calc(l * 0.5))", "#004000", "#004000"},
        {"lab(from lab(50% 20 30) calc(l * 2) a b)", "lab(100% 20 30)", "lab(100% 20 30)"},
        {"color-mix(in srgb, red, blue)", "purple", "purple"},
        {"color-mix(in srgb, 30% red, blue 50%)", "#60009fcc", "#60009fcc"},
        {"color-mix(in srgb, light-dark(red, white), blue)", "light-dark(purple, #8080ff)",
            "light-dark(purple,#8080ff)"},
        {"rgb(min(255, 300) 0 0)", "red", "red"},
        {"hsl(-30 100% 50%)", "#ff0080", "#ff0080"},
        {"notacolor", "!invalid", "!invalid"},
        {"rgb(255, 0%, 0)", "!invalid", "!invalid"},
        {"hwb(120, 10%, 10%)", "!invalid", "!invalid"},
        {"hsl(120, none, 50%)", "!invalid", "!invalid"},
        {"color-mix(in srgb, red 0%, blue 0%)", "!invalid", "!invalid"},
        {"color-mix(in hsl longer, red, blue)", "!invalid", "!invalid"},
        {"rgb(from currentColor r g b)", "!invalid", "!invalid"},
        {"red blue", "!invalid", "!invalid"},
    };
    // Each row is parsed afresh for the two modes, and the input text is streamed into the message
    // because the line number is the same for all rows.
    for (const Case& c : cases) {
        EXPECT_EQ(reprint(c.text), c.plain) << c.text;
        EXPECT_EQ(reprint(c.text, true), c.minified) << c.text;
    }
}

// The same colours as in Printing can need another spelling once browsers are named: hex with
// alpha gives way to rgba() or `transparent`, and light-dark() to a pair of var() calls.
TEST(CssColor, PrintingForTargets)
{
    Targets ie = browsers({{Browser::ie, browser_version(11)}});
    Targets chrome61 = browsers({{Browser::chrome, browser_version(61)}});
    Targets safari = browsers({{Browser::safari, browser_version(17, 4)}});
    EXPECT_EQ(reprint("rgba(255,0,0,.5)", false, ie), "rgba(255, 0, 0, .5)");
    EXPECT_EQ(reprint("rgba(255,0,0,.5)", true, ie), "rgba(255,0,0,.5)");
    // Chrome 61 does not read hex with alpha, so the #0000 printed without targets is not
    // available here and the keyword is chosen instead.
    EXPECT_EQ(reprint("rgba(0,0,0,0)", true, chrome61), "transparent");
    // Alpha goes through a byte: 0.004 * 255 is about 1.02, stored as 1, and 1 / 255 = 0.0039
    // prints as .004 again.
    EXPECT_EQ(reprint("rgb(0 0 0 / 0.004)", true, ie), "rgba(0,0,0,.004)");
    EXPECT_EQ(reprint("light-dark(#000, #fff)", false, safari), "var(--kivcss-light, #000) var(--kivcss-dark, #fff)");
    // The closing parenthesis already separates the two var() calls, so minifying can drop the
    // space between them.
    EXPECT_EQ(reprint("light-dark(#000, #fff)", true, safari), "var(--kivcss-light,#000)var(--kivcss-dark,#fff)");
}

// First checks which fallback levels a colour may need for given browsers, then what
// take_fallbacks() hands out and what it leaves behind in the value.
TEST(CssColor, Fallbacks)
{
    // `possible` is the exact bit mask expected. Wide colours on Chrome 90 need an sRGB step,
    // while Safari 14 gets display-p3 as the lower step. In the light-dark() row the bits come
    // from the lab side, since currentcolor has nothing to lower.
    struct Case {
        std::string_view text;
        Targets targets;
        unsigned possible;
    } cases[] = {
        {"lab(50% 20 30)", {}, fallback_none},
        {"lab(50% 20 30)", browsers({{Browser::chrome, browser_version(90)}}), fallback_lab | fallback_rgb},
        {"color(display-p3 1 0 0)",
            browsers({{Browser::safari, browser_version(10)}, {Browser::chrome, browser_version(90)}}),
            fallback_p3 | fallback_rgb},
        {"oklch(60% .1 200)", browsers({{Browser::safari, browser_version(15, 4)}}), fallback_none},
        {"lab(50% 20 30)", browsers({{Browser::safari, browser_version(14)}}), fallback_lab | fallback_p3},
        {"light-dark(currentcolor, lab(50% 20 30))", browsers({{Browser::chrome, browser_version(90)}}),
            fallback_lab | fallback_rgb},
        {"red", browsers({{Browser::ie, browser_version(6)}}), fallback_none},
    };
    // The masks are compared for equality, so a superfluous level fails just as a missing one
    // does.
    for (const Case& c : cases)
        EXPECT_EQ(CssColor::parse_text(c.text)->possible_fallbacks(c.targets), c.possible) << c.text;

    // A pair lowers both sides at every level either needs.
    ColorPair pair {*CssColor::parse_text("red"), *CssColor::parse_text("color(display-p3 0 1 0)")};
    // Red needs no fallback of its own, yet it appears in the copy so that both halves exist at
    // that level.
    ColorPair::Fallbacks pair_copies = pair.take_fallbacks(browsers({{Browser::chrome, browser_version(90)}}));
    // An ASSERT, because the lines below index the first copy.
    ASSERT_EQ(pair_copies.count, 1);
    EXPECT_EQ(print(pair_copies.copies[0].first), "red");
    // Display-p3 green lies outside sRGB. Clipping each channel would give pure #0f0, so this
    // value shows that the colour is gamut mapped on the way down.
    EXPECT_EQ(print(pair_copies.copies[0].second), "#00f942");
    EXPECT_EQ(print(pair.second), "color(display-p3 0 1 0)");

    CssColor color = *CssColor::parse_text("oklch(60% .1 200)");
    // The call changes the colour it is made on, so the order of the checks matters: the lower
    // copy is in `copies`, and `color` is printed only afterwards.
    ColorFallbacks copies = color.take_fallbacks(browsers({{Browser::chrome, browser_version(90)}}));
    ASSERT_EQ(copies.count, 1);
    EXPECT_EQ(print(copies.colors[0]), "#0d9298");
    // The value itself was rewritten from oklch to lab, the most capable form left for this
    // target, while the sRGB version went into the copies.
    EXPECT_EQ(print(color), "lab(54.5664% -31.2941 -12.8478)");
}

// Reference values for red in several spaces, then the rules for missing components, out-of-range
// channels and colours without a fixed value.
TEST(CssColor, Conversions)
{
    // Absolute tolerance on all four components. A NaN makes its comparison false, so a missing
    // component counts as a mismatch.
    auto near = [](ColorComponents a, ColorComponents b) {
        return std::fabs(a.c0 - b.c0) < 1e-3 && std::fabs(a.c1 - b.c1) < 1e-3 && std::fabs(a.c2 - b.c2) < 1e-3
            && std::fabs(a.alpha - b.alpha) < 1e-3;
    };
    CssColor red = CssColor::rgba(255, 0, 0);
    // Lab lightness is held as a fraction, so 0.5429 here is what prints as about 54.29%. The a
    // and b axes are not scaled.
    EXPECT_TRUE(near(*red.to_lab(), {0.542905f, 80.8049f, 69.891f, 1}));
    EXPECT_TRUE(near(*red.to_oklch(), {0.627955f, 0.257683f, 29.2339f, 1}));
    EXPECT_TRUE(near(*red.to_display_p3(), {0.917488f, 0.200287f, 0.138561f, 1}));
    EXPECT_TRUE(near(*red.to_xyz_d65(), {0.412391f, 0.212639f, 0.0193308f, 1}));
    // Same space: stored components, missing ones included; other spaces resolve them.
    CssColor p3 = *CssColor::parse_text("color(display-p3 none 0.5 1)");
    EXPECT_TRUE(std::isnan(p3.to_display_p3()->c0));
    EXPECT_FALSE(std::isnan(p3.to_srgb()->c0));
    // Display-p3 red exceeds the sRGB range, and a channel above 1 proves that to_srgb() does not
    // clip.
    EXPECT_GT(CssColor::parse_text("color(display-p3 1 0 0)")->to_srgb()->c0, 1.0f);
    // hsl maps into the gamut first; a grey has no hue.
    auto hsl = CssColor::parse_text("color(display-p3 1 0 0)")->to_hsl();
    EXPECT_LE(hsl->c1, 1.0f);
    EXPECT_TRUE(std::isnan(CssColor::rgba(128, 128, 128).to_hsl()->c0));
    // Unlike the grey in hsl above, a neutral lab colour gets a hue of 0 in lch and not a missing
    // one.
    EXPECT_EQ(CssColor::parse_text("lab(50% 0 0)")->to_lch()->c2, 0.0f);
    // The stored byte decides the alpha: 128 / 255 is about 0.50196, not 0.5.
    EXPECT_NEAR(CssColor::rgba(0, 0, 0, 128).to_oklab()->alpha, 128 / 255.0f, 1e-6);
    // These depend on the page's context, so no single sRGB value exists and the conversion comes
    // back empty.
    for (const char* none : {"currentcolor", "light-dark(white, black)", "Canvas"})
        EXPECT_FALSE(CssColor::parse_text(none)->to_srgb()) << none;
    // hwb with whiteness and blackness over 1 is grey whatever the hue.
    ColorComponents grey = hwb_to_srgb({77, 0.6f, 0.6f, 1});
    // Whiteness and blackness are divided by their sum: 0.6 / (0.6 + 0.6) = 0.5.
    EXPECT_FLOAT_EQ(grey.c0, 0.5f);
    EXPECT_FLOAT_EQ(grey.c2, 0.5f);
    // Gamut mapping keeps lightness: far-out colours go to white or black.
    EXPECT_EQ(RGBA::from_float_srgb({2, 2, 2, 1}), (RGBA {255, 255, 255, 255}));
    // One channel is above the range and one below it, so both limits are exercised. The checks
    // allow 0.001 of overshoot at either end.
    ColorComponents mapped = gamut_map_srgb({1.2f, -0.1f, 0, 1});
    for (float channel : {mapped.c0, mapped.c1, mapped.c2}) {
        EXPECT_GE(channel, -0.001f);
        EXPECT_LE(channel, 1.001f);
    }
}

// Feature queries against browser sets: an empty set, one browser at a version boundary, and a set
// whose members disagree.
TEST(CssColor, BrowserTargets)
{
    Browsers none;
    // With no browser in the set, nothing can rule nesting out. Custom media queries are refused
    // even so, and partial support needs at least one browser that qualifies.
    EXPECT_TRUE(is_compatible(Feature::nesting, none));
    EXPECT_FALSE(is_compatible(Feature::custom_media_queries, none));
    EXPECT_FALSE(is_partially_compatible(Feature::nesting, none));
    // A set with a single browser, so the result depends on that version alone.
    auto one = [](Browser b, BrowserVersion v) {
        Browsers set;
        set[b] = v;
        return set;
    };
    EXPECT_TRUE(is_compatible(Feature::is_selector, one(Browser::safari, 0xE0000)));
    EXPECT_FALSE(is_compatible(Feature::is_selector, one(Browser::safari, 0xD0100)));
    // These two versions differ only in the lowest byte, which shows that the comparison uses the
    // full number and not just its upper parts.
    EXPECT_FALSE(is_compatible(Feature::form_validity_pseudo_classes, one(Browser::android, 0x40400)));
    EXPECT_TRUE(is_compatible(Feature::form_validity_pseudo_classes, one(Browser::android, 0x40403)));
    EXPECT_TRUE(is_compatible(Feature::nesting, one(Browser::chrome, 0x780001)));
    // The largest 32-bit version still fails, so a browser that never gained the feature cannot
    // pass by having a high number.
    EXPECT_FALSE(is_compatible(Feature::nesting, one(Browser::ie, 0xffffffff)));
    Browsers mixed;
    mixed[Browser::chrome] = browser_version(80);
    mixed[Browser::safari] = browser_version(17, 2);
    // Full compatibility needs each browser in the set, partial compatibility just one: Safari
    // 17.2 has nesting and Chrome 80 does not.
    EXPECT_FALSE(is_compatible(Feature::nesting, mixed));
    EXPECT_TRUE(is_partially_compatible(Feature::nesting, mixed));
}

// Guards the recursion limits. Inputs nested 600 deep have to come back as failures, while modest
// nesting and very long flat input still work.
TEST(CssColor, HostileNesting)
{
    // A raw value too deep to walk fails instead of printing part of itself; a long flat one is
    // walked in one pass.
    std::string nested = std::string(600, '(') + "red" + std::string(600, ')');
    std::string out;
    StringSink sink(out);
    Printer printer(sink, true);
    // The result has to be false here; the contents of `out` are not checked.
    EXPECT_FALSE(print_raw_value_colors(nested, printer, {}));
    std::string flat;
    for (int i = 0; i < 100000; i++)
        flat += "#ff0000 ";
    std::string flat_out;
    StringSink flat_sink(flat_out);
    Printer flat_printer(flat_sink, true);
    EXPECT_TRUE(print_raw_value_colors(flat, flat_printer, {}));
    // Each "#ff0000 " shrinks to "red ", four characters, and the last space is dropped: 100000 *
    // 4 - 1 = 399999.
    EXPECT_EQ(flat_out.size(), 100000 * 4 - 1);
    // light-dark() past the nesting limit fails; no crash, no unbounded recursion.
    std::string deep;
    for (int i = 0; i < 600; i++)
        deep += "light-dark(red, ";
    deep += "red";
    for (int i = 0; i < 600; i++)
        deep += ")";
    EXPECT_FALSE(CssColor::parse_text(deep));
    // Here the nesting is in the first part of the input and no bracket is closed, so the parser
    // meets 600 open functions in a row.
    std::string mix;
    for (int i = 0; i < 600; i++)
        mix += "color-mix(in srgb, red, ";
    EXPECT_FALSE(CssColor::parse_text(mix));
    // A hundred levels are still within the limit. Each level passes r, g and b through unchanged,
    // so the result is the innermost red.
    std::string relative;
    for (int i = 0; i < 100; i++)
        relative += "rgb(from ";
    relative += "red";
    for (int i = 0; i < 100; i++)
        relative += " r g b)";
    EXPECT_EQ(reprint(relative), "red");
}

// Random colour text: whatever parses prints, re-reads to the same text, converts and lowers.
TEST(CssColor, RandomInputRoundTrips)
{
    // Fragments that are glued together at random. Many end in a space so that neighbours stay
    // separate tokens, while the function names end in their opening bracket.
    static const std::string_view pieces[] = {"rgb(", "rgba(", "hsl(", "hwb(", "lab(", "lch(", "oklab(", "oklch(",
        "color(", "color-mix(", "light-dark(", "calc(", "min(", "clamp(", ")", ",", " ", "/", "from ", "in ",
        "srgb ", "display-p3 ", "xyz ", "hsl ", "oklch ", "longer hue ", "none ", "r ", "g ", "b ", "l ", "c ", "h ",
        "alpha ", "s ", "x ", "red ", "#abc ", "#12345678 ", "currentcolor ", "Canvas ", "0 ", "1 ", "255 ", "-30 ",
        "50% ", "150% ", ".5 ", "1e3 ", "120deg ", "0.5turn ", "+ ", "* ", "2 "};
    // A fixed seed keeps failures repeatable with one standard library. The distributions may map
    // the same generator output differently in another library, so no exact counts are expected.
    std::mt19937 random(1234);
    // Both ends of the range are inclusive, hence the size minus one for a valid index.
    std::uniform_int_distribution<size_t> length(1, 24), pick(0, std::size(pieces) - 1);
    Targets old = browsers({{Browser::ie, browser_version(11)}, {Browser::safari, browser_version(14)}});
    size_t parsed = 0;
    for (int i = 0; i < 40000; i++) {
        std::string text;
        for (size_t n = length(random); n > 0; n--)
            text += pieces[pick(random)];
        auto color = CssColor::parse_first(text);
        if (!color)
            continue;
        parsed++;
        std::string printed = print(*color);
        auto again = CssColor::parse_text(printed);
        // Stops at the first colour whose own output cannot be read, as the next line dereferences
        // the result.
        ASSERT_TRUE(again) << text << " printed " << printed;
        // Compares text with text: printing may round or choose a shorter form once, but printing
        // the re-read colour must change nothing more.
        EXPECT_EQ(print(*again), printed) << text;
        (void)print(*color, true, old);
        (void)color->to_oklch();
        (void)color->to_hwb();
        // Done last because take_fallbacks() may rewrite the colour. The printed copies are thrown
        // away, but print() still checks that each one serialises.
        ColorFallbacks copies = color->take_fallbacks(old);
        for (uint8_t k = 0; k < copies.count; k++)
            (void)print(copies.colors[k], true, old);
    }
    // Without a lower bound the test could pass while nearly every random text was rejected.
    EXPECT_GT(parsed, 1000u);
}

// Names are matched by exact case: "HEX" selects upper-case hex while "Hex" is unknown. Some
// formats have several spellings, such as ansi-truecolor for ansi_16m.
TEST(CssColorFormats, Names)
{
    EXPECT_EQ(output_color_format_from_name("ansi_256"), OutputColorFormat::ansi_256);
    EXPECT_EQ(output_color_format_from_name("ansi-truecolor"), OutputColorFormat::ansi_16m);
    EXPECT_EQ(output_color_format_from_name("[r,g,b,a]"), OutputColorFormat::rgba_array);
    EXPECT_EQ(output_color_format_from_name("{r,g,b}"), OutputColorFormat::rgb_object);
    EXPECT_EQ(output_color_format_from_name("HEX"), OutputColorFormat::hex_upper);
    for (const char* missing : {"[r,g,b]", "{r,g,b,a}", "Hex", "CSS", ""})
        EXPECT_FALSE(output_color_format_from_name(missing)) << missing;
}

// Indices follow the xterm palette: 16 + 36r + 6g + b in a cube with levels 0, 95, 135, 175, 215
// and 255, then greys from 232 in steps of 10 starting at 8.
TEST(CssColorFormats, Ansi256)
{
    // (95, 135, 175) has levels 1, 2, 3 and gives 16 + 36 + 12 + 3 = 67. Grey 128 is 8 + 10 * 12,
    // hence 232 + 12 = 244. The row 47, 114, 115 sits on the rounding limits and gives levels 0,
    // 1, 2, hence 24.
    struct Case {
        uint8_t r, g, b;
        unsigned index;
    } cases[] = {
        {0, 0, 0, 16},
        {255, 255, 255, 231},
        {255, 0, 0, 196},
        {95, 135, 175, 67},
        {128, 128, 128, 244},
        {8, 8, 8, 232},
        {238, 238, 238, 255},
        {47, 114, 115, 24},
        {10, 10, 12, 232},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rgb_to_ansi256(c.r, c.g, c.b), c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(ansi256_to_ansi16(196), 9);
    EXPECT_EQ(ansi256_to_ansi16(244), 7);
    char buffer[24];
    // The function returns the length it wrote, and the view uses that instead of looking for a
    // terminator.
    EXPECT_EQ(std::string_view(buffer, ansi256_escape(255, 0, 0, buffer)), "\x1b[38;5;196m");
}

// Colours that have a byte value are written in the requested format. The display-p3 red,
// currentcolor and light-dark() rows keep their CSS text instead, whatever format was asked for.
TEST(CssColorFormats, Text)
{
    // The rgb format drops alpha, and rgba prints the stored byte as a fraction, 128 / 255 =
    // 0.5019608. In hsl a grey shows its missing hue as NaN.
    struct Case {
        std::string_view input;
        OutputColorFormat format;
        std::string_view text;
    } cases[] = {
        {"red", OutputColorFormat::hex, "#ff0000"},
        {"#ff8000", OutputColorFormat::hex_upper, "#FF8000"},
        {"rgb(1 2 3 / 50%)", OutputColorFormat::rgb, "rgb(1, 2, 3)"},
        {"rgb(1 2 3 / 50%)", OutputColorFormat::rgba, "rgba(1, 2, 3, 0.5019608)"},
        {"white", OutputColorFormat::hsl, "hsl(NaN, 0, 1)"},
        {"lime", OutputColorFormat::hsl, "hsl(120, 1, 0.5)"},
        {"black", OutputColorFormat::lab, "lab(0, 0, 0)"},
        {"red", OutputColorFormat::ansi_16m, "\x1b[38;2;255;0;0m"},
        {"red", OutputColorFormat::ansi_16, "\x1b[38;5;9m"},
        {"lab(50% 20 30)", OutputColorFormat::hex, "#a16945"},
        {"currentcolor", OutputColorFormat::hex, "currentColor"},
        {"color(display-p3 1 0 0)", OutputColorFormat::rgb, "color(display-p3 1 0 0)"},
        {"light-dark(red, blue)", OutputColorFormat::hsl, "light-dark(red, #00f)"},
        {"oklch(0.5 0.4 30)", OutputColorFormat::hex, "#c30000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_color_text(*CssColor::parse_first(c.input), c.format), c.text) << c.input;
    // Keeps the leading zero, unlike the CSS printer, which writes .5.
    EXPECT_EQ(float_text(0.5f), "0.5");
    EXPECT_EQ(float_text(1.0f), "1");
    // Small values must stay in plain decimal notation and not turn into an exponent form.
    EXPECT_EQ(float_text(0.00001f), "0.00001");
}

}
}
