#pragma once
// Script rows from the wire clients' decoded cells: one cell as a script value, the shape of a
// statement's object rows (built once, reused for each row), and one row appended to the result
// array in the objects, values or raw mode. Engine-facing.

#include <cstdint>
#include <span>

#include <JavaScriptCore/Identifier.h>
#include <JavaScriptCore/JSCJSValue.h>
#include <JavaScriptCore/Strong.h>
#include <wtf/Vector.h>

#include "sql/data_cell.h"

namespace JSC {
class JSGlobalObject;
class Structure;
}

namespace kiv::sql_script {

// The shape of a query's rows: SQLQueryResultMode.
enum class ResultMode : uint8_t { Objects = 0, Values = 1, Raw = 2 };

// One cell as a script value; empty with an exception pending when the engine refuses (a string
// too long, JSON that does not parse, out of memory).
JSC::JSValue cell_to_value(JSC::JSGlobalObject* global, const sql::DataCell& cell);

// The property names of a statement's object rows. Up to the engine's inline capacity of named
// columns share one structure, so a row is an allocation and a store per column; wider rows fall
// back to one property store per column with the names made here once.
class RowShape {
public:
    // False (exception pending) when a name cannot be made.
    bool build(JSC::JSGlobalObject* global, std::span<const sql::ColumnIdentifier> columns);
    void clear();
    bool empty() const { return names_.isEmpty(); }

private:
    friend JSC::JSValue build_row(JSC::JSGlobalObject*, JSC::JSValue, const RowShape*, std::span<const sql::DataCell>, ResultMode);
    JSC::Strong<JSC::Structure> structure_; // null when the rows are too wide for one
    WTF::Vector<JSC::Identifier, 16> names_; // per column; empty for index and duplicate columns
    WTF::Vector<int32_t, 16> offsets_; // per column, into the structure; -1 when not in it
};

// Appends one row to `result` (a new array when it is not an array) and returns the array; empty
// with an exception pending on failure. In the objects mode a cell is placed by its name kind:
// named columns by the shape's names, index columns as indexed properties, duplicates skipped; the
// values and raw modes give an array of every cell in order.
JSC::JSValue build_row(JSC::JSGlobalObject* global, JSC::JSValue result, const RowShape* shape,
    std::span<const sql::DataCell> cells, ResultMode mode);

} // namespace kiv::sql_script
