// The grid properties' values: readers and shortest printers.

#include "css/properties/grid_values.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "base/panic.h"
#include "css/ascii_case.h"
#include "css/serialize.h"

namespace kiv::css {

namespace {

// Moves parse-time results into arena memory so they outlive the std::vector they were gathered
// in. The copies are shallow: a string_view keeps pointing at its original text, and a nested list
// keeps pointing at its existing item array. Nothing here destroys the copies later, so T should
// need no destructor. Zero items give a null pointer, so readers must go by the count stored
// beside it.
template <class T>
T* copy_to_arena(Allocator arena, const T* items, size_t count)
{
    if (count == 0)
        return nullptr;
    auto* out = static_cast<T*>(arena.alloc(sizeof(T) * count, alignof(T) > 8 ? 3 : 3));
    if (!out)
        out_of_memory();
    for (size_t i = 0; i < count; i++)
        new (&out[i]) T(items[i]);
    return out;
}

Allocator arena_of(Parser& parser) { return parser.tokenizer().arena(); }

// The comparison ignores ASCII case, so INHERIT is refused just like inherit. The word "default"
// is in the set too, which keeps it from serving as a line name.
bool is_css_wide(std::string_view word)
{
    for (std::string_view keyword : {"initial", "inherit", "unset", "revert", "revert-layer", "default"})
        if (equals_ignoring_ascii_case(word, keyword))
            return true;
    return false;
}

// A name a track list or a placement may use: no CSS-wide keyword, and not the placement
// keywords.
bool is_line_name(std::string_view word)
{
    return !is_css_wide(word) && !equals_ignoring_ascii_case(word, "span") && !equals_ignoring_ascii_case(word, "auto");
}

// Reads a length or percentage without math. The value goes through the general reader first and
// is then turned down if it carries a calc tree, because PlainLengthPercentage has room for just a
// dimension or a fraction. The sign is tested on whichever of the two the percentage flag selects;
// the other field is merely copied along.
Result<PlainLengthPercentage> parse_plain_length(Parser& parser, bool negative_allowed)
{
    auto value = parser.try_parse([](Parser& p) { return LengthPercentage::parse(p); });
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (value->calc)
        return std::unexpected(parser.new_error_for_next_token());
    PlainLengthPercentage out;
    out.percentage = value->kind == LengthPercentage::Kind::Percentage;
    out.length = value->dimension;
    out.fraction = value->percentage;
    if (!negative_allowed && std::signbit(out.percentage ? out.fraction : out.length.value))
        return std::unexpected(parser.new_error_for_next_token());
    return out;
}

// Reads one token and decides from it: an fr dimension or a keyword is settled on the spot, and
// anything else is rewound and read again as a length or percentage. On failure the consumed token
// is not given back, so callers that want to try something else must wrap the call in try_parse or
// reset.
Result<GridTrackBreadth> parse_breadth(Parser& parser, bool flex_allowed)
{
    ParserState start = parser.state();
    auto next = parser.next();
    if (!next)
        return std::unexpected(std::move(next.error()));
    const Token& token = **next;
    GridTrackBreadth out;
    // The fr test has to come before the length reader, since fr is a flex factor and not a length
    // unit. 0fr passes, -1fr is an error, and so is 1fr where flex_allowed is false, as in the
    // minimum of minmax().
    if (token.is(TokenKind::Dimension) && equals_ignoring_ascii_case(token.text, "fr")) {
        if (!flex_allowed || token.value < 0)
            return std::unexpected(parser.new_error_for_next_token());
        out.kind = GridTrackBreadth::Kind::flex;
        out.flex = token.value;
        return out;
    }
    if (token.is(TokenKind::Ident)) {
        if (equals_ignoring_ascii_case(token.text, "auto"))
            out.kind = GridTrackBreadth::Kind::auto_;
        else if (equals_ignoring_ascii_case(token.text, "min-content"))
            out.kind = GridTrackBreadth::Kind::min_content;
        else if (equals_ignoring_ascii_case(token.text, "max-content"))
            out.kind = GridTrackBreadth::Kind::max_content;
        else
            return std::unexpected(parser.new_error_for_next_token());
        return out;
    }
    // The token was neither fr nor an identifier, so step back and let the length reader take it
    // from the beginning.
    parser.reset(start);
    auto length = parse_plain_length(parser, false);
    if (!length)
        return std::unexpected(std::move(length.error()));
    out.kind = GridTrackBreadth::Kind::length;
    out.length = *length;
    return out;
}

// Tries minmax(), then fit-content(), then a bare breadth. Once a function name has matched, a bad
// argument fails the whole size with no further alternatives tried. The callers run this under
// try_parse, which turns such a failure into "no track size here".
Result<GridTrackSize> parse_track_size(Parser& parser)
{
    GridTrackSize out;
    if (parser.try_parse([](Parser& p) { return p.expect_function_matching("minmax"); })) {
        auto args = parser.parse_nested_block([&](Parser& block) -> Status {
            // The minimum takes no flexible size.
            auto min = parse_breadth(block, false);
            if (!min)
                return std::unexpected(std::move(min.error()));
            if (auto comma = block.expect_comma(); !comma)
                return comma;
            auto max = parse_breadth(block, true);
            if (!max)
                return std::unexpected(std::move(max.error()));
            out.kind = GridTrackSize::Kind::minmax;
            out.min = *min;
            out.max = *max;
            // Without this check, trailing input such as a third argument would not be noticed by
            // this lambda.
            return block.expect_exhausted();
        });
        if (!args)
            return std::unexpected(std::move(args.error()));
        return out;
    }
    if (parser.try_parse([](Parser& p) { return p.expect_function_matching("fit-content"); })) {
        auto args = parser.parse_nested_block([&](Parser& block) -> Status {
            auto limit = parse_plain_length(block, false);
            if (!limit)
                return std::unexpected(std::move(limit.error()));
            out.kind = GridTrackSize::Kind::fit_content;
            out.limit = *limit;
            return block.expect_exhausted();
        });
        if (!args)
            return std::unexpected(std::move(args.error()));
        return out;
    }
    auto breadth = parse_breadth(parser, true);
    if (!breadth)
        return std::unexpected(std::move(breadth.error()));
    // A bare breadth is kept in min with kind left at its default; to_css prints min alone for the
    // breadth kind.
    out.min = *breadth;
    return out;
}

// "[a b]": the names, or an error when the next token opens no square bracket block. An empty
// group reads as no names.
Result<std::vector<std::string_view>> parse_line_names(Parser& parser)
{
    if (auto open = parser.expect_square_bracket_block(); !open)
        return std::unexpected(std::move(open.error()));
    std::vector<std::string_view> names;
    auto inner = parser.parse_nested_block([&](Parser& block) -> Status {
        while (!block.is_exhausted()) {
            auto name = block.expect_ident();
            if (!name)
                return std::unexpected(std::move(name.error()));
            // A group such as [a span] fails as a whole, so parse_items sees no names here. It
            // then finds no track either and stops in front of the bracket, leaving the block for
            // its caller to deal with.
            if (!is_line_name(*name))
                return std::unexpected(block.new_error_for_next_token());
            names.push_back(*name);
        }
        return {};
    });
    if (!inner)
        return std::unexpected(std::move(inner.error()));
    return names;
}

// Builds a names item whose array is copied to the arena, while the text behind the names stays
// borrowed. row_start marks names written before an area string, so that printing puts them in
// front of that row and not at the end of the previous one.
GridTrackItem names_item(const std::vector<std::string_view>& names, Allocator arena, bool row_start = false)
{
    GridTrackItem item;
    item.kind = GridTrackItem::Kind::names;
    item.names = copy_to_arena(arena, names.data(), names.size());
    item.name_count = uint32_t(names.size());
    item.row_start = row_start;
    return item;
}

// Items until the parser stops at something that is no track or names; `in_repeat` reads the
// inside of repeat(), which holds no repeat() of its own.
Status parse_items(Parser& parser, std::vector<GridTrackItem>& items, bool in_repeat, bool& has_auto_repeat)
{
    Allocator arena = arena_of(parser);
    bool last_names = false;
    for (;;) {
        if (parser.is_exhausted())
            return {};
        ParserState start = parser.state();
        if (auto names = parser.try_parse(parse_line_names)) {
            // "[a] [b]" with no track between them is an error in a track list. An empty group
            // counts as well, since last_names is set before the emptiness test, although it adds
            // no item.
            if (last_names)
                return std::unexpected(parser.new_error_for_next_token());
            last_names = true;
            if (!names->empty())
                items.push_back(names_item(*names, arena));
            continue;
        }
        parser.reset(start);
        last_names = false;
        // Inside repeat() this test is skipped, so a nested repeat( is not taken as a track and
        // the inner list ends there.
        if (!in_repeat && parser.try_parse([](Parser& p) { return p.expect_function_matching("repeat"); })) {
            GridTrackItem item;
            item.kind = GridTrackItem::Kind::repeat;
            auto args = parser.parse_nested_block([&](Parser& block) -> Status {
                // The count is tried as an integer first, then as the two keywords. repeat(0, 1fr)
                // is refused by the lower bound of 1. With a number, repeat_kind keeps its
                // default, which the auto-repeat check further down compares against.
                if (auto count = block.try_parse([](Parser& p) { return p.expect_integer(); })) {
                    if (*count < 1)
                        return std::unexpected(block.new_error_for_next_token());
                    item.repeat_count = *count;
                } else if (block.try_parse([](Parser& p) { return p.expect_ident_matching("auto-fill"); })) {
                    item.repeat_kind = GridTrackItem::RepeatCount::auto_fill;
                } else if (block.try_parse([](Parser& p) { return p.expect_ident_matching("auto-fit"); })) {
                    item.repeat_kind = GridTrackItem::RepeatCount::auto_fit;
                } else {
                    return std::unexpected(block.new_error_for_next_token());
                }
                if (auto comma = block.expect_comma(); !comma)
                    return comma;
                std::vector<GridTrackItem> inner;
                // The recursive call needs somewhere to record an automatic repeat, but with
                // in_repeat set it cannot meet one, so the flag is ignored.
                bool unused = false;
                if (auto read = parse_items(block, inner, true, unused); !read)
                    return read;
                GridTrackList list;
                list.items = copy_to_arena(arena, inner.data(), inner.size());
                list.count = uint32_t(inner.size());
                // Names alone do not make a repeat: repeat(2, [a]) has a track count of 0 and is
                // an error.
                if (list.track_count() == 0)
                    return std::unexpected(block.new_error_for_next_token());
                item.repeated = list;
                return {};
            });
            if (!args)
                return args;
            // Only one repeat(auto-fill) or repeat(auto-fit) in a list.
            if (item.repeat_kind != GridTrackItem::RepeatCount::number) {
                // The flag is shared over the whole list, so auto-fill followed by auto-fit is
                // refused just like two of the same kind. Repeats with a number never reach this
                // test and may occur freely.
                if (has_auto_repeat)
                    return std::unexpected(parser.new_error_for_next_token());
                has_auto_repeat = true;
            }
            items.push_back(item);
            continue;
        }
        auto size = parser.try_parse(parse_track_size);
        // No track size here means the list is over, not that it is wrong. The position goes back
        // to the start of this item so the caller can read a slash, a string or whatever follows.
        if (!size) {
            parser.reset(start);
            return {};
        }
        GridTrackItem item;
        item.size = *size;
        items.push_back(item);
    }
}

// Leaves none at its default. A caller that rebuilds an existing list has to copy that flag over
// itself, as plain_rows and areas_rows do.
GridTrackList list_in_arena(const std::vector<GridTrackItem>& items, Allocator arena)
{
    GridTrackList list;
    list.items = copy_to_arena(arena, items.data(), items.size());
    list.count = uint32_t(items.size());
    return list;
}

// Reads a whole track list, or the keyword none where the caller permits it. A list needs at least
// one track, so empty input and a lone "[a]" are errors. parse_template_here relies on this: for
// input beginning with an area string the list comes back empty, fails, and the areas form gets
// its turn.
Result<GridTrackList> parse_track_list_here(Parser& parser, bool none_allowed)
{
    GridTrackList out;
    if (none_allowed && parser.try_parse([](Parser& p) { return p.expect_ident_matching("none"); })) {
        out.none = true;
        return out;
    }
    std::vector<GridTrackItem> items;
    bool has_auto_repeat = false;
    if (auto read = parse_items(parser, items, false, has_auto_repeat); !read)
        return std::unexpected(std::move(read.error()));
    out = list_in_arena(items, arena_of(parser));
    if (out.track_count() == 0)
        return std::unexpected(parser.new_error_for_next_token());
    return out;
}

// Names pass through serialize_identifier, so characters that need escaping survive being read
// again.
PrintStatus write_names(const std::string_view* names, uint32_t count, Printer& printer)
{
    if (auto status = printer.write_char('['); !status)
        return status;
    for (uint32_t i = 0; i < count; i++) {
        if (i)
            if (auto status = printer.write_char(' '); !status)
                return status;
        if (auto status = serialize_identifier(names[i], printer); !status)
            return status;
    }
    return printer.write_char(']');
}

// Names right after a track touch it; a track after names is spaced unless minifying; tracks
// are spaced from each other. Adjacent groups (between two rows) print as one.
PrintStatus print_items(const GridTrackList& list, Printer& printer)
{
    bool previous = false, previous_names = false;
    for (uint32_t i = 0; i < list.count; i++) {
        const GridTrackItem& item = list.items[i];
        // No separator is written before names, not even after a track. The items 1fr, [a], [b],
        // 2fr therefore print as "1fr[a b] 2fr", with the last space dropped when minifying.
        if (item.kind == GridTrackItem::Kind::names) {
            // Adjacent groups merge into one.
            uint32_t end = i + 1;
            while (end < list.count && list.items[end].kind == GridTrackItem::Kind::names)
                end++;
            if (end == i + 1) {
                if (auto status = write_names(item.names, item.name_count, printer); !status)
                    return status;
            } else {
                // The merge is needed for the output to parse again, because parse_items refuses
                // two adjacent groups. The vector borrows the name views just for the duration of
                // this write.
                std::vector<std::string_view> merged;
                for (uint32_t j = i; j < end; j++)
                    merged.insert(merged.end(), list.items[j].names, list.items[j].names + list.items[j].name_count);
                if (auto status = write_names(merged.data(), uint32_t(merged.size()), printer); !status)
                    return status;
            }
            // The loop's own increment then lands on the first item after the merged groups.
            i = end - 1;
            previous = previous_names = true;
            continue;
        }
        if (previous) {
            if (auto status = previous_names ? printer.whitespace() : printer.write_char(' '); !status)
                return status;
        }
        previous = true;
        previous_names = false;
        if (item.kind == GridTrackItem::Kind::size) {
            if (auto status = item.size.to_css(printer); !status)
                return status;
            continue;
        }
        if (auto status = printer.write_str("repeat("); !status)
            return status;
        PrintStatus count = item.repeat_kind == GridTrackItem::RepeatCount::auto_fill ? printer.write_str("auto-fill")
            : item.repeat_kind == GridTrackItem::RepeatCount::auto_fit               ? printer.write_str("auto-fit")
                                                                                       : write_numeric(float(item.repeat_count), true, false, printer);
        if (!count)
            return count;
        if (auto status = printer.delim(',', false); !status)
            return status;
        // The recursion goes one level down for parsed lists, since the parser takes no repeat()
        // within a repeat().
        if (auto status = print_items(item.repeated, printer); !status)
            return status;
        if (auto status = printer.write_char(')'); !status)
            return status;
    }
    return {};
}

// Compares names in order and by exact bytes, so [a b] differs from [b a] and from [A b].
bool same_names(const GridTrackItem& a, const GridTrackItem& b)
{
    if (a.name_count != b.name_count)
        return false;
    for (uint32_t i = 0; i < a.name_count; i++)
        if (a.names[i] != b.names[i])
            return false;
    return true;
}

// Bytes from 0x80 up are accepted so that UTF-8 names pass through byte by byte. The parameter
// must stay unsigned: with a signed char those bytes would be negative and fail the last
// comparison.
bool is_area_name_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c >= 0x80;
}

// The cells of one area string; false when it holds anything but names, dots and spaces.
bool split_cells(std::string_view text, std::vector<std::string_view>& cells)
{
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            i++;
        } else if (c == '.') {
            // A run of dots is one null cell, so "a ...b" gives three cells: a, null, b. A null
            // cell is stored as an empty view, which cannot be mistaken for a name because a name
            // has at least one character. The printers depend on that encoding.
            while (i < text.size() && text[i] == '.')
                i++;
            cells.push_back({});
        } else if (is_area_name_char(c)) {
            size_t end = i;
            while (end < text.size() && is_area_name_char(text[end]))
                end++;
            cells.push_back(text.substr(i, end - i));
            i = end;
        } else {
            return false;
        }
    }
    return true;
}

// The rows of an areas template: [names]? string size? [names]?, repeated; the columns after an
// optional "/".
Result<GridTemplate> parse_areas_template(Parser& parser)
{
    Allocator arena = arena_of(parser);
    GridTemplate out;
    std::vector<GridTrackItem> items;
    std::vector<std::string_view> cells;
    uint32_t columns = 0, rows = 0;
    for (;;) {
        ParserState start = parser.state();
        std::vector<std::string_view> leading;
        if (auto names = parser.try_parse(parse_line_names))
            leading = std::move(*names);
        else
            parser.reset(start);
        auto text = parser.try_parse([](Parser& p) { return p.expect_string(); });
        if (!text) {
            // Names may have been read before the string turned out to be missing, so they are
            // handed back along with the position.
            parser.reset(start);
            break;
        }
        size_t before = cells.size();
        if (!split_cells(*text, cells))
            return std::unexpected(parser.new_error_for_next_token());
        uint32_t row_columns = uint32_t(cells.size() - before);
        // Rows must be non-empty and equally wide. "a b" followed by "a" is refused, as the cells
        // are later addressed as row * columns + column.
        if (row_columns == 0 || (rows && row_columns != columns))
            return std::unexpected(parser.new_error_for_next_token());
        columns = row_columns;
        rows++;
        if (!leading.empty())
            items.push_back(names_item(leading, arena, true));
        // The item is added even when no size is written, holding a default-constructed size. That
        // keeps the track count of this list equal to the number of strings.
        GridTrackItem size;
        if (auto read = parser.try_parse(parse_track_size))
            size.size = *read;
        items.push_back(size);
        ParserState after = parser.state();
        // A group between two strings is claimed here as the trailing names of the row above. Only
        // a second group directly after it becomes the leading names of the next row: in "x" [b]
        // [c] "y", b closes the first row and c opens the second.
        if (auto names = parser.try_parse(parse_line_names)) {
            if (!names->empty())
                items.push_back(names_item(*names, arena));
        } else {
            parser.reset(after);
        }
    }
    if (rows == 0)
        return std::unexpected(parser.new_error_for_next_token());
    out.rows = list_in_arena(items, arena);
    out.areas.none = false;
    out.areas.columns = columns;
    out.areas.cells = copy_to_arena(arena, cells.data(), cells.size());
    out.areas.count = uint32_t(cells.size());
    if (parser.try_parse([](Parser& p) { return p.expect_delim('/'); })) {
        // Explicit columns: no repeat(auto-fill) or repeat(auto-fit).
        auto columns_list = parse_track_list_here(parser, false);
        if (!columns_list)
            return std::unexpected(std::move(columns_list.error()));
        // The reference reads no repeat() here at all, so neither form is taken.
        if (columns_list->has_repeat())
            return std::unexpected(parser.new_error_for_next_token());
        out.columns = *columns_list;
    } else {
        // Without a slash the columns are explicitly none, which to_css uses to leave the slash
        // out.
        out.columns.none = true;
    }
    return out;
}

// Tries none, then "rows / columns", and last the areas form. Plain lists can go first because an
// areas template has a string before its first track, so the list reader finds no tracks and
// fails. If the slash or the columns are missing, everything is rewound too, and the error
// reported comes from the areas reader.
Result<GridTemplate> parse_template_here(Parser& parser)
{
    GridTemplate out;
    if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("none"); })) {
        out.rows.none = out.columns.none = true;
        return out;
    }
    ParserState start = parser.state();
    if (auto rows = parser.try_parse([](Parser& p) { return parse_track_list_here(p, false); })) {
        if (parser.try_parse([](Parser& p) { return p.expect_delim('/'); })) {
            if (auto columns = parse_track_list_here(parser, false)) {
                out.rows = *rows;
                out.columns = *columns;
                return out;
            }
        }
    }
    parser.reset(start);
    return parse_areas_template(parser);
}

// "auto-flow && dense?" with the implicit sizes after it.
Result<GridValue> parse_auto_flow_side(Parser& parser, bool column)
{
    GridValue out;
    bool auto_flow = false, dense = false;
    for (int i = 0; i < 2; i++) {
        if (!auto_flow && parser.try_parse([](Parser& p) { return p.expect_ident_matching("auto-flow"); }))
            auto_flow = true;
        else if (!dense && parser.try_parse([](Parser& p) { return p.expect_ident_matching("dense"); }))
            dense = true;
    }
    if (!auto_flow)
        return std::unexpected(parser.new_error_for_next_token());
    out.auto_flow = {column, dense};
    GridAutoTracks tracks;
    if (auto read = parser.try_parse(parse_grid_auto_tracks))
        tracks = *read;
    (column ? out.auto_columns : out.auto_rows) = tracks;
    return out;
}

// Gives a list of one default-constructed size, used by parse_grid for implicit tracks the
// shorthand did not mention.
GridAutoTracks auto_tracks(Allocator arena)
{
    GridTrackSize size;
    GridAutoTracks out;
    out.sizes = copy_to_arena(arena, &size, 1);
    out.count = 1;
    return out;
}

// Writes an area string made of null cells, for a track that has no string of its own. Three
// columns give ". . ."; the spaces stay even when minifying, because adjacent dots would read back
// as one cell.
PrintStatus null_row(uint32_t columns, Printer& printer)
{
    if (auto status = printer.write_char('"'); !status)
        return status;
    for (uint32_t i = 0; i < columns; i++)
        if (auto status = printer.write_str(i ? " ." : "."); !status)
            return status;
    return printer.write_char('"');
}

PrintStatus print_track_sizing(const GridTrackList& list, Printer& printer)
{
    return list.to_css(printer);
}

}

PrintStatus PlainLengthPercentage::to_css(Printer& printer) const
{
    if (percentage)
        return LengthPercentage::of_percentage(fraction).to_css(printer);
    return length.to_css(printer);
}

PrintStatus GridTrackBreadth::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::length: return length.to_css(printer);
    case Kind::flex: return serialize_dimension(flex, "fr", printer);
    case Kind::min_content: return printer.write_str("min-content");
    case Kind::max_content: return printer.write_str("max-content");
    case Kind::auto_: break;
    }
    return printer.write_str("auto");
}

PrintStatus GridTrackSize::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::breadth: return min.to_css(printer);
    case Kind::minmax: {
        if (auto status = printer.write_str("minmax("); !status)
            return status;
        if (auto status = min.to_css(printer); !status)
            return status;
        if (auto status = printer.delim(',', false); !status)
            return status;
        if (auto status = max.to_css(printer); !status)
            return status;
        return printer.write_char(')');
    }
    case Kind::fit_content:
        break;
    }
    if (auto status = printer.write_str("fit-content("); !status)
        return status;
    if (auto status = limit.to_css(printer); !status)
        return status;
    return printer.write_char(')');
}

// Counts items that are not names, taking a repeat() as one whatever its count: "[a] 1fr repeat(3,
// 2fr)" gives 2. It answers whether a list has tracks and how many rows an areas template needs,
// not how many tracks the grid ends up with.
uint32_t GridTrackList::track_count() const
{
    uint32_t tracks = 0;
    for (uint32_t i = 0; i < count; i++)
        tracks += items[i].kind != GridTrackItem::Kind::names;
    return tracks;
}

bool GridTrackList::has_repeat() const
{
    for (uint32_t i = 0; i < count; i++)
        if (items[i].kind == GridTrackItem::Kind::repeat)
            return true;
    return false;
}

PrintStatus GridTrackList::to_css(Printer& printer) const
{
    if (none)
        return printer.write_str("none");
    return print_items(*this, printer);
}

// Compares item by item, looking just at the fields that belong to the item's kind. Two lists that
// print alike can still differ here, for instance [a] [b] against [a b], or names that differ in
// row_start. plain_rows brings a list from the areas form into the plain shape.
bool GridTrackList::equals(const GridTrackList& other) const
{
    if (none != other.none || count != other.count)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        const GridTrackItem& a = items[i];
        const GridTrackItem& b = other.items[i];
        if (a.kind != b.kind)
            return false;
        if (a.kind == GridTrackItem::Kind::names && (!same_names(a, b) || a.row_start != b.row_start))
            return false;
        if (a.kind == GridTrackItem::Kind::size && !(a.size == b.size))
            return false;
        if (a.kind == GridTrackItem::Kind::repeat
            && (a.repeat_kind != b.repeat_kind || a.repeat_count != b.repeat_count || !a.repeated.equals(b.repeated)))
            return false;
    }
    return true;
}

PrintStatus GridAutoTracks::to_css(Printer& printer) const
{
    for (uint32_t i = 0; i < count; i++) {
        if (i)
            if (auto status = printer.write_char(' '); !status)
                return status;
        if (auto status = sizes[i].to_css(printer); !status)
            return status;
    }
    return {};
}

bool GridAutoTracks::equals(const GridAutoTracks& other) const
{
    if (count != other.count)
        return false;
    for (uint32_t i = 0; i < count; i++)
        if (!(sizes[i] == other.sizes[i]))
            return false;
    return true;
}

PrintStatus GridAutoFlow::to_css(Printer& printer) const
{
    if (!dense)
        return printer.write_str(column ? "column" : "row");
    // Since row is the default direction, "dense" by itself means "row dense". The longer form is
    // kept when the source wrote row and the output is not minified.
    return printer.write_str(column ? "column dense" : printer.minify || !row_written ? "dense" : "row dense");
}

PrintStatus GridTemplateAreas::row_to_css(uint32_t row, Printer& printer) const
{
    if (auto status = printer.write_char('"'); !status)
        return status;
    for (uint32_t column = 0; column < columns; column++) {
        std::string_view cell = cells[row * columns + column];
        // Minified, a dot needs no space beside a name.
        if (column) {
            std::string_view before = cells[row * columns + column - 1];
            // A space can go where a name meets a dot, as "a . b" then prints as "a.b" and still
            // splits into three cells. Two names would fuse into one, and two dots would collapse
            // into a single null cell, so those pairs keep theirs.
            bool needed = !printer.minify || (cell.empty() == before.empty());
            if (needed)
                if (auto status = printer.write_char(' '); !status)
                    return status;
        }
        if (auto status = cell.empty() ? printer.write_char('.') : write_string_escaped(cell, printer); !status)
            return status;
    }
    return printer.write_char('"');
}

PrintStatus GridTemplateAreas::to_css(Printer& printer) const
{
    if (none)
        return printer.write_str("none");
    // The column where the value begins, taken before anything is written, so later rows can be
    // lined up under the first string. Minified rows follow each other with no separator, as the
    // closing quote already ends the string.
    uint32_t indent = printer.column();
    for (uint32_t row = 0; row < rows(); row++) {
        if (row && !printer.minify) {
            if (auto status = printer.newline(); !status)
                return status;
            if (auto status = printer.write_str(std::string(indent, ' ')); !status)
                return status;
        }
        if (auto status = row_to_css(row, printer); !status)
            return status;
    }
    return {};
}

bool GridTemplateAreas::equals(const GridTemplateAreas& other) const
{
    if (none != other.none || columns != other.columns || count != other.count)
        return false;
    for (uint32_t i = 0; i < count; i++)
        if (cells[i] != other.cells[i])
            return false;
    return true;
}

// Tells whether the shorthand can express this template. With areas, rows of none cannot be
// written and neither can a repeat() on either axis; to_css skips a repeat in the rows while
// building its model, so this should be checked before printing.
bool GridTemplate::is_shorthand_form() const
{
    if (areas.none)
        return true;
    // The areas form gives each row one size, and takes no repeat().
    return !rows.none && !rows.has_repeat() && !columns.has_repeat();
}

// Without areas this is simply "rows / columns". With areas, the flat rows list is first sorted
// into a per-row model of leading names, size and trailing names, and then printed row by row.
// name_length is the length of the property name in front of the value and matters just for
// indenting the columns.
PrintStatus GridTemplate::to_css(Printer& printer, uint32_t name_length) const
{
    if (areas.none) {
        if (rows.none && columns.none)
            return printer.write_str("none");
        if (auto status = print_track_sizing(rows, printer); !status)
            return status;
        if (auto status = printer.delim('/', true); !status)
            return status;
        return print_track_sizing(columns, printer);
    }
    // Each row's names, string and size; one row per line, lined up under the first.
    struct Row {
        std::vector<std::string_view> leading, trailing;
        const GridTrackSize* size = nullptr;
    };
    // Tracks beyond the strings get rows of null cells.
    uint32_t rows_total = std::max(areas.rows(), rows.track_count());
    std::vector<Row> model(rows_total);
    // Counts the sizes met so far, so it is both the index of the next row to get a size and one
    // past the row that got the last.
    uint32_t sized = 0;
    for (uint32_t i = 0; i < rows.count; i++) {
        const GridTrackItem& item = rows.items[i];
        if (item.kind == GridTrackItem::Kind::size) {
            if (sized < rows_total)
                model[sized].size = &item.size;
            sized++;
            continue;
        }
        if (item.kind != GridTrackItem::Kind::names)
            continue;
        // Names flagged row_start open the row whose size is still to come, and other names close
        // the row just sized. With one size seen, flagged names go to row 1 and unflagged ones to
        // row 0. Names ahead of the first size count as leading in either case, which also keeps
        // sized - 1 from wrapping below zero.
        bool leading = item.row_start || sized == 0;
        uint32_t row = leading ? sized : sized - 1;
        // Names flagged as opening a row after the last one have no row to go to. This keeps the
        // index inside the model.
        if (row >= rows_total)
            continue;
        auto& names = leading ? model[row].leading : model[row].trailing;
        names.insert(names.end(), item.names, item.names + item.name_count);
    }
    uint32_t indent = printer.column();
    for (uint32_t row = 0; row < rows_total; row++) {
        const Row& current = model[row];
        if (row && !printer.minify) {
            if (auto status = printer.newline(); !status)
                return status;
            if (auto status = printer.write_str(std::string(indent, ' ')); !status)
                return status;
        }
        // Minified, a row's names join the previous row's closing ones.
        bool joined = printer.minify && row && !model[row - 1].trailing.empty();
        if (!current.leading.empty() && !joined) {
            if (auto status = write_names(current.leading.data(), uint32_t(current.leading.size()), printer); !status)
                return status;
            if (auto status = printer.whitespace(); !status)
                return status;
        }
        // Rows past the last area string exist because the rows list has more tracks than strings;
        // they are filled with null cells as wide as the template.
        if (auto status = row < areas.rows() ? areas.row_to_css(row, printer) : null_row(areas.columns, printer); !status)
            return status;
        // A missing size reads back as the default one, so auto need not be spelled out after the
        // string.
        if (current.size && !current.size->is_auto()) {
            if (auto status = printer.whitespace(); !status)
                return status;
            if (auto status = current.size->to_css(printer); !status)
                return status;
        }
        if (!current.trailing.empty()) {
            if (auto status = printer.whitespace(); !status)
                return status;
            std::vector<std::string_view> names = current.trailing;
            // The next row's leading names are added here and skipped when that row is printed.
            // The rows "a" [x] and [y] "b" thus share one group, "a"[x y]"b", saving a pair of
            // brackets. The two conditions must agree, or names would be lost or written twice.
            if (printer.minify && row + 1 < rows_total)
                names.insert(names.end(), model[row + 1].leading.begin(), model[row + 1].leading.end());
            if (auto status = write_names(names.data(), uint32_t(names.size()), printer); !status)
                return status;
        }
    }
    if (columns.none)
        return {};
    if (printer.minify) {
        if (auto status = printer.write_char('/'); !status)
            return status;
        return columns.to_css(printer);
    }
    if (auto status = printer.newline(); !status)
        return status;
    // One row: the columns go at the declaration's own indent.
    uint32_t block_indent = indent > name_length + 2 ? indent - name_length - 2 : 0;
    if (auto status = printer.write_str(std::string(rows_total > 1 ? indent : block_indent, ' ')); !status)
        return status;
    if (auto status = printer.write_str("/ "); !status)
        return status;
    return columns.to_css(printer);
}


// The shorthand has two shapes: a template with the implicit properties at their defaults, or one
// explicit axis beside one auto-flow axis. Whatever fits neither shape must not go to to_css,
// which does not print the parts that have no place in the chosen shape.
bool GridValue::is_shorthand_form() const
{
    if (!grid_template.is_shorthand_form())
        return false;
    if (auto_rows.is_auto() && auto_columns.is_auto() && auto_flow == GridAutoFlow {})
        return true;
    // An auto-flow side: the other side's tracks explicit, this side's none.
    if (!grid_template.areas.none)
        return false;
    // With row flow the text is "auto-flow <auto-rows> / <columns>". It has no slot for explicit
    // rows or for auto-columns, so those must be none and auto. Column flow is the mirror image.
    if (!auto_flow.column)
        return grid_template.rows.none && auto_columns.is_auto();
    return grid_template.columns.none && auto_rows.is_auto();
}

PrintStatus GridValue::to_css(Printer& printer) const
{
    // The 4 is the length of the property name "grid", which the template printer needs to indent
    // its columns.
    if (auto_rows.is_auto() && auto_columns.is_auto() && auto_flow == GridAutoFlow {})
        return grid_template.to_css(printer, 4);
    // Writes the auto-flow half. Default sizes are dropped, since parse_grid puts them back when
    // no sizes follow the keyword.
    auto flow_side = [&](const GridAutoTracks& tracks) -> PrintStatus {
        if (auto status = printer.write_str(auto_flow.dense ? "auto-flow dense" : "auto-flow"); !status)
            return status;
        if (tracks.is_auto())
            return {};
        if (auto status = printer.write_char(' '); !status)
            return status;
        return tracks.to_css(printer);
    };
    if (!auto_flow.column) {
        if (auto status = flow_side(auto_rows); !status)
            return status;
        if (auto status = printer.delim('/', true); !status)
            return status;
        return grid_template.columns.to_css(printer);
    }
    if (auto status = grid_template.rows.to_css(printer); !status)
        return status;
    if (auto status = printer.delim('/', true); !status)
        return status;
    return flow_side(auto_columns);
}

PrintStatus GridLine::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::auto_: return printer.write_str("auto");
    case Kind::ident: return serialize_identifier(ident, printer);
    case Kind::line:
    case Kind::span: break;
    }
    bool span = kind == Kind::span;
    if (span)
        if (auto status = printer.write_str("span"); !status)
            return status;
    // span 1 with a name leaves the 1 out.
    if (!span || number != 1 || ident.empty()) {
        if (span)
            if (auto status = printer.write_char(' '); !status)
                return status;
        if (auto status = write_numeric(float(number), true, false, printer); !status)
            return status;
    }
    if (!ident.empty()) {
        if (auto status = printer.write_char(' '); !status)
            return status;
        return serialize_identifier(ident, printer);
    }
    return {};
}

// The end is left out when it equals what start.default_end() returns, the same value
// parse_grid_line_pair fills in for a missing end, so the short form reads back unchanged.
PrintStatus GridLinePair::to_css(Printer& printer) const
{
    if (auto status = start.to_css(printer); !status)
        return status;
    if (end == start.default_end())
        return {};
    if (auto status = printer.delim('/', true); !status)
        return status;
    return end.to_css(printer);
}

// Trailing values are dropped from the right, and the tests are nested because a value can be
// omitted only if the ones after it are omitted too. An explicit column_end thus forces all four
// out, even when row_end could have been derived. The defaults compared here mirror those in
// parse_grid_area.
PrintStatus GridArea::to_css(Printer& printer) const
{
    const GridLine* lines[4] = {&row_start, &column_start, &row_end, &column_end};
    int shown = 4;
    if (column_end == column_start.default_end()) {
        shown = 3;
        if (row_end == row_start.default_end()) {
            shown = 2;
            if (column_start == row_start.default_end())
                shown = 1;
        }
    }
    for (int i = 0; i < shown; i++) {
        if (i)
            if (auto status = printer.delim('/', true); !status)
                return status;
        if (auto status = lines[i]->to_css(printer); !status)
            return status;
    }
    return {};
}

Result<GridTrackList> parse_grid_track_list(Parser& parser)
{
    return parse_track_list_here(parser, true);
}

// Reads track sizes up to the first thing that is not one, and needs at least one. Line names and
// repeat() are not taken. In the grid shorthand the call sits inside try_parse, so having no sizes
// is acceptable there.
Result<GridAutoTracks> parse_grid_auto_tracks(Parser& parser)
{
    std::vector<GridTrackSize> sizes;
    for (;;) {
        ParserState start = parser.state();
        auto size = parser.try_parse(parse_track_size);
        if (!size) {
            parser.reset(start);
            break;
        }
        sizes.push_back(*size);
    }
    if (sizes.empty())
        return std::unexpected(parser.new_error_for_next_token());
    GridAutoTracks out;
    out.sizes = copy_to_arena(arena_of(parser), sizes.data(), sizes.size());
    out.count = uint32_t(sizes.size());
    return out;
}

Result<GridAutoFlow> parse_grid_auto_flow(Parser& parser)
{
    GridAutoFlow out;
    bool direction = false, dense = false;
    // Two turns let the direction and dense come in either order, each at most once. A repeated
    // word stays unread for the caller. row_written is kept because "row dense" and "dense" mean
    // the same but print differently.
    for (int i = 0; i < 2; i++) {
        if (!direction && parser.try_parse([](Parser& p) { return p.expect_ident_matching("row"); })) {
            direction = true;
            out.row_written = true;
        } else if (!direction && parser.try_parse([](Parser& p) { return p.expect_ident_matching("column"); })) {
            direction = true;
            out.column = true;
        } else if (!dense && parser.try_parse([](Parser& p) { return p.expect_ident_matching("dense"); })) {
            dense = true;
            out.dense = true;
        }
    }
    if (!direction && !dense)
        return std::unexpected(parser.new_error_for_next_token());
    return out;
}

// Follows the same row rules as parse_areas_template, but for strings alone, with no names or
// sizes between them. The keyword none returns the default value untouched; the none flag is
// cleared once at least one row has been read.
Result<GridTemplateAreas> parse_grid_template_areas(Parser& parser)
{
    GridTemplateAreas out;
    if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("none"); }))
        return out;
    std::vector<std::string_view> cells;
    uint32_t rows = 0;
    while (auto text = parser.try_parse([](Parser& p) { return p.expect_string(); })) {
        size_t before = cells.size();
        if (!split_cells(*text, cells))
            return std::unexpected(parser.new_error_for_next_token());
        uint32_t columns = uint32_t(cells.size() - before);
        if (columns == 0 || (rows && columns != out.columns))
            return std::unexpected(parser.new_error_for_next_token());
        out.columns = columns;
        rows++;
    }
    if (rows == 0)
        return std::unexpected(parser.new_error_for_next_token());
    out.none = false;
    out.cells = copy_to_arena(arena_of(parser), cells.data(), cells.size());
    out.count = uint32_t(cells.size());
    return out;
}

Result<GridTemplate> parse_grid_template(Parser& parser)
{
    return parse_template_here(parser);
}

// Tries three shapes in turn from the same start: a template, "rows / auto-flow columns", and
// "auto-flow rows / columns". The explicit part lands in grid_template, and whichever implicit
// lists were not written are set to one default track, so a successful result has both lists
// filled. An error from the last attempt is the one reported.
Result<GridValue> parse_grid(Parser& parser)
{
    Allocator arena = arena_of(parser);
    ParserState start = parser.state();
    if (auto template_value = parser.try_parse([](Parser& p) -> Result<GridTemplate> {
            auto read = parse_template_here(p);
            // The template must use up the input to count. For "none / auto-flow",
            // parse_template_here is content with none and would leave "/ auto-flow" behind; this
            // check rejects that reading so that the second shape can take the whole value.
            if (read)
                if (auto end = p.expect_exhausted(); !end)
                    return std::unexpected(std::move(end.error()));
            return read;
        })) {
        GridValue out;
        out.grid_template = *template_value;
        // Both lists end up pointing at the same one-element arena array.
        out.auto_rows = out.auto_columns = auto_tracks(arena);
        return out;
    }
    parser.reset(start);
    // rows / auto-flow [dense] [columns]
    if (auto rows = parser.try_parse([](Parser& p) { return parse_track_list_here(p, true); })) {
        if (parser.try_parse([](Parser& p) { return p.expect_delim('/'); })) {
            if (auto side = parser.try_parse([](Parser& p) { return parse_auto_flow_side(p, true); })) {
                side->grid_template.rows = *rows;
                side->grid_template.columns.none = true;
                // A count of 0 means no sizes came after auto-flow, so the default track is
                // supplied here. The row list cannot be written in this shape and gets the default
                // unconditionally.
                if (!side->auto_columns.count)
                    side->auto_columns = auto_tracks(arena);
                side->auto_rows = auto_tracks(arena);
                return std::move(*side);
            }
        }
    }
    parser.reset(start);
    auto side = parse_auto_flow_side(parser, false);
    if (!side)
        return side;
    if (auto slash = parser.expect_delim('/'); !slash)
        return std::unexpected(std::move(slash.error()));
    auto columns = parse_track_list_here(parser, true);
    if (!columns)
        return std::unexpected(std::move(columns.error()));
    side->grid_template.rows.none = true;
    side->grid_template.columns = *columns;
    if (!side->auto_rows.count)
        side->auto_rows = auto_tracks(arena);
    side->auto_columns = auto_tracks(arena);
    return side;
}

// Reads auto, or a combination of span, a number and a name with at most one of each. Bare "span"
// is an error, because a number or a name is required. An empty ident doubles as the mark that no
// name has been seen.
Result<GridLine> parse_grid_line(Parser& parser)
{
    GridLine out;
    if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("auto"); }))
        return out;
    bool span = false, has_number = false;
    int32_t number = 0;
    std::string_view ident;
    // Each turn takes one piece not seen before, and the first turn that finds none ends the loop.
    // For "2 3" the first turn takes 2, the second finds neither span nor a name, and 3 stays in
    // the parser.
    for (int i = 0; i < 3; i++) {
        if (!span && parser.try_parse([](Parser& p) { return p.expect_ident_matching("span"); })) {
            span = true;
            continue;
        }
        if (!has_number) {
            if (auto value = parser.try_parse([](Parser& p) { return p.expect_integer(); })) {
                has_number = true;
                number = *value;
                continue;
            }
        }
        if (ident.empty()) {
            ParserState start = parser.state();
            if (auto name = parser.try_parse([](Parser& p) { return p.expect_ident(); })) {
                if (is_line_name(*name)) {
                    ident = *name;
                    continue;
                }
                // The identifier was consumed before its spelling was checked. A reserved word
                // such as auto in "2 auto" is handed back, not swallowed.
                parser.reset(start);
            }
        }
        break;
    }
    if (!has_number && ident.empty())
        return std::unexpected(parser.new_error_for_next_token());
    if (has_number && (number == 0 || (span && number < 0)))
        return std::unexpected(parser.new_error_for_next_token());
    out.ident = ident;
    if (span) {
        out.kind = GridLine::Kind::span;
        // "span a" is stored with the number 1, which is what to_css looks for when it leaves the
        // number out.
        out.number = has_number ? number : 1;
    } else if (has_number) {
        out.kind = GridLine::Kind::line;
        out.number = number;
    } else {
        out.kind = GridLine::Kind::ident;
    }
    return out;
}

Result<GridLinePair> parse_grid_line_pair(Parser& parser)
{
    auto start = parse_grid_line(parser);
    if (!start)
        return std::unexpected(std::move(start.error()));
    GridLinePair out {*start, start->default_end()};
    if (parser.try_parse([](Parser& p) { return p.expect_delim('/'); })) {
        auto end = parse_grid_line(parser);
        if (!end)
            return std::unexpected(std::move(end.error()));
        out.end = *end;
    }
    return out;
}

// Takes one to four lines separated by slashes, in the order row start, column start, row end,
// column end. A slash commits the reader: if no valid line follows it, the whole value fails.
Result<GridArea> parse_grid_area(Parser& parser)
{
    GridLine lines[4];
    int count = 0;
    for (; count < 4; count++) {
        if (count && !parser.try_parse([](Parser& p) { return p.expect_delim('/'); }))
            break;
        auto line = parse_grid_line(parser);
        if (!line)
            return std::unexpected(std::move(line.error()));
        lines[count] = *line;
    }
    GridArea out;
    out.row_start = lines[0];
    // Missing values are derived from their opposite start line, and a missing column start from
    // the row start. The order of these assignments matters, because column_end may be derived
    // from a column_start that was itself derived. With one value given, the other three all trace
    // back to lines[0].
    out.column_start = count > 1 ? lines[1] : lines[0].default_end();
    out.row_end = count > 2 ? lines[2] : out.row_start.default_end();
    out.column_end = count > 3 ? lines[3] : out.column_start.default_end();
    return out;
}

// Turns a rows list from the areas form into the shape an ordinary track list has: row_start is
// cleared and adjacent name groups become one. The items 1fr, [b], [c], 1fr come out as 1fr, [b
// c], 1fr. Without this, equals would tell such a list apart from the same tracks read by
// parse_grid_track_list. The source list is left alone, since the loop works on copies.
GridTrackList plain_rows(const GridTrackList& rows, Allocator arena)
{
    std::vector<GridTrackItem> items;
    for (uint32_t i = 0; i < rows.count; i++) {
        GridTrackItem item = rows.items[i];
        if (item.kind != GridTrackItem::Kind::names) {
            items.push_back(item);
            continue;
        }
        item.row_start = false;
        if (!items.empty() && items.back().kind == GridTrackItem::Kind::names) {
            std::vector<std::string_view> names(items.back().names, items.back().names + items.back().name_count);
            names.insert(names.end(), item.names, item.names + item.name_count);
            // Merging allocates a fresh names array, so the arrays still used by the source list
            // are not changed.
            items.back() = names_item(names, arena);
            continue;
        }
        items.push_back(item);
    }
    GridTrackList out = list_in_arena(items, arena);
    // list_in_arena does not carry the none flag, so it is taken from the source.
    out.none = rows.none;
    return out;
}

// Goes the other way from plain_rows: it sets row_start on an ordinary list so that it can be
// printed in the areas form. area_rows is the number of area strings; extra tracks count as rows
// too, matching the total in GridTemplate::to_css.
GridTrackList areas_rows(const GridTrackList& rows, uint32_t area_rows, Allocator arena)
{
    // Names after the k-th track open row k when there is one.
    uint32_t total = std::max(area_rows, rows.track_count());
    std::vector<GridTrackItem> items(rows.items, rows.items + rows.count);
    uint32_t tracks = 0;
    for (GridTrackItem& item : items) {
        if (item.kind == GridTrackItem::Kind::names)
            item.row_start = tracks < total;
        else
            tracks++;
    }
    GridTrackList out = list_in_arena(items, arena);
    out.none = rows.none;
    return out;
}

}
