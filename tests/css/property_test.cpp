// Property ids (names to ids with their vendor prefixes, and the custom and unknown names any
// other text becomes), and typed declaration values on hostile input: long lists and long
// function chains end in linear time, and values that cannot be typed keep their tokens.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "css/properties/property.h"
#include "css/rules/style_sheet.h"

namespace kiv::css {
namespace {

TEST(CssPropertyId, NamesWithPrefixes)
{
    struct Case {
        const char* name;
        VendorPrefix prefix;
        bool found;
        PropertyKind kind;
    };
    const Case cases[] = {
        {"FLEX", VendorPrefix::ms, true, PropertyKind::flex},
        {"flex", VendorPrefix::o, false, PropertyKind::flex},
        {"flex", VendorPrefix::webkit | VendorPrefix::moz, true, PropertyKind::flex},
        {"top", VendorPrefix::webkit, false, PropertyKind::top},
        {"top", VendorPrefix::none, true, PropertyKind::top},
        {"all", VendorPrefix::none, false, PropertyKind::all},
        {"ab", VendorPrefix::none, false, PropertyKind::custom},
        {"scroll-padding-inline-start", VendorPrefix::none, true, PropertyKind::scroll_padding_inline_start},
        {"scroll-padding-inline-startx", VendorPrefix::none, false, PropertyKind::custom},
        {"-webkit-mask-composite", VendorPrefix::none, true, PropertyKind::webkit_mask_composite},
        {"Background-Color", VendorPrefix::none, true, PropertyKind::background_color},
    };
    for (const Case& c : cases) {
        auto id = PropertyId::from_name(c.name, c.prefix);
        ASSERT_EQ(id.has_value(), c.found) << c.name;
        if (id) {
            EXPECT_EQ(id->kind, c.kind) << c.name;
            EXPECT_EQ(id->prefix, c.prefix) << c.name;
        }
    }
}

TEST(CssPropertyId, NamesAsWritten)
{
    PropertyId box_flex = PropertyId::from_string("-MOZ-box-flex");
    EXPECT_EQ(box_flex.kind, PropertyKind::box_flex);
    EXPECT_EQ(box_flex.prefix, VendorPrefix::moz);
    struct Custom {
        const char* name;
        bool dashed;
    };
    for (Custom c : {Custom {"-o-x", false}, {"--main-color", true}, {"-", false}, {"-webkit-mask-composite", false},
             {"all", false}, {"-webkit-foo", false}}) {
        PropertyId id = PropertyId::from_string(c.name);
        EXPECT_TRUE(id.is_custom()) << c.name;
        EXPECT_EQ(id.custom_name, c.name);
        EXPECT_EQ(id.dashed, c.dashed) << c.name;
    }
    EXPECT_EQ(PropertyId(PropertyKind::transform).name(), "transform");
    PropertyId width(PropertyKind::width);
    EXPECT_EQ(width.prefix_mut(), nullptr);
    PropertyId transform(PropertyKind::transform, VendorPrefix::webkit);
    ASSERT_NE(transform.prefix_mut(), nullptr);
    EXPECT_EQ(*transform.prefix_mut(), VendorPrefix::webkit);
}

std::string print(std::string_view text, bool minify)
{
    auto sheet = StyleSheet::parse(std::string(text));
    if (!sheet)
        return "ERR " + sheet.error().message;
    auto out = (*sheet)->to_css(minify);
    return out ? *out : "PRINT ERR " + out.error().message;
}

std::string repeat(std::string_view piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; i++)
        out += piece;
    return out;
}

TEST(CssProperty, UntypedValuesKeepTheirTokens)
{
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"a{margin:var(--m) 0}", "a{margin:var(--m) 0}"},
        {"a{width:calc(100% - 10px)}", "a{width:calc(100% - 10px)}"},
        {"a{color:light-dark(red,blue)}", "a{color:light-dark(red,#00f)}"},
        {"a{width:10px 10px}", "a{width:10px 10px}"},
        {"a{foo-bar:1px}", "a{foo-bar:1px}"},
        {"a{margin:1px 2px 3px 4px 5px}", "a{margin:1px 2px 3px 4px 5px}"},
        {"a{transform:rotate(1px)}", "a{transform:rotate(1px)}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.input, true), c.output) << c.input;
}

TEST(CssProperty, LongTypedValuesInLinearTime)
{
    auto seconds = [](const std::string& text) {
        auto start = std::chrono::steady_clock::now();
        std::string out = print(text, true);
        EXPECT_EQ(out.rfind("ERR", 0), std::string::npos);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const char* pieces[][3] = {
        {"a{transition:", "opacity 1s ease-in,", "color 2s}"},
        {"a{transform:", "translate(1px,2px) rotate(3deg) ", "scale(2)}"},
        {"a{box-shadow:", "0 0 1px red,", "none}"},
        {"a{font-family:", "a b c,", "serif}"},
        {"a{background-position:", "left 10px top,", "center}"},
    };
    for (auto& piece : pieces) {
        std::string small = std::string(piece[0]) + repeat(piece[1], 20000) + piece[2];
        std::string large = std::string(piece[0]) + repeat(piece[1], 320000) + piece[2];
        double small_time = seconds(small);
        double large_time = seconds(large);
        // 16 times the input: well under 16 times 4 the time unless something is quadratic.
        EXPECT_LT(large_time, small_time * 64 + 0.5) << piece[1] << small_time << " " << large_time;
    }
}

}
}
