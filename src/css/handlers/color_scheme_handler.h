#pragma once
// color-scheme for targets without light-dark(): colours written with light-dark() print there as
// var(--kivcss-light, <light>) var(--kivcss-dark, <dark>), and a block's color-scheme chooses the
// branch by making one variable "initial" (its fallback applies) and the other a space (it adds
// nothing). A block that allows both schemes gets the dark choice in `dark_rules`, which the
// minifier writes as a rule under (prefers-color-scheme: dark).

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class ColorSchemeHandler {
public:
    // Writes the declaration (after the variables it needs) at once; nothing is held.
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
};

}
