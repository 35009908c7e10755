#pragma once
// The border handler: the physical border properties (border, border-top ... border-left,
// border-width, border-style, border-color and the twelve side longhands) collected into four
// sides and written back in the fewest declarations that restore them: `border` where the sides
// agree, then what differs. Logical sides and the border-image properties are not merged: they
// write out what is held and stand where they were written.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"
#include "css/properties/values.h"

namespace kiv::css {

class BorderHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

    enum Part : uint8_t { width, style, color };
    // One side: its width, style and colour, each when known.
    struct Side {
        std::optional<BorderSideWidth> width;
        std::optional<Keyword> style;
        std::optional<CssColor> color;

        bool complete() const { return width && style && color; }
    };

private:
    void set_width(int side, const BorderSideWidth& value, DeclarationList& out, PropertyHandlerContext& context);
    void set_color(int side, const CssColor& value, DeclarationList& out, PropertyHandlerContext& context);

    // Top, right, bottom, left.
    Side m_sides[4];
    bool m_pending = false;
};

}
