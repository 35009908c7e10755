// Box alignment keywords and the place-* shorthands.

#include "css/properties/align_values.h"

#include "css/ascii_case.h"
#include "css/properties/keyword_sets.h"

namespace kiv::css {

namespace {

// Reads and prints box alignment values as indexes into per-property keyword tables. An index
// means nothing without its property, so the same PropertyKind must go to parse, text and to_css,
// and reordering a table changes what a stored value says. The place-* functions split a shorthand
// into its align and justify properties, run Alignment on each half, and carry a keyword from one
// table to the other by its text, since the same word can sit at different indexes.
constexpr std::string_view align_content[] = {"normal", "baseline", "last baseline", "space-between", "space-around",
    "space-evenly", "stretch", "center", "start", "end", "flex-start", "flex-end"};
constexpr std::string_view justify_content[] = {"normal", "space-between", "space-around", "space-evenly", "stretch",
    "center", "start", "end", "flex-start", "flex-end", "left", "right"};
constexpr std::string_view align_self[] = {"auto", "normal", "stretch", "baseline", "last baseline", "center", "start",
    "end", "self-start", "self-end", "flex-start", "flex-end"};
constexpr std::string_view align_items[] = {"normal", "stretch", "baseline", "last baseline", "center", "start", "end",
    "self-start", "self-end", "flex-start", "flex-end"};
constexpr std::string_view justify_self[] = {"auto", "normal", "stretch", "baseline", "last baseline", "center", "start",
    "end", "self-start", "self-end", "flex-start", "flex-end", "left", "right"};
constexpr std::string_view justify_items[] = {"normal", "stretch", "baseline", "last baseline", "center", "start", "end",
    "self-start", "self-end", "flex-start", "flex-end", "left", "right", "legacy", "legacy left", "legacy right",
    "legacy center"};
// Consulted after the property's own table has accepted the word, so left and right here do not
// open them to the align properties.
constexpr std::string_view positional[] = {"center", "start", "end", "self-start", "self-end", "flex-start", "flex-end",
    "left", "right"};

// Consumes the identifier when it matches; on a mismatch try_parse rewinds, which lets parse test
// one word after another at the same position.
bool ident_is(Parser& parser, std::string_view keyword)
{
    return parser.try_parse([&](Parser& p) { return p.expect_ident_matching(keyword); }).has_value();
}

// Compares exactly, so callers pass a spelling taken from the tables, not source text. The index
// must fit uint8_t; the longest table has 17 entries.
std::optional<Keyword> find(std::span<const std::string_view> set, std::string_view text)
{
    for (size_t i = 0; i < set.size(); i++)
        if (set[i] == text)
            return Keyword {uint8_t(i)};
    return std::nullopt;
}

bool is_positional(std::string_view text)
{
    for (std::string_view candidate : positional)
        if (candidate == text)
            return true;
    return false;
}

}

// The empty span makes find miss for other properties, but Alignment::text indexes without a check
// and needs one of these six.
std::span<const std::string_view> alignment_keywords(PropertyKind property)
{
    switch (property) {
    case PropertyKind::align_content: return align_content;
    case PropertyKind::justify_content: return justify_content;
    case PropertyKind::align_self: return align_self;
    case PropertyKind::align_items: return align_items;
    case PropertyKind::justify_self: return justify_self;
    case PropertyKind::justify_items: return justify_items;
    default: return {};
    }
}

// Tries the two-word forms first, because their table entries hold a space that one plain
// identifier does not match, then an optional safe or unsafe with one keyword. Errors leave
// consumed words behind, so a caller with an alternative wraps this in try_parse.
Result<Alignment> Alignment::parse(Parser& parser, PropertyKind property)
{
    auto set = alignment_keywords(property);
    auto fail = [&]() -> Result<Alignment> { return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue)); };
    Alignment out;
    // Fails when the property lacks the entry: "first baseline" is refused for justify-content,
    // whose table has no baseline.
    auto found = [&](std::string_view text) -> Result<Alignment> {
        auto keyword = find(set, text);
        if (!keyword)
            return fail();
        out.keyword = *keyword;
        return out;
    };
    if (ident_is(parser, "first")) {
        if (!ident_is(parser, "baseline"))
            return fail();
        return found("baseline");
    }
    if (ident_is(parser, "last")) {
        if (!ident_is(parser, "baseline"))
            return fail();
        return found("last baseline");
    }
    if (property == PropertyKind::justify_items) {
        static constexpr std::pair<std::string_view, std::string_view> legacy[] = {
            {"left", "legacy left"}, {"right", "legacy right"}, {"center", "legacy center"}};
        if (ident_is(parser, "legacy")) {
            for (auto [side, text] : legacy)
                if (ident_is(parser, side))
                    return found(text);
            return found("legacy");
        }
        for (auto [side, text] : legacy) {
            ParserState start = parser.state();
            if (ident_is(parser, side)) {
                if (ident_is(parser, "legacy"))
                    return found(text);
                // Without the rewind a plain "left" would be lost. It is read again by
                // parse_keyword below and becomes index 11.
                parser.reset(start);
            }
        }
    }
    if (ident_is(parser, "safe"))
        out.overflow = Overflow::Safe;
    else if (ident_is(parser, "unsafe"))
        out.overflow = Overflow::Unsafe;
    auto keyword = parse_keyword(parser, set);
    if (!keyword)
        return std::unexpected(keyword.error());
    // safe and unsafe go only before a positional keyword.
    if (out.overflow != Overflow::None && !is_positional(set[keyword->index]))
        return fail();
    out.keyword = *keyword;
    return out;
}

std::string_view Alignment::text(PropertyKind property) const { return alignment_keywords(property)[keyword.index]; }

PrintStatus Alignment::to_css(Printer& printer, PropertyKind property) const
{
    if (overflow != Overflow::None)
        if (auto status = printer.write_str(overflow == Overflow::Safe ? "safe " : "unsafe "); !status)
            return status;
    return printer.write_str(text(property));
}

std::pair<PropertyKind, PropertyKind> place_longhands(PropertyKind shorthand)
{
    switch (shorthand) {
    case PropertyKind::place_content: return {PropertyKind::align_content, PropertyKind::justify_content};
    case PropertyKind::place_items: return {PropertyKind::align_items, PropertyKind::justify_items};
    default: return {PropertyKind::align_self, PropertyKind::justify_self};
    }
}

Result<PlaceAlignment> parse_place_alignment(Parser& parser, PropertyKind shorthand)
{
    auto [align_kind, justify_kind] = place_longhands(shorthand);
    auto align = Alignment::parse(parser, align_kind);
    if (!align)
        return std::unexpected(align.error());
    PlaceAlignment out {*align, {}};
    // A failed second value is no error here: its words go back for the caller and the
    // single-value rule below applies.
    if (auto justify = parser.try_parse([&](Parser& p) { return Alignment::parse(p, justify_kind); })) {
        out.justify = *justify;
        return out;
    }
    // One value sets both, when the justify property has it too; a baseline alignment of
    // content justifies at the start.
    auto same = find(alignment_keywords(justify_kind), align->text(align_kind));
    // Only baseline and last baseline are missing from the justify-content table, so
    // "place-content: baseline" stores index 6, start, for justify.
    if (!same && shorthand == PropertyKind::place_content)
        same = find(alignment_keywords(justify_kind), "start");
    if (!same)
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    // The index is looked up anew: center is 7 for align-content but 5 for justify-content. safe
    // or unsafe carries over.
    out.justify = {align->overflow, *same};
    return out;
}

PrintStatus print_place_alignment(const PlaceAlignment& value, PropertyKind shorthand, Printer& printer)
{
    auto [align_kind, justify_kind] = place_longhands(shorthand);
    if (auto status = value.align.to_css(printer, align_kind); !status)
        return status;
    // Texts are compared, as equal indexes can name different words. "center center" shortens to
    // "center", while baseline with start prints both.
    if (value.align.overflow == value.justify.overflow && value.align.text(align_kind) == value.justify.text(justify_kind))
        return {};
    if (auto status = printer.write_char(' '); !status)
        return status;
    return value.justify.to_css(printer, justify_kind);
}

}
