// The color-scheme handler.

#include "css/handlers/color_scheme_handler.h"

#include "css/handlers/declaration_value.h"
#include "css/properties/values.h"

namespace kiv::css {

namespace {

// Only the configured browsers decide: light-dark() in a value is lowered on the same test.
bool lowers_light_dark(const Targets& targets)
{
    // With no browsers configured this is false, so the declaration goes out without the two
    // variables.
    return targets.browsers && !is_compatible(Feature::light_dark, *targets.browsers);
}

// Both variables are written together, so a choice made in a nested element overrides both halves
// of an inherited one.
void choose(DeclarationList& into, bool light, PropertyHandlerContext& context)
{
    TokenList initial = tokens_of_text("initial", context.arena);
    TokenList space = tokens_of_text(" ", context.arena);
    into.push_back(make_declaration("--kivcss-light", light ? initial : space, false));
    into.push_back(make_declaration("--kivcss-dark", light ? space : initial, false));
}

}

bool ColorSchemeHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (name.kind != PropertyKind::color_scheme || name.prefix != VendorPrefix::none)
        return false;
    if (lowers_light_dark(context.targets)) {
        // A value that does not parse as a scheme, such as one with var(), gets no variables but
        // is still written below.
        if (auto scheme = parse_value<ColorScheme>(declaration.value, context.arena)) {
            // "light dark" puts the light choice in the block and the dark one in dark_rules;
            // "dark" alone puts the dark choice in the block itself and leaves dark_rules
            // untouched.
            if (scheme->flags & ColorScheme::light) {
                choose(out, true, context);
                if (scheme->flags & ColorScheme::dark)
                    choose(context.dark_rules, false, context);
            } else if (scheme->flags & ColorScheme::dark) {
                choose(out, false, context);
            }
        }
    }
    out.push_back(context.as_written(declaration));
    return true;
}

}
