#pragma once
// border-image and its five longhands: the last of each is kept and written back at the end of the
// block, as one border-image (with the prefixed copies the targets need) when all five are known,
// else as the longhands were written. A border shorthand drops what is held, as it resets them.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class BorderImageHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);
    // The border shorthand resets border-image: what is held is no longer in force.
    void reset();

    // source, slice, width, outset, repeat
    static constexpr int part_count = 5;

private:
    struct Part {
        TokenList tokens;
        // Set for a longhand, which is written back as it was when the five do not merge.
        std::optional<Declaration> declaration;
    };
    bool write_shorthand(DeclarationList& out, PropertyHandlerContext& context);

    std::optional<Part> m_parts[part_count];
    // The prefixes of the shorthands held; none alone once a longhand is.
    VendorPrefix m_prefix = VendorPrefix::empty;
    bool m_has_any = false;
};

}
