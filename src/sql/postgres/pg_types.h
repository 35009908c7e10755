#pragma once
// Type OIDs the PostgreSQL client knows by number, and the sets that decide binary exchange.

#include <cstdint>

namespace kiv::sql::postgres::oid {

inline constexpr uint32_t unspecified = 0;
inline constexpr uint32_t boolean = 16, bytea = 17, int8 = 20, int2 = 21, int4 = 23, text = 25, oid = 26, xid = 28, cid = 29;
inline constexpr uint32_t json = 114, float4 = 700, float8 = 701, int4_array = 1007, box_array = 1020, float4_array = 1021;
inline constexpr uint32_t date = 1082, time = 1083, timestamp = 1114, timestamptz = 1184, timetz = 1266, numeric = 1700;
inline constexpr uint32_t jsonb = 3802;

// Types above the 16-bit range are user types the client reads as text.
inline uint32_t normalized(uint32_t type) { return type >= 65536 ? text : type; }

// Columns of these types are asked for, and decoded, in binary.
inline bool binary_capable(uint32_t type)
{
    switch (type) {
    case boolean: case bytea: case int4: case float4: case float8: case int4_array: case float4_array:
    case time: case timestamp: case timestamptz: case numeric:
        return true;
    default:
        return false;
    }
}

// Parameters of these types are sent in binary.
inline bool binary_written(uint32_t type)
{
    switch (type) {
    case boolean: case bytea: case int4: case float8: case timestamp: case timestamptz:
        return true;
    default:
        return false;
    }
}

} // namespace kiv::sql::postgres::oid
