#pragma once
// transform and the individual translate, rotate and scale: the last transform (with the
// prefixes it was written with) and the individual properties after it folded into it as one
// more function; written with the prefixed copies old browsers need.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class TransformHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

private:
    struct Transform {
        TokenList tokens;
        VendorPrefix prefix = VendorPrefix::none;
        // The declarations it was read from, one per prefix written (webkit, moz, ms, o, none),
        // while nothing was folded in: a typed value prints each mode's own spelling, which one
        // token form cannot.
        std::optional<Declaration> sources[5];
    };
    std::optional<Transform> m_transform;
    // translate, rotate, scale
    std::optional<Declaration> m_individual[3];
    bool m_has_any = false;
};

}
