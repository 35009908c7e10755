#pragma once
// Result rows of the MySQL client decoded into DataCells: text rows of COM_QUERY and binary rows of
// COM_STMT_EXECUTE, for every column type. Cells borrow their bytes from the packet or from the
// decoder's scratch; they are valid until the next row is decoded.

#include <cstdint>
#include <span>
#include <string>

#include "sql/data_cell.h"
#include "sql/mysql/mysql_error.h"
#include "sql/mysql/mysql_wire.h"

namespace kiv::sql::mysql {

enum class ResultMode : uint8_t { Objects = 0, Values = 1, Raw = 2 };

class RowDecoder {
public:
    // One cell per column, named by the column's identifier. InvalidResultRow or
    // InvalidBinaryValue for a malformed row.
    ErrorKind decode_text(std::span<const Column> columns, std::span<const ColumnIdentifier> names, Reader& row, ResultMode mode, bool bigint, DataCell* cells);
    ErrorKind decode_binary(std::span<const Column> columns, std::span<const ColumnIdentifier> names, Reader& row, ResultMode mode, bool bigint, DataCell* cells);

private:
    // Where the texts made here (64-bit integers without `bigint`, binary TIME values) live; sized
    // once per row so their addresses hold.
    char* scratch(size_t length);
    void reset_scratch(size_t columns);

    std::string scratch_;
    size_t scratch_used_ = 0;
};

// Milliseconds since the epoch of a date taken as UTC, or NaN when a field is out of range (the
// month's length and leap years checked).
double date_milliseconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second, uint32_t microsecond);

} // namespace kiv::sql::mysql
