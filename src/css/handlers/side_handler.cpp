// The four-sided handlers.

#include "css/handlers/side_handler.h"

#include "css/handlers/declaration_value.h"
#include "css/handlers/side_value.h"

namespace kiv::css {

namespace {

// These numbers are positions in a SideGroup's keys, so each group below has to list its
// properties in this order. The code also relies on how they are arranged: 0 to 3 index
// m_physical, 4 to 7 less block_start index m_logical, and each end directly follows its start.
// The physical order is top, bottom, left, right, not the clockwise order of the shorthand.
constexpr int top = 0, bottom = 1, left = 2, right = 3;
constexpr int block_start = 4, block_end = 5, inline_start = 6, inline_end = 7;
constexpr int block_pair = 8, inline_pair = 9, all_sides = 10;

// android, chrome, edge, firefox, ie, ios_saf, opera, safari, samsung
constexpr BrowserThresholds logical_side_shorthands = {browser_version(87), browser_version(87), browser_version(87),
    browser_version(66), 0, browser_version(14, 5), browser_version(62), browser_version(14, 1), browser_version(14)};

using K = PropertyKind;

}

// The feature decides whether logical longhands must become physical ones; the thresholds decide
// whether the two-value logical shorthands may be written.
const SideGroup margin_sides = {{K::margin_top, K::margin_bottom, K::margin_left, K::margin_right,
                                    K::margin_block_start, K::margin_block_end, K::margin_inline_start,
                                    K::margin_inline_end, K::margin_block, K::margin_inline, K::margin},
    Feature::logical_margin_properties, logical_side_shorthands};
const SideGroup padding_sides = {{K::padding_top, K::padding_bottom, K::padding_left, K::padding_right,
                                     K::padding_block_start, K::padding_block_end, K::padding_inline_start,
                                     K::padding_inline_end, K::padding_block, K::padding_inline, K::padding},
    Feature::logical_padding_properties, logical_side_shorthands};
// Without a feature, compile_logical is false for this group and its logical sides are kept;
// without thresholds, its logical shorthands are always allowed.
const SideGroup scroll_margin_sides = {{K::scroll_margin_top, K::scroll_margin_bottom, K::scroll_margin_left,
                                           K::scroll_margin_right, K::scroll_margin_block_start,
                                           K::scroll_margin_block_end, K::scroll_margin_inline_start,
                                           K::scroll_margin_inline_end, K::scroll_margin_block,
                                           K::scroll_margin_inline, K::scroll_margin},
    std::nullopt, std::nullopt};
// The inset shorthands came with the logical longhands: one row serves both.
const SideGroup inset_sides = {{K::top, K::bottom, K::left, K::right, K::inset_block_start, K::inset_block_end,
                                   K::inset_inline_start, K::inset_inline_end, K::inset_block, K::inset_inline,
                                   K::inset},
    Feature::logical_inset_properties, BrowserThresholds {browser_version(87), browser_version(87),
                                           browser_version(87), browser_version(63), 0, browser_version(14, 5),
                                           browser_version(62), browser_version(14, 1), browser_version(14)}};

int SideHandler::slot_of(PropertyKind key) const
{
    for (int i = 0; i < 11; i++) {
        if (m_group.keys[i] == key)
            return i;
    }
    // Not a property of this group; handle_property takes this as a reason to decline the
    // declaration.
    return -1;
}

// The optional is tested first because a group may have no feature to ask about.
bool SideHandler::compile_logical(const PropertyHandlerContext& context) const
{
    return m_group.logical_feature && context.should_compile_logical(*m_group.logical_feature);
}

bool SideHandler::logical_shorthand_allowed(const PropertyHandlerContext& context) const
{
    if (!m_group.shorthand_thresholds || context.kind == DeclarationContextKind::style_attribute)
        return true;
    // The targets are compared with this group's own thresholds, so browsers may read the logical
    // longhands and yet be too old for the shorthand.
    return !should_compile_below(context.targets, feature_flags::logical_properties, *m_group.shorthand_thresholds);
}

// Importance comes from the context here, whereas logical longhands and their physical rewrites
// take it from the held declaration.
void SideHandler::push(DeclarationList& out, int key_slot, TokenList value, const PropertyHandlerContext& context) const
{
    out.push_back(make_declaration(property_kind_name(m_group.keys[key_slot]), value, context.is_important));
}

void SideHandler::set_physical(int side, const TokenList& value, PropertyHandlerContext& context, DeclarationList& out)
{
    // Two things force the held sides out first. After logical sides, writing them now keeps the
    // source order, on which the cascade between a logical and a physical side depends. And if
    // this side already has a value while the new one uses units that some targets lack, the old
    // one has to be written before it as their fallback; otherwise the new value simply replaces
    // it.
    if (m_logical_category || (m_physical[side] && context.has_browsers() && !units_are_compatible(value, context.targets)))
        flush(out, context);
    m_physical[side] = value;
    m_has_any = true;
    m_logical_category = false;
}

void SideHandler::set_logical(int slot, const Declaration& declaration, bool unparsed, PropertyHandlerContext& context,
    DeclarationList& out)
{
    Logical& logical = m_logical[slot - block_start];
    // An unparsed value can't have its units checked, so it never silently replaces a value
    // already held for the same side: the earlier one is written out first.
    bool conflict = unparsed ? logical.present
                             : logical.present && context.has_browsers() && !units_are_compatible(declaration.value, context.targets);
    if (!m_logical_category || conflict)
        flush(out, context);
    // Stored after the flush, because flush empties every logical slot.
    m_logical[slot - block_start] = {declaration, true, unparsed};
    m_has_any = true;
    m_logical_category = true;
}

// True means the declaration was dealt with, either held for a later flush or written to `out`;
// false leaves it for someone else. Held values reach the output only through flush, so it has to
// be called once more after the last declaration.
bool SideHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    int slot = slot_of(name.kind);
    // Prefixed forms are declined too, so they aren't merged with the plain property.
    if (slot < 0 || name.prefix != VendorPrefix::none)
        return false;
    TokenList values[4];
    int max = slot == all_sides ? 4 : slot >= block_pair ? 2 : 1;
    // A count of 0 means there are no usable side values: the value contains a variable reference,
    // or couldn't be read as one to `max` sides. A variable could expand to several values, so it
    // can't be split among the sides.
    int count = declaration.property ? typed_side_values(declaration, context.arena, values, max)
        : has_variable_reference(declaration.value) ? 0
                                                     : read_side_values(declaration.value, context.arena, values, max);
    if (count == 0) {
        // Kept as written; a logical longhand may still be rewritten to its physical name, so a
        // typed value of another shape becomes tokens first.
        if (declaration.property && slot >= block_start && slot <= inline_end) {
            set_logical(slot, with_value_tokens(declaration, context.arena), true, context, out);
            return true;
        }
        if (slot >= block_start && slot <= inline_end) {
            set_logical(slot, declaration, true, context, out);
        } else {
            // The held sides go out before the unreadable declaration so that it still overrides
            // them, and what follows still overrides it.
            flush(out, context);
            out.push_back(context.as_written(declaration));
        }
        return true;
    }
    if (slot <= right) {
        set_physical(slot, values[0], context, out);
    } else if (slot <= inline_end) {
        // Rebuilt from the value that was read, so that later comparisons of start and end work on
        // the same form.
        Declaration canonical = make_declaration(declaration.name, values[0], declaration.important);
        set_logical(slot, canonical, false, context, out);
    } else if (slot == block_pair || slot == inline_pair) {
        // A logical pair is held as its two longhands, so a later longhand can replace one half:
        // margin-inline: 1px 2px followed by margin-inline-end: 3px is held as 1px and 3px, and
        // flush can join them again.
        int start = slot == block_pair ? block_start : inline_start;
        TokenList end = count == 2 ? values[1] : values[0];
        set_logical(start, make_declaration(property_kind_name(m_group.keys[start]), values[0], declaration.important), false,
            context, out);
        set_logical(start + 1, make_declaration(property_kind_name(m_group.keys[start + 1]), end, declaration.important),
            false, context, out);
    } else {
        // One to four values, clockwise from the top; the missing ones copy the opposite side.
        TokenList sides[4];
        sides[top] = values[0];
        sides[right] = count > 1 ? values[1] : values[0];
        sides[bottom] = count > 2 ? values[2] : values[0];
        // Reads sides[right], so it has to follow that assignment. With 1px 2px 3px the left side
        // gets 2px.
        sides[left] = count > 3 ? values[3] : sides[right];
        if (m_logical_category) {
            flush(out, context);
        } else if (context.has_browsers()) {
            // One side that needs a fallback is enough to write out everything held, and after
            // that there is nothing left to compare with, hence the break.
            for (int side : {top, right, bottom, left}) {
                if (m_physical[side] && !units_are_compatible(sides[side], context.targets)) {
                    flush(out, context);
                    break;
                }
            }
        }
        // All four sides are replaced, so physical longhands that came earlier and weren't flushed
        // disappear here.
        for (int side = 0; side < 4; side++)
            m_physical[side] = sides[side];
        for (Logical& logical : m_logical)
            logical = {};
        m_has_any = true;
    }
    return true;
}

// Writes the held sides in their shortest allowed form and leaves the handler empty. Physical
// sides go first, then logical ones, which are either rewritten as physical sides or kept, paired
// where possible.
void SideHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    // Cleared together with the slots, which std::exchange empties below, so a second flush in a
    // row writes nothing.
    m_has_any = false;
    std::optional<TokenList> physical[4];
    for (int side = 0; side < 4; side++)
        physical[side] = std::exchange(m_physical[side], std::nullopt);
    // Browsers older than the inset shorthand ignore it, so for them the four sides stay longhands.
    bool four_value_allowed = m_group.keys[all_sides] != K::inset || logical_shorthand_allowed(context);
    if (physical[top] && physical[bottom] && physical[left] && physical[right] && four_value_allowed) {
        // Put in shorthand order, clockwise from the top, since join_values takes only the first
        // `count` of them.
        const TokenList* parts[4] = {&*physical[top], &*physical[right], &*physical[bottom], &*physical[left]};
        size_t count = 4;
        // Trailing values are dropped only from the end: left if it equals right, then bottom if
        // it equals top, then right if it equals top. So 1px 2px 1px 2px becomes 1px 2px and four
        // equal values become one, but with left different from right all four stay, even if top
        // equals bottom.
        if (*parts[3] == *parts[1]) {
            count = 3;
            if (*parts[2] == *parts[0])
                count = *parts[1] == *parts[0] ? 1 : 2;
        }
        push(out, all_sides, join_values(parts, count, context.arena), context);
    } else {
        // With a side missing, or the shorthand not allowed, each held side is written by itself.
        // Filling a gap would set a side the source left alone.
        for (int side : {top, bottom, left, right}) {
            if (physical[side])
                push(out, side, *physical[side], context);
        }
    }

    Logical logical[4];
    for (int i = 0; i < 4; i++)
        logical[i] = std::exchange(m_logical[i], Logical {});
    Logical& start_inline = logical[inline_start - block_start];
    Logical& end_inline = logical[inline_end - block_start];
    // Equal inline values give the same left and right in either text direction, so no direction
    // rules are needed for them.
    bool inline_equal = start_inline.present && end_inline.present && !start_inline.unparsed && !end_inline.unparsed
        && start_inline.declaration.value == end_inline.declaration.value;
    bool inline_any = start_inline.present || end_inline.present;
    // If differing or single inline sides are held and the context can't take direction rules,
    // nothing is rewritten: the block sides stay logical along with them.
    bool compile = compile_logical(context) && (context.direction_rules || inline_equal || !inline_any);
    if (compile) {
        auto as_physical = [&](const Logical& from, int side, DeclarationList& list) {
            if (from.present)
                list.push_back(make_declaration(property_kind_name(m_group.keys[side]), from.declaration.value, from.declaration.important));
        };
        // Block sides don't depend on left-to-right or right-to-left, so they go straight to the
        // output.
        as_physical(logical[0], top, out);
        as_physical(logical[1], bottom, out);
        if (!inline_any)
            return;
        if (inline_equal) {
            as_physical(start_inline, left, out);
            as_physical(end_inline, right, out);
            return;
        }
        // Start and end swap sides with the text direction, so each is written twice:
        // margin-inline-start: 4px becomes margin-left in the ltr list and margin-right in the rtl
        // list. Nothing goes to `out` for them.
        as_physical(start_inline, left, context.ltr_rules);
        as_physical(start_inline, right, context.rtl_rules);
        as_physical(end_inline, right, context.ltr_rules);
        as_physical(end_inline, left, context.rtl_rules);
        return;
    }
    for (int pair : {block_pair, inline_pair}) {
        Logical& start = logical[pair == block_pair ? 0 : 2];
        Logical& end = logical[pair == block_pair ? 1 : 3];
        // Both halves must be readable: a value with a variable may stand for more than one part
        // and can't be joined. Otherwise the two longhands are written separately below.
        if (start.present && end.present && !start.unparsed && !end.unparsed && logical_shorthand_allowed(context)) {
            const TokenList* parts[2] = {&start.declaration.value, &end.declaration.value};
            // Equal halves need one value: 4px and 4px give margin-inline: 4px.
            size_t count = *parts[0] == *parts[1] ? 1 : 2;
            push(out, pair, join_values(parts, count, context.arena), context);
            continue;
        }
        // Written as held, which for an unparsed value means with its own name and tokens.
        if (start.present)
            out.push_back(start.declaration);
        if (end.present)
            out.push_back(end.declaration);
    }
}

}
