#pragma once
// The border handler: the border properties (border, border-top ... border-left, border-width,
// border-style, border-color, the logical side shorthands, border-block and border-inline with
// their part shorthands, and the twenty-four side longhands) collected into four physical and four logical sides and
// written back in the fewest declarations that restore them: `border` where the sides agree,
// then what differs. Logical sides become physical ones for targets without them (block-start
// as top, block-end as bottom, inline sides only where start and end agree or the caller writes
// direction rules). Physical and logical declarations keep their order: a change of kind writes
// out what is held. Values kept as tokens stand where they were written.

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

    // Top, right, bottom, left, then block-start, block-end, inline-start, inline-end.
    Side m_sides[8];
    bool m_logical = false;
    bool m_pending = false;
};

}
