// The border-radius handler and the radius values it reads.

#include "css/handlers/border_radius_handler.h"

#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/values/calc_values.h"

namespace kiv::css {

namespace {

using K = PropertyKind;
using Corner = BorderRadiusHandler::Corner;
// Reads corner radii into four slots and writes them back as few declarations as their prefixes
// allow. Physical corners and the shorthand are parsed into Corner values, logical ones are held
// as whole declarations, and both wait in the handler until flush. A declaration that may not
// simply replace what is held flushes first, so source order survives. Slots run clockwise from
// top-left, and parsing, merging and writing all index by that order.
constexpr PropertyKind physical_keys[4] = {K::border_top_left_radius, K::border_top_right_radius,
    K::border_bottom_right_radius, K::border_bottom_left_radius};
constexpr PropertyKind logical_keys[4] = {K::border_start_start_radius, K::border_start_end_radius,
    K::border_end_end_radius, K::border_end_start_radius};
// Where each logical corner lands, left to right and right to left.
constexpr int ltr_corner[4] = {0, 1, 2, 3};
// Right to left swaps the corners of each horizontal edge: start-start (slot 0) lands on 1,
// top-right, and end-end (slot 2) on 3, bottom-left.
constexpr int rtl_corner[4] = {1, 0, 3, 2};

// android, chrome, edge, firefox, ie, ios_saf, opera, safari, samsung
constexpr BrowserThresholds logical_corners = {browser_version(89), browser_version(89), browser_version(89),
    browser_version(66), 0, browser_version(15), browser_version(63), browser_version(15), browser_version(15)};

// Gives the slot number shared by the key tables and the held arrays, or -1 when the property is
// not in that table.
int index_of(const PropertyKind (&keys)[4], PropertyKind key)
{
    for (int i = 0; i < 4; i++) {
        if (keys[i] == key)
            return i;
    }
    return -1;
}

// Up to `max` length-percentages; the count read, 0 when something else stands there.
int read_radii(Parser& parser, Allocator arena, TokenList* out, int max)
{
    int count = 0;
    while (count < max) {
        auto radius = parser.try_parse([](Parser& p) { return LengthPercentage::parse(p); });
        if (!radius)
            break;
        // One negative radius voids the whole list, even after good ones, so the caller sees 0 and
        // treats the value as unreadable.
        if (radius->known_negative().value_or(false))
            return 0;
        out[count++] = tokens_of_value(*radius, arena);
    }
    return count;
}

// A single radius serves for both axes. Left-over input fails the read: in "1px 2px 3px" two radii
// are taken and the third leaves the parser unexhausted, giving nullopt.
std::optional<Corner> read_corner(const TokenList& value, Allocator arena)
{
    ParserInput input(value_text(value), arena);
    Parser parser(input);
    TokenList radii[2];
    int count = read_radii(parser, arena, radii, 2);
    if (count == 0 || !parser.is_exhausted())
        return std::nullopt;
    return Corner {radii[0], count == 2 ? radii[1] : radii[0]};
}

// Fills the missing sides in place, in an order that matters: the fourth copies the second, which
// may itself have just been filled. With 1px 2px 3px the fourth becomes 2px; with 1px alone all
// four are 1px.
void expand(TokenList (&sides)[4], int count)
{
    if (count < 2)
        sides[1] = sides[0];
    if (count < 3)
        sides[2] = sides[0];
    if (count < 4)
        sides[3] = sides[1];
}

// border-radius: one to four horizontal radii, then optionally "/" and one to four vertical ones.
bool read_shorthand(const TokenList& value, Allocator arena, Corner (&corners)[4])
{
    ParserInput input(value_text(value), arena);
    Parser parser(input);
    TokenList horizontal[4], vertical[4];
    int count = read_radii(parser, arena, horizontal, 4);
    if (count == 0)
        return false;
    expand(horizontal, count);
    // Without a slash the vertical radii copy the already expanded horizontal ones; with a slash
    // but no readable radius after it the whole value is refused.
    if (parser.try_parse([](Parser& p) { return p.expect_delim('/'); })) {
        int vertical_count = read_radii(parser, arena, vertical, 4);
        if (vertical_count == 0)
            return false;
        expand(vertical, vertical_count);
    } else {
        for (int i = 0; i < 4; i++)
            vertical[i] = horizontal[i];
    }
    if (!parser.is_exhausted())
        return false;
    for (int i = 0; i < 4; i++)
        corners[i] = {horizontal[i], vertical[i]};
    return true;
}

TokenList corner_tokens(const Corner& corner, Allocator arena)
{
    if (corner.horizontal == corner.vertical)
        return corner.horizontal;
    const TokenList* parts[2] = {&corner.horizontal, &corner.vertical};
    return join_values(parts, 2, arena);
}

// The fewest of four values that say the same, clockwise from the first.
size_t shortest_rect(const TokenList* const* sides)
{
    // Tests run from the last side back, since a side can be dropped only if all after it are
    // dropped too. 1px 2px 1px 2px gives 2, while 1px 2px 3px 2px gives 3.
    if (!(*sides[3] == *sides[1]))
        return 4;
    if (!(*sides[2] == *sides[0]))
        return 3;
    return *sides[1] == *sides[0] ? 1 : 2;
}

// Each axis is shortened on its own, so the two sides of the slash may differ in length. The slash
// and vertical part are left out only when all four corners have equal radii on both axes.
TokenList shorthand_tokens(const Corner (&corners)[4], Allocator arena)
{
    const TokenList* horizontal[4];
    const TokenList* vertical[4];
    bool same = true;
    for (int i = 0; i < 4; i++) {
        horizontal[i] = &corners[i].horizontal;
        vertical[i] = &corners[i].vertical;
        same = same && corners[i].horizontal == corners[i].vertical;
    }
    TokenList h = join_values(horizontal, shortest_rect(horizontal), arena);
    if (same)
        return h;
    TokenList v = join_values(vertical, shortest_rect(vertical), arena);
    TokenList slash = tokens_of_text("/", arena);
    const TokenList* parts[3] = {&h, &slash, &v};
    return with_optional_spaces(join_values(parts, 3, arena, false), true, arena);
}

// One declaration per prefix of the set, prefixed ones first.
}

// Tells whether overwriting a slot would lose something still needed. An empty slot never asks for
// a flush.
bool BorderRadiusHandler::must_flush_before(int slot, const Corner& corner, VendorPrefix prefix,
    const PropertyHandlerContext& context) const
{
    const auto& held = m_physical[slot];
    if (!held)
        return false;
    // A different value under a prefix not yet held must not erase the old one: -webkit- 5px
    // followed by unprefixed 3px keeps both. Under a prefix already held the later value just
    // replaces it.
    if (!(held->corner == corner) && (uint8_t(prefix) & ~uint8_t(held->prefix)) != 0)
        return true;
    // When the new value uses units some target lacks, the held value is written first and stays
    // as the fallback for those browsers.
    return context.has_browsers()
        && !(units_are_compatible(corner.horizontal, context.targets) && units_are_compatible(corner.vertical, context.targets));
}

// Puts one physical corner in its slot. Logical corners held earlier are flushed first, because
// flush writes physical before logical and would otherwise reverse the source order.
void BorderRadiusHandler::store(int slot, const Corner& corner, VendorPrefix prefix, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (m_logical_category || must_flush_before(slot, corner, prefix, context))
        flush(out, context);
    // An equal value written with another prefix adds that prefix, as the reference does.
    if (m_physical[slot] && m_physical[slot]->corner == corner)
        prefix = prefix | m_physical[slot]->prefix;
    m_physical[slot] = Physical {corner, prefix};
    m_logical_category = false;
    m_has_any = true;
}

bool BorderRadiusHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    int physical = index_of(physical_keys, name.kind);
    int logical = index_of(logical_keys, name.kind);
    bool shorthand = name.kind == PropertyKind::border_radius;
    if (physical < 0 && logical < 0 && !shorthand)
        return false;
    bool variable = has_variable_reference(declaration.value);
    if (logical >= 0) {
        // A prefixed logical name is declined before anything held is touched.
        if (name.prefix != VendorPrefix::none)
            return false;
        if (!m_logical_category)
            flush(out, context);
        Declaration kept = declaration;
        if (!variable) {
            // A readable value is shortened; an unreadable one, or one with a variable, keeps its
            // tokens as written.
            auto corner = read_corner(declaration.value, context.arena);
            if (corner)
                kept.value = corner_tokens(*corner, context.arena);
        }
        m_logical[logical] = {kept, true};
        m_logical_category = true;
        m_has_any = true;
        return true;
    }
    // For values that cannot be merged: what is held goes out first, then this value at once, so
    // it still follows the earlier declarations. Logical names have returned by now, so without
    // the shorthand the physical index is valid.
    auto keep_as_written = [&] {
        flush(out, context);
        PropertyKind key = shorthand ? PropertyKind::border_radius : physical_keys[physical];
        push_prefixed(out, key, needed_prefixes(context.targets, name.prefix, PropertyPrefixFeature::border_radius),
            declaration.value, declaration.important);
        return true;
    };
    if (variable)
        return keep_as_written();
    if (physical >= 0) {
        auto corner = read_corner(declaration.value, context.arena);
        if (!corner)
            return keep_as_written();
        store(physical, *corner, name.prefix, out, context);
        return true;
    }
    Corner corners[4];
    if (!read_shorthand(declaration.value, context.arena, corners))
        return keep_as_written();
    // The shorthand sets every corner, so logical ones held before it are overridden. They are
    // cleared ahead of the check below, so a flush there writes physical corners alone.
    for (Logical& slot : m_logical)
        slot = {};
    for (int i = 0; i < 4; i++) {
        // One corner in need of a flush is enough to write all held ones; the slots are then empty
        // and the other corners need no check.
        if (must_flush_before(i, corners[i], name.prefix, context)) {
            flush(out, context);
            break;
        }
    }
    for (int i = 0; i < 4; i++) {
        VendorPrefix prefix = name.prefix;
        if (m_physical[i] && m_physical[i]->corner == corners[i])
            prefix = prefix | m_physical[i]->prefix;
        m_physical[i] = Physical {corners[i], prefix};
    }
    m_has_any = true;
    return true;
}

// Writes everything held, physical corners before logical, and leaves the slots empty; with
// nothing held it does nothing.
void BorderRadiusHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    std::optional<Physical> physical[4];
    for (int i = 0; i < 4; i++)
        physical[i] = std::exchange(m_physical[i], std::nullopt);
    Logical logical[4];
    for (int i = 0; i < 4; i++)
        logical[i] = std::exchange(m_logical[i], Logical {});

    if (physical[0] && physical[1] && physical[2] && physical[3]) {
        // The shorthand takes only the prefixes common to all four corners, and the rest stay on
        // longhands. If three corners have -webkit- and none but the fourth has none alone, one
        // unprefixed border-radius is written, then three longhands for -webkit-.
        VendorPrefix shared = physical[0]->prefix & physical[1]->prefix & physical[2]->prefix & physical[3]->prefix;
        if (shared != VendorPrefix::empty) {
            Corner corners[4] = {physical[0]->corner, physical[1]->corner, physical[2]->corner, physical[3]->corner};
            push_prefixed(out, PropertyKind::border_radius,
                needed_prefixes(context.targets, shared, PropertyPrefixFeature::border_radius),
                shorthand_tokens(corners, context.arena), context.is_important);
            for (auto& corner : physical)
                corner->prefix = without(corner->prefix, shared);
        }
    }
    for (int i = 0; i < 4; i++) {
        if (physical[i] && physical[i]->prefix != VendorPrefix::empty) {
            push_prefixed(out, physical_keys[i],
                needed_prefixes(context.targets, physical[i]->prefix, PropertyPrefixFeature::border_radius),
                corner_tokens(physical[i]->corner, context.arena), context.is_important);
        }
    }
    // Logical corners become physical ones in separate left-to-right and right-to-left rules only
    // where such rules are allowed and the targets call for it. A style attribute has no selector
    // to hold them, so there the declaration goes out as kept.
    bool compile = context.direction_rules && context.kind != DeclarationContextKind::style_attribute
        && should_compile_below(context.targets, feature_flags::logical_properties, logical_corners);
    VendorPrefix prefixes = needed_prefixes(context.targets, VendorPrefix::none, PropertyPrefixFeature::border_radius);
    for (int i = 0; i < 4; i++) {
        if (!logical[i].present)
            continue;
        if (!compile) {
            out.push_back(logical[i].declaration);
            continue;
        }
        push_prefixed(context.ltr_rules, physical_keys[ltr_corner[i]], prefixes, logical[i].declaration.value,
            context.is_important);
        push_prefixed(context.rtl_rules, physical_keys[rtl_corner[i]], prefixes, logical[i].declaration.value,
            context.is_important);
    }
}

}
