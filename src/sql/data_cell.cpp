/*
 * Releases decoded column values and classifies result column names for building rows. A cell's
 * tag selects which union member holds its payload, and its `owns` flag decides whether that
 * payload is freed. Names go first through `ColumnIdentifier::init`, which tells numeric names
 * from text, and then as a whole set through `mark_duplicate_columns`, which compares those
 * results.
 */
#include "sql/data_cell.h"

#include <cstdlib>

namespace kiv::sql {

void DataCell::deinit()
{
    if (!owns)
        return;
    switch (tag) {
    case CellTag::String:
    case CellTag::Json:
    case CellTag::Bytes:
    case CellTag::RawBytes:
        // A zero length is taken to mean that nothing was allocated.
        if (value.bytes.length)
            std::free(const_cast<uint8_t*>(value.bytes.data));
        break;
    case CellTag::Array:
        // Each element follows its own `owns` flag, so an array may mix owned and borrowed cells.
        for (uint32_t i = 0; i < value.array.count; i++)
            value.array.cells[i].deinit();
        if (value.array.capacity)
            std::free(value.array.cells);
        break;
    case CellTag::TypedArray:
        std::free(value.typed.elements);
        break;
    default:
        break;
    }
    // The reset makes a second call return at once instead of freeing twice.
    owns = false;
    tag = CellTag::Null;
}

bool ColumnIdentifier::init(std::string_view column_name, ColumnIdentifier& out)
{
    out.name.deinit();
    out.kind = Kind::Name;
    out.number = 0;
    if (column_name.empty())
        return true;
    // Ten digits reach at most 9999999999, which fits 64 bits, so the sum can't overflow before
    // the range check. "4294967295" is one past the limit and stays a name.
    if (column_name.size() <= 10) {
        uint64_t value = 0;
        bool digits = true;
        for (char c : column_name) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        if (digits && value <= 4294967294ULL) {
            out.kind = Kind::Index;
            out.number = static_cast<uint32_t>(value);
            return true;
        }
    }
    return SQLData::copy(column_name, out.name);
}

// Each column looks only at those after it: for id, name, id the first id finds the third and is
// marked, while the third has nothing after it and stays. Marking the earlier one leaves the later
// kinds intact for the comparisons still to come.
void mark_duplicate_columns(ColumnIdentifier* columns, size_t count)
{
    // Result sets are narrow; a quadratic pass over a few dozen columns beats hashing.
    for (size_t i = 0; i < count; i++) {
        ColumnIdentifier& column = columns[i];
        if (column.kind == ColumnIdentifier::Kind::Duplicate)
            continue;
        for (size_t j = i + 1; j < count; j++) {
            const ColumnIdentifier& later = columns[j];
            const bool same = later.kind == column.kind
                && (column.kind == ColumnIdentifier::Kind::Index ? later.number == column.number
                                                                 : later.name.slice() == column.name.slice());
            if (same) {
                column.kind = ColumnIdentifier::Kind::Duplicate;
                break;
            }
        }
    }
}

} // namespace kiv::sql
