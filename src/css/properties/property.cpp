// The property dispatch: which value type an id holds, reading a declaration's value into it,
// printing it back, and the token forms every other value keeps.

#include "css/properties/property.h"

#include <type_traits>

#include "css/properties/arena_list.h"
#include "css/properties/keyword_sets.h"
#include "css/serialize.h"

namespace kiv::css {

namespace {

// The grammars; several value types serve two grammars (a size and a maximum size).
enum class Grammar : uint8_t {
    // Properties with no typed reader land here and keep their value as tokens. A new enumerator
    // needs a case in grammar_of, parse_grammar and value_type_of, and the last two have to agree
    // on the value type.
    None,
    Keyword,
    Integer,
    Alpha,
    Number,
    Color,
    LengthPercentageOrAuto,
    RectOfLengthPercentageOrAuto,
    PairOfLengthPercentageOrAuto,
    Size,
    // Shares SizeValue with Size; only the flag that parse_grammar passes to SizeValue::parse
    // differs.
    MaxSize,
    Radius,
    Spacing,
    BorderWidth,
    RectOfBorderWidth,
    RectOfLineStyle,
    RectOfColor,
    PairOfBorderWidth,
    PairOfLineStyle,
    PairOfColor,
    // Holds the same Size2D<Keyword> as PairOfLineStyle, but its indices refer to the overflow_x
    // set, so printing has to look at the property to choose the right words.
    Overflow,
    Border,
    FontWeight,
    LineHeight,
    FontSize,
    Gap,
    GapPair,
    TimeList,
    Flex,
    FlexFlow,
    AspectRatio,
    Position,
    PositionList,
    HorizontalPositionList,
    VerticalPositionList,
    EasingList,
    PropertyList,
    TransitionList,
    AnimationList,
    IterationCountList,
    TransformList,
    FontFamilyList,
    FontStyle,
    FontStretch,
    Font,
    BorderRadius,
    BoxShadow,
    TextShadow,
    ImageList,
    // One grammar for several properties, each with its own set. The set is not stored in the
    // value, so reading and printing both look it up again by property kind.
    KeywordList,
    RepeatList,
    SizeList,
    Alignment,
    PlaceAlignment,
    Translate,
    Rotate,
    Scale,
    Perspective,
    ColorScheme,
    UnicodeRanges,
    GridTrackList,
    GridAutoTracks,
    GridAutoFlow,
    GridTemplateAreas,
    GridTemplate,
    Grid,
    GridLine,
    GridLinePair,
    GridArea,
};

// Maps a property to its grammar, for both reading and value_type_of. The keyword tables are
// consulted before the switch, so a property that has a keyword set never reaches its case below,
// and adding one to a table silently overrides that case.
Grammar grammar_of(PropertyKind kind)
{
    using K = PropertyKind;
    // An empty span means that the property is not keyword-valued, so the emptiness test doubles
    // as a membership test.
    if (!keyword_set(kind).empty())
        return Grammar::Keyword;
    if (!keyword_list_set(kind).empty())
        return Grammar::KeywordList;
    switch (kind) {
    case K::background_color:
    case K::color:
    case K::border_top_color:
    case K::border_bottom_color:
    case K::border_left_color:
    case K::border_right_color:
    case K::border_block_start_color:
    case K::border_block_end_color:
    case K::border_inline_start_color:
    case K::border_inline_end_color:
    case K::outline_color:
    case K::text_decoration_color:
    case K::text_emphasis_color: return Grammar::Color;
    case K::opacity: return Grammar::Alpha;
    case K::width:
    case K::height:
    case K::min_width:
    case K::min_height:
    case K::block_size:
    case K::inline_size:
    case K::min_block_size:
    case K::min_inline_size: return Grammar::Size;
    case K::max_width:
    case K::max_height:
    case K::max_block_size:
    case K::max_inline_size: return Grammar::MaxSize;
    // The shorthand takes one or two keywords. Its own keyword_set has to be empty for this case
    // to be reached, which is why the reader and the printer borrow the set of overflow_x.
    case K::overflow: return Grammar::Overflow;
    case K::top:
    case K::bottom:
    case K::left:
    case K::right:
    case K::inset_block_start:
    case K::inset_block_end:
    case K::inset_inline_start:
    case K::inset_inline_end:
    case K::flex_basis:
    case K::flex_preferred_size:
    case K::margin_top:
    case K::margin_bottom:
    case K::margin_left:
    case K::margin_right:
    case K::margin_block_start:
    case K::margin_block_end:
    case K::margin_inline_start:
    case K::margin_inline_end:
    case K::padding_top:
    case K::padding_bottom:
    case K::padding_left:
    case K::padding_right:
    case K::padding_block_start:
    case K::padding_block_end:
    case K::padding_inline_start:
    case K::padding_inline_end:
    case K::scroll_margin_top:
    case K::scroll_margin_bottom:
    case K::scroll_margin_left:
    case K::scroll_margin_right:
    case K::scroll_margin_block_start:
    case K::scroll_margin_block_end:
    case K::scroll_margin_inline_start:
    case K::scroll_margin_inline_end:
    case K::scroll_padding_top:
    case K::scroll_padding_bottom:
    case K::scroll_padding_left:
    case K::scroll_padding_right:
    case K::scroll_padding_block_start:
    case K::scroll_padding_block_end:
    case K::scroll_padding_inline_start:
    case K::scroll_padding_inline_end: return Grammar::LengthPercentageOrAuto;
    case K::inset_block:
    case K::inset_inline:
    case K::margin_block:
    case K::margin_inline:
    case K::padding_block:
    case K::padding_inline:
    case K::scroll_margin_block:
    case K::scroll_margin_inline:
    case K::scroll_padding_block:
    // These use Pair, with a start and an end, where the other two-value properties use Size2D.
    case K::scroll_padding_inline: return Grammar::PairOfLengthPercentageOrAuto;
    case K::inset:
    case K::margin:
    case K::padding:
    case K::scroll_margin:
    case K::scroll_padding: return Grammar::RectOfLengthPercentageOrAuto;
    case K::border_spacing: return Grammar::Spacing;
    case K::border_top_left_radius:
    case K::border_top_right_radius:
    case K::border_bottom_left_radius:
    case K::border_bottom_right_radius:
    case K::border_start_start_radius:
    case K::border_start_end_radius:
    case K::border_end_start_radius:
    case K::border_end_end_radius: return Grammar::Radius;
    case K::border_top_width:
    case K::border_bottom_width:
    case K::border_left_width:
    case K::border_right_width:
    case K::border_block_start_width:
    case K::border_block_end_width:
    case K::border_inline_start_width:
    case K::border_inline_end_width:
    case K::outline_width: return Grammar::BorderWidth;
    case K::border_width: return Grammar::RectOfBorderWidth;
    // Four sides, each a keyword from the line style set rather than from keyword_set.
    case K::border_style: return Grammar::RectOfLineStyle;
    case K::border_color: return Grammar::RectOfColor;
    case K::border_block_width:
    case K::border_inline_width: return Grammar::PairOfBorderWidth;
    case K::border_block_style:
    case K::border_inline_style: return Grammar::PairOfLineStyle;
    case K::border_block_color:
    case K::border_inline_color: return Grammar::PairOfColor;
    case K::border:
    case K::border_top:
    case K::border_bottom:
    case K::border_left:
    case K::border_right:
    case K::border_block:
    case K::border_block_start:
    case K::border_block_end:
    case K::border_inline:
    case K::border_inline_start:
    case K::border_inline_end:
    // The block and inline shorthands and outline share the reader of a single side: one width,
    // style and colour, not a value for each edge.
    case K::outline: return Grammar::Border;
    case K::flex_grow:
    case K::flex_shrink:
    case K::flex_positive:
    case K::flex_negative:
    case K::box_flex: return Grammar::Number;
    case K::order:
    case K::box_ordinal_group:
    case K::box_flex_group:
    case K::flex_order: return Grammar::Integer;
    case K::row_gap:
    case K::column_gap: return Grammar::Gap;
    case K::gap: return Grammar::GapPair;
    case K::font_weight: return Grammar::FontWeight;
    case K::font_size: return Grammar::FontSize;
    case K::line_height: return Grammar::LineHeight;
    case K::transition_duration:
    case K::transition_delay:
    case K::animation_duration:
    case K::animation_delay: return Grammar::TimeList;
    case K::flex: return Grammar::Flex;
    case K::flex_flow: return Grammar::FlexFlow;
    case K::aspect_ratio: return Grammar::AspectRatio;
    case K::transform_origin:
    case K::perspective_origin: return Grammar::Position;
    case K::background_position:
    case K::mask_position: return Grammar::PositionList;
    case K::background_position_x:
    case K::mask_position_x: return Grammar::HorizontalPositionList;
    case K::background_position_y:
    case K::mask_position_y: return Grammar::VerticalPositionList;
    case K::transition_timing_function:
    case K::animation_timing_function: return Grammar::EasingList;
    case K::transition_property: return Grammar::PropertyList;
    case K::transition: return Grammar::TransitionList;
    case K::animation: return Grammar::AnimationList;
    case K::animation_iteration_count: return Grammar::IterationCountList;
    case K::transform: return Grammar::TransformList;
    case K::font_family: return Grammar::FontFamilyList;
    case K::font_style: return Grammar::FontStyle;
    case K::font_stretch: return Grammar::FontStretch;
    case K::font: return Grammar::Font;
    case K::border_radius: return Grammar::BorderRadius;
    case K::box_shadow: return Grammar::BoxShadow;
    case K::text_shadow: return Grammar::TextShadow;
    case K::background_image:
    case K::mask_image: return Grammar::ImageList;
    case K::background_repeat:
    case K::mask_repeat: return Grammar::RepeatList;
    case K::background_size:
    case K::mask_size: return Grammar::SizeList;
    case K::align_content:
    case K::justify_content:
    case K::align_self:
    case K::justify_self:
    case K::align_items:
    // Alignment::parse and its printing also receive the property kind, so the six properties
    // share one value type without sharing one fixed grammar.
    case K::justify_items: return Grammar::Alignment;
    case K::place_content:
    case K::place_items:
    case K::place_self: return Grammar::PlaceAlignment;
    case K::translate: return Grammar::Translate;
    case K::rotate: return Grammar::Rotate;
    case K::scale: return Grammar::Scale;
    case K::perspective: return Grammar::Perspective;
    case K::color_scheme: return Grammar::ColorScheme;
    case K::unicode_range: return Grammar::UnicodeRanges;
    case K::grid_template_columns:
    case K::grid_template_rows: return Grammar::GridTrackList;
    case K::grid_auto_columns:
    case K::grid_auto_rows: return Grammar::GridAutoTracks;
    case K::grid_auto_flow: return Grammar::GridAutoFlow;
    case K::grid_template_areas: return Grammar::GridTemplateAreas;
    case K::grid_template: return Grammar::GridTemplate;
    case K::grid: return Grammar::Grid;
    case K::grid_row_start:
    case K::grid_row_end:
    case K::grid_column_start:
    case K::grid_column_end: return Grammar::GridLine;
    case K::grid_row:
    case K::grid_column: return Grammar::GridLinePair;
    case K::grid_area: return Grammar::GridArea;
    // Not an error: parse_typed sees None and gives up before reading anything, and
    // Property::parse then stores the tokens.
    default: return Grammar::None;
    }
}

// ---- equality of the parts that shortest forms compare ----

bool same(const LengthPercentage& a, const LengthPercentage& b)
{
    // Two calc values never count as equal, not even a value and itself, because the trees are not
    // compared. The cost is only a longer spelling: two sides with the same calc are both printed.
    if (a.kind != b.kind || a.calc || b.calc)
        return false;
    if (a.kind == LengthPercentage::Kind::Percentage)
        return a.percentage == b.percentage;
    // Units are compared as written, without conversion, so 1in and 96px differ and both get
    // printed.
    return a.dimension.unit == b.dimension.unit && a.dimension.value == b.dimension.value;
}

bool same(const Length& a, const Length& b) { return a.same_as(b); }

bool same(const LengthPercentageOrAuto& a, const LengthPercentageOrAuto& b)
{
    // When both are auto the stored value is ignored, since it carries no meaning then.
    return a.is_auto == b.is_auto && (a.is_auto || same(a.value, b.value));
}

bool same(const BorderSideWidth& a, const BorderSideWidth& b)
{
    // Two keyword widths are equal by kind alone; the length is looked at only when the kind says
    // that it is in use.
    return a.kind == b.kind && (a.kind != BorderSideWidth::Kind::Length || same(a.length, b.length));
}

// Keywords are compared as indices, which is meaningful only when both come from the same set. The
// sides of one rect or pair do, as one reader produced them.
bool same(const Keyword& a, const Keyword& b) { return a == b; }
bool same(const CssColor& a, const CssColor& b) { return a == b; }
bool same(const GapValue& a, const GapValue& b) { return a.normal == b.normal && (a.normal || same(a.value, b.value)); }

// ---- copies of values that hold no calc tree (a tree is not copied: the caller falls back) ----

std::optional<LengthPercentage> plain_copy(const LengthPercentage& v)
{
    // An empty result means "cannot be copied", not "no value". The callers turn it into a parse
    // error, and the declaration then falls back to its tokens.
    if (v.calc)
        return std::nullopt;
    return v.kind == LengthPercentage::Kind::Percentage ? LengthPercentage::of_percentage(v.percentage)
                                                          : LengthPercentage::of_dimension(v.dimension);
}

std::optional<Length> plain_copy(const Length& v) { return v.copy(); }

std::optional<LengthPercentageOrAuto> plain_copy(const LengthPercentageOrAuto& v)
{
    LengthPercentageOrAuto out;
    out.is_auto = v.is_auto;
    // For auto the value keeps its default, so an auto side can be copied without touching any
    // length.
    if (!v.is_auto) {
        auto value = plain_copy(v.value);
        if (!value)
            return std::nullopt;
        out.value = std::move(*value);
    }
    return out;
}

std::optional<BorderSideWidth> plain_copy(const BorderSideWidth& v)
{
    BorderSideWidth out;
    out.kind = v.kind;
    // The length is copied for keyword widths as well, where it is unused; same() does not look at
    // it for them.
    auto length = plain_copy(v.length);
    if (!length)
        return std::nullopt;
    out.length = std::move(*length);
    return out;
}

std::optional<GapValue> plain_copy(const GapValue& v)
{
    GapValue out;
    out.normal = v.normal;
    // Copied even when the gap is normal, so a failed copy of the value fails the whole gap
    // whatever the flag says.
    auto value = plain_copy(v.value);
    if (!value)
        return std::nullopt;
    out.value = std::move(*value);
    return out;
}

std::optional<Keyword> plain_copy(const Keyword& v) { return v; }
std::optional<CssColor> plain_copy(const CssColor& v) { return v; }

// ---- generic readers ----

template <class T, class Read>
Result<Rect<T>> parse_rect(Parser& parser, Read&& read)
{
    // Reads one to four values into top, right, bottom, left and fills the missing sides by
    // copying. Optionals let a side stay empty until it is read or filled, and the first count
    // entries are the ones that were written.
    std::optional<T> sides[4];
    size_t count = 0;
    for (; count < 4; count++) {
        // The first value is required, so it is read directly and its error is passed on. The
        // later ones are optional: try_parse puts the parser back when a read fails, leaving that
        // token for the caller, such as the slash in border-radius.
        auto value = count == 0 ? read(parser) : parser.try_parse(read);
        if (!value) {
            if (count == 0)
                return std::unexpected(value.error());
            break;
        }
        sides[count] = std::move(*value);
    }
    // A missing side repeats its opposite: right the top, bottom the top, left the right.
    static constexpr size_t source_of[4] = {0, 0, 0, 1};
    // Runs upwards because left copies right, which may itself have been filled one step earlier.
    // With "1px" alone, right and bottom take 1px from top, then left takes 1px from right. With
    // "1px 2px", bottom becomes 1px and left 2px.
    for (size_t i = count; i < 4; i++) {
        sides[i] = plain_copy(*sides[source_of[i]]);
        // A calc side cannot be duplicated, so a one-value calc margin is rejected here and
        // survives as tokens. Four written sides need no copy and are accepted with calc.
        if (!sides[i])
            return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    }
    return Rect<T> {std::move(*sides[0]), std::move(*sides[1]), std::move(*sides[2]), std::move(*sides[3])};
}

// Prints the shortest of the one, two, three and four value forms that parse_rect expands back to
// the same sides. The sides have to be compared before each early return, because leaving out a
// value is correct only when the expansion restores it.
template <class T, class Print>
PrintStatus print_rect(const Rect<T>& rect, Printer& printer, Print&& print)
{
    if (auto status = print(rect.top); !status)
        return status;
    bool horizontal_same = same(rect.left, rect.right);
    bool vertical_same = same(rect.top, rect.bottom);
    // All four sides agree: 1px 1px 1px 1px becomes "1px".
    if (horizontal_same && vertical_same && same(rect.top, rect.right))
        return {};
    if (auto status = printer.write_char(' '); !status)
        return status;
    if (auto status = print(rect.right); !status)
        return status;
    // Opposite sides agree: 1px 2px 1px 2px becomes "1px 2px".
    if (horizontal_same && vertical_same)
        return {};
    if (auto status = printer.write_char(' '); !status)
        return status;
    if (auto status = print(rect.bottom); !status)
        return status;
    // Only left can be dropped here: 1px 2px 3px 2px becomes "1px 2px 3px". If left and right
    // differ, all four are printed even when top equals bottom, since left is the last position
    // and nothing before it can be skipped.
    if (horizontal_same)
        return {};
    if (auto status = printer.write_char(' '); !status)
        return status;
    return print(rect.left);
}

// Two values, the second defaulting to the first; printed once when equal.
template <class T, class Read>
Result<Size2D<T>> parse_pair(Parser& parser, Read&& read)
{
    auto first = read(parser);
    if (!first)
        return std::unexpected(first.error());
    // A second value that fails to read is not an error at this point. The parser is back after
    // the first value, and anything left over is refused later by parse_entirely in parse_typed.
    auto second = parser.try_parse(read);
    if (!second) {
        auto copy = plain_copy(*first);
        // As in parse_rect, a lone calc value cannot be doubled, so the pair is refused and the
        // declaration keeps its tokens.
        if (!copy)
            return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
        return Size2D<T> {std::move(*first), std::move(*copy)};
    }
    return Size2D<T> {std::move(*first), std::move(*second)};
}

// Takes the two values separately so that Pair (start, end) and Size2D (first, second) can share
// it. Equal values are printed once, which parse_pair reads back as both.
template <class T, class Print>
PrintStatus print_pair(const T& first, const T& second, Printer& printer, Print&& print)
{
    if (auto status = print(first); !status)
        return status;
    if (same(first, second))
        return {};
    if (auto status = printer.write_char(' '); !status)
        return status;
    return print(second);
}

// Lifts the result of a specific reader into the variant, passing an error through unchanged. The
// alternative is chosen by T, so the return type of a reader decides the index that value_type_of
// has to report for its grammar.
template <class T>
Result<PropertyValue> as_value(Result<T> result)
{
    if (!result)
        return std::unexpected(result.error());
    return PropertyValue(std::move(*result));
}

// Width, style and colour in any order, each at most once, at least one.
Result<BorderValue> parse_border(Parser& parser)
{
    BorderValue out;
    // An omitted colour means currentcolor, so the field is set before anything is read.
    out.color = CssColor::current_color();
    bool have_width = false, have_style = false, have_color = false;
    // Each round takes one component and starts over, and a component that was found is not tried
    // again. For "solid red" the first round takes the style, the second the colour, and the third
    // matches nothing and breaks. In "red red" the second colour stays unread, and parse_entirely
    // rejects the value.
    for (;;) {
        if (!have_width) {
            if (auto width = parser.try_parse(BorderSideWidth::parse)) {
                out.width = std::move(*width);
                have_width = true;
                continue;
            }
        }
        if (!have_style) {
            // No try_parse is needed, as parse_keyword restores the parser itself when the
            // identifier is not in the set.
            if (auto style = parse_keyword(parser, line_style_keywords())) {
                out.style = *style;
                have_style = true;
                continue;
            }
        }
        if (!have_color) {
            if (auto color = parser.try_parse(CssColor::parse)) {
                out.color = std::move(*color);
                have_color = true;
                continue;
            }
        }
        break;
    }
    // An empty value, or one whose first token fits none of the three, would otherwise yield a
    // border made of defaults only.
    if (!have_width && !have_style && !have_color)
        return std::unexpected(parser.new_error_for_next_token());
    return out;
}

std::optional<Keyword> display_keyword_named(std::string_view name)
{
    // Turns a spelling from the tables below into the index that the display property stores. The
    // comparison is exact, without case folding, so the tables have to be in lower case like the
    // set. A spelling that the set lacks gives no keyword.
    auto set = keyword_set(PropertyKind::display);
    for (size_t i = 0; i < set.size(); i++)
        if (set[i] == name)
            return Keyword {uint8_t(i)};
    return std::nullopt;
}

// list-item with an outer kind (block or inline) and an inner one (flow or flow-root), in any
// order, in its shortest spelling: block and flow are the defaults.
std::optional<Keyword> parse_list_item_display(Parser& parser)
{
    static constexpr std::string_view words[] = {"list-item", "block", "inline", "flow", "flow-root"};
    // Indexed like words: seen[2] is inline and seen[4] is flow-root. The final lookup uses these
    // two flags directly, so reordering words would change the meaning of both.
    bool seen[5] = {};
    // Three words are the longest form, one of each kind. A fourth one stays unread and fails the
    // exhaustion test below.
    for (int i = 0; i < 3; i++) {
        auto word = parser.try_parse([](Parser& p) { return parse_keyword(p, words); });
        if (!word)
            break;
        // One of each kind: list-item, the outer one, the inner one.
        int kind = word->index == 0 ? 0 : word->index <= 2 ? 1 : 2;
        if (seen[0] && kind == 0)
            return std::nullopt;
        // A second word of the same kind is refused even when it repeats the first, so neither
        // "block inline list-item" nor "flow flow list-item" passes.
        if ((kind == 1 && (seen[1] || seen[2])) || (kind == 2 && (seen[3] || seen[4])))
            return std::nullopt;
        seen[word->index] = true;
    }
    // Without list-item the words belong to the two-keyword forms in parse_display. Leftover
    // input, as in "list-item table", is refused too. The words already read are not put back
    // here; the caller resets the parser.
    if (!seen[0] || !parser.is_exhausted())
        return std::nullopt;
    static constexpr std::string_view spelled[2][2] = {
        {"list-item", "flow-root list-item"}, {"inline list-item", "inline flow-root list-item"}};
    // The row is chosen by inline and the column by flow-root. "list-item flow block" sets neither
    // flag and gives "list-item", while "flow-root inline list-item" sets both and gives "inline
    // flow-root list-item".
    return display_keyword_named(spelled[seen[2]][seen[4]]);
}

// Two-keyword displays (an outer and an inner kind, either order) that have a one-keyword
// spelling, and the list-item forms; the others stay as tokens.
Result<Keyword> parse_display(Parser& parser)
{
    // The list-item reader can consume words before it gives up: for "inline table" it takes
    // inline and then stops. Without the reset the pair reader would start at table.
    ParserState start = parser.state();
    if (auto list_item = parse_list_item_display(parser))
        return *list_item;
    parser.reset(start);
    static constexpr std::string_view outer[] = {"block", "inline"};
    static constexpr std::string_view inner[] = {"flow", "flow-root", "table", "flex", "grid", "ruby"};
    static constexpr std::string_view spelled[2][6] = {
        {"block", "flow-root", "table", "flex", "grid", ""},
        {"inline", "inline-block", "inline-table", "inline-flex", "inline-grid", "ruby"},
    };
    std::optional<Keyword> first_outer, first_inner;
    // Two rounds, each taking whichever kind is still missing, allow either order. For "grid
    // inline" the first round finds no outer word and takes grid, and the second takes inline,
    // giving spelled[1][4], "inline-grid".
    for (int i = 0; i < 2; i++) {
        if (!first_outer)
            if (auto k = parse_keyword(parser, outer)) {
                first_outer = *k;
                continue;
            }
        if (!first_inner)
            if (auto k = parse_keyword(parser, inner)) {
                first_inner = *k;
                continue;
            }
        break;
    }
    // Both words are required, and the result must be a member of the display set. Anything else
    // becomes an error, which makes the declaration keep its tokens.
    if (first_outer && first_inner)
        if (auto keyword = display_keyword_named(spelled[first_outer->index][first_inner->index]))
            return *keyword;
    return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
}

// Runs the reader of one grammar and wraps its result. It may leave input unread, since
// parse_typed wraps the call in parse_entirely. The kind is needed beside the grammar because
// keyword sets, keyword lists and alignments differ between properties of one grammar.
Result<PropertyValue> parse_grammar(PropertyKind kind, Grammar grammar, Parser& parser)
{
    switch (grammar) {
    case Grammar::None: return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    case Grammar::Keyword:
        if (kind == PropertyKind::display) {
            ParserState start = parser.state();
            // A single keyword counts only when nothing follows it. For "inline flex" the first
            // read yields inline with flex left over, so the parser is reset and parse_display
            // reads both words as inline-flex.
            if (auto single = parse_keyword(parser, keyword_set(kind)); single && parser.is_exhausted())
                return PropertyValue(*single);
            parser.reset(start);
            return as_value(parse_display(parser));
        }
        return as_value(parse_keyword(parser, keyword_set(kind)));
    case Grammar::Integer: return as_value(CSSInteger::parse(parser));
    case Grammar::Alpha: return as_value(AlphaValue::parse(parser));
    case Grammar::Number: return as_value(NumberValue::parse(parser));
    case Grammar::Color: return as_value(CssColor::parse(parser));
    case Grammar::LengthPercentageOrAuto: return as_value(LengthPercentageOrAuto::parse(parser));
    case Grammar::RectOfLengthPercentageOrAuto:
        return as_value(parse_rect<LengthPercentageOrAuto>(parser, LengthPercentageOrAuto::parse));
    case Grammar::PairOfLengthPercentageOrAuto: {
        auto pair = parse_pair<LengthPercentageOrAuto>(parser, LengthPercentageOrAuto::parse);
        if (!pair)
            return std::unexpected(pair.error());
        // parse_pair yields a Size2D, but this grammar is stored as a Pair, so the two values are
        // moved across one by one.
        return PropertyValue(Pair<LengthPercentageOrAuto> {std::move(pair->first), std::move(pair->second)});
    }
    // The flag separates the two size grammars: false here, true for the maximum sizes. The
    // resulting type is the same.
    case Grammar::Size: return as_value(SizeValue::parse(parser, false));
    case Grammar::MaxSize: return as_value(SizeValue::parse(parser, true));
    case Grammar::Radius: return as_value(parse_pair<LengthPercentage>(parser, LengthPercentage::parse));
    case Grammar::Spacing: return as_value(parse_pair<Length>(parser, Length::parse));
    case Grammar::BorderWidth: return as_value(BorderSideWidth::parse(parser));
    case Grammar::RectOfBorderWidth: return as_value(parse_rect<BorderSideWidth>(parser, BorderSideWidth::parse));
    case Grammar::RectOfLineStyle:
        return as_value(parse_rect<Keyword>(parser, [](Parser& p) { return parse_keyword(p, line_style_keywords()); }));
    case Grammar::RectOfColor: return as_value(parse_rect<CssColor>(parser, CssColor::parse));
    case Grammar::PairOfBorderWidth: return as_value(parse_pair<BorderSideWidth>(parser, BorderSideWidth::parse));
    case Grammar::PairOfLineStyle:
        return as_value(parse_pair<Keyword>(parser, [](Parser& p) { return parse_keyword(p, line_style_keywords()); }));
    case Grammar::PairOfColor: return as_value(parse_pair<CssColor>(parser, CssColor::parse));
    case Grammar::Overflow:
        // The set is fixed to overflow_x because the kind here is overflow, which has no keyword
        // set of its own.
        return as_value(parse_pair<Keyword>(parser, [](Parser& p) { return parse_keyword(p, keyword_set(PropertyKind::overflow_x)); }));
    case Grammar::Border: return as_value(parse_border(parser));
    case Grammar::FontWeight: return as_value(FontWeight::parse(parser));
    case Grammar::LineHeight: return as_value(LineHeight::parse(parser));
    case Grammar::FontSize: return as_value(FontSize::parse(parser));
    case Grammar::Gap: return as_value(GapValue::parse(parser));
    case Grammar::GapPair: return as_value(parse_pair<GapValue>(parser, GapValue::parse));
    case Grammar::TimeList: return as_value(TimeList::parse(parser));
    case Grammar::Flex: return as_value(Flex::parse(parser));
    case Grammar::FlexFlow: return as_value(FlexFlow::parse(parser));
    case Grammar::AspectRatio: return as_value(AspectRatio::parse(parser));
    case Grammar::Position: return as_value(PositionValue::parse(parser));
    case Grammar::PositionList: return as_value(PositionList::parse(parser));
    // The flag tells the axis: false is horizontal, true vertical. It is not kept in the value, so
    // ValuePrinter derives it again from the property kind.
    case Grammar::HorizontalPositionList: return as_value(parse_position_axis_list(parser, false));
    case Grammar::VerticalPositionList: return as_value(parse_position_axis_list(parser, true));
    case Grammar::EasingList: return as_value(EasingFunctionList::parse(parser));
    case Grammar::PropertyList: return as_value(parse_property_id_list(parser));
    case Grammar::TransitionList: return as_value(TransitionList::parse(parser));
    case Grammar::AnimationList: return as_value(AnimationList::parse(parser));
    case Grammar::IterationCountList: return as_value(IterationCountList::parse(parser));
    case Grammar::TransformList: return as_value(TransformList::parse(parser));
    case Grammar::FontFamilyList: return as_value(FontFamilyList::parse(parser));
    case Grammar::FontStyle: return as_value(FontStyle::parse(parser));
    case Grammar::FontStretch: return as_value(FontStretch::parse(parser));
    case Grammar::Font: return as_value(Font::parse(parser));
    // Up to four horizontal radii, optionally followed by a slash and up to four vertical ones.
    // Each half is expanded to four corners by parse_rect, whose rect fields stand for corners
    // here, not for sides.
    case Grammar::BorderRadius: {
        auto horizontal = parse_rect<LengthPercentage>(parser, LengthPercentage::parse);
        if (!horizontal)
            return std::unexpected(horizontal.error());
        // Without a slash the vertical radii equal the horizontal ones, so they are copied corner
        // by corner: "4px 8px" gives 4px 8px 4px 8px in both halves. Any calc corner stops the
        // copy and sends the declaration to its tokens.
        if (!parser.try_parse([](Parser& p) { return p.expect_delim('/'); })) {
            BorderRadius radius {std::move(*horizontal), {}};
            for (auto [from, to] : {std::pair {&radius.horizontal.top, &radius.vertical.top}, {&radius.horizontal.right, &radius.vertical.right},
                     {&radius.horizontal.bottom, &radius.vertical.bottom}, {&radius.horizontal.left, &radius.vertical.left}}) {
                auto copy = plain_copy(*from);
                if (!copy)
                    return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
                *to = std::move(*copy);
            }
            return PropertyValue(std::move(radius));
        }
        // After a slash at least one vertical radius is required; a value that ends at the slash
        // fails here.
        auto vertical = parse_rect<LengthPercentage>(parser, LengthPercentage::parse);
        if (!vertical)
            return std::unexpected(vertical.error());
        return PropertyValue(BorderRadius {std::move(*horizontal), std::move(*vertical)});
    }
    case Grammar::BoxShadow: return as_value(parse_shadow_list(parser, true));
    case Grammar::TextShadow: return as_value(parse_shadow_list(parser, false));
    case Grammar::ImageList: return as_value(ImageList::parse(parser));
    case Grammar::KeywordList: {
        // The span is captured by value, so the reader looks the set up once for the whole list
        // instead of once per item.
        auto set = keyword_list_set(kind);
        return as_value(parse_arena_list<Keyword>(parser, [set](Parser& p) { return parse_keyword(p, set); }));
    }
    case Grammar::RepeatList: return as_value(BackgroundRepeatList::parse(parser));
    case Grammar::SizeList: return as_value(BackgroundSizeList::parse(parser));
    case Grammar::Alignment: return as_value(Alignment::parse(parser, kind));
    case Grammar::PlaceAlignment: return as_value(parse_place_alignment(parser, kind));
    case Grammar::Translate: return as_value(TranslateProperty::parse(parser));
    case Grammar::Rotate: return as_value(RotateProperty::parse(parser));
    case Grammar::Scale: return as_value(ScaleProperty::parse(parser));
    case Grammar::Perspective: return as_value(PerspectiveProperty::parse(parser));
    case Grammar::ColorScheme: return as_value(ColorScheme::parse(parser));
    case Grammar::UnicodeRanges: return as_value(UnicodeRangeList::parse(parser));
    case Grammar::GridTrackList: return as_value(parse_grid_track_list(parser));
    case Grammar::GridAutoTracks: return as_value(parse_grid_auto_tracks(parser));
    case Grammar::GridAutoFlow: return as_value(parse_grid_auto_flow(parser));
    case Grammar::GridTemplateAreas: return as_value(parse_grid_template_areas(parser));
    case Grammar::GridTemplate: return as_value(parse_grid_template(parser));
    case Grammar::Grid: return as_value(parse_grid(parser));
    case Grammar::GridLine: return as_value(parse_grid_line(parser));
    case Grammar::GridLinePair: return as_value(parse_grid_line_pair(parser));
    case Grammar::GridArea: return as_value(parse_grid_area(parser));
    }
    // The switch returns for each enumerator and has no default, so a compiler that checks enum
    // switches can point out a missing case. This line only covers a value outside the enum.
    return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
}

// ---- printing ----

struct ValuePrinter {
    // Part of the input, not just context: a Keyword is a bare index, and only the property tells
    // which set turns it back into a word.
    PropertyKind kind;
    Printer& printer;
    // Passed on for colours, border values, shadows and images. The other overloads print without
    // it.
    const Targets& targets;

    PrintStatus operator()(const std::monostate&) const { return {}; }
    PrintStatus operator()(const Keyword& keyword) const
    {
        // A border-style rect prints its sides one by one through this overload, so the line style
        // set has to be chosen here; keyword_set is empty for that property. The two-sided line
        // style properties have their own overload below.
        auto set = kind == PropertyKind::border_style ? line_style_keywords() : keyword_set(kind);
        return print_keyword(keyword, set, printer);
    }
    PrintStatus operator()(const CssColor& color) const { return color.to_css(printer, targets); }
    PrintStatus operator()(const BorderValue& border) const { return border.to_css(printer, targets); }
    PrintStatus operator()(const ShadowList& shadows) const
    {
        // An empty shadow list stands for none, and printing nothing would leave a declaration
        // without a value.
        return shadows.empty() ? printer.write_str("none") : shadows.to_css(printer, targets);
    }
    PrintStatus operator()(const PropertyIdList& list) const { return print_property_id_list(list, printer); }
    PrintStatus operator()(const ImageList& images) const { return images.to_css(printer, targets); }
    PrintStatus operator()(const PositionAxisList& list) const
    {
        // Has to name the same properties that grammar_of maps to VerticalPositionList. A vertical
        // property missing here would be printed as horizontal.
        bool vertical = kind == PropertyKind::background_position_y || kind == PropertyKind::mask_position_y;
        return print_position_axis_list(list, vertical, printer);
    }
    PrintStatus operator()(const Alignment& alignment) const { return alignment.to_css(printer, kind); }
    PrintStatus operator()(const PlaceAlignment& place) const { return print_place_alignment(place, kind, printer); }
    PrintStatus operator()(const KeywordList& list) const
    {
        auto set = keyword_list_set(kind);
        return list.print_each(printer, [&](const Keyword& keyword) { return print_keyword(keyword, set, printer); });
    }
    PrintStatus operator()(const BorderRadius& radius) const
    {
        // The horizontal half is printed first and is enough when each corner has the same radius
        // on both axes: 4px / 4px becomes "4px". Calc corners never compare equal, so they bring
        // out both halves, which also read back without any copying.
        if (auto status = (*this)(radius.horizontal); !status)
            return status;
        const auto& h = radius.horizontal;
        const auto& v = radius.vertical;
        if (same(h.top, v.top) && same(h.right, v.right) && same(h.bottom, v.bottom) && same(h.left, v.left))
            return {};
        if (auto status = printer.delim('/', true); !status)
            return status;
        return (*this)(radius.vertical);
    }
    template <class T>
    PrintStatus operator()(const Rect<T>& rect) const
    {
        // Each side goes back through this visitor, so it is printed with the kind and targets of
        // the whole property.
        return print_rect(rect, printer, [&](const T& side) { return (*this)(side); });
    }
    template <class T>
    PrintStatus operator()(const Pair<T>& pair) const
    {
        return print_pair(pair.start, pair.end, printer, [&](const T& side) { return (*this)(side); });
    }
    template <class T>
    PrintStatus operator()(const Size2D<T>& pair) const
    {
        return print_pair(pair.first, pair.second, printer, [&](const T& side) { return (*this)(side); });
    }
    PrintStatus operator()(const Size2D<Keyword>& pair) const
    {
        // As a non-template overload this wins over the Size2D template for keyword pairs. The
        // template would print each keyword through keyword_set(kind), which is empty for
        // border-block-style, border-inline-style and overflow. The choice here has to match the
        // sets used by parse_grammar.
        bool styles = kind == PropertyKind::border_block_style || kind == PropertyKind::border_inline_style;
        auto set = styles ? line_style_keywords() : keyword_set(PropertyKind::overflow_x);
        return print_pair(pair.first, pair.second, printer, [&](const Keyword& k) { return print_keyword(k, set, printer); });
    }
    PrintStatus operator()(const LengthPercentage& value) const { return value.to_css(printer); }
    PrintStatus operator()(const Length& value) const { return value.to_css(printer); }
    template <class T>
    PrintStatus operator()(const T& value) const
    {
        // The catch-all for values that need neither the kind nor the targets. A type that needs
        // one of them has to get its own overload, as this one would drop it.
        return value.to_css(printer);
    }
};

// The fallback for types that hold nothing on the heap. A new value type with a heap part needs an
// overload below, or owns_heap_memory reports false for it. Overloads for element types come
// before the Rect, Pair and Size2D templates, because argument-dependent lookup does not search an
// unnamed namespace.
template <class T>
bool owns_heap(const T&)
{
    return false;
}
bool owns_heap(const LengthPercentage& value) { return value.calc != nullptr; }
bool owns_heap(const Length& value) { return value.calc != nullptr; }
bool owns_heap(const LengthPercentageOrAuto& value) { return value.holds_tree(); }
bool owns_heap(const SizeValue& value) { return value.holds_tree(); }
bool owns_heap(const BorderSideWidth& value) { return value.holds_tree(); }
bool owns_heap(const LineHeight& value) { return value.holds_tree(); }
bool owns_heap(const FontSize& value) { return value.holds_tree(); }
bool owns_heap(const GapValue& value) { return value.holds_tree(); }
bool owns_heap(const Flex& value) { return value.holds_tree(); }
bool owns_heap(const Font& value) { return value.holds_tree(); }
bool owns_heap(const TranslateProperty& value) { return value.holds_tree(); }
bool owns_heap(const PerspectiveProperty& value) { return value.holds_tree(); }
bool owns_heap(const BorderRadius& value);
bool owns_heap(const PositionValue& value) { return value.holds_tree(); }
// Of the colour kinds, only light-dark is reported as owning memory.
bool owns_heap(const CssColor& value) { return value.is(CssColor::Kind::LightDark); }
// Has to stay below the overloads for BorderSideWidth and CssColor. Overloads are looked up where
// this function is defined, so placed higher it would bind to the fallback and return false.
bool owns_heap(const BorderValue& value) { return owns_heap(value.width) || owns_heap(value.color); }
template <class T>
bool owns_heap(const Rect<T>& rect)
{
    return owns_heap(rect.top) || owns_heap(rect.right) || owns_heap(rect.bottom) || owns_heap(rect.left);
}
template <class T>
bool owns_heap(const Pair<T>& pair)
{
    return owns_heap(pair.start) || owns_heap(pair.end);
}
template <class T>
bool owns_heap(const Size2D<T>& pair)
{
    return owns_heap(pair.first) || owns_heap(pair.second);
}
// Declared earlier but defined only here, because it has to see the Rect overload. Defined above
// that template, the calls would pick the fallback and miss calc radii.
bool owns_heap(const BorderRadius& value) { return owns_heap(value.horizontal) || owns_heap(value.vertical); }

}

namespace {

// Counts up through the alternatives of PropertyValue until one is exactly T, all at compile time.
// A type that is no alternative runs past the end and fails to compile, so value_type_of cannot
// name a type that the variant lacks.
template <class T, size_t I = 0>
constexpr size_t alternative_index()
{
    if constexpr (std::is_same_v<std::variant_alternative_t<I, PropertyValue>, T>)
        return I;
    else
        return alternative_index<T, I + 1>();
}

}

// Gives the variant index that a successful typed parse of this property produces, without parsing
// anything. It mirrors parse_grammar: when a grammar changes its value type, both switches have to
// change.
size_t value_type_of(PropertyKind kind)
{
    switch (grammar_of(kind)) {
    // Zero is also the index of a default-constructed variant, which matches a property that holds
    // tokens only.
    case Grammar::None: return 0;
    case Grammar::Keyword: return alternative_index<Keyword>();
    case Grammar::Integer: return alternative_index<CSSInteger>();
    case Grammar::Alpha: return alternative_index<AlphaValue>();
    case Grammar::Number: return alternative_index<NumberValue>();
    case Grammar::Color: return alternative_index<CssColor>();
    case Grammar::LengthPercentageOrAuto: return alternative_index<LengthPercentageOrAuto>();
    case Grammar::RectOfLengthPercentageOrAuto: return alternative_index<Rect<LengthPercentageOrAuto>>();
    case Grammar::PairOfLengthPercentageOrAuto: return alternative_index<Pair<LengthPercentageOrAuto>>();
    case Grammar::Size:
    // Two grammars, one index: the value does not record whether it was read as a maximum, and
    // only the property kind tells.
    case Grammar::MaxSize: return alternative_index<SizeValue>();
    case Grammar::Radius: return alternative_index<Size2D<LengthPercentage>>();
    case Grammar::Spacing: return alternative_index<Size2D<Length>>();
    case Grammar::BorderWidth: return alternative_index<BorderSideWidth>();
    case Grammar::RectOfBorderWidth: return alternative_index<Rect<BorderSideWidth>>();
    case Grammar::RectOfLineStyle: return alternative_index<Rect<Keyword>>();
    case Grammar::RectOfColor: return alternative_index<Rect<CssColor>>();
    case Grammar::PairOfBorderWidth: return alternative_index<Size2D<BorderSideWidth>>();
    case Grammar::PairOfLineStyle: return alternative_index<Size2D<Keyword>>();
    case Grammar::PairOfColor: return alternative_index<Size2D<CssColor>>();
    case Grammar::Overflow: return alternative_index<Size2D<Keyword>>();
    case Grammar::Border: return alternative_index<BorderValue>();
    case Grammar::FontWeight: return alternative_index<FontWeight>();
    case Grammar::LineHeight: return alternative_index<LineHeight>();
    case Grammar::FontSize: return alternative_index<FontSize>();
    case Grammar::Gap: return alternative_index<GapValue>();
    case Grammar::GapPair: return alternative_index<Size2D<GapValue>>();
    case Grammar::TimeList: return alternative_index<TimeList>();
    case Grammar::Flex: return alternative_index<Flex>();
    case Grammar::FlexFlow: return alternative_index<FlexFlow>();
    case Grammar::AspectRatio: return alternative_index<AspectRatio>();
    case Grammar::Position: return alternative_index<PositionValue>();
    case Grammar::PositionList: return alternative_index<PositionList>();
    case Grammar::HorizontalPositionList:
    case Grammar::VerticalPositionList: return alternative_index<PositionAxisList>();
    case Grammar::EasingList: return alternative_index<EasingFunctionList>();
    case Grammar::PropertyList: return alternative_index<PropertyIdList>();
    case Grammar::TransitionList: return alternative_index<TransitionList>();
    case Grammar::AnimationList: return alternative_index<AnimationList>();
    case Grammar::IterationCountList: return alternative_index<IterationCountList>();
    case Grammar::TransformList: return alternative_index<TransformList>();
    case Grammar::FontFamilyList: return alternative_index<FontFamilyList>();
    case Grammar::FontStyle: return alternative_index<FontStyle>();
    case Grammar::FontStretch: return alternative_index<FontStretch>();
    case Grammar::Font: return alternative_index<Font>();
    case Grammar::BorderRadius: return alternative_index<BorderRadius>();
    case Grammar::BoxShadow:
    case Grammar::TextShadow: return alternative_index<ShadowList>();
    case Grammar::ImageList: return alternative_index<ImageList>();
    case Grammar::KeywordList: return alternative_index<KeywordList>();
    case Grammar::RepeatList: return alternative_index<BackgroundRepeatList>();
    case Grammar::SizeList: return alternative_index<BackgroundSizeList>();
    case Grammar::Alignment: return alternative_index<Alignment>();
    case Grammar::PlaceAlignment: return alternative_index<PlaceAlignment>();
    case Grammar::Translate: return alternative_index<TranslateProperty>();
    case Grammar::Rotate: return alternative_index<RotateProperty>();
    case Grammar::Scale: return alternative_index<ScaleProperty>();
    case Grammar::Perspective: return alternative_index<PerspectiveProperty>();
    case Grammar::ColorScheme: return alternative_index<ColorScheme>();
    case Grammar::UnicodeRanges: return alternative_index<UnicodeRangeList>();
    case Grammar::GridTrackList: return alternative_index<GridTrackList>();
    case Grammar::GridAutoTracks: return alternative_index<GridAutoTracks>();
    case Grammar::GridAutoFlow: return alternative_index<GridAutoFlow>();
    case Grammar::GridTemplateAreas: return alternative_index<GridTemplateAreas>();
    case Grammar::GridTemplate: return alternative_index<GridTemplate>();
    case Grammar::Grid: return alternative_index<GridValue>();
    case Grammar::GridLine: return alternative_index<GridLine>();
    case Grammar::GridLinePair: return alternative_index<GridLinePair>();
    case Grammar::GridArea: return alternative_index<GridArea>();
    }
    return 0;
}

namespace {

// Whether the raw text of the value, up to its end, names var() or env(): no typed reader takes
// those, so the attempt is skipped. A ";" or "}" inside a string or url ends the look early,
// which only costs an attempt that fails.
bool mentions_substitution(std::string_view rest)
{
    // The input runs on past this declaration, so the scan stops at the first character that can
    // end it. Without that stop, a var() in a later declaration would send this one to its tokens.
    for (size_t i = 0; i < rest.size(); i++) {
        char c = rest[i];
        if (c == ';' || c == '}' || c == '{')
            return false;
        // Looks back from the bracket at the three characters before it; the test on i keeps those
        // reads inside the text. Only the ending of the name is compared, so a longer function
        // name with the same last three letters matches as well and keeps its tokens.
        if (c == '(' && i >= 3) {
            // Setting bit 0x20 lowers ASCII letters, so VAR( and Env( match too: V is 0x56 and
            // becomes 0x76, v.
            char a = char(rest[i - 3] | 0x20), b = char(rest[i - 2] | 0x20), d = char(rest[i - 1] | 0x20);
            if ((a == 'v' && b == 'a' && d == 'r') || (a == 'e' && b == 'n' && d == 'v'))
                return true;
        }
    }
    return false;
}

}

// Tries the typed reader and reports any failure as an empty result, dropping the error, since the
// caller can still keep tokens. The parser may have moved by then, so the caller has to save its
// state beforehand and restore it.
std::optional<PropertyValue> Property::parse_typed(PropertyKind kind, Parser& parser)
{
    Grammar grammar = grammar_of(kind);
    if (grammar == Grammar::None)
        return std::nullopt;
    const Tokenizer& tokenizer = parser.tokenizer();
    // The scan starts at the current position, so the parser has to stand at the start of the
    // value, past the name and the colon.
    if (mentions_substitution(tokenizer.input().substr(tokenizer.position())))
        return std::nullopt;
    // The whole value has to be consumed. This is what rejects leftovers that the readers
    // tolerate, such as a fifth margin value or a second border colour.
    auto value = parser.parse_entirely([&](Parser& p) { return parse_grammar(kind, grammar, p); });
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

// Reads a value as typed where possible and as tokens otherwise. A known property with an
// unsupported value is therefore not an error; only a failure to read the tokens is.
Result<Property> Property::parse(PropertyId id, Parser& parser)
{
    Property property;
    property.id = id;
    // Custom properties skip the typed attempt and go straight to tokens. For them unparsed is
    // left as it was, so the flag marks only the ids that were tried and fell back.
    if (!id.is_custom()) {
        ParserState start = parser.state();
        if (auto value = parse_typed(id.kind, parser)) {
            property.value = std::move(*value);
            return property;
        }
        // The failed attempt may have consumed part of the value. Without the reset the token list
        // would lack its beginning.
        parser.reset(start);
        property.unparsed = true;
    }
    auto tokens = TokenList::parse(parser);
    if (!tokens)
        return std::unexpected(tokens.error());
    property.tokens = *tokens;
    return property;
}

namespace {

// One pointer per thread, so parsers on different threads do not see each other's owner. It is
// null outside any Scope, and callers of current() have to expect that.
thread_local PropertyOwner* current_owner = nullptr;

}

PropertyOwner::~PropertyOwner()
{
    // The properties live in the sheet's arena, which frees their storage; only what they own
    // on the heap is released here.
    for (Property* property : m_owned)
        property->~Property();
    m_owned.clear();
}

PropertyOwner* PropertyOwner::current() { return current_owner; }

// Installs the owner and remembers the one before it, so scopes can nest: an inner scope hides the
// outer owner until it ends. Scopes have to end in reverse order, and the owner has to outlive its
// scope, because only the raw pointer is kept.
PropertyOwner::Scope::Scope(PropertyOwner& owner)
    : m_previous(std::exchange(current_owner, &owner))
{
}

PropertyOwner::Scope::~Scope() { current_owner = m_previous; }

bool Property::equals(const Property& other) const
{
    // The cheap tests come first. After them both sides are either typed with the same alternative
    // or both hold tokens, so the rest can look at this side alone.
    if (!(id == other.id) || unparsed != other.unparsed || value.index() != other.value.index())
        return false;
    // Token values are compared as token lists, without printing.
    if (!is_typed())
        return tokens == other.tokens;
    // Both minified into scratch text that keeps its capacity, so comparing allocates only
    // until the longest value has been seen.
    thread_local std::string left, right;
    // The buffers are shared by all calls on this thread and still hold the text of the last
    // comparison. Nothing reached from to_css may call equals, as that would overwrite the text
    // being built.
    left.clear();
    right.clear();
    StringSink left_sink(left), right_sink(right);
    // Minified output brings different spellings together: a margin read from "1px 1px" and one
    // read from "1px" both print as "1px" and compare equal.
    Printer left_printer(left_sink, true), right_printer(right_sink, true);
    // If either side cannot be printed the two count as different, so a printing failure never
    // passes for equality.
    if (!to_css(left_printer) || !other.to_css(right_printer))
        return false;
    return left == right;
}

bool Property::owns_heap_memory() const
{
    // The visit reaches the overload for the alternative held. Only the typed value is examined;
    // the token list plays no part in the answer.
    return std::visit([](const auto& value) { return owns_heap(value); }, value);
}

PrintStatus Property::to_css(Printer& printer, const Targets& targets) const
{
    if (!is_typed())
        return tokens.to_css(printer, targets);
    // The printer object is built for this one visit and holds references to printer and targets,
    // so it must not be kept beyond the call.
    return std::visit(ValuePrinter {id.kind, printer, targets}, value);
}

// Writes one full declaration per prefix in the id, separated by semicolons but with none after
// the last, which is left to the caller. The value is printed anew each time, and a failed write
// stops at once, leaving partial output behind.
PrintStatus Property::to_css_declaration(Printer& printer, bool important, const Targets& targets) const
{
    // An empty prefix set would match nothing in the loop and print no declaration at all, so it
    // is turned into the unprefixed form. Custom properties have no prefixed forms and get the
    // same treatment.
    VendorPrefix set = id.prefix == VendorPrefix::empty || id.is_custom() ? VendorPrefix::none : id.prefix;
    // The unprefixed name comes last, so by the cascade it wins over the prefixed ones wherever a
    // browser understands both. With webkit and none set, two declarations are written, webkit
    // first.
    static constexpr VendorPrefix order[] = {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none};
    bool first = true;
    for (VendorPrefix prefix : order) {
        if (!contains(set, prefix))
            continue;
        if (!first) {
            if (auto status = printer.write_char(';'); !status)
                return status;
            if (auto status = printer.newline(); !status)
                return status;
        }
        first = false;
        if (auto status = printer.write_str(vendor_prefix_text(prefix)); !status)
            return status;
        // A custom name is free text and has to be escaped as an identifier; the other names are
        // written as they are.
        PrintStatus name = id.is_custom() ? serialize_identifier(id.custom_name, printer) : printer.write_str(id.name());
        if (!name)
            return name;
        if (auto status = printer.write_char(':'); !status)
            return status;
        // An empty custom property keeps one space, so it stays a declaration when read again.
        if (!printer.minify || (!is_typed() && tokens.empty())) {
            if (auto status = printer.write_char(' '); !status)
                return status;
        }
        if (auto status = to_css(printer, targets); !status)
            return status;
        if (important) {
            // Repeated for each prefixed copy, since each is a declaration of its own. The space
            // before the mark is optional in CSS, so minified output leaves it out.
            if (auto status = printer.write_str(printer.minify ? "!important" : " !important"); !status)
                return status;
        }
    }
    return {};
}

}
