#pragma once
// Parameter values of a PostgreSQL query as the binding hands them over (no script values), the
// statement signature that keys the prepared-statement cache, and the Bind message.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sql/postgres/pg_error.h"

namespace kiv::sql::postgres {

struct Param {
    enum class Kind : uint8_t { Null, Bool, Int32, Int64, Double, Text, Bytes, Date, Json, Array };
    Kind kind = Kind::Null;
    union {
        bool boolean;
        int32_t int32;
        int64_t int64;
        double number; // Double, and Date as milliseconds since 1970
    };
    std::string bytes;           // Text and Json as UTF-8, Bytes as they are
    std::vector<Param> elements; // Array

    Param() : int64(0) {}
    static Param null() { return {}; }
    static Param of_bool(bool value) { Param p; p.kind = Kind::Bool; p.boolean = value; return p; }
    static Param of_int32(int32_t value) { Param p; p.kind = Kind::Int32; p.int32 = value; return p; }
    static Param of_int64(int64_t value) { Param p; p.kind = Kind::Int64; p.int64 = value; return p; }
    static Param of_double(double value) { Param p; p.kind = Kind::Double; p.number = value; return p; }
    static Param of_date(double ms) { Param p; p.kind = Kind::Date; p.number = ms; return p; }
    static Param of_text(std::string_view text) { Param p; p.kind = Kind::Text; p.bytes = text; return p; }
    static Param of_bytes(std::string_view bytes) { Param p; p.kind = Kind::Bytes; p.bytes = bytes; return p; }
    static Param of_json(std::string_view text) { Param p; p.kind = Kind::Json; p.bytes = text; return p; }
    static Param of_array(std::vector<Param> elements) { Param p; p.kind = Kind::Array; p.elements = std::move(elements); return p; }
    // A number as a script gives it: an integer kind when it is one (Int32, Int64 below 2^51),
    // else Double.
    static Param of_number(double value);
};

// The signature of a query: its text and one suffix per parameter kind, and the types named in
// the Parse message (0 lets the server infer one).
struct Signature {
    std::string bytes;
    std::vector<uint32_t> types;
};
// False with `failure` (InvalidQueryBinding, TooManyParameters) and `message` for values that
// cannot be sent: a text or JSON parameter holding a NUL byte (PostgreSQL text cannot store one).
bool make_signature(std::string_view text, const std::vector<Param>& params, Signature& out, ErrorKind& failure, std::string& message);

// The name of a named prepared statement: "P", the first 40 bytes of the signature (broken UTF-8
// shown as U+FFFD), "$" and the counter.
std::string statement_name(std::string_view signature, uint64_t counter);

// Appends a Bind of `params` to the unnamed portal for the statement, with the parameter types the
// server described (or the signature's) and result formats from the column types (none: text).
bool write_bind(std::string& out, std::string_view statement, const std::vector<Param>& params, const std::vector<uint32_t>& types,
                const uint32_t* column_types, size_t column_count, ErrorKind& failure);

// The text form of a value as PostgreSQL reads it for a parameter of `type`.
void param_text(const Param& param, uint32_t type, std::string& out);
// ISO 8601 text of milliseconds since 1970, in UTC.
void iso_date_text(double ms, std::string& out);

} // namespace kiv::sql::postgres
