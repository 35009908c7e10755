// The keyword sets, one table per grammar; properties that share a grammar share its table.

#include "css/properties/keyword_sets.h"

#include "css/ascii_case.h"

namespace kiv::css {

namespace {

using Set = std::span<const std::string_view>;

// A word's place in its table is the value the parser stores: parse_keyword() returns the index
// and print_keyword() looks it up again. Reordering a table or inserting into it therefore
// renumbers its keywords, and any code that relies on a fixed index must change with it.
constexpr std::string_view visibility[] = {"visible", "hidden", "collapse"};
constexpr std::string_view box_sizing[] = {"content-box", "border-box"};
constexpr std::string_view overflow[] = {"visible", "hidden", "clip", "scroll", "auto"};
constexpr std::string_view text_overflow[] = {"clip", "ellipsis"};
constexpr std::string_view position[] = {"static", "relative", "absolute", "sticky", "fixed"};
constexpr std::string_view line_style[] = {"none", "hidden", "inset", "groove", "outset", "ridge", "dotted",
    "dashed", "solid", "double"};
// The first ten words match line_style in the same order, so an index from 0 to 9 means the same
// style in both tables. "auto" is 10, which lies past the end of line_style.
constexpr std::string_view outline_style[] = {"none", "hidden", "inset", "groove", "outset", "ridge", "dotted",
    "dashed", "solid", "double", "auto"};
constexpr std::string_view flex_direction[] = {"row", "row-reverse", "column", "column-reverse"};
constexpr std::string_view flex_wrap[] = {"nowrap", "wrap", "wrap-reverse"};
constexpr std::string_view transform_style[] = {"flat", "preserve-3d"};
constexpr std::string_view transform_box[] = {"content-box", "border-box", "fill-box", "stroke-box", "view-box"};
constexpr std::string_view backface_visibility[] = {"visible", "hidden"};
constexpr std::string_view direction[] = {"ltr", "rtl"};
constexpr std::string_view box_direction[] = {"normal", "reverse"};
constexpr std::string_view box_lines[] = {"single", "multiple"};
constexpr std::string_view box_orient[] = {"horizontal", "vertical", "inline-axis", "block-axis"};
constexpr std::string_view box_align[] = {"start", "end", "center", "baseline", "stretch"};
constexpr std::string_view box_pack[] = {"start", "end", "center", "justify"};
constexpr std::string_view flex_pack[] = {"start", "end", "center", "justify", "distribute"};
// The leading "auto" shifts the words it shares with box_align by one: "start" is 0 there and 1
// here, so an index can't be carried from one table to the other.
constexpr std::string_view flex_item_align[] = {"auto", "start", "end", "center", "baseline", "stretch"};
constexpr std::string_view flex_line_pack[] = {"start", "end", "center", "justify", "distribute", "stretch"};
constexpr std::string_view font_variant_caps[] = {"normal", "small-caps", "all-small-caps", "petite-caps",
    "all-petite-caps", "unicase", "titling-caps"};
// The order differs from mask_mode: "alpha" is 1 in both, but "luminance" is 0 here and 2 there.
constexpr std::string_view mask_type[] = {"luminance", "alpha"};
// The single-keyword displays, then the list-item forms that need more than one keyword (read
// by the display parser, never as one identifier); other multi-keyword forms stay as tokens.
constexpr std::string_view display[] = {"none", "block", "inline", "inline-block", "flex", "inline-flex", "grid",
    "inline-grid", "contents", "flow-root", "list-item", "table", "inline-table", "table-row-group",
    "table-header-group", "table-footer-group", "table-row", "table-cell", "table-column-group", "table-column",
    "table-caption", "ruby", "ruby-base", "ruby-text", "ruby-base-container", "ruby-text-container",
    "inline list-item", "flow-root list-item", "inline flow-root list-item"};

constexpr std::string_view background_attachment[] = {"scroll", "fixed", "local"};
constexpr std::string_view background_clip[] = {"border-box", "padding-box", "content-box", "text"};
constexpr std::string_view background_origin[] = {"border-box", "padding-box", "content-box"};
constexpr std::string_view mask_mode[] = {"match-source", "alpha", "luminance"};
constexpr std::string_view mask_composite[] = {"add", "subtract", "intersect", "exclude"};
constexpr std::string_view mask_clip[] = {"border-box", "padding-box", "content-box", "fill-box", "stroke-box",
    "view-box", "no-clip"};
// These are the first six words of mask_clip in the same order; only "no-clip", index 6, is
// missing.
constexpr std::string_view geometry_box[] = {"border-box", "padding-box", "content-box", "fill-box", "stroke-box",
    "view-box"};

}

// Shares no property with keyword_set(): a kind answered here gets an empty span there, and the
// reverse. The span points into a table with static storage, so it may be kept for the whole run.
std::span<const std::string_view> keyword_list_set(PropertyKind kind)
{
    using K = PropertyKind;
    switch (kind) {
    case K::background_attachment: return background_attachment;
    case K::background_clip: return background_clip;
    case K::background_origin: return background_origin;
    case K::mask_mode: return mask_mode;
    case K::mask_composite: return mask_composite;
    case K::mask_clip: return mask_clip;
    case K::mask_origin: return geometry_box;
    default: return {};
    }
}

std::span<const std::string_view> line_style_keywords() { return line_style; }

// An empty span means the property has no table here. parse_keyword() then refuses whatever token
// it reads, and print_keyword() must not be called, as there is no word to index.
std::span<const std::string_view> keyword_set(PropertyKind kind)
{
    using K = PropertyKind;
    switch (kind) {
    case K::display: return display;
    case K::visibility: return visibility;
    case K::box_sizing: return box_sizing;
    case K::overflow_x:
    case K::overflow_y: return overflow;
    case K::text_overflow: return text_overflow;
    case K::position: return position;
    // All eight border sides, physical and logical, share one table, so equal indices mean equal
    // styles whichever sides are compared.
    case K::border_top_style:
    case K::border_bottom_style:
    case K::border_left_style:
    case K::border_right_style:
    case K::border_block_start_style:
    case K::border_block_end_style:
    case K::border_inline_start_style:
    case K::border_inline_end_style: return line_style;
    case K::outline_style: return outline_style;
    case K::flex_direction: return flex_direction;
    case K::flex_wrap: return flex_wrap;
    case K::transform_style: return transform_style;
    case K::transform_box: return transform_box;
    case K::backface_visibility: return backface_visibility;
    case K::direction: return direction;
    case K::box_direction: return box_direction;
    case K::box_lines: return box_lines;
    case K::box_orient: return box_orient;
    case K::box_align:
    case K::flex_align: return box_align;
    case K::box_pack: return box_pack;
    case K::flex_pack: return flex_pack;
    case K::flex_item_align: return flex_item_align;
    case K::flex_line_pack: return flex_line_pack;
    case K::font_variant_caps: return font_variant_caps;
    case K::mask_type:
    case K::mask_border_mode: return mask_type;
    default: return {};
    }
}

// Reads one token and leaves whatever follows it to the caller. With the visibility table,
// "HIDDEN" gives index 1.
Result<Keyword> parse_keyword(Parser& parser, std::span<const std::string_view> set)
{
    // Taken before the token is read, so that a refused token can be put back and the caller can
    // try another grammar from the same place.
    ParserState start = parser.state();
    SourceLocation location = parser.current_location();
    auto token = parser.next();
    if (!token)
        return std::unexpected(token.error());
    // Only identifiers are compared, so a quoted "hidden" is refused.
    if ((*token)->is(TokenKind::Ident)) {
        // The index is narrowed to eight bits, so a table can hold at most 256 words; a later one
        // would wrap round to the number of an earlier word.
        for (size_t i = 0; i < set.size(); i++)
            if (equals_ignoring_ascii_case((*token)->text, set[i]))
                return Keyword {uint8_t(i)};
    }
    // Built before the reset, while the token pointer still refers to the token just read.
    ParseError error = Parser::unexpected_token_error(**token, location);
    parser.reset(start);
    return std::unexpected(error);
}

// The set must be the one the keyword was parsed with, since the index carries no trace of its
// table and is not checked against the size. The output takes the table's spelling, so "HIDDEN" in
// the source prints as "hidden".
PrintStatus print_keyword(Keyword keyword, std::span<const std::string_view> set, Printer& printer)
{
    return printer.write_str(set[keyword.index]);
}

}
