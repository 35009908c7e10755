// Parameter types, signatures and the execute packet.
#include "sql/mysql/mysql_param.h"

#include <cmath>
#include <cstring>

#include "base/wyhash.h"

namespace kiv::sql::mysql {

namespace {

// Days since 1970-01-01 to a Gregorian date (Howard Hinnant's civil-from-days arithmetic).
void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March the leap day comes
    // last, so it never shifts the months before it.
    days += 719468;
    // An era is 400 years, always 146097 days. Division truncates toward zero, so negative days
    // are lowered first to round down: -1 gives era -1, not 0.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned day_of_era = unsigned(days - era * 146097);
    // Takes the leap days out before dividing by 365. For 1970-01-01 the day of the era is 135080,
    // which gives (135080 - 92 + 3 - 0) / 365 = 369.
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March as 0, and each run of five from there has 153 days. Day of year 306
    // gives (1530 + 2) / 153 = 10, which becomes January 1.
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // January and February belong to the March-based year before, so they add one: 369 + 4 * 400 +
    // 1 = 1970.
    year = int64_t(year_of_era) + era * 400 + (month <= 2);
}

constexpr double max_safe_integer = 2251799813685247.0; // 2^51 - 1, the engine's integer range

} // namespace

bool DateTime::from_epoch_milliseconds(double milliseconds, DateTime& out)
{
    if (std::isnan(milliseconds))
        milliseconds = 0;
    // Rounds down, not toward zero, so -1 ms becomes second -1 and is refused instead of passing
    // as 1970.
    double seconds_floor = std::floor(milliseconds / 1000);
    // The upper bound is the last second of year 9999, and its milliseconds still pass. Infinities
    // fail here, before the cast to an integer; on failure the output is left untouched.
    if (!(seconds_floor >= 0 && seconds_floor <= 253402300799.0))
        return false;
    int64_t seconds = int64_t(seconds_floor);
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(seconds / 86400, year, month, day);
    out.year = uint16_t(year);
    out.month = uint8_t(month);
    out.day = uint8_t(day);
    int64_t in_day = seconds % 86400;
    out.hour = uint8_t(in_day / 3600);
    out.minute = uint8_t(in_day % 3600 / 60);
    out.second = uint8_t(in_day % 60);
    // Keeps whole milliseconds only, so the result is a multiple of 1000: 1500.7 ms is second 1
    // and 500000 microseconds.
    out.microsecond = uint32_t(int64_t(milliseconds - double(seconds) * 1000)) * 1000;
    return true;
}

Param Param::of_number(double v)
{
    // NaN fails the first comparison because it equals nothing; infinities pass it and fail the
    // magnitude bound. Negative zero is kept out because an integer would lose its sign.
    bool integral = std::trunc(v) == v && std::fabs(v) <= max_safe_integer && !(v == 0 && std::signbit(v));
    if (!integral)
        return of_double(v);
    if (v >= -2147483648.0 && v <= 2147483647.0)
        return of_int32(int32_t(v));
    // 3000000000 goes as UInt32, while -3000000000 fits neither 32-bit range and goes as Int64.
    if (v >= 2147483648.0 && v <= 4294967295.0)
        return of_uint32(uint32_t(v));
    return of_int64(int64_t(v));
}

ParamType param_type(const Param& param)
{
    switch (param.kind) {
    case Param::Kind::Null:
        return { FieldType::Null, 0 };
    case Param::Kind::Boolean:
        return { FieldType::Tiny, 0 };
    case Param::Kind::Int32:
        return { FieldType::Long, 0 };
    case Param::Kind::UInt32:
        return { FieldType::Long, column_flag::unsigned_flag };
    case Param::Kind::Int64:
        return { FieldType::LongLong, 0 };
    case Param::Kind::UInt64:
        return { FieldType::LongLong, column_flag::unsigned_flag };
    case Param::Kind::Double:
        return { FieldType::Double, 0 };
    case Param::Kind::String:
        return { FieldType::String, 0 };
    case Param::Kind::Bytes:
        return { FieldType::Blob, 0 };
    case Param::Kind::Json:
        return { FieldType::Json, 0 };
    case Param::Kind::DateTime:
        return { FieldType::DateTime, 0 };
    }
    return {};
}

// Kinds that param_type declares differently need different suffixes: the suffix decides which
// cached statement a value shares, and an execute may leave the types out.
std::string_view signature_suffix(const Param& param)
{
    switch (param.kind) {
    case Param::Kind::Null:
        return ".null";
    case Param::Kind::Boolean:
        return "MYSQL_TYPE_TINY";
    case Param::Kind::Int32:
        return "MYSQL_TYPE_LONG";
    case Param::Kind::UInt32:
        return "UMYSQL_TYPE_LONG";
    case Param::Kind::Int64:
        return "MYSQL_TYPE_LONGLONG";
    case Param::Kind::UInt64:
        return "UMYSQL_TYPE_LONGLONG";
    case Param::Kind::Double:
        return "MYSQL_TYPE_DOUBLE";
    case Param::Kind::String:
        return "MYSQL_TYPE_STRING";
    case Param::Kind::Bytes:
        return "MYSQL_TYPE_BLOB";
    case Param::Kind::Json:
        return "MYSQL_TYPE_JSON";
    case Param::Kind::DateTime:
        return "MYSQL_TYPE_DATETIME";
    }
    return {};
}

void append_signature(std::string& out, std::string_view query, std::span<const Param> params)
{
    // Appends without clearing. "select ?" with the value 5 gives "select ?MYSQL_TYPE_LONG", and
    // with 5.5 it ends in MYSQL_TYPE_DOUBLE, a separate statement.
    out.append(query);
    for (const Param& param : params)
        out.append(signature_suffix(param));
}

uint64_t signature_hash(std::string_view signature) { return Wyhash::one_shot(0, signature); }

void append_null_bitmap(std::string& out, std::span<const Param> params)
{
    // The packet's earlier bytes are already in the string, so bits are set relative to this
    // offset. Nine values take two bytes, and a null at index 9 sets bit 1 of the second.
    size_t start = out.size();
    out.append((params.size() + 7) / 8, '\0');
    for (size_t i = 0; i < params.size(); i++)
        if (params[i].kind == Param::Kind::Null)
            out[start + i / 8] = char(out[start + i / 8] | (1 << (i % 8)));
}

ErrorKind write_execute(std::string& buffer, uint32_t statement_id, std::span<const Param> params, bool send_types, bool json_as_string)
{
    size_t start = buffer.size();
    PacketWriter packet(buffer, 0);
    std::string& out = packet.payload();
    append_u8(out, 0x17);
    append_u32(out, statement_id);
    append_u8(out, 0); // no cursor
    append_u32(out, 1); // iteration count
    // Without parameters the packet ends at the iteration count, with neither bitmap nor type
    // flag.
    if (!params.empty()) {
        append_null_bitmap(out, params);
        // With 0 here the server uses the types bound by an earlier execute of this statement, so
        // the first execute has to send them.
        append_u8(out, send_types ? 1 : 0);
        if (send_types) {
            for (const Param& param : params) {
                ParamType type = param_type(param);
                if (json_as_string && type.type == FieldType::Json)
                    type.type = FieldType::String;
                append_u8(out, uint8_t(type.type));
                append_u8(out, (type.flags & column_flag::unsigned_flag) ? 0x80 : 0);
            }
        }
        // Values follow in parameter order with no separators, so each must be written in exactly
        // the width its declared type implies.
        for (const Param& param : params) {
            switch (param.kind) {
            case Param::Kind::Null:
                // A null writes no bytes, as its bitmap bit already says everything.
                break;
            case Param::Kind::Boolean:
                append_u8(out, param.value.boolean ? 1 : 0);
                break;
            case Param::Kind::Int32:
            case Param::Kind::UInt32:
                // Both signs send the same four bytes; only the unsigned byte in the type list
                // tells the server how to read them.
                append_u32(out, param.value.uint32);
                break;
            case Param::Kind::Int64:
            case Param::Kind::UInt64:
                append_u64(out, param.value.uint64);
                break;
            case Param::Kind::Double: {
                uint64_t bits = 0;
                std::memcpy(&bits, &param.value.number, 8);
                append_u64(out, bits);
                break;
            }
            case Param::Kind::String:
            case Param::Kind::Bytes:
            case Param::Kind::Json:
                append_length_encoded_string(out, param.bytes.slice());
                break;
            case Param::Kind::DateTime: {
                const DateTime& v = param.value.date_time;
                // The length byte counts what follows: 2 for the year and 5 single bytes make 7,
                // and the 4 microsecond bytes make 11. It must agree with the condition on the
                // last append.
                append_u8(out, v.microsecond ? 11 : 7);
                append_u16(out, v.year);
                append_u8(out, v.month);
                append_u8(out, v.day);
                append_u8(out, v.hour);
                append_u8(out, v.minute);
                append_u8(out, v.second);
                if (v.microsecond)
                    append_u32(out, v.microsecond);
                break;
            }
            }
        }
    }
    // Servers refuse commands past their max_allowed_packet, 1 GB at the most: past that the
    // client refuses first, before the bytes go out.
    if (buffer.size() - start - 4 > (uint64_t(1) << 30)) {
        // Cuts back to where this packet began, so requests already waiting in the buffer stay
        // whole and no partial packet follows them.
        buffer.resize(start);
        return ErrorKind::Overflow;
    }
    packet.finish();
    return ErrorKind::None;
}

} // namespace kiv::sql::mysql
