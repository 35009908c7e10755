/*
 * Turns a property name into a small value that the rest of the program can switch on and compare,
 * with one macro list as the source of the enum here and of the name and prefix tables built from
 * it. A written name enters through `from_string`, which splits off a vendor prefix and asks
 * `from_name` for a known id. When that gives nothing, the text goes to `custom_property`, so each
 * input ends as some id. Going back, `name` reads the table for known ids and the stored text for
 * custom ones. That text is a borrowed view, so its source must outlive the id.
 */
#pragma once
// Which property a declaration sets: one id per known property name, the vendor prefixes it may be
// written with, and the custom or unknown property that any other name becomes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "css/vendor_prefix.h"

namespace kiv::css {

// Id order is fixed: every table keyed by property (names, value types, handlers) indexes by it.
// The last three are no names one looks up: `all` is read as an unknown property, `unparsed` and
// `custom` only name the two token-held forms of a value.
#define KIV_CSS_PROPERTY_IDS(X) \
    X(background_color, "background-color", VendorPrefix::none) \
    X(background_image, "background-image", VendorPrefix::none) \
    X(background_position_x, "background-position-x", VendorPrefix::none) \
    X(background_position_y, "background-position-y", VendorPrefix::none) \
    X(background_position, "background-position", VendorPrefix::none) \
    X(background_size, "background-size", VendorPrefix::none) \
    X(background_repeat, "background-repeat", VendorPrefix::none) \
    X(background_attachment, "background-attachment", VendorPrefix::none) \
    X(background_clip, "background-clip", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(background_origin, "background-origin", VendorPrefix::none) \
    X(background, "background", VendorPrefix::none) \
    X(box_shadow, "box-shadow", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(opacity, "opacity", VendorPrefix::none) \
    X(color, "color", VendorPrefix::none) \
    X(display, "display", VendorPrefix::none) \
    X(visibility, "visibility", VendorPrefix::none) \
    X(width, "width", VendorPrefix::none) \
    X(height, "height", VendorPrefix::none) \
    X(min_width, "min-width", VendorPrefix::none) \
    X(min_height, "min-height", VendorPrefix::none) \
    X(max_width, "max-width", VendorPrefix::none) \
    X(max_height, "max-height", VendorPrefix::none) \
    X(block_size, "block-size", VendorPrefix::none) \
    X(inline_size, "inline-size", VendorPrefix::none) \
    X(min_block_size, "min-block-size", VendorPrefix::none) \
    X(min_inline_size, "min-inline-size", VendorPrefix::none) \
    X(max_block_size, "max-block-size", VendorPrefix::none) \
    X(max_inline_size, "max-inline-size", VendorPrefix::none) \
    X(box_sizing, "box-sizing", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(aspect_ratio, "aspect-ratio", VendorPrefix::none) \
    X(overflow, "overflow", VendorPrefix::none) \
    X(overflow_x, "overflow-x", VendorPrefix::none) \
    X(overflow_y, "overflow-y", VendorPrefix::none) \
    X(text_overflow, "text-overflow", VendorPrefix::none | VendorPrefix::o) \
    X(position, "position", VendorPrefix::none) \
    X(top, "top", VendorPrefix::none) \
    X(bottom, "bottom", VendorPrefix::none) \
    X(left, "left", VendorPrefix::none) \
    X(right, "right", VendorPrefix::none) \
    X(inset_block_start, "inset-block-start", VendorPrefix::none) \
    X(inset_block_end, "inset-block-end", VendorPrefix::none) \
    X(inset_inline_start, "inset-inline-start", VendorPrefix::none) \
    X(inset_inline_end, "inset-inline-end", VendorPrefix::none) \
    X(inset_block, "inset-block", VendorPrefix::none) \
    X(inset_inline, "inset-inline", VendorPrefix::none) \
    X(inset, "inset", VendorPrefix::none) \
    X(border_spacing, "border-spacing", VendorPrefix::none) \
    X(border_top_color, "border-top-color", VendorPrefix::none) \
    X(border_bottom_color, "border-bottom-color", VendorPrefix::none) \
    X(border_left_color, "border-left-color", VendorPrefix::none) \
    X(border_right_color, "border-right-color", VendorPrefix::none) \
    X(border_block_start_color, "border-block-start-color", VendorPrefix::none) \
    X(border_block_end_color, "border-block-end-color", VendorPrefix::none) \
    X(border_inline_start_color, "border-inline-start-color", VendorPrefix::none) \
    X(border_inline_end_color, "border-inline-end-color", VendorPrefix::none) \
    X(border_top_style, "border-top-style", VendorPrefix::none) \
    X(border_bottom_style, "border-bottom-style", VendorPrefix::none) \
    X(border_left_style, "border-left-style", VendorPrefix::none) \
    X(border_right_style, "border-right-style", VendorPrefix::none) \
    X(border_block_start_style, "border-block-start-style", VendorPrefix::none) \
    X(border_block_end_style, "border-block-end-style", VendorPrefix::none) \
    X(border_inline_start_style, "border-inline-start-style", VendorPrefix::none) \
    X(border_inline_end_style, "border-inline-end-style", VendorPrefix::none) \
    X(border_top_width, "border-top-width", VendorPrefix::none) \
    X(border_bottom_width, "border-bottom-width", VendorPrefix::none) \
    X(border_left_width, "border-left-width", VendorPrefix::none) \
    X(border_right_width, "border-right-width", VendorPrefix::none) \
    X(border_block_start_width, "border-block-start-width", VendorPrefix::none) \
    X(border_block_end_width, "border-block-end-width", VendorPrefix::none) \
    X(border_inline_start_width, "border-inline-start-width", VendorPrefix::none) \
    X(border_inline_end_width, "border-inline-end-width", VendorPrefix::none) \
    X(border_top_left_radius, "border-top-left-radius", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(border_top_right_radius, "border-top-right-radius", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(border_bottom_left_radius, "border-bottom-left-radius", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(border_bottom_right_radius, "border-bottom-right-radius", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(border_start_start_radius, "border-start-start-radius", VendorPrefix::none) \
    X(border_start_end_radius, "border-start-end-radius", VendorPrefix::none) \
    X(border_end_start_radius, "border-end-start-radius", VendorPrefix::none) \
    X(border_end_end_radius, "border-end-end-radius", VendorPrefix::none) \
    X(border_radius, "border-radius", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(border_image_source, "border-image-source", VendorPrefix::none) \
    X(border_image_outset, "border-image-outset", VendorPrefix::none) \
    X(border_image_repeat, "border-image-repeat", VendorPrefix::none) \
    X(border_image_width, "border-image-width", VendorPrefix::none) \
    X(border_image_slice, "border-image-slice", VendorPrefix::none) \
    X(border_image, "border-image", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::o) \
    X(border_color, "border-color", VendorPrefix::none) \
    X(border_style, "border-style", VendorPrefix::none) \
    X(border_width, "border-width", VendorPrefix::none) \
    X(border_block_color, "border-block-color", VendorPrefix::none) \
    X(border_block_style, "border-block-style", VendorPrefix::none) \
    X(border_block_width, "border-block-width", VendorPrefix::none) \
    X(border_inline_color, "border-inline-color", VendorPrefix::none) \
    X(border_inline_style, "border-inline-style", VendorPrefix::none) \
    X(border_inline_width, "border-inline-width", VendorPrefix::none) \
    X(border, "border", VendorPrefix::none) \
    X(border_top, "border-top", VendorPrefix::none) \
    X(border_bottom, "border-bottom", VendorPrefix::none) \
    X(border_left, "border-left", VendorPrefix::none) \
    X(border_right, "border-right", VendorPrefix::none) \
    X(border_block, "border-block", VendorPrefix::none) \
    X(border_block_start, "border-block-start", VendorPrefix::none) \
    X(border_block_end, "border-block-end", VendorPrefix::none) \
    X(border_inline, "border-inline", VendorPrefix::none) \
    X(border_inline_start, "border-inline-start", VendorPrefix::none) \
    X(border_inline_end, "border-inline-end", VendorPrefix::none) \
    X(outline, "outline", VendorPrefix::none) \
    X(outline_color, "outline-color", VendorPrefix::none) \
    X(outline_style, "outline-style", VendorPrefix::none) \
    X(outline_width, "outline-width", VendorPrefix::none) \
    X(flex_direction, "flex-direction", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::ms) \
    X(flex_wrap, "flex-wrap", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::ms) \
    X(flex_flow, "flex-flow", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::ms) \
    X(flex_grow, "flex-grow", VendorPrefix::none | VendorPrefix::webkit) \
    X(flex_shrink, "flex-shrink", VendorPrefix::none | VendorPrefix::webkit) \
    X(flex_basis, "flex-basis", VendorPrefix::none | VendorPrefix::webkit) \
    X(flex, "flex", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::ms) \
    X(order, "order", VendorPrefix::none | VendorPrefix::webkit) \
    X(align_content, "align-content", VendorPrefix::none | VendorPrefix::webkit) \
    X(justify_content, "justify-content", VendorPrefix::none | VendorPrefix::webkit) \
    X(place_content, "place-content", VendorPrefix::none) \
    X(align_self, "align-self", VendorPrefix::none | VendorPrefix::webkit) \
    X(justify_self, "justify-self", VendorPrefix::none) \
    X(place_self, "place-self", VendorPrefix::none) \
    X(align_items, "align-items", VendorPrefix::none | VendorPrefix::webkit) \
    X(justify_items, "justify-items", VendorPrefix::none) \
    X(place_items, "place-items", VendorPrefix::none) \
    X(row_gap, "row-gap", VendorPrefix::none) \
    X(column_gap, "column-gap", VendorPrefix::none) \
    X(gap, "gap", VendorPrefix::none) \
    X(box_orient, "box-orient", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(box_direction, "box-direction", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(box_ordinal_group, "box-ordinal-group", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(box_align, "box-align", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(box_flex, "box-flex", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(box_flex_group, "box-flex-group", VendorPrefix::none | VendorPrefix::webkit) \
    X(box_pack, "box-pack", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(box_lines, "box-lines", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(flex_pack, "flex-pack", VendorPrefix::none | VendorPrefix::ms) \
    X(flex_order, "flex-order", VendorPrefix::none | VendorPrefix::ms) \
    X(flex_align, "flex-align", VendorPrefix::none | VendorPrefix::ms) \
    X(flex_item_align, "flex-item-align", VendorPrefix::none | VendorPrefix::ms) \
    X(flex_line_pack, "flex-line-pack", VendorPrefix::none | VendorPrefix::ms) \
    X(flex_positive, "flex-positive", VendorPrefix::none | VendorPrefix::ms) \
    X(flex_negative, "flex-negative", VendorPrefix::none | VendorPrefix::ms) \
    X(flex_preferred_size, "flex-preferred-size", VendorPrefix::none | VendorPrefix::ms) \
    X(margin_top, "margin-top", VendorPrefix::none) \
    X(margin_bottom, "margin-bottom", VendorPrefix::none) \
    X(margin_left, "margin-left", VendorPrefix::none) \
    X(margin_right, "margin-right", VendorPrefix::none) \
    X(margin_block_start, "margin-block-start", VendorPrefix::none) \
    X(margin_block_end, "margin-block-end", VendorPrefix::none) \
    X(margin_inline_start, "margin-inline-start", VendorPrefix::none) \
    X(margin_inline_end, "margin-inline-end", VendorPrefix::none) \
    X(margin_block, "margin-block", VendorPrefix::none) \
    X(margin_inline, "margin-inline", VendorPrefix::none) \
    X(margin, "margin", VendorPrefix::none) \
    X(padding_top, "padding-top", VendorPrefix::none) \
    X(padding_bottom, "padding-bottom", VendorPrefix::none) \
    X(padding_left, "padding-left", VendorPrefix::none) \
    X(padding_right, "padding-right", VendorPrefix::none) \
    X(padding_block_start, "padding-block-start", VendorPrefix::none) \
    X(padding_block_end, "padding-block-end", VendorPrefix::none) \
    X(padding_inline_start, "padding-inline-start", VendorPrefix::none) \
    X(padding_inline_end, "padding-inline-end", VendorPrefix::none) \
    X(padding_block, "padding-block", VendorPrefix::none) \
    X(padding_inline, "padding-inline", VendorPrefix::none) \
    X(padding, "padding", VendorPrefix::none) \
    X(scroll_margin_top, "scroll-margin-top", VendorPrefix::none) \
    X(scroll_margin_bottom, "scroll-margin-bottom", VendorPrefix::none) \
    X(scroll_margin_left, "scroll-margin-left", VendorPrefix::none) \
    X(scroll_margin_right, "scroll-margin-right", VendorPrefix::none) \
    X(scroll_margin_block_start, "scroll-margin-block-start", VendorPrefix::none) \
    X(scroll_margin_block_end, "scroll-margin-block-end", VendorPrefix::none) \
    X(scroll_margin_inline_start, "scroll-margin-inline-start", VendorPrefix::none) \
    X(scroll_margin_inline_end, "scroll-margin-inline-end", VendorPrefix::none) \
    X(scroll_margin_block, "scroll-margin-block", VendorPrefix::none) \
    X(scroll_margin_inline, "scroll-margin-inline", VendorPrefix::none) \
    X(scroll_margin, "scroll-margin", VendorPrefix::none) \
    X(scroll_padding_top, "scroll-padding-top", VendorPrefix::none) \
    X(scroll_padding_bottom, "scroll-padding-bottom", VendorPrefix::none) \
    X(scroll_padding_left, "scroll-padding-left", VendorPrefix::none) \
    X(scroll_padding_right, "scroll-padding-right", VendorPrefix::none) \
    X(scroll_padding_block_start, "scroll-padding-block-start", VendorPrefix::none) \
    X(scroll_padding_block_end, "scroll-padding-block-end", VendorPrefix::none) \
    X(scroll_padding_inline_start, "scroll-padding-inline-start", VendorPrefix::none) \
    X(scroll_padding_inline_end, "scroll-padding-inline-end", VendorPrefix::none) \
    X(scroll_padding_block, "scroll-padding-block", VendorPrefix::none) \
    X(scroll_padding_inline, "scroll-padding-inline", VendorPrefix::none) \
    X(scroll_padding, "scroll-padding", VendorPrefix::none) \
    X(font_weight, "font-weight", VendorPrefix::none) \
    X(font_size, "font-size", VendorPrefix::none) \
    X(font_stretch, "font-stretch", VendorPrefix::none) \
    X(font_family, "font-family", VendorPrefix::none) \
    X(font_style, "font-style", VendorPrefix::none) \
    X(font_variant_caps, "font-variant-caps", VendorPrefix::none) \
    X(line_height, "line-height", VendorPrefix::none) \
    X(font, "font", VendorPrefix::none) \
    X(transition_property, "transition-property", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::ms) \
    X(transition_duration, "transition-duration", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::ms) \
    X(transition_delay, "transition-delay", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::ms) \
    X(transition_timing_function, "transition-timing-function", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::ms) \
    X(transition, "transition", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::ms) \
    X(transform, "transform", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::ms | VendorPrefix::o) \
    X(transform_origin, "transform-origin", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::ms | VendorPrefix::o) \
    X(transform_style, "transform-style", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(transform_box, "transform-box", VendorPrefix::none) \
    X(backface_visibility, "backface-visibility", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(perspective, "perspective", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(perspective_origin, "perspective-origin", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(translate, "translate", VendorPrefix::none) \
    X(rotate, "rotate", VendorPrefix::none) \
    X(scale, "scale", VendorPrefix::none) \
    X(text_decoration_color, "text-decoration-color", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(text_emphasis_color, "text-emphasis-color", VendorPrefix::none | VendorPrefix::webkit) \
    X(text_shadow, "text-shadow", VendorPrefix::none) \
    X(direction, "direction", VendorPrefix::none) \
    X(composes, "composes", VendorPrefix::none) \
    X(mask_image, "mask-image", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_mode, "mask-mode", VendorPrefix::none) \
    X(mask_repeat, "mask-repeat", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_position_x, "mask-position-x", VendorPrefix::none) \
    X(mask_position_y, "mask-position-y", VendorPrefix::none) \
    X(mask_position, "mask-position", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_clip, "mask-clip", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_origin, "mask-origin", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_size, "mask-size", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_composite, "mask-composite", VendorPrefix::none) \
    X(mask_type, "mask-type", VendorPrefix::none) \
    X(mask, "mask", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_border_source, "mask-border-source", VendorPrefix::none) \
    X(mask_border_mode, "mask-border-mode", VendorPrefix::none) \
    X(mask_border_slice, "mask-border-slice", VendorPrefix::none) \
    X(mask_border_width, "mask-border-width", VendorPrefix::none) \
    X(mask_border_outset, "mask-border-outset", VendorPrefix::none) \
    X(mask_border_repeat, "mask-border-repeat", VendorPrefix::none) \
    X(mask_border, "mask-border", VendorPrefix::none) \
    X(webkit_mask_composite, "-webkit-mask-composite", VendorPrefix::none) \
    X(mask_source_type, "mask-source-type", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_box_image, "mask-box-image", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_box_image_source, "mask-box-image-source", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_box_image_slice, "mask-box-image-slice", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_box_image_width, "mask-box-image-width", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_box_image_outset, "mask-box-image-outset", VendorPrefix::none | VendorPrefix::webkit) \
    X(mask_box_image_repeat, "mask-box-image-repeat", VendorPrefix::none | VendorPrefix::webkit) \
    X(color_scheme, "color-scheme", VendorPrefix::none) \
    X(grid_template_columns, "grid-template-columns", VendorPrefix::none) \
    X(grid_template_rows, "grid-template-rows", VendorPrefix::none) \
    X(grid_auto_columns, "grid-auto-columns", VendorPrefix::none) \
    X(grid_auto_rows, "grid-auto-rows", VendorPrefix::none) \
    X(grid_auto_flow, "grid-auto-flow", VendorPrefix::none) \
    X(grid_template_areas, "grid-template-areas", VendorPrefix::none) \
    X(grid_template, "grid-template", VendorPrefix::none) \
    X(grid, "grid", VendorPrefix::none) \
    X(grid_row_start, "grid-row-start", VendorPrefix::none) \
    X(grid_row_end, "grid-row-end", VendorPrefix::none) \
    X(grid_column_start, "grid-column-start", VendorPrefix::none) \
    X(grid_column_end, "grid-column-end", VendorPrefix::none) \
    X(grid_row, "grid-row", VendorPrefix::none) \
    X(grid_column, "grid-column", VendorPrefix::none) \
    X(grid_area, "grid-area", VendorPrefix::none) \
    X(animation_duration, "animation-duration", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::o) \
    X(animation_delay, "animation-delay", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::o) \
    X(animation_timing_function, "animation-timing-function", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::o) \
    X(animation_name, "animation-name", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::o) \
    X(animation_iteration_count, "animation-iteration-count", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::o) \
    X(animation_direction, "animation-direction", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::o) \
    X(animation_play_state, "animation-play-state", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::o) \
    X(animation_fill_mode, "animation-fill-mode", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::o) \
    X(animation, "animation", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz | VendorPrefix::o) \
    X(text_decoration, "text-decoration", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(text_decoration_line, "text-decoration-line", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(text_decoration_style, "text-decoration-style", VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::moz) \
    X(text_emphasis, "text-emphasis", VendorPrefix::none | VendorPrefix::webkit) \
    X(text_emphasis_style, "text-emphasis-style", VendorPrefix::none | VendorPrefix::webkit) \
    X(text_emphasis_position, "text-emphasis-position", VendorPrefix::none | VendorPrefix::webkit) \
    X(unicode_range, "unicode-range", VendorPrefix::none) \
    X(all, "all", VendorPrefix::none) \
    X(unparsed, "unparsed", VendorPrefix::none) \
    X(custom, "custom", VendorPrefix::none)

// Values follow row order from 0: `background_color` is 0, `background_image` is 1, and so on to
// `all` at 277, `unparsed` at 278 and `custom` at 279. The name lookup enters only the rows before
// `all` in its hash table, so a new property belongs above `all`; a row placed after it would
// never be found by name. The 16-bit type matches the table's slots, which store the id itself and
// keep 0xffff to mark an empty slot, so no id may reach that value.
enum class PropertyKind : uint16_t {
// Keeps the first argument of each row and drops the other two. The identifier and the CSS text
// are separate arguments because a hyphen cannot stand in a C++ name, and nothing forces the two
// to correspond: `webkit_mask_composite` carries the text "-webkit-mask-composite". Lookup works
// on the text, while switches in code use the identifier. The enum is scoped, so plain words such
// as `top`, `left` and `all` stay out of the surrounding namespace. The comma left after the last
// row is legal in an enum.
#define KIV_CSS_PROPERTY_ENUM(ident, name, prefixes) ident,
    // The same list is expanded again in property_id.cpp to fill the name and prefix arrays, which
    // is what makes `unsigned(kind)` a valid index into both. A new row must keep to what the
    // lookup there accepts: lowercase text, because the searched name is folded to lowercase
    // first, and 3 to 27 characters, because other lengths are turned away before the table is
    // probed. "top" sits at the lower limit and "scroll-padding-inline-start" at the upper one; a
    // longer name needs `longest_name` raised too.
    KIV_CSS_PROPERTY_IDS(KIV_CSS_PROPERTY_ENUM)
#undef KIV_CSS_PROPERTY_ENUM
};

// Counted from the last enumerator, so `custom` has to stay the final row: it is 279 now, which
// gives 280. The arrays of names and prefixes take their size from this number, and a
// static_assert in property_id.cpp compares it with the number of rows in the list. If a row were
// added after `custom`, the count would stay at 280 while the rows became 281, and the build would
// stop there. A row added anywhere before it raises both together.
inline constexpr unsigned property_kind_count = unsigned(PropertyKind::custom) + 1;

// The table name of an id ("custom" and "unparsed" for the two token-held forms).
std::string_view property_kind_name(PropertyKind kind);
// The prefixes a name finds the id under; {none} for the ids written only plain.
VendorPrefix allowed_prefixes(PropertyKind kind);
// True for the ids whose values carry their own prefix set.
bool takes_prefix(PropertyKind kind);

// A plain value that owns no memory and can be copied freely. For a known property the kind and
// the prefix set say everything; the text it was written with is not kept, so "COLOR" and "color"
// give the same id. For a custom or unknown property the text is the identity, and the id only
// points at it. An id from `from_name` therefore does not depend on the caller's buffer, whereas
// one from `from_string` may, and must be treated as if it does unless `is_custom` is false.
struct PropertyId {
    // Starting as `custom` means that an id nobody has filled in does not pass for a real
    // property, as value 0 would by naming `background_color`. Such an id has an empty
    // `custom_name`, so `name` returns an empty view and not the table's "custom". A `Property`
    // built around it also reports that it is custom and not typed until its id is assigned.
    PropertyKind kind = PropertyKind::custom;
    // The set the declaration was written with (or merged to), for the prefixed ids; {none} for
    // every other id.
    VendorPrefix prefix = VendorPrefix::none;
    // Of `custom`: the whole name as written (prefix included), borrowed from the source, and
    // whether it is a "--" custom property rather than an unknown one.
    std::string_view custom_name;
    // Set by `custom_property` alone, from the first two characters of the name: "--main" gives
    // true, "-ms-order" and "zoom" give false, and so does any name shorter than two characters.
    // It stays false for known ids, so false by itself does not mean an unknown property; check
    // `is_custom` first. Equality leaves it out, because it follows from `custom_name` and two ids
    // made from the same text agree on it. Code that fills `custom_name` by hand has to set this
    // as well.
    bool dashed = false;

    // Has to be asked for, since declaring the constructor below removes the implicit one.
    // `Property` holds a `PropertyId` as a member without an initializer, so without this line a
    // `Property` could not be created first and given its id afterwards.
    PropertyId() = default;
    // Not explicit, so a bare `PropertyKind` converts to an id with the prefix set {none}. That
    // makes `id == PropertyKind::flex` compile, but it compares the prefix too: an id read from
    // "-webkit-flex" holds {webkit} and is not equal to it. Compare `id.kind` when the prefix
    // should not matter. The prefix is stored as given, without a look at the allowed set;
    // `from_name` makes that check before it calls this. Passing `custom` here leaves the name
    // empty, so `custom_property` is the way to build those ids.
    constexpr PropertyId(PropertyKind kind, VendorPrefix prefix = VendorPrefix::none)
        : kind(kind)
        , prefix(prefix)
    {
    }
    // Stores the view as it is and sets `dashed` from its start; nothing is looked up, folded or
    // stripped. `from_string` calls it early for names starting with "--" and again as the
    // fallback when the table has no match. "-ms-order" takes the second path: `order` is known
    // but does not allow ms, so the result is a custom id named "-ms-order" with its prefix set
    // still at {none}. Called directly with "color", it makes a custom id that does not equal the
    // known `color`.
    static PropertyId custom_property(std::string_view name);

    // The bare name (prefix already removed), ASCII case-insensitively, under the given prefix
    // set: an unprefixed id needs the none bit, a prefixed one any bit of its allowed set (the id
    // then holds the whole given set). Nothing for other names, and for `all`.
    static std::optional<PropertyId> from_name(std::string_view name, VendorPrefix prefix);
    // A name as written: one vendor prefix stripped, then `from_name`; any other name is a custom
    // ("--") or unknown property holding the text as written. Never fails.
    static PropertyId from_string(std::string_view written);

    // True for "--" names and for unknown ones alike; `dashed` separates the two. It asks how the
    // property is identified, not how its value is stored: a known property whose value is held as
    // tokens keeps its own kind and answers false, with `Property::unparsed` recording the
    // difference. `name` relies on this test to choose between the stored text and the table, and
    // `Property::is_typed` uses it to rule out custom properties.
    bool is_custom() const { return kind == PropertyKind::custom; }
    // The name without prefix: the table name, or the custom name as written.
    std::string_view name() const { return is_custom() ? custom_name : property_kind_name(kind); }
    // The writable prefix set of a prefixed id, or null for every other id.
    VendorPrefix* prefix_mut() { return takes_prefix(kind) ? &prefix : nullptr; }
    // Compares what was declared, prefix set included, so ids read from "transform" and
    // "-webkit-transform" differ although both have the kind `transform`. Prefix sets must match
    // as a whole: {none, webkit} equals neither {none} nor {webkit}, even though it overlaps both.
    // Code that looks for the same property under another prefix has to compare `kind` alone.
    bool operator==(const PropertyId& other) const
    {
        // Once the kinds are known to be equal, testing this side for `custom` covers both, and
        // known ids never reach the text comparison. Custom names are compared exactly, including
        // case: "--Gap" and "--gap" are two properties, as CSS requires for custom properties.
        // Known names had their case removed earlier, so "-WEBKIT-Flex" and "-webkit-flex" both
        // arrive here as `flex` with {webkit} and are equal. The comparison reads the characters
        // behind both views, so both source texts must still be alive.
        return kind == other.kind && prefix == other.prefix && (!is_custom() || custom_name == other.custom_name);
    }
};

}
