// The box-shadow handler.

#include "css/handlers/box_shadow_handler.h"

#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"

namespace kiv::css {

// Holds the latest shadow list with the prefixes it was written under and writes it once at flush,
// with the copies the targets need. Equal lists under different prefixes merge into one entry,
// while a different list under a new prefix flushes the old one first. A none, empty or variable
// value flushes what is held and is written at once, keeping its place.
bool BoxShadowHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (name.kind != PropertyKind::box_shadow)
        return false;
    const TokenList& value = declaration.value;
    bool none = value.tokens.size() == 1 && value.tokens[0].is(TokenKind::Ident) && equals_ignoring_ascii_case(value.tokens[0].text, "none");
    if (none || value.empty() || has_variable_reference(value)) {
        flush(out, context);
        out.push_back(context.as_written(declaration));
        return true;
    }
    if (m_shadows && !(m_shadows->tokens == value) && (uint8_t(name.prefix) & ~uint8_t(m_shadows->prefix)))
        flush(out, context);
    // Compared after the possible flush, which empties the held entry. When the list changed, the
    // stored source declarations carry the old value and must be dropped.
    bool same = m_shadows && m_shadows->tokens == value;
    if (m_shadows) {
        m_shadows->tokens = value;
        m_shadows->prefix = m_shadows->prefix | name.prefix;
    } else {
        m_shadows = Shadows {value, name.prefix};
    }
    if (!same) {
        for (auto& source : m_shadows->sources)
            source.reset();
    }
    int index = prefix_index(name.prefix);
    if (index >= 0 && context.source && context.source->property)
        m_shadows->sources[index] = *context.source;
    return true;
}

void BoxShadowHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_shadows)
        return;
    auto shadows = std::exchange(m_shadows, std::nullopt);
    VendorPrefix prefixes = needed_prefixes(context.targets, shadows->prefix, PropertyPrefixFeature::box_shadow);
    TokenList tokens = with_optional_spaces(shadows->tokens, false, context.arena);
    // The unprefixed form goes last, so it wins in browsers that know both. A prefix whose source
    // declaration was kept is written from that, the others from the tokens.
    for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none}) {
        if (!contains(prefixes, prefix))
            continue;
        if (const auto& source = shadows->sources[prefix_index(prefix)])
            out.push_back(*source);
        else
            push_prefixed(out, PropertyKind::box_shadow, prefix, tokens, context.is_important);
    }
}

}
