#pragma once
// Column values of a PostgreSQL DataRow turned into cells, by the column's type and format. Cells
// borrow the message's bytes where they can (texts, JSON, binary bytea), so a row is only valid
// during the callback that receives it; decoded forms (hex bytea, escaped array texts, times,
// numerics, arrays) own their memory and are freed with DataCell::deinit.

#include <cstdint>
#include <string_view>

#include "sql/data_cell.h"
#include "sql/postgres/pg_error.h"

namespace kiv::sql::postgres {

// One column of a result, from RowDescription (its name as a ColumnIdentifier lives beside it).
struct Field {
    std::string name;
    uint32_t table_oid = 0;
    uint32_t type = 0;
    int16_t column = 0;
    bool binary = false;
};

// Decodes one non-NULL value. False with `failure` for a malformed value.
bool decode_value(uint32_t type, bool binary, std::string_view bytes, bool bigint, DataCell& out, ErrorKind& failure);

// Milliseconds since 1970 of a date or timestamp as PostgreSQL prints it (ISO style: "2024-01-02",
// "2024-01-02 03:04:05.123456+05:30", " BC", "infinity"); NaN when it is none. No zone means UTC.
double parse_date_text(std::string_view text);

// Decimal integers as PostgreSQL prints them (and SCRAM counts iterations): an optional sign, digits
// and '_' between digits; false on overflow or any other character ('-' only for zero unsigned).
bool parse_int32(std::string_view text, int32_t& out);
bool parse_int64(std::string_view text, int64_t& out);
bool parse_uint32(std::string_view text, uint32_t& out);

// The decimal text of a binary numeric; false when it is malformed.
bool numeric_text(std::string_view bytes, std::string& out);

} // namespace kiv::sql::postgres
