#pragma once
// Parameter values of MySQL prepared statements as the binding hands them over, engine-free: the
// field type each kind is declared with, the statement signature the connection caches statements
// under, and the COM_STMT_EXECUTE packet with its NULL bitmap.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sql/mysql/mysql_error.h"
#include "sql/mysql/mysql_wire.h"
#include "sql/sql_data.h"

namespace kiv::sql::mysql {

// A DATETIME in UTC.
struct DateTime {
    uint16_t year = 1970;
    uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
    uint32_t microsecond = 0;

    // From a time value in milliseconds (NaN counts as 0); false outside 1970-01-01T00:00:00Z to
    // 9999-12-31T23:59:59Z.
    static bool from_epoch_milliseconds(double milliseconds, DateTime& out);
};
inline constexpr std::string_view date_range_message = "MySQL DATE/DATETIME value must be between 1970-01-01T00:00:00Z and 9999-12-31T23:59:59Z";

struct Param {
    enum class Kind : uint8_t { Null, Boolean, Int32, UInt32, Int64, UInt64, Double, String, Bytes, Json, DateTime };
    union Value {
        bool boolean;
        int32_t int32;
        uint32_t uint32;
        int64_t int64;
        uint64_t uint64;
        double number;
        mysql::DateTime date_time;
    };
    Kind kind = Kind::Null;
    Value value { .uint64 = 0 };
    SQLData bytes; // String and Json: UTF-8; Bytes: raw

    static Param null() { return {}; }
    static Param of_boolean(bool v) { return with(Kind::Boolean, &Value::boolean, v); }
    static Param of_int32(int32_t v) { return with(Kind::Int32, &Value::int32, v); }
    static Param of_uint32(uint32_t v) { return with(Kind::UInt32, &Value::uint32, v); }
    static Param of_int64(int64_t v) { return with(Kind::Int64, &Value::int64, v); }
    static Param of_uint64(uint64_t v) { return with(Kind::UInt64, &Value::uint64, v); }
    static Param of_double(double v) { return with(Kind::Double, &Value::number, v); }
    static Param of_date_time(const mysql::DateTime& v) { return with(Kind::DateTime, &Value::date_time, v); }
    // A script number by its value: integers of the 52-bit range go as LONG (signed or unsigned)
    // or LONGLONG, anything else (fractions, NaN, infinities, negative zero) as DOUBLE.
    static Param of_number(double v);
    // Borrowed texts and bytes must outlive the query; SQLData::to_owned makes them its own.
    static Param of_string(SQLData text) { return with_bytes(Kind::String, std::move(text)); }
    static Param of_json(SQLData text) { return with_bytes(Kind::Json, std::move(text)); }
    static Param of_bytes(SQLData data) { return with_bytes(Kind::Bytes, std::move(data)); }

private:
    template<typename T>
    static Param with(Kind kind, T Value::*member, const T& v)
    {
        Param p;
        p.kind = kind;
        p.value.*member = v;
        return p;
    }
    static Param with_bytes(Kind kind, SQLData data)
    {
        Param p;
        p.kind = kind;
        p.bytes = std::move(data);
        return p;
    }
};

struct ParamType {
    FieldType type = FieldType::Null;
    uint16_t flags = 0; // column_flag::unsigned_flag or 0
};
ParamType param_type(const Param& param);
// The suffix of the signature text for one value ("MYSQL_TYPE_LONG", "UMYSQL_TYPE_LONG", ".null").
std::string_view signature_suffix(const Param& param);
// The query text followed by one suffix per value: statements are cached under its hash.
void append_signature(std::string& out, std::string_view query, std::span<const Param> params);
uint64_t signature_hash(std::string_view signature);

// (count + 7) / 8 bytes; bit i % 8 of byte i / 8 set when value i is null.
void append_null_bitmap(std::string& out, std::span<const Param> params);

// The COM_STMT_EXECUTE packet (sequence id 0) in the write buffer; with `send_types`, each
// parameter's type and unsigned byte. MariaDB has no JSON parameter type (it refuses the packet):
// `json_as_string` declares JSON texts as strings. Overflow when the payload passes the largest
// packet the protocol frames (the buffer is then cut back).
ErrorKind write_execute(std::string& buffer, uint32_t statement_id, std::span<const Param> params, bool send_types, bool json_as_string = false);

} // namespace kiv::sql::mysql
