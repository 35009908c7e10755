/*
 * Turns a declaration's name into a one-byte key plus a vendor prefix, and turns the pair back
 * into text. The macro list below is expanded twice, into the key enum here and into the name
 * table in property_key.cpp, so a key's number is also its name's index there. property_name_of
 * goes from text to key by scanning that table; the other two functions go from key to text by
 * indexing it.
 */
#pragma once
// The properties the declaration handlers take, by name without its vendor prefix. Any other
// name (custom properties, unknown ones, those no handler merges) is `other` and passes through.

#include <cstdint>
#include <string_view>

#include "css/vendor_prefix.h"

namespace kiv::css {

// Each entry gives an enumerator and its lowercase CSS name without a prefix. A name that is only
// met prefixed is listed bare too, so "-webkit-box-orient" is found as box_orient with the webkit
// prefix. property_name_of gives up on names over 40 characters before it looks here, prefix
// included, so a longer entry would not be found. Every line but the last needs its trailing
// backslash.
#define KIV_CSS_HANDLED_PROPERTIES(X) \
    X(margin_top, "margin-top") X(margin_bottom, "margin-bottom") X(margin_left, "margin-left") \
    X(margin_right, "margin-right") X(margin_block_start, "margin-block-start") \
    X(margin_block_end, "margin-block-end") X(margin_inline_start, "margin-inline-start") \
    X(margin_inline_end, "margin-inline-end") X(margin_block, "margin-block") X(margin_inline, "margin-inline") \
    X(margin, "margin") \
    X(padding_top, "padding-top") X(padding_bottom, "padding-bottom") X(padding_left, "padding-left") \
    X(padding_right, "padding-right") X(padding_block_start, "padding-block-start") \
    X(padding_block_end, "padding-block-end") X(padding_inline_start, "padding-inline-start") \
    X(padding_inline_end, "padding-inline-end") X(padding_block, "padding-block") \
    X(padding_inline, "padding-inline") X(padding, "padding") \
    X(scroll_margin_top, "scroll-margin-top") X(scroll_margin_bottom, "scroll-margin-bottom") \
    X(scroll_margin_left, "scroll-margin-left") X(scroll_margin_right, "scroll-margin-right") \
    X(scroll_margin_block_start, "scroll-margin-block-start") X(scroll_margin_block_end, "scroll-margin-block-end") \
    X(scroll_margin_inline_start, "scroll-margin-inline-start") \
    X(scroll_margin_inline_end, "scroll-margin-inline-end") X(scroll_margin_block, "scroll-margin-block") \
    X(scroll_margin_inline, "scroll-margin-inline") X(scroll_margin, "scroll-margin") \
    X(top, "top") X(bottom, "bottom") X(left, "left") X(right, "right") \
    X(inset_block_start, "inset-block-start") X(inset_block_end, "inset-block-end") \
    X(inset_inline_start, "inset-inline-start") X(inset_inline_end, "inset-inline-end") \
    X(inset_block, "inset-block") X(inset_inline, "inset-inline") X(inset, "inset") \
    X(width, "width") X(height, "height") X(min_width, "min-width") X(min_height, "min-height") \
    X(max_width, "max-width") X(max_height, "max-height") X(block_size, "block-size") \
    X(inline_size, "inline-size") X(min_block_size, "min-block-size") X(min_inline_size, "min-inline-size") \
    X(max_block_size, "max-block-size") X(max_inline_size, "max-inline-size") \
    X(border_top_left_radius, "border-top-left-radius") X(border_top_right_radius, "border-top-right-radius") \
    X(border_bottom_right_radius, "border-bottom-right-radius") \
    X(border_bottom_left_radius, "border-bottom-left-radius") \
    X(border_start_start_radius, "border-start-start-radius") X(border_start_end_radius, "border-start-end-radius") \
    X(border_end_start_radius, "border-end-start-radius") X(border_end_end_radius, "border-end-end-radius") \
    X(border_radius, "border-radius") \
    X(flex_direction, "flex-direction") X(flex_wrap, "flex-wrap") X(flex_flow, "flex-flow") \
    X(flex_grow, "flex-grow") X(flex_shrink, "flex-shrink") X(flex_basis, "flex-basis") X(flex, "flex") \
    X(order, "order") X(box_orient, "box-orient") X(box_direction, "box-direction") \
    X(box_ordinal_group, "box-ordinal-group") X(box_flex, "box-flex") X(box_lines, "box-lines") \
    X(flex_order, "flex-order") X(flex_positive, "flex-positive") X(flex_negative, "flex-negative") \
    X(flex_preferred_size, "flex-preferred-size") \
    X(font, "font") X(font_family, "font-family") X(font_size, "font-size") X(font_style, "font-style") \
    X(font_weight, "font-weight") X(font_stretch, "font-stretch") X(font_variant_caps, "font-variant-caps") \
    X(line_height, "line-height") \
    X(display, "display") \
    X(color, "color")

// One byte holds the key, so the list can grow to 255 entries beside `other`. `other` has to stay
// first: as 0 it lines up with the empty string at the head of the name table, which the lookup
// skips by starting at 1.
enum class PropertyKey : uint8_t {
    other,
#define KIV_CSS_KEY(key, name) key,
    KIV_CSS_HANDLED_PROPERTIES(KIV_CSS_KEY)
#undef KIV_CSS_KEY
};

// The default value is the answer for a name that isn't handled. In that case the prefix stays
// none even if the name was written with one, so a caller that needs it must go back to the name
// itself.
struct PropertyName {
    PropertyKey key = PropertyKey::other;
    VendorPrefix prefix = VendorPrefix::none;
};

// Of a declaration's name as written (ASCII case-insensitive, vendor prefix split off).
PropertyName property_name_of(std::string_view name);
// The unprefixed name.
std::string_view property_key_name(PropertyKey key);
// The name with one prefix in front ("-webkit-border-radius"); the plain name for none.
std::string_view prefixed_property_name(PropertyKey key, VendorPrefix prefix);

}
