#pragma once
// box-shadow: the last list of shadows (with the prefixes it was written with), written with the
// prefixed copies old browsers need. `none` and token-held values stand where they were written.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class BoxShadowHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

private:
    struct Shadows {
        TokenList tokens;
        VendorPrefix prefix = VendorPrefix::none;
        // The declarations it was read from, one per prefix written (webkit, moz, ms, o, none).
        std::optional<Declaration> sources[5];
    };
    std::optional<Shadows> m_shadows;
};

}
