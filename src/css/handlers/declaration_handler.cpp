// Offering declarations to the property handlers and finalizing a block.

#include "css/handlers/declaration_handler.h"

#include "css/color/css_color.h"
#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/rules/rule.h"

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

namespace {

// "-webkit-flex" as flex with its prefix; nothing for what is not one keyword.
std::optional<std::string_view> display_keyword(const TokenList& value)
{
    if (value.tokens.size() != 1 || !value.tokens[0].is(TokenKind::Ident))
        return std::nullopt;
    return value.tokens[0].text;
}

}

bool DisplayHandler::handle_property(const Declaration& declaration, PropertyName name, DeclarationList& out,
    PropertyHandlerContext&)
{
    if (name.key != PropertyKey::display || name.prefix != VendorPrefix::none)
        return false;
    auto keyword = display_keyword(declaration.value);
    if (!keyword) {
        flush(out);
        out.push_back(declaration);
        return true;
    }
    if (m_display) {
        std::string_view held = *display_keyword(m_display->value);
        VendorPrefix held_prefix = vendor_prefix_of(held);
        VendorPrefix prefix = vendor_prefix_of(*keyword);
        std::string_view held_bare = held.substr(std::string_view(vendor_prefix_text(held_prefix)).size());
        std::string_view bare = keyword->substr(std::string_view(vendor_prefix_text(prefix)).size());
        if (held_prefix != prefix && equals_ignoring_ascii_case(held_bare, bare))
            flush(out);
    }
    m_display = declaration;
    return true;
}

void DisplayHandler::flush(DeclarationList& out)
{
    if (m_display)
        out.push_back(*std::exchange(m_display, std::nullopt));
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
        || m_display.handle_property(declaration, name, decls, context)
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
    m_display.flush(decls);
    m_inset.flush(decls, context);
    m_color.reset();
}

}
