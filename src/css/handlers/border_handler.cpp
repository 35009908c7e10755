// The border handler.

#include "css/handlers/border_handler.h"

#include <string>
#include <utility>

#include "css/handlers/declaration_value.h"
#include "css/properties/property.h"

namespace kiv::css {

namespace {

using K = PropertyKind;
using Side = BorderHandler::Side;
// These indexes are computed with, not just named: physical sides are below block_start, block
// sides are tested with <= block_end, and an axis ends at its start plus one. The tables below,
// m_sides and the array in flush share this order, so it can change only in all of them together.
enum { top, right, bottom, left, block_start, block_end, inline_start, inline_end };

// Per side (top, right, bottom, left, block-start, block-end, inline-start, inline-end): the side
// shorthand and its width, style and colour.
constexpr PropertyKind side_kinds[8] = {K::border_top, K::border_right, K::border_bottom, K::border_left,
    K::border_block_start, K::border_block_end, K::border_inline_start, K::border_inline_end};
// The inner order is that of BorderHandler::Part: longhand_of casts the column it found to a Part,
// and write_part indexes a row with one.
constexpr PropertyKind part_kinds[8][3] = {
    {K::border_top_width, K::border_top_style, K::border_top_color},
    {K::border_right_width, K::border_right_style, K::border_right_color},
    {K::border_bottom_width, K::border_bottom_style, K::border_bottom_color},
    {K::border_left_width, K::border_left_style, K::border_left_color},
    {K::border_block_start_width, K::border_block_start_style, K::border_block_start_color},
    {K::border_block_end_width, K::border_block_end_style, K::border_block_end_color},
    {K::border_inline_start_width, K::border_inline_start_style, K::border_inline_start_color},
    {K::border_inline_end_width, K::border_inline_end_style, K::border_inline_end_color},
};
// The two-sided logical shorthands per part (width, style, colour), for the block and inline axes.
constexpr PropertyKind axis_part_kinds[2][3] = {{K::border_block_width, K::border_block_style, K::border_block_color},
    {K::border_inline_width, K::border_inline_style, K::border_inline_color}};

// The side and part of a longhand; nothing for other kinds.
std::optional<std::pair<int, BorderHandler::Part>> longhand_of(PropertyKind kind)
{
    for (int side = 0; side < 8; side++) {
        for (int part = 0; part < 3; part++) {
            if (part_kinds[side][part] == kind)
                return std::pair {side, BorderHandler::Part(part)};
        }
    }
    return std::nullopt;
}

// Gives 0 for border-top up to 7 for border-inline-end, and -1 for other kinds. border, the
// longhands and the two-sided border-block and border-inline give -1 too, so handle_property tests
// for them separately.
int side_of(PropertyKind kind)
{
    for (int side = 0; side < 8; side++) {
        if (side_kinds[side] == kind)
            return side;
    }
    return -1;
}

// The logical border properties; the two-sided part shorthands (border-block-color, ...) are
// not typed and stand where they were written.
bool is_logical(PropertyKind kind)
{
    // The name prefix covers the side shorthands, their longhands and the two-sided shorthands in
    // one test, while border-top or border-width fail it. handle_property compares the answer with
    // m_logical to notice a change between physical and logical declarations.
    std::string_view name = property_kind_name(kind);
    return name.starts_with("border-block") || name.starts_with("border-inline");
}

constexpr BrowserVersion v(uint32_t major, uint32_t minor = 0) { return browser_version(major, minor, 0); }
// The first versions with border-block and border-inline (android, chrome, edge, firefox, ie,
// ios_saf, opera, safari, samsung).
constexpr BrowserThresholds logical_shorthands_since = {v(87), v(87), v(87), v(66), 0, v(14, 5), v(62), v(14, 1), v(14)};

// A width copied, with its calc tree when it has one.
BorderSideWidth copy_width(const BorderSideWidth& value)
{
    BorderSideWidth out;
    out.kind = value.kind;
    out.length = value.length.copy();
    return out;
}

bool same_width(const std::optional<BorderSideWidth>& a, const std::optional<BorderSideWidth>& b)
{
    // Two missing widths count as the same, and a missing one differs from a held one.
    if (!a || !b)
        return !a && !b;
    if (a->kind != b->kind)
        return false;
    // The length matters only for the Length kind; otherwise equal kinds are enough, whatever the
    // length member holds.
    return a->kind != BorderSideWidth::Kind::Length || a->length.same_as(b->length);
}

bool same_side(const Side& a, const Side& b)
{
    // Sides that lack the same part can still compare equal, so equality does not imply that a
    // side can be written whole. Callers check complete() on at least one of the two before they
    // rely on it.
    return same_width(a.width, b.width) && a.style == b.style && a.color == b.color;
}

// Turns one set of eight sides, taken out of the handler by flush, into declarations. physical()
// and logical() pick the forms, and the smaller methods print them. Several methods empty the
// parts they have written so that later steps skip them, which means the sides passed in are used
// up.
struct Writer {
    DeclarationList& out;
    PropertyHandlerContext& context;
    // Logical sides written as physical ones; border-block and border-inline not written.
    bool compile = false;
    bool compile_shorthand = false;

    template <class T>
    TokenList tokens(PropertyKind kind, T value)
    {
        // The kind given here need not be the one declared: write_pair prints single parts as
        // border-top ones and puts the tokens under another name.
        Property property;
        property.id = PropertyId(kind);
        property.value = std::move(value);
        // Math functions in widths keep the space after their commas when laid out.
        return with_optional_spaces(tokens_of_value(property, context.arena), false, context.arena, true);
    }
    template <class T>
    void write(PropertyKind kind, T value, DeclarationList* list = nullptr)
    {
        // Without `list` the declaration goes to `out`; place() passes the rules for one writing
        // direction instead.
        TokenList printed = tokens(kind, std::move(value));
        (list ? *list : out).push_back(make_declaration(prefixed_property_name(kind, VendorPrefix::none), printed, context.is_important));
    }
    BorderValue whole_value(const Side& side)
    {
        // The three parts are dereferenced unchecked, so the side has to be complete().
        BorderValue value;
        value.width = copy_width(*side.width);
        value.style = *side.style;
        value.color = *side.color;
        return value;
    }
    void whole(const Side& side) { write(K::border, whole_value(side)); }
    // The side shorthand of the side at `index` (part -1) or one of its longhands.
    void write_part(int index, int part, const Side& side, DeclarationList* list = nullptr)
    {
        // Part -1 needs a complete side; a longhand needs just its own part to be held.
        if (part < 0)
            write(side_kinds[index], whole_value(side), list);
        else if (part == BorderHandler::width)
            write(part_kinds[index][part], copy_width(*side.width), list);
        else if (part == BorderHandler::style)
            write(part_kinds[index][part], *side.style, list);
        else
            write(part_kinds[index][part], *side.color, list);
    }
    void side_shorthand(int index, const Side& side) { write_part(index, -1, side); }
    // A declaration about a logical side, as the targets take it: block sides as top and
    // bottom, inline ones as left and right per writing direction when the caller writes those
    // rules, else as they are.
    void place(int index, int part, const Side& side)
    {
        // With compile set, border-block-start comes out as border-top. border-inline-start comes
        // out twice, as border-left in the left-to-right rules and as border-right in the
        // right-to-left ones. Without direction rules no physical side is right for both
        // directions, so an inline side keeps its logical name.
        if (compile && index <= block_end) {
            write_part(index == block_start ? top : bottom, part, side);
        } else if (compile && context.direction_rules) {
            write_part(index == inline_start ? left : right, part, side, &context.ltr_rules);
            write_part(index == inline_start ? right : left, part, side, &context.rtl_rules);
        } else {
            write_part(index, part, side);
        }
    }
    // What `other` changes from `base`, written by `put` (part -1: the whole side).
    template <class Put>
    void diff(const Side& base, const Side& other, Put&& put)
    {
        // One differing part is written as its longhand; two or three are written as the side
        // shorthand, one declaration instead of several. From `1px solid red` to `1px solid blue`
        // this puts the colour alone, to `2px solid blue` the whole side.
        bool widths = same_width(base.width, other.width), styles = base.style == other.style,
             colors = base.color == other.color;
        // Equal sides would also take this branch and write a needless colour, so callers pass
        // sides known to differ.
        if (widths && styles)
            put(BorderHandler::color, other);
        else if (widths && colors)
            put(BorderHandler::style, other);
        else if (styles && colors)
            put(BorderHandler::width, other);
        else
            put(-1, other);
    }
    void diff(const Side& base, int index, const Side& other)
    {
        // Logical sides take the detour through place(), which may rename them for the targets;
        // physical ones are written under their own name.
        auto put = [&](int part, const Side& side) { index >= block_start ? place(index, part, side) : write_part(index, part, side); };
        diff(base, other, put);
    }
    // One part of two sides as a two-sided shorthand (border-inline-width: 1px 2px).
    void write_pair(PropertyKind kind, int part, const Side& start, const Side& end)
    {
        // The border-top kinds serve to print one width, style or colour, whose syntax does not
        // depend on the side.
        auto part_tokens = [&](const Side& side) {
            if (part == BorderHandler::width)
                return tokens(K::border_top_width, copy_width(*side.width));
            if (part == BorderHandler::style)
                return tokens(K::border_top_style, *side.style);
            return tokens(K::border_top_color, *side.color);
        };
        TokenList first = part_tokens(start), second = part_tokens(end);
        const TokenList* parts[2] = {&first, &second};
        // Equal values are given once: 1px and 2px become `1px 2px`, 1px and 1px become `1px`.
        out.push_back(make_declaration(prefixed_property_name(kind, VendorPrefix::none),
            join_values(parts, first == second ? 1 : 2, context.arena), context.is_important));
    }
    void widths(Side* sides)
    {
        // The four physical sides must hold a width here. They are emptied afterwards so that the
        // remaining steps of physical() do not write the widths a second time; styles() and
        // colors() follow the same contract.
        write(K::border_width, Rect<BorderSideWidth> {copy_width(*sides[top].width), copy_width(*sides[right].width),
                                   copy_width(*sides[bottom].width), copy_width(*sides[left].width)});
        for (int i = 0; i < 4; i++)
            sides[i].width.reset();
    }
    void styles(Side* sides)
    {
        write(K::border_style, Rect<Keyword> {*sides[top].style, *sides[right].style, *sides[bottom].style, *sides[left].style});
        for (int i = 0; i < 4; i++)
            sides[i].style.reset();
    }
    void colors(Side* sides)
    {
        write(K::border_color, Rect<CssColor> {*sides[top].color, *sides[right].color, *sides[bottom].color, *sides[left].color});
        for (int i = 0; i < 4; i++)
            sides[i].color.reset();
    }
    // `border` from the side at `base`, then what each of the other two changes, if anything.
    void whole_and_diffs(Side* sides, int base, int first, int second)
    {
        // The fourth side, which is not passed, equals the base and is covered by `border`. With
        // top, right and bottom at `1px solid red` and left at `2px solid red`, this writes
        // `border: 1px solid red` and `border-left-width: 2px`. The order is fixed, since a later
        // `border` would reset the longhand.
        whole(sides[base]);
        for (int other : {first, second}) {
            if (!same_side(sides[base], sides[other]))
                diff(sides[base], other, sides[other]);
        }
    }
    // `border` from the side at `base`, then the two sides that differ from it, unless the
    // sides differ in one part alone.
    void around(Side* sides, int base, int first, int second)
    {
        // Two declarations from four_value beat the three written below. When it declines, both
        // diffs still have something to write, because physical() comes here only after ruling out
        // that `first` or `second` equals the base.
        if (four_value(sides, sides[base]))
            return;
        whole(sides[base]);
        diff(sides[base], first, sides[first]);
        diff(sides[base], second, sides[second]);
    }
    // `border` with one part given for each side, where the sides differ in that part alone.
    bool four_value(Side* sides, const Side& base)
    {
        // Three comparisons suffice to show that the four sides agree, as equality carries over
        // from one pair to the next.
        auto all = [&](auto same) {
            return same(sides[top], sides[bottom]) && same(sides[left], sides[right]) && same(sides[left], sides[top]);
        };
        bool colors_equal = all([](const Side& a, const Side& b) { return a.color == b.color; });
        bool styles_equal = all([](const Side& a, const Side& b) { return a.style == b.style; });
        bool widths_equal = all([](const Side& a, const Side& b) { return same_width(a.width, b.width); });
        if (colors_equal && styles_equal) {
            // `base` refers to an element of `sides`, so `border` has to be written before
            // widths() empties that element; the two cases below have the same order. Top and
            // bottom at `1px solid red` with left and right at `2px solid red` give `border: 1px
            // solid red`, then a border-width of 1px, 2px, 1px, 2px.
            whole(base);
            widths(sides);
            return true;
        }
        if (widths_equal && styles_equal) {
            whole(base);
            colors(sides);
            return true;
        }
        if (widths_equal && colors_equal) {
            whole(base);
            styles(sides);
            return true;
        }
        return false;
    }
    void physical(Side* sides);
    void logical(Side* sides);
    void inline_pair(Side* sides);
    void logical_axis(Side* sides, int start, int end);
};

void Writer::physical(Side* sides)
{
    const Side &t = sides[top], &r = sides[right], &b = sides[bottom], &l = sides[left];
    // `border` sets every part of every side, so it may be used only when all twelve values are
    // held. With one missing it would reset a value that was declared somewhere else.
    if (t.complete() && r.complete() && b.complete() && l.complete()) {
        // The branches run from most to least agreement. An opposite pair with a third equal side
        // needs `border` and at most one diff; an opposite pair alone goes to around(). By the
        // time br is tested, top differs from bottom and left from right, so around() gets two
        // sides that differ from bottom. Without a usable pair, four_value is tried before four
        // side shorthands.
        bool tb = same_side(t, b), lr = same_side(l, r), tl = same_side(t, l), tr = same_side(t, r),
             bl = same_side(b, l), br = same_side(b, r);
        if (tb && (tl || tr))
            whole_and_diffs(sides, top, left, right);
        else if (tb)
            around(sides, top, left, right);
        else if (lr && (bl || tl))
            whole_and_diffs(sides, left, top, bottom);
        else if (lr)
            around(sides, left, top, bottom);
        else if (br)
            around(sides, bottom, top, left);
        else if (!four_value(sides, t))
            for (int i : {top, bottom, left, right})
                side_shorthand(i, sides[i]);
        return;
    }
    auto all = [&](auto present) { return present(t) && present(r) && present(b) && present(l); };
    // A part held on four sides goes out in one shorthand even if the other parts are incomplete.
    // With a style on each side and a width on top alone, this leaves border-style and
    // border-top-width.
    if (all([](const Side& s) { return s.style.has_value(); }))
        styles(sides);
    if (all([](const Side& s) { return s.width.has_value(); }))
        widths(sides);
    if (all([](const Side& s) { return s.color.has_value(); }))
        colors(sides);
    // What the shorthands above did not take. A side that is still complete here lost nothing to
    // them, so its own shorthand can carry it; otherwise the parts left are written as longhands.
    // Sides without values write nothing, so a purely logical flush passes through without output.
    for (int i : {top, bottom, left, right}) {
        Side& side = sides[i];
        if (side.complete()) {
            side_shorthand(i, side);
            continue;
        }
        for (int part : {BorderHandler::style, BorderHandler::width, BorderHandler::color}) {
            if (part == BorderHandler::style ? side.style.has_value() : part == BorderHandler::width ? side.width.has_value() : side.color.has_value())
                write_part(i, part, side);
        }
    }
}

bool has_part(const Side& side, int part)
{
    return part == BorderHandler::width ? side.width.has_value() : part == BorderHandler::style ? side.style.has_value() : side.color.has_value();
}

bool same_part(const Side& a, const Side& b, int part)
{
    // Two missing parts compare as the same, so callers with incomplete sides ask has_part first.
    return part == BorderHandler::width ? same_width(a.width, b.width) : part == BorderHandler::style ? a.style == b.style : a.color == b.color;
}

void take_part(Side& side, int part)
{
    // Used in two ways: logical_axis marks a part as written with it, and handle_property drops
    // logical values that a four-sided shorthand overrides.
    if (part == BorderHandler::width)
        side.width.reset();
    else if (part == BorderHandler::style)
        side.style.reset();
    else
        side.color.reset();
}

// Block sides equal and complete, inline sides different from them: the inline sides as one
// part shorthand when they differ from the block sides in one part alone.
void Writer::inline_pair(Side* sides)
{
    // logical() has already written `border` with the value of the block sides, so what remains is
    // how the inline sides depart from it.
    const Side &base = sides[block_start], &start = sides[inline_start], &end = sides[inline_end];
    int differing = 0, first = -1;
    for (int part : {BorderHandler::width, BorderHandler::style, BorderHandler::color}) {
        // A part counts as soon as one of the inline sides departs from the block sides in it.
        // With block sides at `1px solid red`, inline-start at `2px solid red` and inline-end at
        // `3px solid red`, the count is 1, `first` is the width, and `border-inline-width: 2px
        // 3px` follows.
        if (!same_part(start, base, part) || !same_part(end, base, part)) {
            differing++;
            first = first < 0 ? part : first;
        }
    }
    if (differing == 1 && !same_part(start, base, first)) {
        write_pair(axis_part_kinds[1][first], first, start, end);
        return;
    }
    // Equal inline sides that differ in two or three parts fit in one border-inline, where
    // separate diffs would take two declarations.
    if (differing >= 2 && same_side(start, end)) {
        write(K::border_inline, whole_value(start));
        return;
    }
    // logical() calls this only when neither inline side equals the block sides, so both diffs
    // have a real difference to write.
    diff(base, inline_start, start);
    diff(base, inline_end, end);
}

// One axis of logical sides that are not all complete.
void Writer::logical_axis(Side* sides, int start, int end)
{
    Side &first = sides[start], &second = sides[end];
    bool block = start == block_start;
    // Equality with a complete side makes the second one complete as well.
    if (first.complete() && same_side(first, second)) {
        if (compile) {
            // Equal inline sides are the same in either writing direction.
            write_part(block ? top : left, -1, first);
            write_part(block ? bottom : right, -1, second);
        } else if (compile_shorthand) {
            // Reached when the logical sides can stay but border-block and border-inline cannot:
            // the same value is given to start and end separately.
            write_part(start, -1, first);
            write_part(end, -1, second);
        } else {
            write(block ? K::border_block : K::border_inline, whole_value(first));
        }
        return;
    }
    // Pairs are formed only while both sides are incomplete. If one is complete, its side
    // shorthand carries its three parts in one declaration, and taking a part out of it would
    // break that up.
    if (!first.complete() && !second.complete()) {
        for (int part : {BorderHandler::style, BorderHandler::width, BorderHandler::color}) {
            if (!has_part(first, part) || !has_part(second, part))
                continue;
            // Start and end widths of 1px and 2px become `border-inline-width: 1px 2px` where
            // two-sided shorthands may be written. Where they may not, equal inline parts go to
            // left and right, and the others stay held for the loop below.
            if (!compile_shorthand) {
                write_pair(axis_part_kinds[block ? 0 : 1][part], part, first, second);
            } else if (!block && same_part(first, second, part)) {
                // Equal inline parts read the same in either direction.
                write_part(left, part, first);
                write_part(right, part, second);
            } else {
                continue;
            }
            // Emptied so that the loop below does not write these parts again.
            take_part(first, part);
            take_part(second, part);
        }
    }
    for (int index : {start, end}) {
        Side& side = sides[index];
        if (side.complete()) {
            place(index, -1, side);
            continue;
        }
        for (int part : {BorderHandler::style, BorderHandler::width, BorderHandler::color}) {
            if (has_part(side, part))
                place(index, part, side);
        }
    }
}

void Writer::logical(Side* sides)
{
    const Side &bs = sides[block_start], &be = sides[block_end], &is = sides[inline_start], &ie = sides[inline_end];
    // As in physical(), `border` needs all parts of the four sides. Three equal sides lead to
    // `border` and one diff, and equal block sides alone lead to inline_pair. If none of the
    // tested pairs match, each side is placed by itself.
    if (bs.complete() && be.complete() && is.complete() && ie.complete()) {
        bool bb = same_side(bs, be), ii = same_side(is, ie), bi = same_side(bs, is), b_ie = same_side(bs, ie),
             ee = same_side(be, ie);
        if (bb && (bi || b_ie)) {
            whole_and_diffs(sides, block_start, inline_start, inline_end);
        } else if (bb) {
            whole(bs);
            inline_pair(sides);
        } else if (ii) {
            whole_and_diffs(sides, inline_start, block_start, block_end);
        } else if (ee) {
            whole_and_diffs(sides, block_end, block_start, inline_start);
        } else {
            for (int i : {block_start, block_end, inline_start, inline_end})
                place(i, -1, sides[i]);
        }
        return;
    }
    Side* logical_sides = sides + block_start;
    // The four-sided shorthands are physical, so logical sides may use them only when the four
    // values agree: then it does not matter which logical side falls on which physical one. A part
    // missing on one side rules the shorthand out.
    auto all_equal = [&](int part) {
        for (int i = 0; i < 4; i++) {
            if (!has_part(logical_sides[i], part) || !same_part(logical_sides[i], logical_sides[0], part))
                return false;
        }
        return true;
    };
    if (all_equal(BorderHandler::style)) {
        write(K::border_style, Rect<Keyword> {*bs.style, *bs.style, *bs.style, *bs.style});
        for (int i = 0; i < 4; i++)
            logical_sides[i].style.reset();
    }
    if (all_equal(BorderHandler::width)) {
        write(K::border_width, Rect<BorderSideWidth> {copy_width(*bs.width), copy_width(*bs.width), copy_width(*bs.width), copy_width(*bs.width)});
        for (int i = 0; i < 4; i++)
            logical_sides[i].width.reset();
    }
    if (all_equal(BorderHandler::color)) {
        write(K::border_color, Rect<CssColor> {*bs.color, *bs.color, *bs.color, *bs.color});
        for (int i = 0; i < 4; i++)
            logical_sides[i].color.reset();
    }
    // The axes are independent from here on, and each gets the parts that the four-sided
    // shorthands left.
    logical_axis(sides, block_start, block_end);
    logical_axis(sides, inline_start, inline_end);
}

}

void BorderHandler::set_width(int side, const BorderSideWidth& value, DeclarationList& out, PropertyHandlerContext& context)
{
    // A held width some target reads stays as the fallback of a new one that not every target does.
    auto& held = m_sides[side].width;
    // The flush puts the held width into `out` first, so a target that cannot read the new one
    // falls back to it. The flush empties all sides, not just this one, and the new width then
    // starts a fresh set. Without browser targets the new width simply replaces the old.
    if (held && !same_width(held, copy_width(value)) && context.has_browsers()) {
        Property property;
        property.id = PropertyId(K::border_top_width);
        property.value = copy_width(value);
        if (!units_are_compatible(tokens_of_value(property, context.arena), context.targets))
            flush(out, context);
    }
    m_sides[side].width = copy_width(value);
    // Set after the possible flush, which clears it; otherwise the new width would be lost at the
    // next flush.
    m_pending = true;
}

void BorderHandler::set_color(int side, const CssColor& value, DeclarationList& out, PropertyHandlerContext& context)
{
    auto& held = m_sides[side].color;
    // The colour counterpart of the check in set_width: a new colour for which the targets call
    // for fallback forms does not overwrite a different held one but follows it in the output.
    if (held && !(*held == value) && context.has_browsers() && value.possible_fallbacks(context.targets) != ColorFallbackKind {})
        flush(out, context);
    m_sides[side].color = value;
    m_pending = true;
}

// Returns false, with nothing changed, for kinds outside the family. True means the declaration is
// dealt with: its values are held in m_sides until a flush, or it was written after the held
// sides.
bool BorderHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    auto longhand = longhand_of(name.kind);
    int side = side_of(name.kind);
    bool four_sided = name.kind == K::border_width || name.kind == K::border_style || name.kind == K::border_color;
    bool axis = name.kind == K::border_block || name.kind == K::border_inline;
    // border-block-width, border-inline-color and the like: the part and the axis's first side.
    int axis_part = -1, axis_start = -1;
    for (int a = 0; a < 2; a++) {
        for (int part = 0; part < 3; part++) {
            // The first index is the axis, so axis_start becomes 4 for block and 6 for inline,
            // with the end side one further.
            if (axis_part_kinds[a][part] == name.kind)
                axis_part = part, axis_start = a ? inline_start : block_start;
        }
    }
    bool logical = is_logical(name.kind);
    if (!longhand && side < 0 && !four_sided && !axis && axis_part < 0 && name.kind != K::border) {
        // The rest of the family keeps its place after what is held.
        if (logical) {
            flush(out, context);
            out.push_back(context.as_written(declaration));
            return true;
        }
        return false;
    }
    // Physical and logical declarations keep their order.
    if (name.kind != K::border) {
        // A border-top and a border-block-start can mean the same edge, where the later one wins,
        // so the two kinds must not be merged. `border` is exempt because it overwrites the
        // physical sides and clears the logical ones; it leaves m_logical as it was.
        if (logical != m_logical)
            flush(out, context);
        m_logical = logical;
    }
    const Property* typed = context.source ? context.source->property : nullptr;
    const PropertyValue* value = typed && name.prefix == VendorPrefix::none ? &typed->value : nullptr;
    if (!value) {
        // No typed value, or a prefixed name: such a declaration cannot be merged. The held sides
        // go out first so that it still comes after them.
        flush(out, context);
        Declaration written = context.as_written(declaration);
        // A side kept as tokens takes the physical name for targets without logical sides: a block
        // side its own, an inline side one per writing direction.
        int index = longhand ? longhand->first : side;
        // The index is -1 for border and the shorthands of several sides, which are therefore
        // written under their own name.
        bool compile = index >= block_start && context.should_compile_logical(Feature::logical_border_properties);
        auto renamed = [&](int physical) {
            Declaration copy = with_value_tokens(written, context.arena);
            copy.property = nullptr;
            copy.name = property_kind_name(longhand ? part_kinds[physical][longhand->second] : side_kinds[physical]);
            return copy;
        };
        if (compile && index <= block_end) {
            out.push_back(renamed(index == block_start ? top : bottom));
        } else if (compile && context.direction_rules) {
            // With direction rules, a border-inline-start-color kept as tokens gives
            // border-left-color for left-to-right text and border-right-color for right-to-left
            // text.
            context.ltr_rules.push_back(renamed(index == inline_start ? left : right));
            context.rtl_rules.push_back(renamed(index == inline_start ? right : left));
        } else {
            out.push_back(written);
        }
        return true;
    }
    if (const auto* border = std::get_if<BorderValue>(value)) {
        for (int i = 0; i < 8; i++) {
            // border takes sides 0 to 3, border-block 4 and 5, border-inline 6 and 7, and a side
            // shorthand its own index.
            bool taken = name.kind == K::border ? i < 4
                : name.kind == K::border_block  ? (i == block_start || i == block_end)
                : name.kind == K::border_inline ? (i == inline_start || i == inline_end)
                                                : i == side;
            if (!taken)
                continue;
            m_sides[i].width = copy_width(border->width);
            m_sides[i].style = border->style;
            m_sides[i].color = border->color;
        }
        // border resets every side, the logical ones with them.
        if (name.kind == K::border) {
            for (int i = block_start; i <= inline_end; i++)
                m_sides[i] = Side {};
        }
        m_pending = true;
        return true;
    }
    // The four-sided shorthands set the physical sides and reset the logical ones' part.
    auto clear_logical = [&](Part part) {
        for (int i = block_start; i <= inline_end; i++)
            take_part(m_sides[i], part);
    };
    if (const auto* widths = std::get_if<Rect<BorderSideWidth>>(value)) {
        // set_width may flush between two sides. The new widths set so far then go out together
        // with the old ones, and the rest start a new set, so later declarations still override
        // earlier ones.
        const BorderSideWidth* parts[4] = {&widths->top, &widths->right, &widths->bottom, &widths->left};
        for (int i = 0; i < 4; i++)
            set_width(i, *parts[i], out, context);
        clear_logical(Part::width);
        return true;
    }
    if (const auto* styles = std::get_if<Rect<Keyword>>(value)) {
        const Keyword parts[4] = {styles->top, styles->right, styles->bottom, styles->left};
        for (int i = 0; i < 4; i++)
            m_sides[i].style = parts[i];
        clear_logical(Part::style);
        m_pending = true;
        return true;
    }
    if (const auto* colors = std::get_if<Rect<CssColor>>(value)) {
        const CssColor* parts[4] = {&colors->top, &colors->right, &colors->bottom, &colors->left};
        for (int i = 0; i < 4; i++)
            set_color(i, *parts[i], out, context);
        clear_logical(Part::color);
        return true;
    }
    if (axis_part >= 0) {
        // Both the type of the value and the part of the name must match; a mismatch falls through
        // to the end, where the declaration is kept as written.
        if (const auto* widths = std::get_if<Size2D<BorderSideWidth>>(value); widths && axis_part == Part::width) {
            set_width(axis_start, widths->first, out, context);
            set_width(axis_start + 1, widths->second, out, context);
            return true;
        }
        if (const auto* styles = std::get_if<Size2D<Keyword>>(value); styles && axis_part == Part::style) {
            m_sides[axis_start].style = styles->first;
            m_sides[axis_start + 1].style = styles->second;
            m_pending = true;
            return true;
        }
        if (const auto* colors = std::get_if<Size2D<CssColor>>(value); colors && axis_part == Part::color) {
            set_color(axis_start, colors->first, out, context);
            set_color(axis_start + 1, colors->second, out, context);
            return true;
        }
    }
    if (longhand) {
        auto [index, part] = *longhand;
        if (const auto* width = std::get_if<BorderSideWidth>(value); width && part == Part::width) {
            set_width(index, *width, out, context);
            return true;
        }
        if (const auto* style = std::get_if<Keyword>(value); style && part == Part::style) {
            m_sides[index].style = *style;
            m_pending = true;
            return true;
        }
        if (const auto* color = std::get_if<CssColor>(value); color && part == Part::color) {
            set_color(index, *color, out, context);
            return true;
        }
    }
    // A typed value that none of the cases above took keeps its place behind the held sides.
    flush(out, context);
    out.push_back(context.as_written(declaration));
    return true;
}

void BorderHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    // Held values reach the output only through here, so a flush has to follow the last
    // declaration. With nothing pending the call does nothing.
    if (!std::exchange(m_pending, false))
        return;
    Side sides[8];
    // The sides are moved out before writing, which leaves the handler empty for the next set.
    // m_logical stays as it is.
    for (int i = 0; i < 8; i++)
        sides[i] = std::exchange(m_sides[i], Side {});
    Writer writer {out, context};
    // Physical sides must come first. Since `border` does not touch m_logical, a `border` in a
    // logical run followed by border-block-start leaves both kinds held, and the logical side is
    // the later one that has to win.
    writer.physical(sides);
    writer.compile = context.should_compile_logical(Feature::logical_border_properties);
    // compile implies compile_shorthand, so logical_axis can test compile first and read
    // compile_shorthand alone as `logical sides yes, two-sided shorthands no`.
    writer.compile_shorthand = writer.compile
        || (context.kind != DeclarationContextKind::style_attribute
            && should_compile_below(context.targets, feature_flags::logical_properties, logical_shorthands_since));
    writer.logical(sides);
}

}
