// Offering declarations to the property handlers and finalizing a block.

#include "css/handlers/declaration_handler.h"

#include "css/color/css_color.h"
#include <array>

#include "css/ascii_case.h"
#include "css/handlers/color_fallbacks.h"
#include "css/handlers/gradient_prefixes.h"
#include "css/handlers/plain_prefixes.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/properties/keyword_sets.h"
#include "css/properties/property.h"
#include "css/rules/rule.h"

namespace kiv::css {

// Writes into the block at once and remembers the index of the last color written, so a later
// color can replace it in place. This relies on the list only growing at its end while the block
// is collected, and on finalize resetting the index before another block begins.
bool ColorHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (name.kind != PropertyKind::color || name.prefix != VendorPrefix::none)
        return false;
    // A value with var() cannot be parsed to a colour, so it is kept as tokens. It takes the place
    // of an earlier color: "color: red; color: var(--c)" leaves one declaration.
    if (has_variable_reference(declaration.value)) {
        if (m_position) {
            out[*m_position] = declaration;
        } else {
            m_position = out.size();
            out.push_back(context.as_written(declaration));
        }
        return true;
    }
    // A value that is not a colour is refused with nothing written, and the remembered index stays
    // as it was.
    auto color = parse_value<CssColor>(declaration.value, context.arena);
    if (!color)
        return false;
    // The tokens are printed from the parsed colour, so what is written is the colour's own form
    // and not the author's spelling.
    Declaration copy = make_declaration(declaration.name, tokens_of_value(*color, context.arena), declaration.important,
        declaration.location);
    // An earlier color must stay when some target may not read the new one. With such a target,
    // "color: red; color: lab(50% 40 30)" keeps both; add_color_fallbacks then finds the earlier
    // declaration and adds no copies of its own. Where every target reads the new colour, or no
    // browsers are set, the earlier one is overwritten.
    bool keeps_earlier = context.has_browsers() && color->possible_fallbacks(context.targets) != ColorFallbackKind {};
    if (m_position && !keeps_earlier) {
        out[*m_position] = copy;
        return true;
    }
    // From here on the newest color is the one a later color would replace; an earlier one kept as
    // a fallback is out of reach.
    m_position = out.size();
    out.push_back(copy);
    return true;
}

namespace {

using K = PropertyKind;
// The gate for all the handlers: DeclarationHandler::handle_property offers them nothing whose
// kind is absent here. A handler that learns a new property needs its kind added to this list, or
// its code for that property is not reached.
constexpr PropertyKind handled_kinds[] = {K::background_color, K::background_image, K::background_position,
    K::background_position_x, K::background_position_y, K::background_repeat, K::background_size,
    K::background_attachment, K::background_origin, K::background_clip, K::background,K::margin_top, K::margin_bottom, K::margin_left, K::margin_right,
    K::margin_block_start, K::margin_block_end, K::margin_inline_start, K::margin_inline_end, K::margin_block,
    K::margin_inline, K::margin, K::padding_top, K::padding_bottom, K::padding_left, K::padding_right,
    K::padding_block_start, K::padding_block_end, K::padding_inline_start, K::padding_inline_end, K::padding_block,
    K::padding_inline, K::padding, K::scroll_margin_top, K::scroll_margin_bottom, K::scroll_margin_left,
    K::scroll_margin_right, K::scroll_margin_block_start, K::scroll_margin_block_end, K::scroll_margin_inline_start,
    K::scroll_margin_inline_end, K::scroll_margin_block, K::scroll_margin_inline, K::scroll_margin, K::top, K::bottom,
    K::left, K::right, K::inset_block_start, K::inset_block_end, K::inset_inline_start, K::inset_inline_end,
    K::inset_block, K::inset_inline, K::inset, K::width, K::height, K::min_width, K::min_height, K::max_width,
    K::max_height, K::block_size, K::inline_size, K::min_block_size, K::min_inline_size, K::max_block_size,
    K::max_inline_size, K::border_top_left_radius, K::border_top_right_radius, K::border_bottom_right_radius,
    K::border_bottom_left_radius, K::border_start_start_radius, K::border_start_end_radius, K::border_end_start_radius,
    K::border_end_end_radius, K::border_radius, K::flex_direction, K::flex_wrap, K::flex_flow, K::flex_grow,
    K::flex_shrink, K::flex_basis, K::flex, K::order, K::font, K::font_family, K::font_size, K::font_style,
    K::font_weight, K::font_stretch, K::font_variant_caps, K::line_height, K::display, K::position, K::transition_property, K::transition_duration, K::transition_delay,
    K::transition_timing_function, K::transition, K::overflow, K::overflow_x, K::overflow_y, K::transform, K::translate, K::rotate, K::scale, K::box_shadow, K::color, K::color_scheme, K::align_content, K::justify_content, K::place_content,
    K::align_self, K::justify_self, K::place_self, K::align_items, K::justify_items, K::place_items, K::row_gap,
    K::column_gap, K::gap, K::box_align, K::box_pack, K::flex_pack, K::flex_align, K::flex_item_align, K::flex_line_pack,
    K::border_top_color, K::border_bottom_color, K::border_left_color, K::border_right_color,
    K::border_block_start_color, K::border_block_end_color, K::border_inline_start_color, K::border_inline_end_color,
    K::border_top_style, K::border_bottom_style, K::border_left_style, K::border_right_style,
    K::border_block_start_style, K::border_block_end_style, K::border_inline_start_style, K::border_inline_end_style,
    K::border_top_width, K::border_bottom_width, K::border_left_width, K::border_right_width,
    K::border_block_start_width, K::border_block_end_width, K::border_inline_start_width, K::border_inline_end_width,
    K::border_image_source, K::border_image_outset, K::border_image_repeat, K::border_image_width,
    K::border_image_slice, K::border_image, K::border_color, K::border_style, K::border_width, K::border_block_color,
    K::border_block_style, K::border_block_width, K::border_inline_color, K::border_inline_style,
    K::border_inline_width, K::border, K::border_top, K::border_bottom, K::border_left, K::border_right,
    K::border_block, K::border_block_start, K::border_block_end, K::border_inline, K::border_inline_start,
    K::border_inline_end, K::mask_image, K::mask_position, K::mask_size, K::mask_repeat, K::mask_clip, K::mask_origin,
    K::mask_composite, K::mask_mode, K::mask, K::mask_position_x, K::mask_position_y, K::webkit_mask_composite,
    K::mask_border_source, K::mask_border_slice, K::mask_border_width, K::mask_border_outset, K::mask_border_repeat,
    K::mask_border_mode, K::mask_border, K::mask_box_image, K::mask_box_image_source, K::mask_box_image_slice,
    K::mask_box_image_width, K::mask_box_image_outset, K::mask_box_image_repeat, K::grid_template_columns,
    K::grid_template_rows, K::grid_auto_columns, K::grid_auto_rows, K::grid_auto_flow, K::grid_template_areas,
    K::grid_template, K::grid, K::grid_row_start, K::grid_row_end, K::grid_column_start, K::grid_column_end, K::grid_row,
    K::grid_column, K::grid_area, K::animation_name, K::animation_duration, K::animation_timing_function,
    K::animation_iteration_count, K::animation_direction, K::animation_play_state, K::animation_delay,
    K::animation_fill_mode, K::animation, K::text_decoration, K::text_decoration_line, K::text_decoration_style,
    K::text_decoration_color, K::text_emphasis, K::text_emphasis_style, K::text_emphasis_color,
    K::text_emphasis_position, K::outline, K::outline_color, K::outline_style, K::outline_width};

// One bit per property kind: whether some handler takes it.
constexpr auto handled_set = [] {
    // Built at compile time with a slot for each kind, so the test made for every declaration is
    // one array read instead of a walk through the long list above.
    std::array<bool, property_kind_count> set {};
    for (PropertyKind kind : handled_kinds)
        set[size_t(kind)] = true;
    return set;
}();

bool is_handled(PropertyKind kind) { return handled_set[size_t(kind)]; }

// The background, border, outline, flex and box-alignment families: their handlers come before
// the size handler, so their token-held values pass it by.
bool is_offered_before_sizes(PropertyKind kind)
{
    // Matching the start of the name covers a whole family with one entry: "border" takes in
    // border-top-width, border-radius and border-image, and "align-" takes in align-items and
    // align-self. The answer matters only once the handlers ahead of the sizes have refused the
    // declaration, since an accepted one has returned by then.
    std::string_view name = property_kind_name(kind);
    for (std::string_view family : {"background", "border", "outline", "flex", "grid", "align-", "justify-", "place-", "gap",
             "row-gap", "column-gap", "order", "box-orient", "box-direction", "box-ordinal-group", "box-flex", "box-lines",
             "box-align", "box-pack"}) {
        if (name.starts_with(family))
            return true;
    }
    return false;
}

// Declared ahead of its definition because reads_typed_values calls it first.
bool is_size(PropertyKind kind);

// The side and size handlers, which take a typed value as it is.
bool reads_typed_values(PropertyKind kind)
{
    // A kind for which this returns true reaches its handler with the typed value still in place
    // and no tokens printed from it, so that handler has to look at declaration.property before it
    // looks at the tokens. Adding a kind whose handler reads tokens alone would leave that handler
    // without a value to read.
    if (is_size(kind))
        return true;
    switch (kind) {
    // The grid kinds are passed on typed in the same way as the margins, paddings and insets
    // below.
    case K::grid_template_columns: case K::grid_template_rows: case K::grid_auto_columns: case K::grid_auto_rows:
    case K::grid_auto_flow: case K::grid_template_areas: case K::grid_template: case K::grid: case K::grid_row_start:
    case K::grid_row_end: case K::grid_column_start: case K::grid_column_end: case K::grid_row: case K::grid_column:
    case K::grid_area:
    case K::margin_top: case K::margin_bottom: case K::margin_left: case K::margin_right: case K::margin_block_start:
    case K::margin_block_end: case K::margin_inline_start: case K::margin_inline_end: case K::margin_block:
    case K::margin_inline: case K::margin: case K::padding_top: case K::padding_bottom: case K::padding_left:
    case K::padding_right: case K::padding_block_start: case K::padding_block_end: case K::padding_inline_start:
    case K::padding_inline_end: case K::padding_block: case K::padding_inline: case K::padding:
    case K::scroll_margin_top: case K::scroll_margin_bottom: case K::scroll_margin_left: case K::scroll_margin_right:
    case K::scroll_margin_block_start: case K::scroll_margin_block_end: case K::scroll_margin_inline_start:
    case K::scroll_margin_inline_end: case K::scroll_margin_block: case K::scroll_margin_inline: case K::scroll_margin:
    case K::top: case K::bottom: case K::left: case K::right: case K::inset_block_start: case K::inset_block_end:
    case K::inset_inline_start: case K::inset_inline_end: case K::inset_block: case K::inset_inline: case K::inset:
        return true;
    default:
        return false;
    }
}

// Used for two decisions: sizes keep their typed values, and a size kept as tokens does not force
// the early flush in handle_property, because it goes to the size handler itself.
bool is_size(PropertyKind kind)
{
    switch (kind) {
    case K::width: case K::height: case K::min_width: case K::min_height: case K::max_width: case K::max_height:
    case K::block_size: case K::inline_size: case K::min_block_size: case K::min_inline_size: case K::max_block_size:
    case K::max_inline_size:
        return true;
    default:
        return false;
    }
}

// "-webkit-flex" as flex with its prefix; nothing for what is not one keyword.
std::optional<std::string_view> display_keyword(const TokenList& value)
{
    // The list must hold exactly one token, so "inline list-item" gives nothing, and neither does
    // var(--d), which is no identifier. The text comes back whole, prefix included.
    if (value.tokens.size() != 1 || !value.tokens[0].is(TokenKind::Ident))
        return std::nullopt;
    return value.tokens[0].text;
}

}

// Holds one display until the flush, the last one winning, except that the same keyword under
// another prefix is written out first instead of being dropped.
bool DisplayHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (name.kind != PropertyKind::display || name.prefix != VendorPrefix::none)
        return false;
    // By now a typed value may have been printed back to tokens, where several keywords are
    // several tokens. The typed form is therefore looked up through context.source, which still
    // points at the declaration as it was offered.
    auto keyword = display_keyword(declaration.value);
    // A typed display of several keywords ("inline list-item") is one value too.
    if (!keyword && context.source && context.source->property)
        if (const auto* typed = std::get_if<Keyword>(&context.source->property->value))
            keyword = keyword_set(PropertyKind::display)[typed->index];
    // A value that gives no keyword either way, such as var(--d), is written at once. The held
    // display goes out first so that the two keep their order and the later one still wins.
    if (!keyword) {
        flush(out);
        out.push_back(context.as_written(declaration));
        return true;
    }
    if (m_display) {
        // The prefixes are cut off and the rest compared. "-webkit-flex" then "flex" differ in
        // prefix and agree on "flex", so the first is written out and both survive. "block" then
        // "flex" share the same lack of prefix, so "block" is overwritten. "-webkit-box" then
        // "flex" differ in the bare word too, and again only the later one stays.
        std::string_view held = m_keyword;
        VendorPrefix held_prefix = vendor_prefix_of(held);
        VendorPrefix prefix = vendor_prefix_of(*keyword);
        std::string_view held_bare = held.substr(std::string_view(vendor_prefix_text(held_prefix)).size());
        std::string_view bare = keyword->substr(std::string_view(vendor_prefix_text(prefix)).size());
        if (held_prefix != prefix && equals_ignoring_ascii_case(held_bare, bare))
            flush(out);
    }
    // The declaration and its keyword change together, since the comparison above reads the
    // keyword whenever a declaration is held.
    m_display = context.as_written(declaration);
    m_keyword = *keyword;
    return true;
}

void DisplayHandler::flush(DeclarationList& out)
{
    // The exchange leaves nothing held, so the flush in mid-block and the one in finalize cannot
    // write the same declaration twice.
    if (m_display)
        out.push_back(*std::exchange(m_display, std::nullopt));
}

// Holds the last position until the flush and notes separately which spellings of sticky were
// seen, because that value is rewritten for the targets while the others go out as they were
// written.
bool PositionHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList&,
    PropertyHandlerContext& context)
{
    if (name.kind != PropertyKind::position || name.prefix != VendorPrefix::none)
        return false;
    auto keyword = display_keyword(declaration.value);
    if (!keyword)
        return false;
    // Here `none` stands for sticky without a prefix and `empty` for a value that is not sticky at
    // all, so the two must not be confused. "relative" gives `empty`.
    VendorPrefix sticky = equals_ignoring_ascii_case(*keyword, "sticky") ? VendorPrefix::none
        : equals_ignoring_ascii_case(*keyword, "-webkit-sticky")         ? VendorPrefix::webkit
                                                                         : VendorPrefix::empty;
    // sticky and -webkit-sticky are one value written with two prefixes.
    m_sticky = sticky == VendorPrefix::empty ? sticky : (m_position && m_sticky != VendorPrefix::empty ? m_sticky | sticky : sticky);
    // The last declaration replaces the one held even when the sticky prefixes are merged. After
    // "-webkit-sticky" then "sticky" one declaration is held with both prefixes noted; after
    // "relative" then "sticky" only the unprefixed form is noted.
    m_position = context.as_written(declaration);
    return true;
}

// Writes nothing when no position was held; m_sticky keeps its old value then, which does no harm
// because handle_property merges with it only while a position is held.
void PositionHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_position)
        return;
    Declaration position = *std::exchange(m_position, std::nullopt);
    // Values other than sticky need no prefixes and are written just as they were held.
    if (m_sticky == VendorPrefix::empty) {
        out.push_back(position);
        return;
    }
    // The spellings seen are the starting point and the targets decide which are written. The
    // prefixed form goes first, so a browser that reads both ends up with the standard one.
    VendorPrefix prefixes = needed_prefixes(context.targets, m_sticky, PropertyPrefixFeature::sticky);
    if (contains(prefixes, VendorPrefix::webkit))
        out.push_back(make_declaration(position.name, tokens_of_text("-webkit-sticky", context.arena), position.important));
    if (contains(prefixes, VendorPrefix::none))
        out.push_back(make_declaration(position.name, tokens_of_text("sticky", context.arena), position.important));
}

namespace {

// The keywords that can be merged. Another word, such as inherit, makes OverflowHandler write the
// whole declaration unmerged.
constexpr std::string_view overflow_keywords[] = {"visible", "hidden", "clip", "scroll", "auto"};

// Returns the table's spelling and not the token's, so "HIDDEN" and "hidden" give the same tokens
// and compare equal when flush decides whether one keyword is enough.
std::optional<TokenList> overflow_keyword(const Token& token, Allocator arena)
{
    if (!token.is(TokenKind::Ident))
        return std::nullopt;
    for (std::string_view keyword : overflow_keywords) {
        if (equals_ignoring_ascii_case(token.text, keyword))
            return tokens_of_text(keyword, arena);
    }
    return std::nullopt;
}

}

// Gathers the two axes from the shorthand and the longhands, each axis keeping its last keyword,
// and leaves it to flush to choose the shortest form the targets can read.
bool OverflowHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if ((name.kind != K::overflow && name.kind != K::overflow_x && name.kind != K::overflow_y) || name.prefix != VendorPrefix::none)
        return false;
    // Keywords only: the value's tokens without white space and comments.
    std::optional<TokenList> words[2];
    size_t count = 0;
    bool keywords = true;
    for (const Token& token : declaration.value.tokens) {
        if (token.is(TokenKind::WhiteSpace) || token.is(TokenKind::Comment))
            continue;
        // The count is tested before the word is stored, so a third keyword is rejected here and
        // cannot be written past the two slots of the array.
        auto word = count < 2 ? overflow_keyword(token, context.arena) : std::nullopt;
        if (!word) {
            keywords = false;
            break;
        }
        words[count++] = word;
    }
    // Also true for a value of white space and comments alone, and for a longhand with two
    // keywords. What is held is written first, so the declaration kept as it stands still comes
    // after the ones it overrides.
    if (!keywords || count == 0 || (name.kind != K::overflow && count != 1)) {
        flush(out, context);
        out.push_back(context.as_written(declaration));
        return true;
    }
    // "overflow: hidden" sets both axes from its one word, "overflow: hidden auto" sets x to
    // hidden and y to auto, and overflow-x leaves y alone. So "overflow: hidden; overflow-y: auto"
    // ends as hidden and auto, the same as the two-word form.
    if (name.kind != K::overflow_y)
        m_x = words[0];
    if (name.kind != K::overflow_x)
        m_y = name.kind == K::overflow && count == 2 ? words[1] : words[0];
    return true;
}

void OverflowHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    // Both axes are taken and emptied together, so nothing carries over into the declarations that
    // follow the flush.
    auto x = std::exchange(m_x, std::nullopt);
    auto y = std::exchange(m_y, std::nullopt);
    // Only keywords are held, not declarations, so the importance has to come from the context at
    // the time of the flush.
    bool important = context.is_important;
    // Two keywords in one overflow came later than the longhands; older browsers drop the whole
    // declaration, so for them differing sides stay longhands.
    // android, chrome, edge, firefox, ie, ios_saf, opera, safari, samsung
    constexpr BrowserThresholds two_value_overflow = {browser_version(68), browser_version(68), browser_version(79),
        browser_version(61), 0, browser_version(13, 4), browser_version(48), browser_version(13, 1), browser_version(10)};
    // Equal axes need no split, as one keyword says it all. With hidden and auto and Chrome 60
    // among the targets, below the 68 in the table, the longhands are written; with Chrome 68 and
    // later alone it is "overflow: hidden auto". The browsers are tested for before they are
    // dereferenced.
    bool split = x && y && *x != *y && context.has_browsers() && any_target_below(*context.targets.browsers, two_value_overflow);
    if (x && y && !split) {
        const TokenList* parts[2] = {&*x, &*y};
        out.push_back(make_declaration("overflow", join_values(parts, *x == *y ? 1 : 2, context.arena), important));
        return;
    }
    // Reached when the axes must stay apart or when only one was set. A single axis stays a
    // longhand, since the shorthand would also set the other one.
    if (x)
        out.push_back(make_declaration("overflow-x", *x, important));
    if (y)
        out.push_back(make_declaration("overflow-y", *y, important));
}

// Holds whole outline declarations in order without merging longhands into the shorthand; what it
// saves is repeats of the same property, and those only when no browsers are set.
bool OutlineHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if ((name.kind != K::outline && name.kind != K::outline_color && name.kind != K::outline_style
            && name.kind != K::outline_width)
        || name.prefix != VendorPrefix::none)
        return false;
    // The held ones go out before the value with var(), which keeps the order of the cascade, and
    // later declarations start from an empty list.
    if (has_variable_reference(declaration.value)) {
        flush(out);
        out.push_back(context.as_written(declaration));
        return true;
    }
    // For target browsers every one is kept, in order: an earlier copy may be the fallback of a
    // later colour. Without them the last of each property counts.
    const Declaration& written = context.as_written(declaration);
    // The earlier one is erased and the new one appended, not overwritten in place, because the
    // shorthand resets the longhands. In "outline-color: red; outline: solid; outline-color:
    // blue", putting blue in red's place would let the shorthand wipe it out. One match is enough:
    // each insertion removes the previous one, so a name is held once at most.
    if (!context.has_browsers()) {
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            if (equals_ignoring_ascii_case(it->name, written.name)) {
                m_held.erase(it);
                break;
            }
        }
    }
    m_held.push_back(written);
    return true;
}

void OutlineHandler::flush(DeclarationList& out)
{
    for (const Declaration& declaration : m_held)
        out.push_back(declaration);
    m_held.clear();
}

// Offers the declaration to the handlers in a fixed order until one accepts it. True means a
// handler has written it or holds it for finalize; false means it is not in the output and is left
// to the caller.
bool DeclarationHandler::handle_property(const Declaration& declaration, PropertyHandlerContext& context)
{
    // A typed declaration carries its id; for one kept as tokens it is worked out from the name.
    PropertyId name = declaration.property ? declaration.property->id : PropertyId::from_string(declaration.name);
    if (name.kind == PropertyKind::custom)
        return false;
    const bool handled = is_handled(name.kind);
    // The handlers read and merge values as tokens; one that typed at parse time is printed back,
    // except for the sides and sizes, which read their typed values directly (and for the kinds no
    // handler takes, which are not read at all).
    const Declaration& read = handled && declaration.property && !reads_typed_values(name.kind)
        ? with_value_tokens(declaration, context.arena)
        : declaration;
    // Set before any handler runs, because `read` may be a copy printed to tokens and
    // DisplayHandler needs the typed value behind it.
    context.source = &declaration;
    // The first handler to return true ends the search, so the later ones do not see the
    // declaration and keep what they hold.
    if (handled
        && (m_background.handle_property(read, name, decls, context) || m_border_image.handle_property(read, name, decls, context)
            || m_mask.handle_property(read, name, decls, context) || m_mask_border.handle_property(read, name, decls, context)
            || m_border.handle_property(read, name, decls, context)
            || m_border_radius.handle_property(read, name, decls, context)
            || m_outline.handle_property(read, name, decls, context)
            || m_flex.handle_property(read, name, decls, context) || m_grid.handle_property(read, name, decls, context)
            || m_align.handle_property(read, name, decls, context)))
        return true;
    // A known property kept as tokens (var(), or a value its reader refuses) writes the sizes
    // collected so far ahead of it, as the reference does.
    if (!declaration.property && !is_size(name.kind) && !is_offered_before_sizes(name.kind)
        && (value_type_of(name.kind) != 0 || has_variable_reference(declaration.value)))
        m_size.flush(decls, context);
    // Tested after the sizes are flushed, not before, since properties without a handler need that
    // flush too: in "width: 1px; cursor: var(--c)" the width is written and then false is returned
    // for cursor.
    if (!handled)
        return false;
    // A handled kind can still end in false when its handler refuses the value, as ColorHandler
    // does with one that is not a colour.
    return m_size.handle_property(read, name, decls, context)
        || m_margin.handle_property(read, name, decls, context)
        || m_padding.handle_property(read, name, decls, context)
        || m_scroll_margin.handle_property(read, name, decls, context)
        || m_transition.handle_property(read, name, decls, context)
        || m_font.handle_property(read, name, decls, context)
        || m_display.handle_property(read, name, decls, context)
        || m_position.handle_property(read, name, decls, context)
        || m_inset.handle_property(read, name, decls, context)
        || m_overflow.handle_property(read, name, decls, context)
        || m_transform.handle_property(read, name, decls, context)
        || m_box_shadow.handle_property(read, name, decls, context)
        || m_color.handle_property(read, name, decls, context)
        || m_color_scheme.handle_property(read, name, decls, context)
        || m_animation.handle_property(read, name, decls, context)
        || m_text_decoration.handle_property(read, name, decls, context)
        || m_text_decoration_prefixes.handle_property(read, name, decls, context)
        || m_text_emphasis.handle_property(read, name, decls, context);
}

// Ends the block: what the handlers still hold is appended to what they wrote along the way. The
// order of the calls is the order of the families in the output, so moving one changes the text
// produced for the same input.
void DeclarationHandler::finalize(PropertyHandlerContext& context)
{
    m_background.flush(decls, context);
    m_border.flush(decls, context);
    m_border_image.flush(decls, context);
    m_mask.flush(decls, context);
    m_mask.end_block();
    m_mask_border.flush(decls, context);
    m_border_radius.flush(decls, context);
    m_outline.flush(decls);
    m_flex.flush(decls, context);
    m_grid.flush(decls, context);
    m_align.flush(decls, context);
    m_size.flush(decls, context);
    m_size.reset_flushed();
    m_margin.flush(decls, context);
    m_padding.flush(decls, context);
    m_scroll_margin.flush(decls, context);
    m_font.flush(decls, context);
    m_font.reset_flushed();
    m_text_decoration_prefixes.flush(decls, context);
    m_text_emphasis.flush(decls, context);
    m_transition.flush(decls, context);
    m_animation.flush(decls, context);
    m_display.flush(decls);
    m_position.flush(decls, context);
    m_inset.flush(decls, context);
    m_overflow.flush(decls, context);
    m_transform.flush(decls, context);
    m_box_shadow.flush(decls, context);
    m_text_decoration.reset();
    // The color is already in the list, so there is nothing to flush, but its index belongs to
    // this block and would point at an unrelated declaration in the next.
    m_color.reset();
    // These passes walk the finished list and so have to come after every flush; a declaration
    // appended later would get neither copies nor prefixes. The gradient and plain prefixes run
    // over the list with the colour copies already in it.
    add_color_fallbacks(decls, context);
    add_gradient_prefixes(decls, context);
    add_plain_prefixes(decls, context);
}

}
