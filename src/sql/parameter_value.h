#pragma once
// One parameter value of a query as the wire clients take it, read once from the script value by
// the script binding (sql/script/query_bindings.h): the kind picks the wire type, texts and JSON
// are UTF-8 bytes, and bytes are a view the binding keeps alive until the query is written.

#include <cstdint>
#include <string_view>

#include "sql/sql_data.h"

namespace kiv::sql {

enum class ParameterKind : uint8_t {
    Null,
    Boolean,
    Int32, // an integer number from -2^31 to 2^31 - 1
    UInt32, // an integer number from 2^31 to 2^32 - 1
    Int64, // another integer number within 52 bits, or a BigInt from -2^63 to 2^63 - 1
    UInt64, // a BigInt from 2^63 to 2^64 - 1
    Double, // any other number: fractional, NaN, infinite, negative zero, beyond 52 bits
    String, // UTF-8 text of a string or String object
    Date, // milliseconds since the epoch (NaN for an invalid Date)
    Bytes, // the bytes of an ArrayBuffer or typed array
    Json, // UTF-8 JSON text of an array, object, function or Error
};

struct ParameterValue {
    ParameterKind kind = ParameterKind::Null;
    union {
        bool boolean;
        int32_t int32;
        uint32_t uint32;
        int64_t int64;
        uint64_t uint64;
        double number; // Double and Date
    } value { .int64 = 0 };
    SQLData bytes; // String, Json and Bytes

    std::string_view text() const { return bytes.slice(); }
};

std::string_view parameter_kind_name(ParameterKind kind);

} // namespace kiv::sql
