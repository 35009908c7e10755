// The grid handler.

#include "css/handlers/grid_handler.h"

#include <new>

#include "base/panic.h"

#include "css/handlers/declaration_value.h"
#include "css/properties/property.h"

namespace kiv::css {

namespace {

using K = PropertyKind;

// Gathers the typed grid declarations of a block, keeping the last value of each part, and writes
// them back merged into the widest shorthand the held parts allow. Shorthands are split into the
// same slots the longhands use, so later values simply overwrite earlier ones, and flush()
// rebuilds declarations from the slots through write(). A value that is not typed forces a flush
// first, so the output keeps its order around it. The caller has to flush after the last
// declaration, or the held values are not written.
bool is_grid_kind(PropertyKind kind)
{
    switch (kind) {
    case K::grid_template_columns: case K::grid_template_rows: case K::grid_auto_columns: case K::grid_auto_rows:
    case K::grid_auto_flow: case K::grid_template_areas: case K::grid_template: case K::grid: case K::grid_row_start:
    case K::grid_row_end: case K::grid_column_start: case K::grid_column_end: case K::grid_row: case K::grid_column:
    case K::grid_area:
        return true;
    default:
        return false;
    }
}

}

// Returns false only for a property outside the grid family, leaving it to the caller. Held values
// reach the output later, at a flush, so a true result does not mean something was written.
bool GridHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (!is_grid_kind(name.kind))
        return false;
    const Property* property = declaration.property;
    if (!property || !property->is_typed()) {
        // var() or a value the readers refuse stands where it was, after what is held.
        flush(out, context);
        // The flush above has emptied the slots, so declarations after this one start a new group
        // and cannot be merged across it.
        out.push_back(context.as_written(declaration));
        return true;
    }
    const PropertyValue& value = property->value;
    // A shorthand nothing changes after it is written back as it was read.
    if (name.kind == K::grid_template || name.kind == K::grid)
        m_template_source = declaration;
    else if (name.kind != K::grid_row_start && name.kind != K::grid_row_end && name.kind != K::grid_column_start
        && name.kind != K::grid_column_end && name.kind != K::grid_row && name.kind != K::grid_column && name.kind != K::grid_area)
        m_template_source.reset();
    // Each std::get relies on the value holding the type that belongs to the property kind.
    switch (name.kind) {
    case K::grid_template_rows: m_rows = std::get<GridTrackList>(value); break;
    case K::grid_template_columns: m_columns = std::get<GridTrackList>(value); break;
    case K::grid_template_areas: m_areas = std::get<GridTemplateAreas>(value); break;
    case K::grid_auto_rows: m_auto_rows = std::get<GridAutoTracks>(value); break;
    case K::grid_auto_columns: m_auto_columns = std::get<GridAutoTracks>(value); break;
    case K::grid_auto_flow: m_auto_flow = std::get<GridAutoFlow>(value); break;
    case K::grid_template:
    case K::grid: {
        const GridTemplate& grid_template = name.kind == K::grid ? std::get<GridValue>(value).grid_template
                                                                 : std::get<GridTemplate>(value);
        // With areas present the rows are stored in the form grid-template-rows takes; flush()
        // passes them through areas_rows() with the areas before trying a shorthand.
        m_rows = grid_template.areas.none ? grid_template.rows : plain_rows(grid_template.rows, context.arena);
        m_columns = grid_template.columns;
        m_areas = grid_template.areas;
        // Only grid sets the implicit tracks and flow. After grid-template, earlier grid-auto-*
        // values stay held, as that shorthand does not reset them.
        if (name.kind == K::grid) {
            const GridValue& grid = std::get<GridValue>(value);
            m_auto_rows = grid.auto_rows;
            m_auto_columns = grid.auto_columns;
            m_auto_flow = grid.auto_flow;
        }
        break;
    }
    case K::grid_row_start: m_lines[0] = std::get<GridLine>(value); break;
    case K::grid_row_end: m_lines[1] = std::get<GridLine>(value); break;
    case K::grid_column_start: m_lines[2] = std::get<GridLine>(value); break;
    case K::grid_column_end: m_lines[3] = std::get<GridLine>(value); break;
    case K::grid_row:
    case K::grid_column: {
        const GridLinePair& pair = std::get<GridLinePair>(value);
        // Lines are held as row start, row end, column start, column end, so grid-column fills
        // slots 2 and 3.
        int base = name.kind == K::grid_row ? 0 : 2;
        m_lines[base] = pair.start;
        m_lines[base + 1] = pair.end;
        break;
    }
    case K::grid_area: {
        const GridArea& area = std::get<GridArea>(value);
        m_lines[0] = area.row_start;
        m_lines[1] = area.row_end;
        m_lines[2] = area.column_start;
        m_lines[3] = area.column_end;
        break;
    }
    default: return false;
    }
    m_has_any = true;
    return true;
}

// Importance comes from the context, not from the declarations that were merged.
void GridHandler::write(PropertyKind kind, PropertyValue value, DeclarationList& out, PropertyHandlerContext& context)
{
    // The value is typed already: it goes into the arena as it is, owning nothing.
    void* memory = context.arena.alloc(sizeof(Property), 3);
    if (!memory)
        out_of_memory();
    auto* property = new (memory) Property();
    property->id = PropertyId(kind);
    property->value = std::move(value);
    Declaration declaration;
    declaration.name = prefixed_property_name(kind, VendorPrefix::none);
    declaration.property = property;
    declaration.important = context.is_important;
    out.push_back(declaration);
}

void GridHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    // Clearing the flag here makes a second flush with nothing new in between write nothing.
    if (!std::exchange(m_has_any, false))
        return;
    bool template_written = false, implicit_written = false;
    // A shorthand resets the parts it leaves out, so one is tried only when all its parts are
    // held; a lone grid-template-rows must stay a longhand.
    if (m_rows && m_columns && m_areas) {
        GridTemplate grid_template {m_areas->none ? *m_rows : areas_rows(*m_rows, m_areas->rows(), context.arena), *m_columns, *m_areas};
        if (m_auto_rows && m_auto_columns && m_auto_flow) {
            GridValue grid {grid_template, *m_auto_rows, *m_auto_columns, *m_auto_flow};
            if (grid.is_shorthand_form()) {
                // Line placements leave the source in place, as they are no part of grid. If a
                // later grid-template replaced it, the kind differs and grid is built from the
                // slots.
                if (m_template_source && m_template_source->property->id.kind == K::grid)
                    out.push_back(*m_template_source);
                else
                    write(K::grid, grid, out, context);
                template_written = implicit_written = true;
            }
        }
        // Reached with template parts that fit grid-template though grid was not possible; held
        // grid-auto-* values then follow as longhands.
        if (!template_written && grid_template.is_shorthand_form()) {
            if (m_template_source && m_template_source->property->id.kind == K::grid_template)
                out.push_back(*m_template_source);
            else
                write(K::grid_template, grid_template, out, context);
            template_written = true;
        }
    }
    if (!template_written) {
        if (m_rows)
            write(K::grid_template_rows, *m_rows, out, context);
        if (m_columns)
            write(K::grid_template_columns, *m_columns, out, context);
        if (m_areas)
            write(K::grid_template_areas, *m_areas, out, context);
    }
    if (!implicit_written) {
        if (m_auto_rows)
            write(K::grid_auto_rows, *m_auto_rows, out, context);
        if (m_auto_columns)
            write(K::grid_auto_columns, *m_auto_columns, out, context);
        if (m_auto_flow)
            write(K::grid_auto_flow, *m_auto_flow, out, context);
    }
    auto& lines = m_lines;
    if (lines[0] && lines[1] && lines[2] && lines[3]) {
        // grid-area takes both starts before both ends, so the middle two slots trade places.
        write(K::grid_area, GridArea {*lines[0], *lines[2], *lines[1], *lines[3]}, out, context);
    } else {
        bool row = lines[0] && lines[1], column = lines[2] && lines[3];
        if (row)
            write(K::grid_row, GridLinePair {*lines[0], *lines[1]}, out, context);
        if (column)
            write(K::grid_column, GridLinePair {*lines[2], *lines[3]}, out, context);
        static constexpr K singles[] = {K::grid_row_start, K::grid_row_end, K::grid_column_start, K::grid_column_end};
        for (int i = 0; i < 4; i++) {
            // Skips lines a pair already covered: with slots 0, 1 and 2 held, grid-row takes the
            // first two and only grid-column-start is written here.
            if (lines[i] && !(i < 2 ? row : column))
                write(singles[i], *lines[i], out, context);
        }
    }
    // Everything is emptied so that no value from this group merges into the next.
    m_template_source.reset();
    m_rows.reset();
    m_columns.reset();
    m_areas.reset();
    m_auto_rows.reset();
    m_auto_columns.reset();
    m_auto_flow.reset();
    for (auto& line : lines)
        line.reset();
}

}
