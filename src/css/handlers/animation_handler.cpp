// Longhands whose prefixed and plain copies merge.

#include "css/handlers/animation_handler.h"


#include "css/handlers/declaration_value.h"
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

bool PrefixedLonghandsHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (name.kind == m_family.shorthand && name.kind != K::custom) {
        // Written after the shorthand, the longhands held would override it.
        flush(out, context);
        return false;
    }
    int index = -1;
    for (int i = 0; i < m_family.count; i++) {
        if (m_family.longhands[i].kind == name.kind)
            index = i;
    }
    if (index < 0)
        return false;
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

void PrefixedLonghandsHandler::flush_one(int index, DeclarationList& out, PropertyHandlerContext& context)
{
    std::optional<Held>& held = m_held[index];
    if (!held)
        return;
    const VendorPrefix prefixes = needed_prefixes(context.targets, held->prefix, m_family.longhands[index].feature);
    for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none}) {
        if (!contains(prefixes, prefix))
            continue;
        if (const auto& source = held->sources[prefix_index(prefix)])
            out.push_back(*source);
        else
            out.push_back(make_declaration(prefixed_property_name(m_family.longhands[index].kind, prefix), held->value, context.is_important));
    }
    held.reset();
}

void PrefixedLonghandsHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    for (int i = 0; i < m_family.count; i++)
        flush_one(i, out, context);
}

}
