#pragma once
// The corner radii: the last value of each corner is kept and written back as one border-radius
// when all four physical corners share a vendor prefix, with the prefixed copies the targets need.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class BorderRadiusHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

    // A corner's horizontal and vertical radius, each in its shortest form.
    struct Corner {
        TokenList horizontal;
        TokenList vertical;
        bool operator==(const Corner& other) const
        {
            return horizontal == other.horizontal && vertical == other.vertical;
        }
    };

private:
    struct Physical {
        Corner corner;
        VendorPrefix prefix = VendorPrefix::empty;
    };
    struct Logical {
        Declaration declaration;
        bool present = false;
    };
    void store(int slot, const Corner& corner, VendorPrefix prefix, DeclarationList& out, PropertyHandlerContext& context);
    bool must_flush_before(int slot, const Corner& corner, VendorPrefix prefix, const PropertyHandlerContext& context) const;

    // top-left, top-right, bottom-right, bottom-left
    std::optional<Physical> m_physical[4];
    // start-start, start-end, end-end, end-start
    Logical m_logical[4];
    bool m_has_any = false;
    bool m_logical_category = false;
};

}
