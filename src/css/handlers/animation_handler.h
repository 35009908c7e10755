#pragma once
// The animation longhands: the last value of each, with the prefixes it was written with merged
// when the prefixed and plain copies say the same ("-webkit-animation-duration:1s;
// animation-duration:1s"), written with the prefixes the targets need. An animation shorthand
// resets them, so it writes out what is held before it.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class AnimationHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

private:
    struct Held {
        TokenList value;
        VendorPrefix prefix = VendorPrefix::none;
        // The declarations it was read from, one per prefix written (webkit, moz, ms, o, none):
        // a typed value prints each mode's own spelling.
        std::optional<Declaration> sources[5];
    };
    static constexpr int longhand_count = 8;
    void flush_one(int index, DeclarationList& out, PropertyHandlerContext& context);
    std::optional<Held> m_held[longhand_count];
    bool m_has_any = false;
};

}
