#pragma once
// Tables of `console.table` and `Kiv.inspect.table`: a row-key column, one column per property
// met in the rows (or per explicit property), "Key" for Map data and "Values" for primitive rows,
// drawn with box-drawing characters. Engine-free.

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/formatter.h"
#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv::console_table {

// The settings of the cells' formatter.
struct TableOptions {
    uint16_t max_depth = 5;
    bool colors = false;
    bool sorted = false;
    bool compact = true;
};

// Draws the table of `data` (an object) with the explicit `properties` (an array, or undefined for
// the properties found in the rows). Done, or the failure with the exception pending.
FormatStatus print(JSC::JSGlobalObject* global, EncodedJSValue data, EncodedJSValue properties, const TableOptions& options, FormatWriter& writer);

// `Kiv.inspect.table(tabularData, properties, options)`: the table as text (empty when the data is
// not an object). False with the exception pending on failure.
bool inspect_table(JSC::JSGlobalObject* global, const EncodedJSValue* arguments, size_t count, std::string& out);

}  // namespace kiv::console_table
