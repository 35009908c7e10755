#pragma once
// The grid properties' values: track lists (grid-template-rows/columns), implicit tracks
// (grid-auto-rows/columns), grid-auto-flow, the area strings, the grid-template and grid
// shorthands, and the line placements (grid-row/column-start/end, grid-row, grid-column,
// grid-area). Lists live in the parse's arena and own nothing: a calc() that does not fold
// leaves the value as tokens.

#include <cstdint>
#include <string_view>

#include "css/parser.h"
#include "css/printer.h"
#include "css/values/calc_values.h"

namespace kiv::css {

// A length or percentage without a calc tree, so it copies freely.
struct PlainLengthPercentage {
    bool percentage = false;
    LengthValue length;
    float fraction = 0;

    PrintStatus to_css(Printer& printer) const;
    bool operator==(const PlainLengthPercentage& other) const
    {
        return percentage == other.percentage
            && (percentage ? fraction == other.fraction : length.unit == other.length.unit && length.value == other.length.value);
    }
};

struct GridTrackBreadth {
    enum class Kind : uint8_t { length, flex, min_content, max_content, auto_ };
    Kind kind = Kind::auto_;
    PlainLengthPercentage length;
    float flex = 0;

    PrintStatus to_css(Printer& printer) const;
    bool operator==(const GridTrackBreadth&) const = default;
};

struct GridTrackSize {
    enum class Kind : uint8_t { breadth, minmax, fit_content };
    Kind kind = Kind::breadth;
    GridTrackBreadth min;
    GridTrackBreadth max;
    PlainLengthPercentage limit;

    bool is_auto() const { return kind == Kind::breadth && min.kind == GridTrackBreadth::Kind::auto_; }
    PrintStatus to_css(Printer& printer) const;
    bool operator==(const GridTrackSize&) const = default;
};

struct GridTrackItem;

// A track list as written: line names, sizes and repeat() in order, never two line-name groups
// in a row except between the rows of an areas template, where `row_start` marks the names that
// open a row.
struct GridTrackList {
    bool none = false;
    const GridTrackItem* items = nullptr;
    uint32_t count = 0;

    uint32_t track_count() const;
    bool has_repeat() const;
    PrintStatus to_css(Printer& printer) const;
    bool equals(const GridTrackList& other) const;
};

struct GridTrackItem {
    enum class Kind : uint8_t { names, size, repeat };
    enum class RepeatCount : uint8_t { number, auto_fill, auto_fit };
    Kind kind = Kind::size;
    // names
    const std::string_view* names = nullptr;
    uint32_t name_count = 0;
    bool row_start = false;
    // size
    GridTrackSize size;
    // repeat
    RepeatCount repeat_kind = RepeatCount::number;
    int32_t repeat_count = 0;
    GridTrackList repeated;
};

// grid-auto-rows and grid-auto-columns: one or more sizes.
struct GridAutoTracks {
    const GridTrackSize* sizes = nullptr;
    uint32_t count = 0;

    bool is_auto() const { return count == 1 && sizes[0].is_auto(); }
    PrintStatus to_css(Printer& printer) const;
    bool equals(const GridAutoTracks& other) const;
};

struct GridAutoFlow {
    bool column = false;
    bool dense = false;
    // Unminified, "row dense" keeps the row it was written with.
    bool row_written = false;

    PrintStatus to_css(Printer& printer) const;
    bool operator==(const GridAutoFlow& other) const { return column == other.column && dense == other.dense; }
};

// The cells of grid-template-areas row by row; an empty name is a null cell (".").
struct GridTemplateAreas {
    bool none = true;
    uint32_t columns = 0;
    const std::string_view* cells = nullptr;
    uint32_t count = 0;

    uint32_t rows() const { return columns ? count / columns : 0; }
    // One row's string, quoted.
    PrintStatus row_to_css(uint32_t row, Printer& printer) const;
    PrintStatus to_css(Printer& printer) const;
    bool equals(const GridTemplateAreas& other) const;
};

struct GridTemplate {
    GridTrackList rows;
    GridTrackList columns;
    GridTemplateAreas areas;

    // Whether the three longhands print as one grid-template.
    bool is_shorthand_form() const;
    // The areas form lines its rows up under the first; `name_length` is the property name's,
    // which a one-row form's columns line up with.
    PrintStatus to_css(Printer& printer, uint32_t name_length = 13) const;
};

struct GridValue {
    GridTemplate grid_template;
    GridAutoTracks auto_rows;
    GridAutoTracks auto_columns;
    GridAutoFlow auto_flow;

    bool is_shorthand_form() const;
    PrintStatus to_css(Printer& printer) const;
};

struct GridLine {
    enum class Kind : uint8_t { auto_, ident, line, span };
    Kind kind = Kind::auto_;
    int32_t number = 0;
    std::string_view ident;

    bool is_ident() const { return kind == Kind::ident; }
    // What a left-out end line becomes: the start's name, or auto.
    GridLine default_end() const { return is_ident() ? *this : GridLine {}; }
    PrintStatus to_css(Printer& printer) const;
    bool operator==(const GridLine&) const = default;
};

// grid-row and grid-column.
struct GridLinePair {
    GridLine start;
    GridLine end;

    PrintStatus to_css(Printer& printer) const;
};

// grid-area: row start, column start, row end, column end.
struct GridArea {
    GridLine row_start;
    GridLine column_start;
    GridLine row_end;
    GridLine column_end;

    PrintStatus to_css(Printer& printer) const;
};

Result<GridTrackList> parse_grid_track_list(Parser& parser);
Result<GridAutoTracks> parse_grid_auto_tracks(Parser& parser);
Result<GridAutoFlow> parse_grid_auto_flow(Parser& parser);
Result<GridTemplateAreas> parse_grid_template_areas(Parser& parser);
Result<GridTemplate> parse_grid_template(Parser& parser);
Result<GridValue> parse_grid(Parser& parser);
Result<GridLine> parse_grid_line(Parser& parser);
Result<GridLinePair> parse_grid_line_pair(Parser& parser);
Result<GridArea> parse_grid_area(Parser& parser);

// Rows of an areas template as a plain grid-template-rows list (implicit rows sized auto, the
// names between two rows in one group), in the arena.
GridTrackList plain_rows(const GridTrackList& rows, Allocator arena);
// A grid-template-rows list as the rows of an areas template with `area_rows` strings: names
// before a row open it.
GridTrackList areas_rows(const GridTrackList& rows, uint32_t area_rows, Allocator arena);

}
