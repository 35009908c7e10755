// Property ids (names to ids with their vendor prefixes, and the custom and unknown names any
// other text becomes) and the equality of parsed values.

#include <gtest/gtest.h>

#include "base/arena.h"
#include "css/properties/property.h"

namespace kiv::css {
namespace {

// Checks how names and vendor prefixes become a PropertyId, and when two parsed properties count
// as equal. from_name takes the name and the prefix apart and gives nothing for a pair it does not
// know, while from_string takes the text as written and falls back to a custom id. The equality
// test builds on the second path: from_string, then Property::parse, then equals.
TEST(CssPropertyId, NamesWithPrefixes)
{
    struct Case {
        const char* name;
        VendorPrefix prefix;
        bool found;
        PropertyKind kind;
    };
    // The prefix has to be one the property takes: flex is found with ms, or with webkit and moz
    // together, but not with o. The name of -webkit-mask-composite includes its prefix, so it is
    // looked up whole with none.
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
        // Rows with found false yield no id, so their kind is not compared.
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
    // Only the name starting with two dashes is dashed. -webkit-mask-composite, which from_name
    // finds, comes back custom here.
    for (Custom c : {Custom {"-o-x", false}, {"--main-color", true}, {"-", false}, {"-webkit-mask-composite", false},
             {"all", false}, {"-webkit-foo", false}}) {
        PropertyId id = PropertyId::from_string(c.name);
        EXPECT_TRUE(id.is_custom()) << c.name;
        // The custom name keeps the full text, prefix included.
        EXPECT_EQ(id.custom_name, c.name);
        EXPECT_EQ(id.dashed, c.dashed) << c.name;
    }
    EXPECT_EQ(PropertyId(PropertyKind::transform).name(), "transform");
    PropertyId width(PropertyKind::width);
    // width has no prefix to change, so the pointer is null and callers must check it before
    // writing.
    EXPECT_EQ(width.prefix_mut(), nullptr);
    PropertyId transform(PropertyKind::transform, VendorPrefix::webkit);
    ASSERT_NE(transform.prefix_mut(), nullptr);
    EXPECT_EQ(*transform.prefix_mut(), VendorPrefix::webkit);
}

TEST(CssProperty, EqualValues)
{
    struct Case {
        const char* name;
        const char* a;
        const char* other_name;
        const char* b;
        bool equal;
    };
    // Values compare by meaning: margin 0 fills the same four sides as 0 0 0 0, ease is the
    // default timing, and the calc() folds to 15px. The property's name and prefix count too.
    const Case cases[] = {
        {"margin", "0 0 0 0", "margin", "0", true},
        {"margin", "1px", "margin", "2px", false},
        {"margin", "1px", "padding", "1px", false},
        {"color", "red", "color", "#f00", true},
        {"transition", "opacity 1s ease", "transition", "opacity 1s", true},
        {"-webkit-transition", "opacity 1s", "transition", "opacity 1s", false},
        {"width", "calc(10px + 5px)", "width", "15px", true},
        {"margin", "var(--a)", "margin", "var(--a)", true},
        {"margin", "var(--a)", "margin", "var(--b)", false},
        {"--x", "1px", "--x", "1px", true},
        {"--x", "1px", "--y", "1px", false},
    };
    for (const Case& c : cases) {
        // Shared by both values and alive until they are compared; the input and parser inside
        // read are gone by then.
        Arena arena;
        auto read = [&](const char* name, const char* text) {
            ParserInput input(text, arena.allocator());
            Parser parser(input);
            auto property = Property::parse(PropertyId::from_string(name), parser);
            EXPECT_TRUE(property.has_value()) << name << ": " << text;
            return std::move(*property);
        };
        Property a = read(c.name, c.a);
        Property b = read(c.other_name, c.b);
        EXPECT_EQ(a.equals(b), c.equal) << c.name << ": " << c.a << " / " << c.other_name << ": " << c.b;
    }
}

}
}
