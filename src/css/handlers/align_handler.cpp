// The box-alignment handler.

#include "css/handlers/align_handler.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/properties/align_values.h"
#include "css/properties/property.h"

namespace kiv::css {

namespace {

using K = PropertyKind;
using Slot = AlignHandler::Slot;

// Holds a block's alignment and gap declarations and writes them back merged, with the shorthands,
// prefixes and older flexbox forms the targets call for. handle_property sorts each declaration
// into a slot of m_slots, splitting place-* and gap into halves, and collect flushes early when a
// different value arrives under a new prefix. A declaration that cannot be read forces a flush and
// is then output as written. flush empties the slots, so it has to be called at the end of a block
// or the held values are lost. This table is indexed by Slot and must keep the enum's order.
constexpr PropertyKind slot_kinds[AlignHandler::slot_count] = {K::align_content, K::justify_content, K::align_self,
    K::justify_self, K::align_items, K::justify_items, K::row_gap, K::column_gap, K::box_align, K::box_pack,
    K::flex_pack, K::flex_align, K::flex_item_align, K::flex_line_pack};

// place-* and gap have no slot of their own, since they are stored as halves; handle_property
// tests for them separately.
std::optional<Slot> slot_of(PropertyKind kind)
{
    for (uint8_t i = 0; i < AlignHandler::slot_count; i++) {
        if (slot_kinds[i] == kind)
            return Slot(i);
    }
    return std::nullopt;
}

// Relies on the enum keeping the legacy properties together at its end, starting with box_align. A
// standard slot added after that one would be taken for legacy.
bool is_legacy(Slot slot) { return slot >= AlignHandler::box_align; }

// The keywords each legacy property takes.
std::span<const std::string_view> legacy_keywords(Slot slot)
{
    static constexpr std::string_view align[] = {"start", "end", "center", "baseline", "stretch"};
    static constexpr std::string_view pack[] = {"start", "end", "center", "justify"};
    static constexpr std::string_view flex_pack[] = {"start", "end", "center", "justify", "distribute"};
    static constexpr std::string_view item_align[] = {"auto", "start", "end", "center", "baseline", "stretch"};
    static constexpr std::string_view line_pack[] = {"start", "end", "center", "justify", "distribute", "stretch"};
    switch (slot) {
    case AlignHandler::box_align:
    case AlignHandler::flex_align: return align;
    case AlignHandler::box_pack: return pack;
    case AlignHandler::flex_pack: return flex_pack;
    case AlignHandler::flex_item_align: return item_align;
    case AlignHandler::flex_line_pack: return line_pack;
    // An empty list matches no keyword; handle_property asks for legacy slots only.
    default: return {};
    }
}

// A value of several tokens, such as `first baseline`, gives nothing, and neither does a lone
// token that is no identifier.
std::optional<std::string_view> single_ident(const TokenList& value)
{
    if (value.tokens.size() != 1 || !value.tokens[0].is(TokenKind::Ident))
        return std::nullopt;
    return value.tokens[0].text;
}

// The legacy keyword a standard value maps to, where it has one; positions carrying safe or
// unsafe have none.
std::optional<std::string_view> legacy_counterpart(const TokenList& value, Slot legacy)
{
    auto word = single_ident(value);
    if (!word)
        return std::nullopt;
    struct Row {
        std::string_view standard, legacy;
        // The legacy properties that take it; none listed: all of them.
        std::initializer_list<Slot> only;
    };
    // An initializer_list does not own its elements. With static storage their backing arrays live
    // as long as the rows do.
    static const Row rows[] = {
        {"center", "center", {}},
        {"start", "start", {}},
        {"end", "end", {}},
        {"flex-start", "start", {}},
        {"flex-end", "end", {}},
        {"space-between", "justify", {AlignHandler::flex_line_pack, AlignHandler::box_pack, AlignHandler::flex_pack}},
        {"space-around", "distribute", {AlignHandler::flex_line_pack, AlignHandler::flex_pack}},
        {"stretch", "stretch",
            {AlignHandler::flex_line_pack, AlignHandler::flex_item_align, AlignHandler::box_align, AlignHandler::flex_align}},
        {"auto", "auto", {AlignHandler::flex_item_align}},
    };
    // Each standard word has one row, so the first match decides. `space-around` gives
    // `distribute` for flex_pack but nothing for box_pack, which its row does not list.
    for (const Row& row : rows) {
        if (!equals_ignoring_ascii_case(*word, row.standard))
            continue;
        if (row.only.size() == 0 || std::find(row.only.begin(), row.only.end(), legacy) != row.only.end())
            return row.legacy;
        return std::nullopt;
    }
    return std::nullopt;
}

// The first version of each browser with place-content, and with place-self and place-items.
constexpr BrowserThresholds place_content_support = {browser_version(59), browser_version(59), browser_version(79),
    browser_version(45), 0, browser_version(9), browser_version(43), browser_version(9), browser_version(7)};
// Differs from place_content_support in the sixth and eighth entries, 11 in place of 9. A target
// at version 10 there gets the place-content shorthand but separate longhands for the self and
// items groups.
constexpr BrowserThresholds place_items_support = {browser_version(59), browser_version(59), browser_version(79),
    browser_version(45), 0, browser_version(11), browser_version(43), browser_version(11), browser_version(7)};

// With no browser targets there is nothing to hold the shorthand back.
bool shorthand_supported(const Targets& targets, const BrowserThresholds& support)
{
    return !targets.browsers || !any_target_below(*targets.browsers, support);
}

// The prefixes a standard property is written with.
VendorPrefix standard_prefixes(const Targets& targets, VendorPrefix collected)
{
    // A value seen only under prefixes keeps exactly those, so a lone `-webkit-align-items` gains
    // no unprefixed copy. Past this test the prefixes in the source no longer count and the
    // targets decide.
    if (!contains(collected, VendorPrefix::none))
        return collected;
    // Tested before `include`, so exclusion wins where both flags are set.
    if (targets.exclude & feature_flags::vendor_prefixes)
        return VendorPrefix::none;
    if (targets.include & feature_flags::vendor_prefixes)
        return VendorPrefix::none | VendorPrefix::webkit | VendorPrefix::o;
    if (!targets.browsers)
        return VendorPrefix::none;
    // The moz and ms forms go by other property names, which legacy_forms in flush writes.
    return without(prefixes_for(PropertyPrefixFeature::flexbox, *targets.browsers), VendorPrefix::moz | VendorPrefix::ms);
}

// The prefixed longhands written before a place-* shorthand.
VendorPrefix companion_prefixes(const Targets& targets)
{
    // Gives `empty` where standard_prefixes gives `none`: the shorthand itself is the unprefixed
    // form, and a plain longhand beside it would only repeat it.
    if (targets.exclude & feature_flags::vendor_prefixes)
        return VendorPrefix::empty;
    if (targets.include & feature_flags::vendor_prefixes)
        return VendorPrefix::webkit | VendorPrefix::o;
    if (!targets.browsers)
        return VendorPrefix::empty;
    return without(prefixes_for(PropertyPrefixFeature::flexbox, *targets.browsers),
        VendorPrefix::none | VendorPrefix::moz | VendorPrefix::ms);
}

// The halves of a place-* shorthand or gap as written back, from the typed value.
struct AlignmentText {
    // Held by reference, so the typed value must outlive the tokens_of_value call that prints it.
    const Alignment& value;
    PropertyKind kind;
    PrintStatus to_css(Printer& printer) const { return value.to_css(printer, kind); }
};

}

void AlignHandler::collect(Slot slot, const TokenList& tokens, VendorPrefix prefix, DeclarationList& out,
    PropertyHandlerContext& context)
{
    std::optional<Value>& held = m_slots[slot];
    // After `-webkit-align-items: center`, a plain `align-items: start` differs and brings a new
    // prefix bit, so everything held is written first. After a plain `align-items: center` it
    // brings no new bit and simply replaces the value.
    if (held && !(held->tokens == tokens) && (uint8_t(prefix) & ~uint8_t(held->prefix)))
        flush(out, context);
    // `held` refers to the slot itself, which flush empties, so after a flush the second branch
    // makes a fresh value.
    if (held) {
        held->tokens = tokens;
        held->prefix = held->prefix | prefix;
    } else {
        held = Value {tokens, prefix};
    }
    m_has_any = true;
}

// For properties this handler writes without prefixes: the later value replaces the earlier one
// and no flush is needed.
void AlignHandler::store(Slot slot, const TokenList& tokens)
{
    m_slots[slot] = Value {tokens, VendorPrefix::none};
    m_has_any = true;
}

bool AlignHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    bool place = name.kind == K::place_content || name.kind == K::place_self || name.kind == K::place_items;
    std::optional<Slot> slot = slot_of(name.kind);
    // The declaration goes back to the caller untouched, and nothing held is flushed.
    if (!slot && !place && name.kind != K::gap)
        return false;
    const Property* typed = context.source ? context.source->property : nullptr;
    // A block of merged rules comes back as the handlers wrote it, in tokens: read such a value
    // again, or it would stand in place ahead of the flex values still held.
    Declaration reread;
    // Values with variables and empty values are not read again. Without a typed reading they end
    // up on the as-written path below.
    if (!typed && !has_variable_reference(declaration.value) && !declaration.value.empty()) {
        reread = declaration_of_text(name.kind, value_text(declaration.value), declaration.important, context.arena);
        typed = reread.property;
    }
    // Legacy properties are judged by their own keyword list, whatever `typed` says; the others
    // need a typed value.
    bool parsed = slot && is_legacy(*slot) ? [&] {
        auto word = single_ident(declaration.value);
        if (!word)
            return false;
        for (std::string_view keyword : legacy_keywords(*slot))
            if (equals_ignoring_ascii_case(*word, keyword))
                return true;
        return false;
    }()
                                           : typed != nullptr;
    // An unreadable value acts as a barrier: what came before it is written first, so the order of
    // the block is kept.
    if (!parsed) {
        flush(out, context);
        out.push_back(context.as_written(declaration));
        return true;
    }
    if (slot && is_legacy(*slot)) {
        collect(*slot, declaration.value, name.prefix, out, context);
        return true;
    }
    switch (name.kind) {
    case K::align_content:
        // A later standard value replaces the legacy one held before it. flush derives the legacy
        // form again from the standard value where the targets need it.
        m_slots[flex_line_pack].reset();
        collect(align_content, declaration.value, name.prefix, out, context);
        return true;
    case K::justify_content:
        m_slots[box_pack].reset();
        m_slots[flex_pack].reset();
        collect(justify_content, declaration.value, name.prefix, out, context);
        return true;
    case K::align_self:
        m_slots[flex_item_align].reset();
        collect(align_self, declaration.value, name.prefix, out, context);
        return true;
    case K::align_items:
        m_slots[box_align].reset();
        m_slots[flex_align].reset();
        collect(align_items, declaration.value, name.prefix, out, context);
        return true;
    case K::justify_self:
    case K::justify_items:
    case K::row_gap:
    case K::column_gap:
        store(*slot, declaration.value);
        return true;
    case K::gap: {
        // `typed` cannot be null here, because a property outside the legacy group without one has
        // already left at the `parsed` test.
        const auto* gaps = std::get_if<Size2D<GapValue>>(&typed->value);
        if (!gaps)
            break;
        // The first half is the row gap and the second the column gap, the same order in which
        // flush joins them.
        store(row_gap, tokens_of_value(gaps->first, context.arena));
        store(column_gap, tokens_of_value(gaps->second, context.arena));
        return true;
    }
    // Only the place-* kinds arrive here: legacy slots returned earlier, and the remaining kinds
    // have their own cases.
    default: {
        const auto* halves = std::get_if<PlaceAlignment>(&typed->value);
        if (!halves)
            break;
        auto [align_kind, justify_kind] = place_longhands(name.kind);
        // Turning the halves into tokens gives them the form of a longhand's value, so collect can
        // compare them with what is held.
        TokenList align = tokens_of_value(AlignmentText {halves->align, align_kind}, context.arena);
        TokenList justify = tokens_of_value(AlignmentText {halves->justify, justify_kind}, context.arena);
        Slot align_slot = *slot_of(align_kind), justify_slot = *slot_of(justify_kind);
        if (name.kind == K::place_content) {
            m_slots[flex_line_pack].reset();
            m_slots[box_pack].reset();
            m_slots[flex_pack].reset();
            // A held value without the plain prefix keeps its place before the shorthand.
            for (auto [held_slot, value] : {std::pair {align_slot, &align}, {justify_slot, &justify}}) {
                // Checked for both halves before either is collected. With
                // `-webkit-justify-content: center` held and `place-content: start end` arriving,
                // collecting the align half first would let the justify half's flush write it out
                // alone, and the pair could no longer form a shorthand.
                auto& held = m_slots[held_slot];
                if (held && !(held->tokens == *value) && !contains(held->prefix, VendorPrefix::none))
                    flush(out, context);
            }
            collect(align_slot, align, VendorPrefix::none, out, context);
            collect(justify_slot, justify, VendorPrefix::none, out, context);
            return true;
        }
        // place-self has one legacy relative to clear, while place-items has two, box_align and
        // flex_align.
        m_slots[name.kind == K::place_self ? flex_item_align : box_align].reset();
        if (name.kind == K::place_items)
            m_slots[flex_align].reset();
        // Goes before store because it may flush; a justify half stored earlier would then be
        // written out without its partner.
        collect(align_slot, align, VendorPrefix::none, out, context);
        store(justify_slot, justify);
        return true;
    }
    }
    // Reached through a `break`, when the typed value is not of the type its property needs here.
    flush(out, context);
    out.push_back(context.as_written(declaration));
    return true;
}

void AlignHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    std::optional<Value> slots[slot_count];
    // Moving the values out leaves the handler empty and ready for the next declarations, while
    // the lambdas below work on the local copy.
    for (int i = 0; i < slot_count; i++)
        slots[i] = std::exchange(m_slots[i], std::nullopt);
    const Targets& targets = context.targets;
    bool important = context.is_important;
    Allocator arena = context.arena;
    // A legacy slot still filled here saw no later standard value of its group, as that would have
    // cleared it.
    for (Slot legacy : {box_align, box_pack, flex_pack, flex_align, flex_item_align, flex_line_pack}) {
        if (slots[legacy])
            push_prefixed(out, slot_kinds[legacy], slots[legacy]->prefix, slots[legacy]->tokens, important);
    }
    // The legacy forms a standard value gains: the 2009 box- one and the 2012 -ms- one.
    auto legacy_forms = [&](Slot standard, std::optional<Slot> box, Slot ms) {
        if (!slots[standard])
            return;
        // The held prefixes are widened or narrowed to what the targets need, and the result
        // decides which of the two older forms are due.
        VendorPrefix check = needed_prefixes(targets, slots[standard]->prefix, PropertyPrefixFeature::flexbox);
        if (box && contains(check, VendorPrefix::none)) {
            VendorPrefix prefixes = box_2009_prefixes(targets, contains(check, VendorPrefix::moz));
            if (prefixes != VendorPrefix::empty)
                if (auto word = legacy_counterpart(slots[standard]->tokens, *box))
                    push_prefixed(out, slot_kinds[*box], prefixes, tokens_of_text(*word, arena), important);
        }
        // For `justify-content: space-between` both forms get `justify`; for `space-around` only
        // the ms one is written, as `distribute`, because the 2009 property has no such word.
        if (contains(check, VendorPrefix::ms))
            if (auto word = legacy_counterpart(slots[standard]->tokens, ms))
                push_prefixed(out, slot_kinds[ms], VendorPrefix::ms, tokens_of_text(*word, arena), important);
    };
    // With `prefixed` false the plain name is used whatever was collected, as for justify-self,
    // justify-items and the gaps. An empty slot writes nothing.
    auto standard = [&](Slot slot, bool prefixed) {
        if (slots[slot])
            push_prefixed(out, slot_kinds[slot], prefixed ? standard_prefixes(targets, slots[slot]->prefix) : VendorPrefix::none,
                slots[slot]->tokens, important);
    };
    // The shorthand, with the prefixed align longhand (and, for place-content, the justify one)
    // before it; `prefixed_justify` says whether the justify half takes prefixes.
    auto place = [&](Slot align, Slot justify, PropertyKind shorthand, const BrowserThresholds& support,
                     bool prefixed_justify) {
        // The shorthand is written unprefixed only, so each half that takes prefixes must have
        // been seen in its plain form. A justify half from store always has that form.
        bool both = slots[align] && slots[justify] && contains(slots[align]->prefix, VendorPrefix::none)
            && (!prefixed_justify || contains(slots[justify]->prefix, VendorPrefix::none));
        if (!both || !shorthand_supported(targets, support)) {
            standard(align, true);
            standard(justify, prefixed_justify);
            return;
        }
        VendorPrefix companions = companion_prefixes(targets);
        if (companions != VendorPrefix::empty) {
            push_prefixed(out, slot_kinds[align], companions, slots[align]->tokens, important);
            if (prefixed_justify)
                push_prefixed(out, slot_kinds[justify], companions, slots[justify]->tokens, important);
        }
        // Equal halves are written once, so `center` for both gives `place-content: center`;
        // otherwise the align half comes first.
        const TokenList* parts[2] = {&slots[align]->tokens, &slots[justify]->tokens};
        bool same = slots[align]->tokens == slots[justify]->tokens;
        out.push_back(make_declaration(prefixed_property_name(shorthand, VendorPrefix::none),
            join_values(parts, same ? 1 : 2, arena), important));
    };
    // In each group the older forms come before the standard one, so a browser that reads both
    // ends up with the standard value.
    legacy_forms(align_content, std::nullopt, flex_line_pack);
    legacy_forms(justify_content, box_pack, flex_pack);
    place(align_content, justify_content, K::place_content, place_content_support, true);
    legacy_forms(align_self, std::nullopt, flex_item_align);
    place(align_self, justify_self, K::place_self, place_items_support, false);
    legacy_forms(align_items, box_align, flex_align);
    place(align_items, justify_items, K::place_items, place_items_support, false);
    // A single gap stays a longhand, since `gap` would set the other one as well.
    if (slots[row_gap] && slots[column_gap]) {
        const TokenList* parts[2] = {&slots[row_gap]->tokens, &slots[column_gap]->tokens};
        bool same = slots[row_gap]->tokens == slots[column_gap]->tokens;
        out.push_back(make_declaration("gap", join_values(parts, same ? 1 : 2, arena), important));
    } else {
        standard(row_gap, false);
        standard(column_gap, false);
    }
}

}
