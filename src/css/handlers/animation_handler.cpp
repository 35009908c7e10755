// The animation longhands' merge of prefixed copies.

#include "css/handlers/animation_handler.h"


#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"

namespace kiv::css {

namespace {

using K = PropertyKind;

constexpr PropertyKind longhands[] = {K::animation_name, K::animation_duration, K::animation_timing_function,
    K::animation_iteration_count, K::animation_direction, K::animation_play_state, K::animation_delay,
    K::animation_fill_mode};

}

bool AnimationHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (name.kind == K::animation) {
        // Written after the shorthand, the longhands held would override it.
        flush(out, context);
        return false;
    }
    const int index = index_of_kind(longhands, name.kind);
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

void AnimationHandler::flush_one(int index, DeclarationList& out, PropertyHandlerContext& context)
{
    std::optional<Held>& held = m_held[index];
    if (!held)
        return;
    const VendorPrefix prefixes = needed_prefixes(context.targets, held->prefix, PropertyPrefixFeature::keyframes);
    for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none}) {
        if (!contains(prefixes, prefix))
            continue;
        if (const auto& source = held->sources[prefix_index(prefix)])
            out.push_back(*source);
        else
            out.push_back(make_declaration(prefixed_property_name(longhands[index], prefix), held->value, context.is_important));
    }
    held.reset();
}

void AnimationHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    for (int i = 0; i < longhand_count; i++)
        flush_one(i, out, context);
}

}
