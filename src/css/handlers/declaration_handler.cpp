// Offering declarations to the property handlers and finalizing a block.

#include "css/handlers/declaration_handler.h"

#include "css/color/css_color.h"
#include "css/handlers/declaration_value.h"

namespace kiv::css {

bool ColorHandler::handle_property(const Declaration& declaration, PropertyName name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (name.key != PropertyKey::color || name.prefix != VendorPrefix::none)
        return false;
    if (has_variable_reference(declaration.value)) {
        if (m_position) {
            out[*m_position] = declaration;
        } else {
            m_position = out.size();
            out.push_back(declaration);
        }
        return true;
    }
    auto color = parse_value<CssColor>(declaration.value, context.arena);
    if (!color)
        return false;
    Declaration copy = make_declaration(declaration.name, tokens_of_value(*color, context.arena), declaration.important,
        declaration.location);
    bool keeps_earlier = context.has_browsers() && color->possible_fallbacks(context.targets) != ColorFallbackKind {};
    if (m_position && !keeps_earlier) {
        out[*m_position] = copy;
        return true;
    }
    m_position = out.size();
    out.push_back(copy);
    return true;
}

bool DeclarationHandler::handle_property(const Declaration& declaration, PropertyHandlerContext& context)
{
    PropertyName name = property_name_of(declaration.name);
    if (name.key == PropertyKey::other)
        return false;
    return m_border_radius.handle_property(declaration, name, decls, context)
        || m_flex.handle_property(declaration, name, decls, context)
        || m_size.handle_property(declaration, name, decls, context)
        || m_margin.handle_property(declaration, name, decls, context)
        || m_padding.handle_property(declaration, name, decls, context)
        || m_scroll_margin.handle_property(declaration, name, decls, context)
        || m_font.handle_property(declaration, name, decls, context)
        || m_inset.handle_property(declaration, name, decls, context)
        || m_color.handle_property(declaration, name, decls, context);
}

void DeclarationHandler::finalize(PropertyHandlerContext& context)
{
    m_border_radius.flush(decls, context);
    m_flex.flush(decls, context);
    m_size.flush(decls, context);
    m_size.reset_flushed();
    m_margin.flush(decls, context);
    m_padding.flush(decls, context);
    m_scroll_margin.flush(decls, context);
    m_font.flush(decls, context);
    m_font.reset_flushed();
    m_inset.flush(decls, context);
    m_color.reset();
}

}
