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
enum { top, right, bottom, left };

// Per side (top, right, bottom, left): the side shorthand and its width, style and colour.
constexpr PropertyKind side_kinds[4] = {K::border_top, K::border_right, K::border_bottom, K::border_left};
constexpr PropertyKind part_kinds[4][3] = {
    {K::border_top_width, K::border_top_style, K::border_top_color},
    {K::border_right_width, K::border_right_style, K::border_right_color},
    {K::border_bottom_width, K::border_bottom_style, K::border_bottom_color},
    {K::border_left_width, K::border_left_style, K::border_left_color},
};

// The side and part of a longhand; nothing for other kinds.
std::optional<std::pair<int, BorderHandler::Part>> longhand_of(PropertyKind kind)
{
    for (int side = 0; side < 4; side++) {
        for (int part = 0; part < 3; part++) {
            if (part_kinds[side][part] == kind)
                return std::pair {side, BorderHandler::Part(part)};
        }
    }
    return std::nullopt;
}

int side_of(PropertyKind kind)
{
    for (int side = 0; side < 4; side++) {
        if (side_kinds[side] == kind)
            return side;
    }
    return -1;
}

// The logical border properties, which keep their place.
bool is_border_family(PropertyKind kind)
{
    std::string_view name = property_kind_name(kind);
    return name.starts_with("border-block") || name.starts_with("border-inline");
}

// A width without a calc tree (those keep their declaration), copied.
BorderSideWidth copy_width(const BorderSideWidth& value)
{
    BorderSideWidth out;
    out.kind = value.kind;
    out.length.length = value.length.length;
    return out;
}

bool same_width(const std::optional<BorderSideWidth>& a, const std::optional<BorderSideWidth>& b)
{
    if (!a || !b)
        return !a && !b;
    if (a->kind != b->kind)
        return false;
    return a->kind != BorderSideWidth::Kind::Length
        || (a->length.length.unit == b->length.length.unit && a->length.length.value == b->length.length.value);
}

bool same_side(const Side& a, const Side& b)
{
    return same_width(a.width, b.width) && a.style == b.style && a.color == b.color;
}

struct Writer {
    DeclarationList& out;
    PropertyHandlerContext& context;

    template <class T>
    void write(PropertyKind kind, T value)
    {
        Property property;
        property.id = PropertyId(kind);
        property.value = std::move(value);
        out.push_back(make_declaration(prefixed_property_name(kind, VendorPrefix::none),
            tokens_of_value(property, context.arena), context.is_important));
    }
    BorderValue whole_value(const Side& side)
    {
        BorderValue value;
        value.width = copy_width(*side.width);
        value.style = *side.style;
        value.color = *side.color;
        return value;
    }
    void whole(const Side& side) { write(K::border, whole_value(side)); }
    void side_shorthand(int index, const Side& side) { write(side_kinds[index], whole_value(side)); }
    // What `other` (at `index`) changes from `base`.
    void diff(const Side& base, int index, const Side& other)
    {
        bool widths = same_width(base.width, other.width), styles = base.style == other.style,
             colors = base.color == other.color;
        if (widths && styles)
            write(part_kinds[index][BorderHandler::color], *other.color);
        else if (widths && colors)
            write(part_kinds[index][BorderHandler::style], *other.style);
        else if (styles && colors)
            write(part_kinds[index][BorderHandler::width], copy_width(*other.width));
        else
            side_shorthand(index, other);
    }
    void widths(Side (&sides)[4])
    {
        write(K::border_width, Rect<BorderSideWidth> {copy_width(*sides[top].width), copy_width(*sides[right].width),
                                   copy_width(*sides[bottom].width), copy_width(*sides[left].width)});
        for (Side& side : sides)
            side.width.reset();
    }
    void styles(Side (&sides)[4])
    {
        write(K::border_style, Rect<Keyword> {*sides[top].style, *sides[right].style, *sides[bottom].style, *sides[left].style});
        for (Side& side : sides)
            side.style.reset();
    }
    void colors(Side (&sides)[4])
    {
        write(K::border_color, Rect<CssColor> {*sides[top].color, *sides[right].color, *sides[bottom].color, *sides[left].color});
        for (Side& side : sides)
            side.color.reset();
    }
    // `border` from the side at `base`, then the two sides that differ from it, unless the
    // sides differ in one part alone.
    void around(Side (&sides)[4], int base, int first, int second)
    {
        if (four_value(sides, sides[base]))
            return;
        whole(sides[base]);
        diff(sides[base], first, sides[first]);
        diff(sides[base], second, sides[second]);
    }
    // `border` with one part given for each side, where the sides differ in that part alone.
    bool four_value(Side (&sides)[4], const Side& base)
    {
        auto all = [&](auto same) {
            return same(sides[top], sides[bottom]) && same(sides[left], sides[right]) && same(sides[left], sides[top]);
        };
        bool colors_equal = all([](const Side& a, const Side& b) { return a.color == b.color; });
        bool styles_equal = all([](const Side& a, const Side& b) { return a.style == b.style; });
        bool widths_equal = all([](const Side& a, const Side& b) { return same_width(a.width, b.width); });
        if (colors_equal && styles_equal) {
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
};

}

void BorderHandler::set_width(int side, const BorderSideWidth& value, DeclarationList& out, PropertyHandlerContext& context)
{
    // A held width some target reads stays as the fallback of a new one that not every target does.
    auto& held = m_sides[side].width;
    if (held && !same_width(held, copy_width(value)) && context.has_browsers()) {
        Property property;
        property.id = PropertyId(K::border_top_width);
        property.value = copy_width(value);
        if (!units_are_compatible(tokens_of_value(property, context.arena), context.targets))
            flush(out, context);
    }
    m_sides[side].width = copy_width(value);
    m_pending = true;
}

void BorderHandler::set_color(int side, const CssColor& value, DeclarationList& out, PropertyHandlerContext& context)
{
    auto& held = m_sides[side].color;
    if (held && !(*held == value) && context.has_browsers() && value.possible_fallbacks(context.targets) != ColorFallbackKind {})
        flush(out, context);
    m_sides[side].color = value;
    m_pending = true;
}

bool BorderHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    auto longhand = longhand_of(name.kind);
    int side = side_of(name.kind);
    bool shorthand = name.kind == K::border || name.kind == K::border_width || name.kind == K::border_style
        || name.kind == K::border_color;
    if (!longhand && side < 0 && !shorthand) {
        // The rest of the family keeps its place after what is held.
        if (is_border_family(name.kind))
            flush(out, context);
        return false;
    }
    const Property* typed = context.source ? context.source->property : nullptr;
    const PropertyValue* value = typed && name.prefix == VendorPrefix::none ? &typed->value : nullptr;
    auto has_tree = [&](const BorderSideWidth& width) { return width.holds_tree(); };
    bool usable = value != nullptr;
    if (usable) {
        if (const auto* border = std::get_if<BorderValue>(value))
            usable = !has_tree(border->width);
        else if (const auto* widths = std::get_if<Rect<BorderSideWidth>>(value))
            usable = !has_tree(widths->top) && !has_tree(widths->right) && !has_tree(widths->bottom) && !has_tree(widths->left);
        else if (const auto* width = std::get_if<BorderSideWidth>(value))
            usable = !has_tree(*width);
    }
    if (!usable) {
        flush(out, context);
        out.push_back(context.as_written(declaration));
        return true;
    }
    if (const auto* border = std::get_if<BorderValue>(value)) {
        for (int i = 0; i < 4; i++) {
            if (name.kind != K::border && i != side)
                continue;
            m_sides[i].width = copy_width(border->width);
            m_sides[i].style = border->style;
            m_sides[i].color = border->color;
        }
        m_pending = true;
        return true;
    }
    if (const auto* widths = std::get_if<Rect<BorderSideWidth>>(value)) {
        const BorderSideWidth* parts[4] = {&widths->top, &widths->right, &widths->bottom, &widths->left};
        for (int i = 0; i < 4; i++)
            set_width(i, *parts[i], out, context);
        return true;
    }
    if (const auto* styles = std::get_if<Rect<Keyword>>(value)) {
        const Keyword parts[4] = {styles->top, styles->right, styles->bottom, styles->left};
        for (int i = 0; i < 4; i++)
            m_sides[i].style = parts[i];
        m_pending = true;
        return true;
    }
    if (const auto* colors = std::get_if<Rect<CssColor>>(value)) {
        const CssColor* parts[4] = {&colors->top, &colors->right, &colors->bottom, &colors->left};
        for (int i = 0; i < 4; i++)
            set_color(i, *parts[i], out, context);
        return true;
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
    flush(out, context);
    out.push_back(context.as_written(declaration));
    return true;
}

void BorderHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!std::exchange(m_pending, false))
        return;
    Side sides[4];
    for (int i = 0; i < 4; i++)
        sides[i] = std::exchange(m_sides[i], Side {});
    Writer writer {out, context};
    const Side &t = sides[top], &r = sides[right], &b = sides[bottom], &l = sides[left];
    if (t.complete() && r.complete() && b.complete() && l.complete()) {
        bool tb = same_side(t, b), lr = same_side(l, r), tl = same_side(t, l), tr = same_side(t, r),
             bl = same_side(b, l), br = same_side(b, r);
        if (tb && tl && tr) {
            writer.whole(t);
        } else if (tb && tl) {
            writer.whole(t);
            writer.diff(t, right, r);
        } else if (tb && tr) {
            writer.whole(t);
            writer.diff(t, left, l);
        } else if (tb) {
            writer.around(sides, top, left, right);
        } else if (lr && bl) {
            writer.whole(l);
            writer.diff(l, top, t);
        } else if (lr && tl) {
            writer.whole(l);
            writer.diff(l, bottom, b);
        } else if (lr) {
            writer.around(sides, left, top, bottom);
        } else if (br) {
            writer.around(sides, bottom, top, left);
        } else if (!writer.four_value(sides, t)) {
            for (int i : {top, bottom, left, right})
                writer.side_shorthand(i, sides[i]);
        }
        return;
    }
    auto all = [&](auto present) { return present(t) && present(r) && present(b) && present(l); };
    if (all([](const Side& s) { return s.style.has_value(); }))
        writer.styles(sides);
    if (all([](const Side& s) { return s.width.has_value(); }))
        writer.widths(sides);
    if (all([](const Side& s) { return s.color.has_value(); }))
        writer.colors(sides);
    for (int i : {top, bottom, left, right}) {
        Side& side = sides[i];
        if (side.complete()) {
            writer.side_shorthand(i, side);
            continue;
        }
        if (side.style)
            writer.write(part_kinds[i][style], *side.style);
        if (side.width)
            writer.write(part_kinds[i][width], copy_width(*side.width));
        if (side.color)
            writer.write(part_kinds[i][color], *side.color);
    }
}

}
