// Statement signatures, parameter text and binary forms, and the Bind message.
#include "sql/postgres/pg_params.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "sql/postgres/pg_types.h"
#include "sql/postgres/pg_wire.h"

namespace kiv::sql::postgres {

namespace {

// Turns a query and its parameters into what the server is sent: a signature, a statement name and
// a Bind message. Param::of_number first narrows script numbers to the smallest fitting kind, and
// that kind then selects both the signature suffix and the declared type. make_signature refuses
// text holding NUL bytes, a check write_bind does not repeat, so it belongs before binding.
// write_bind then picks for each parameter between param_binary, json_text and param_text, guided
// by the parameter's type and kind. Array elements go back through the same text writers
// recursively.
constexpr double two_to_51 = 2251799813685248.0;
// Microseconds between the 1970 epoch of script dates and the 2000 epoch of PostgreSQL's binary
// timestamps.
constexpr int64_t epoch_2000_us = 946684800000000LL;

// Only kinds sent as raw text are searched, arrays recursively. Bytes may hold zeros, because they
// travel as hex digits or behind a length.
bool holds_nul(const Param& param)
{
    switch (param.kind) {
    case Param::Kind::Text:
    case Param::Kind::Json:
        return param.bytes.find('\0') != std::string::npos;
    case Param::Kind::Array:
        for (const Param& element : param.elements)
            if (holds_nul(element))
                return true;
        return false;
    default:
        return false;
    }
}

void number_text(double value, std::string& out)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char buffer[32];
    // to_chars gives the shortest digits that read back as the same double, so 0.1 stays "0.1". It
    // writes no terminator, hence the append up to result.ptr.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void integer_text(int64_t value, std::string& out)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void hex_text(std::string_view bytes, std::string& out)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    // The unsigned loop variable matters: a signed char of 0xff would shift to a negative index
    // into digits. Bytes 00 ff become \x00ff.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
}

void json_quote(std::string_view text, std::string& out)
{
    static constexpr char digits[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(digits[c >> 4]);
                out.push_back(digits[c & 15]);
            } else {
                out.push_back(char(c));
            }
        }
    }
    out.push_back('"');
}

// The value as JSON text, as a script's JSON.stringify writes it.
void json_text(const Param& param, std::string& out)
{
    switch (param.kind) {
    case Param::Kind::Null: out += "null"; return;
    case Param::Kind::Bool: out += param.boolean ? "true" : "false"; return;
    case Param::Kind::Int32: integer_text(param.int32, out); return;
    case Param::Kind::Int64: integer_text(param.int64, out); return;
    case Param::Kind::Double:
        // JSON has no spelling for NaN or the infinities, so number_text must not see them here.
        if (!std::isfinite(param.number))
            out += "null";
        else
            number_text(param.number, out);
        return;
    case Param::Kind::Text: json_quote(param.bytes, out); return;
    // Already serialized, so quoting it again would turn the document into a JSON string.
    case Param::Kind::Json: out += param.bytes; return;
    case Param::Kind::Date: {
        std::string iso;
        iso_date_text(param.number, iso);
        json_quote(iso, out);
        return;
    }
    case Param::Kind::Bytes:
        out += "{\"type\":\"Buffer\",\"data\":[";
        for (size_t i = 0; i < param.bytes.size(); i++) {
            if (i)
                out.push_back(',');
            integer_text(uint8_t(param.bytes[i]), out);
        }
        out += "]}";
        return;
    case Param::Kind::Array:
        out.push_back('[');
        for (size_t i = 0; i < param.elements.size(); i++) {
            if (i)
                out.push_back(',');
            json_text(param.elements[i], out);
        }
        out.push_back(']');
        return;
    }
}

// Quoting keeps commas, braces and the word NULL inside an element from being read as array
// syntax; only the quote and the backslash need escaping within it.
void array_element_quoted(std::string_view text, std::string& out)
{
    out.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// A PostgreSQL array literal; nested arrays are further dimensions.
void array_literal(const Param& param, std::string& out)
{
    out.push_back('{');
    for (size_t i = 0; i < param.elements.size(); i++) {
        if (i)
            out.push_back(',');
        const Param& element = param.elements[i];
        switch (element.kind) {
        // Unquoted NULL is the null element, whereas a text element "NULL" is quoted by the
        // default case and stays a string. The elements 1, null and a"b give {1,NULL,"a\"b"}.
        case Param::Kind::Null: out += "NULL"; break;
        case Param::Kind::Array: array_literal(element, out); break;
        case Param::Kind::Bool: case Param::Kind::Int32: case Param::Kind::Int64: case Param::Kind::Double:
            param_text(element, oid::text, out);
            break;
        default: {
            std::string text;
            param_text(element, oid::text, text);
            array_element_quoted(text, out);
        }
        }
    }
    out.push_back('}');
}

double as_number(const Param& param)
{
    switch (param.kind) {
    case Param::Kind::Bool: return param.boolean ? 1 : 0;
    case Param::Kind::Int32: return param.int32;
    case Param::Kind::Int64: return double(param.int64);
    case Param::Kind::Double:
    case Param::Kind::Date: return param.number;
    case Param::Kind::Null: return 0;
    // Kinds without a numeric reading give NaN, which the int4 case of param_binary turns into 0.
    default: return NAN;
    }
}

bool truthy(const Param& param)
{
    switch (param.kind) {
    case Param::Kind::Null: return false;
    case Param::Kind::Bool: return param.boolean;
    case Param::Kind::Int32: return param.int32 != 0;
    case Param::Kind::Int64: return param.int64 != 0;
    case Param::Kind::Double: return param.number != 0 && !std::isnan(param.number);
    default: return true;
    }
}

// The binary form of a parameter of a binary-written type.
void param_binary(const Param& param, uint32_t type, std::string& out)
{
    switch (type) {
    case oid::boolean:
        put_int32(out, 1);
        out.push_back(truthy(param) ? 1 : 0);
        return;
    case oid::bytea:
        if (param.kind != Param::Kind::Bytes) {
            put_int32(out, 0);
            return;
        }
        put_int32(out, int32_t(param.bytes.size()));
        out += param.bytes;
        return;
    case oid::int4: {
        int32_t value;
        // Clamped in integers, without a detour through double.
        if (param.kind == Param::Kind::Int64)
            value = param.int64 > INT32_MAX ? INT32_MAX : param.int64 < INT32_MIN ? INT32_MIN : int32_t(param.int64);
        else {
            double number = std::trunc(as_number(param));
            // The range is tested before the cast, because converting an out-of-range double to
            // int32_t is undefined. So 2.9 gives 2, 3e9 gives INT32_MAX and NaN gives 0.
            value = std::isnan(number) ? 0 : number >= 2147483647.0 ? INT32_MAX : number <= -2147483648.0 ? INT32_MIN : int32_t(number);
        }
        put_int32(out, 4);
        put_int32(out, value);
        return;
    }
    case oid::float8: {
        double number = param.kind == Param::Kind::Int64 ? double(param.int64) : as_number(param);
        uint64_t bits;
        // Copies the bit pattern, which then goes out as two 32-bit halves, high half first.
        std::memcpy(&bits, &number, 8);
        put_int32(out, 8);
        put_int32(out, int32_t(bits >> 32));
        put_int32(out, int32_t(bits));
        return;
    }
    default: { // timestamp, timestamptz
        double ms = std::trunc(as_number(param));
        // Milliseconds become microseconds before the epoch shift: 946684801500 ms gives 1500000,
        // one and a half seconds into 2000.
        int64_t us = std::isnan(ms) ? 0 : int64_t(ms) * 1000 - epoch_2000_us;
        put_int32(out, 8);
        put_int32(out, int32_t(uint64_t(us) >> 32));
        put_int32(out, int32_t(us));
        return;
    }
    }
}

} // namespace

Param Param::of_number(double value)
{
    // Whole numbers in [-2^51, 2^51) become integers: 3.0 is Int32 and 2147483648.0 is Int64.
    // Negative zero stays a double to keep its sign; NaN fails the first comparison and the
    // infinities fail the range test.
    if (value == std::trunc(value) && value >= -two_to_51 && value < two_to_51 && !(value == 0 && std::signbit(value))) {
        if (value >= -2147483648.0 && value <= 2147483647.0)
            return of_int32(int32_t(value));
        return of_int64(int64_t(value));
    }
    return of_double(value);
}

void iso_date_text(double ms, std::string& out)
{
    if (!std::isfinite(ms)) {
        out += std::isnan(ms) ? "Invalid Date" : ms > 0 ? "infinity" : "-infinity";
        return;
    }
    int64_t total = int64_t(std::floor(ms));
    // Rounds down for times before 1970 too, so in_day is never negative: -1 ms gives day -1 and
    // 86399999 ms, the last millisecond of 1969.
    int64_t days = total >= 0 ? total / 86400000 : -((-total + 86399999) / 86400000);
    int64_t in_day = total - days * 86400000;
    // Days since 1970 to a civil date (proleptic Gregorian).
    int64_t z = days + 719468;
    // Works in 400-year eras of 146097 days, with years starting on 1 March so that the leap day
    // comes last. Day 0 has z = 719468, era 4, doe 135080, yoe 369 and doy 306, hence mp 10 and 1
    // January.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so 1969 becomes 1970 in the day
    // 0 example.
    if (month <= 2)
        year++;
    char buffer[48];
    int length;
    int ms_part = int(in_day % 1000), seconds = int(in_day / 1000 % 60), minutes = int(in_day / 60000 % 60), hours = int(in_day / 3600000);
    // Years outside four digits take a sign and at least six digits, as script ISO dates do: 10000
    // prints as +010000.
    if (year >= 0 && year <= 9999)
        length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", int(year), int(month), int(day), hours, minutes, seconds, ms_part);
    else
        length = std::snprintf(buffer, sizeof buffer, "%+07lld-%02d-%02dT%02d:%02d:%02d.%03dZ", (long long)year, int(month), int(day), hours, minutes, seconds, ms_part);
    out.append(buffer, size_t(length));
}

void param_text(const Param& param, uint32_t type, std::string& out)
{
    switch (param.kind) {
    case Param::Kind::Null: return;
    case Param::Kind::Bool: out += param.boolean ? "true" : "false"; return;
    case Param::Kind::Int32: integer_text(param.int32, out); return;
    case Param::Kind::Int64: integer_text(param.int64, out); return;
    case Param::Kind::Double: number_text(param.number, out); return;
    case Param::Kind::Text: out += param.bytes; return;
    case Param::Kind::Json: out += param.bytes; return;
    case Param::Kind::Bytes: hex_text(param.bytes, out); return;
    case Param::Kind::Date: iso_date_text(param.number, out); return;
    case Param::Kind::Array:
        // The target type decides the array's syntax: [1,2] for json and jsonb, {1,2} for the
        // others.
        if (type == oid::json || type == oid::jsonb)
            json_text(param, out);
        else
            array_literal(param, out);
        return;
    }
}

bool make_signature(std::string_view text, const std::vector<Param>& params, Signature& out, ErrorKind& failure, std::string& message)
{
    if (params.size() > 65535) {
        failure = ErrorKind::TooManyParameters;
        return false;
    }
    size_t nul = text.find('\0');
    // One NUL as the very last byte is accepted and stays in the signature; one anywhere else is
    // refused.
    if (nul != std::string_view::npos && nul + 1 != text.size()) {
        failure = ErrorKind::InvalidQueryBinding;
        message = "The query text holds a NUL byte, which PostgreSQL cannot receive";
        return false;
    }
    out.bytes.assign(text);
    out.types.clear();
    out.types.reserve(params.size());
    // Suffixes make the same query with differently typed parameters distinct: "select $1" with 3
    // becomes "select $1.int4", with 3.5 "select $1.float8". A failure in this loop leaves out
    // partly filled.
    for (size_t i = 0; i < params.size(); i++) {
        const Param& param = params[i];
        if (holds_nul(param)) {
            failure = ErrorKind::InvalidQueryBinding;
            message = "Parameter $" + std::to_string(i + 1) + " holds a NUL byte, which PostgreSQL text cannot store (send it as bytes)";
            return false;
        }
        // Indexed by the numeric value of Param::Kind, so the rows must keep the enum's order.
        // Type 0 is PostgreSQL's unspecified type.
        static constexpr struct {
            std::string_view suffix;
            uint32_t type;
        } kinds[] = {
            { ".null", 0 }, { ".bool", oid::boolean }, { ".int4", oid::int4 }, { ".int8", oid::int8 }, { ".float8", oid::float8 },
            { ".string", 0 }, { ".bytea", oid::bytea }, { ".timestamptz", 0 }, { ".json", 0 }, { ".json", 0 },
        };
        out.bytes += kinds[size_t(param.kind)].suffix;
        out.types.push_back(kinds[size_t(param.kind)].type);
    }
    return true;
}

std::string statement_name(std::string_view signature, uint64_t counter)
{
    std::string name = "P";
    // The 40-byte cut may split a character, and signatures can share their first 40 bytes; the
    // counter at the end tells such names apart. "select $1.int4" with counter 7 gives "Pselect
    // $1.int4$7".
    std::string_view head = signature.substr(0, 40);
    // Whole UTF-8 sequences are kept; a broken or cut one becomes U+FFFD.
    for (size_t i = 0; i < head.size();) {
        unsigned char c = head[i];
        // The lead byte gives the sequence length; 0 marks a stray continuation byte or an invalid
        // lead.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool whole = length && i + length <= head.size();
        for (size_t k = 1; whole && k < length; k++)
            whole = (uint8_t(head[i + k]) & 0xC0) == 0x80;
        if (whole) {
            name.append(head.substr(i, length));
            i += length;
        } else {
            name += "\xEF\xBF\xBD";
            i++;
            // Skips the rest of the broken sequence, so it yields one replacement character
            // instead of one per byte.
            while (i < head.size() && (uint8_t(head[i]) & 0xC0) == 0x80)
                i++;
        }
    }
    name.push_back('$');
    integer_text(int64_t(counter), name);
    return name;
}

bool write_bind(std::string& out, std::string_view statement, const std::vector<Param>& params, const std::vector<uint32_t>& types,
                const uint32_t* column_types, size_t column_count, ErrorKind& failure)
{
    // Both counts go out as 16-bit fields. Checking before the message is opened leaves out
    // untouched on failure.
    if (params.size() > 65535 || column_count > 65535) {
        failure = ErrorKind::TooManyParameters;
        return false;
    }
    // A parameter with no listed type, or with an OID of 65536 or more, is treated as text.
    auto type_of = [&](size_t i) { return i < types.size() && types[i] < 65536 ? types[i] : oid::text; };
    MessageScope message(out, 'B');
    put_cstring(out, "");
    put_cstring(out, statement);
    put_int16(out, int16_t(params.size()));
    // Format codes precede all values, so this condition must match the one in the value loop
    // below, or the server would read text as binary or the reverse. Text stays text even for
    // binary-written types, leaving the server to parse it.
    for (size_t i = 0; i < params.size(); i++)
        put_int16(out, oid::binary_written(type_of(i)) && params[i].kind != Param::Kind::Text ? 1 : 0);
    put_int16(out, int16_t(params.size()));
    std::string text;
    for (size_t i = 0; i < params.size(); i++) {
        const Param& param = params[i];
        uint32_t type = type_of(i);
        if (param.kind == Param::Kind::Null) {
            // Length -1 means NULL and no bytes follow; an empty string has length 0.
            put_int32(out, -1);
            continue;
        }
        if (oid::binary_written(type) && param.kind != Param::Kind::Text) {
            param_binary(param, type, out);
            continue;
        }
        text.clear();
        // A Text parameter bound to a json type becomes a quoted JSON string, while a Json one is
        // passed through as it stands.
        if (type == oid::json || type == oid::jsonb)
            json_text(param, text);
        else
            param_text(param, type, text);
        // The length goes before the bytes, which is why the value is first built in a separate
        // buffer.
        put_int32(out, int32_t(text.size()));
        out += text;
    }
    bool any_binary = false;
    for (size_t i = 0; i < column_count; i++)
        any_binary |= oid::binary_capable(oid::normalized(column_types[i]));
    // A count of zero asks for text in all result columns; otherwise one code per column follows.
    if (!any_binary) {
        put_int16(out, 0);
    } else {
        put_int16(out, int16_t(column_count));
        for (size_t i = 0; i < column_count; i++)
            put_int16(out, oid::binary_capable(oid::normalized(column_types[i])) ? 1 : 0);
    }
    message.finish();
    return true;
}

} // namespace kiv::sql::postgres
