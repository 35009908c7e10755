#pragma once
// The grid properties: the template longhands (rows, columns, areas) and the implicit ones (auto
// rows, columns and flow) written back as grid or grid-template where one of those says the same,
// and the four placement lines as grid-area, grid-row or grid-column. A shorthand is held as its
// longhands, so longhands after it fold in.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/grid_values.h"
#include "css/properties/property.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class GridHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

private:
    void write(PropertyKind kind, PropertyValue value, DeclarationList& out, PropertyHandlerContext& context);

    std::optional<GridTrackList> m_rows;
    std::optional<GridTrackList> m_columns;
    std::optional<GridTemplateAreas> m_areas;
    std::optional<GridAutoTracks> m_auto_rows;
    std::optional<GridAutoTracks> m_auto_columns;
    std::optional<GridAutoFlow> m_auto_flow;
    // Row start, row end, column start, column end.
    std::optional<GridLine> m_lines[4];
    // The grid or grid-template declaration the template parts came from, while nothing else
    // changed them.
    std::optional<Declaration> m_template_source;
    bool m_has_any = false;
};

}
