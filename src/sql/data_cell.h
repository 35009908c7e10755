#pragma once
// One decoded column value, as the wire clients hand rows to the script binding's row builder.
// The core holds no script values: texts and JSON are UTF-8 bytes that the binding turns into
// strings when it builds the row.

#include <cstdint>
#include <string_view>

#include "sql/sql_data.h"

namespace kiv::sql {

enum class CellTag : uint8_t {
    Null = 0,
    String = 1, // UTF-8 bytes
    Float = 2,
    Int32 = 3,
    Int64 = 4, // BigInt
    Boolean = 5,
    Date = 6, // milliseconds since the epoch
    DateWithZone = 7,
    Bytes = 8, // a new Buffer with a copy
    Json = 9, // UTF-8 text, parsed by the binding
    Array = 10,
    TypedArray = 11,
    RawBytes = 12,
    UInt32 = 13,
    UInt64 = 14, // BigInt
};

enum class TypedArrayKind : uint8_t { Int16, UInt16, Int32, UInt32, Float16, Float32, Float64 };

// How the row builder places the cell in an object row.
enum class CellNameKind : uint8_t { Named = 0, Index = 1, Duplicate = 2 };

struct DataCell;

struct CellArray {
    DataCell* cells;
    uint32_t count;
    uint32_t capacity;
};

struct CellBytes {
    const uint8_t* data;
    size_t length;
};

struct CellTypedArray {
    void* elements; // malloc'd
    uint32_t count;
    TypedArrayKind kind;
};

struct DataCell {
    CellTag tag = CellTag::Null;
    bool owns = false; // the cell owns its payload and deinit frees it
    CellNameKind name_kind = CellNameKind::Named;
    uint32_t index = 0; // the column's number for an index column, else its position
    union {
        double number;
        int32_t int32;
        uint32_t uint32;
        int64_t int64;
        uint64_t uint64;
        bool boolean;
        CellBytes bytes; // String, Json, Bytes, RawBytes
        CellArray array;
        CellTypedArray typed;
    } value { .int64 = 0 };

    static DataCell null() { return {}; }
    std::string_view text() const
    {
        return { reinterpret_cast<const char*>(value.bytes.data), value.bytes.length };
    }

    // Frees what the cell owns; arrays release their element cells first.
    void deinit();
};

// A result column's name as the row builder sees it: 1 to 10 ASCII digits up to 4294967294 are
// an index ("007" is 7), anything else a name; duplicates are dropped from object rows.
struct ColumnIdentifier {
    enum class Kind : uint8_t { Name, Index, Duplicate };
    Kind kind = Kind::Name;
    uint32_t number = 0;
    SQLData name;

    static bool init(std::string_view column_name, ColumnIdentifier& out);
};

// Marks all but the last of the columns with equal names or equal indexes as duplicates.
void mark_duplicate_columns(ColumnIdentifier* columns, size_t count);

} // namespace kiv::sql
