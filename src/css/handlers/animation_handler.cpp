// Longhands whose prefixed and plain copies merge.

#include "css/handlers/animation_handler.h"

#include <cstring>

#include "base/panic.h"
#include "css/handlers/declaration_value.h"
#include "css/properties/arena_list.h"
#include "css/properties/property.h"
#include "css/properties/timing_values.h"
#include "css/handlers/property_prefixes.h"

#include <iterator>

namespace kiv::css {

namespace {

using K = PropertyKind;
using F = PropertyPrefixFeature;

constexpr PrefixedLonghand animation_longhands[] = {{K::animation_name, F::keyframes},
    {K::animation_duration, F::keyframes}, {K::animation_timing_function, F::keyframes},
    {K::animation_iteration_count, F::keyframes}, {K::animation_direction, F::keyframes},
    {K::animation_play_state, F::keyframes}, {K::animation_delay, F::keyframes}, {K::animation_fill_mode, F::keyframes}};

// transform-style keeps its -webkit- copy as long as backface-visibility does (Safari to 15.2), as
// lightningcss has it.
constexpr PrefixedLonghand transform_extras[] = {{K::transform_origin, F::transform}, {K::perspective, F::perspective},
    {K::perspective_origin, F::perspective}, {K::transform_style, F::backface_visibility},
    {K::backface_visibility, F::backface_visibility}};

}

const PrefixedFamily animation_family {animation_longhands, int(std::size(animation_longhands)), K::animation};
const PrefixedFamily transform_extras_family {transform_extras, int(std::size(transform_extras)), K::custom};

namespace {

bool covers(VendorPrefix set, VendorPrefix part) { return (uint8_t(set) & uint8_t(part)) == uint8_t(part); }

}

bool PrefixedLonghandsHandler::handle_shorthand(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    const int source = prefix_index(name.prefix);
    const bool typed = context.source && context.source->property && context.source->property->is_typed();
    if (!typed || source < 0) {
        // Kept as written, after everything held, so the block reads in its order.
        flush(out, context);
        return false;
    }
    // The shorthand sets every longhand again for its prefixes: what is held for them goes.
    for (int i = 0; i < m_family.count; i++) {
        std::optional<Held>& held = m_held[i];
        if (!held)
            continue;
        if (covers(name.prefix, held->prefix)) {
            held.reset();
            continue;
        }
        held->prefix = without(held->prefix, name.prefix);
        for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none})
            if (contains(name.prefix, prefix))
                held->sources[prefix_index(prefix)].reset();
    }
    if (m_shorthand && m_shorthand->value == declaration.value) {
        m_shorthand->prefix = m_shorthand->prefix | name.prefix;
    } else {
        if (m_shorthand) {
            m_shorthand->prefix = without(m_shorthand->prefix, name.prefix);
            m_shorthand->sources[source].reset();
        }
        // Longhands held for other prefixes were written before this one.
        flush(out, context);
        m_shorthand = Held {declaration.value, name.prefix, {}};
    }
    m_shorthand->sources[source] = *context.source;
    m_has_any = true;
    return true;
}

// A longhand after the shorthand, for the same prefixes and as many items, becomes part of it.
bool PrefixedLonghandsHandler::fold_into_shorthand(const Declaration& declaration, PropertyId name,
    PropertyHandlerContext& context)
{
    if (!m_shorthand || m_shorthand->prefix != name.prefix || has_variable_reference(declaration.value))
        return false;
    // The names read stay views of the text, so each text is the arena's, not the print buffer's.
    auto in_arena = [&](const TokenList& value) {
        std::string_view text = value_text(value);
        char* copy = static_cast<char*>(context.arena.alloc(text.size() + 1, 0));
        if (!copy)
            out_of_memory();
        std::memcpy(copy, text.data(), text.size());
        return std::string_view(copy, text.size());
    };
    ParserInput shorthand_input(in_arena(m_shorthand->value), context.arena);
    Parser shorthand_parser(shorthand_input);
    auto animations = shorthand_parser.parse_entirely([](Parser& p) { return AnimationList::parse(p); });
    if (!animations)
        return false;
    ParserInput input(in_arena(declaration.value), context.arena);
    Parser parser(input);
    auto items = parser.parse_entirely([&](Parser& p) {
        return parse_arena_list<Animation>(p, [&](Parser& item) { return Animation::parse_longhand(name.kind, item); });
    });
    if (!items || items->count != animations->count)
        return false;
    auto* merged = static_cast<Animation*>(context.arena.alloc(sizeof(Animation) * animations->count, 3));
    if (!merged)
        out_of_memory();
    for (uint32_t i = 0; i < animations->count; i++) {
        merged[i] = animations->items[i];
        merged[i].take_longhand(name.kind, items->items[i]);
    }
    m_shorthand->value = with_optional_spaces(tokens_of_value(AnimationList {merged, animations->count}, context.arena), false, context.arena);
    for (auto& written : m_shorthand->sources)
        written.reset();
    return true;
}

bool PrefixedLonghandsHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (name.kind == m_family.shorthand && name.kind != K::custom)
        return handle_shorthand(declaration, name, out, context);
    int index = -1;
    for (int i = 0; i < m_family.count; i++) {
        if (m_family.longhands[i].kind == name.kind)
            index = i;
    }
    if (index < 0)
        return false;
    if (m_shorthand) {
        if (fold_into_shorthand(declaration, name, context))
            return true;
        // Written after the shorthand, the longhand overrides it where it stands.
        flush(out, context);
    }
    std::optional<Held>& held = m_held[index];
    const int source = prefix_index(name.prefix);
    if (has_variable_reference(declaration.value) || declaration.value.empty() || source < 0) {
        // Kept as written, after everything held, so the block reads in its order.
        flush(out, context);
        out.push_back(context.source ? *context.source : declaration);
        return true;
    }
    if (held && held->value == declaration.value) {
        held->prefix = held->prefix | name.prefix;
    } else {
        // For its own prefix the later value is the one that counts: the earlier one stays for
        // the other prefixes only.
        if (held) {
            held->prefix = VendorPrefix(uint8_t(held->prefix) & ~uint8_t(name.prefix));
            held->sources[source].reset();
            if (held->prefix != VendorPrefix::empty)
                flush_one(index, out, context);
        }
        held = Held {declaration.value, name.prefix, {}};
    }
    held->sources[source] = context.source ? *context.source : declaration;
    m_has_any = true;
    return true;
}

void PrefixedLonghandsHandler::flush_held(std::optional<Held>& held, PropertyKind kind, PropertyPrefixFeature feature,
    DeclarationList& out, PropertyHandlerContext& context)
{
    if (!held)
        return;
    const VendorPrefix prefixes = needed_prefixes(context.targets, held->prefix, feature);
    for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none}) {
        if (!contains(prefixes, prefix))
            continue;
        if (const auto& source = held->sources[prefix_index(prefix)])
            out.push_back(*source);
        else
            out.push_back(make_declaration(prefixed_property_name(kind, prefix), held->value, context.is_important));
    }
    held.reset();
}

void PrefixedLonghandsHandler::flush_one(int index, DeclarationList& out, PropertyHandlerContext& context)
{
    flush_held(m_held[index], m_family.longhands[index].kind, m_family.longhands[index].feature, out, context);
}

void PrefixedLonghandsHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    // Each longhand of the family has the shorthand's prefixes.
    if (m_family.count > 0)
        flush_held(m_shorthand, m_family.shorthand, m_family.longhands[0].feature, out, context);
    for (int i = 0; i < m_family.count; i++)
        flush_one(i, out, context);
}

}
