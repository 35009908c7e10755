// Text and binary row decoding.
#include "sql/mysql/mysql_row.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "sql/sql_date_time.h"

namespace kiv::sql::mysql {

namespace {

// Decodes one MySQL result row into an array of DataCells, one per column, from a Reader over the
// packet. The text decoder parses the server's printed values by column type. The binary decoder
// reads a NULL bitmap first, then fixed-width numbers through one switch and length-prefixed
// values through a second. Both reset a cell, name it and then fill it through the small setters,
// so a NULL column still has its name. Bytes are borrowed from the packet, except for texts the
// binary path prints into the scratch buffer, which is reset before each binary row. A malformed
// row ends decoding at once, with earlier cells already written.
constexpr size_t scratch_per_column = 24; // the longest 64-bit decimal, or a TIME text

// Stores only the pointer and length, so the text must outlive the cell; callers pass packet
// bytes, scratch pieces or a literal.
void set_text(DataCell& cell, CellTag tag, std::string_view text)
{
    cell.tag = tag;
    cell.value.bytes = { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}
void set_int32(DataCell& cell, int32_t v)
{
    cell.tag = CellTag::Int32;
    cell.value.int32 = v;
}
void set_uint32(DataCell& cell, uint32_t v)
{
    cell.tag = CellTag::UInt32;
    cell.value.uint32 = v;
}
void set_float(DataCell& cell, double v)
{
    cell.tag = CellTag::Float;
    cell.value.number = v;
}
void set_date(DataCell& cell, double milliseconds)
{
    cell.tag = CellTag::Date;
    cell.value.number = milliseconds;
}

// Decimal digits with an optional sign; "_" may stand between two digits.
bool parse_integer(std::string_view text, bool& negative, uint64_t& magnitude)
{
    negative = false;
    magnitude = 0;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    bool previous_digit = false;
    for (; i < text.size(); i++) {
        char c = text[i];
        if (c == '_') {
            if (!previous_digit || i + 1 == text.size() || text[i + 1] < '0' || text[i + 1] > '9')
                return false;
            previous_digit = false;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, since the product could wrap. With 1844674407370955161 read so
        // far, a digit 5 still passes and gives 2^64 - 1, while a digit 6 makes the limit one
        // smaller and fails.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
        previous_digit = true;
    }
    return true;
}

// Writes `out` only on success, so a caller's initial value survives a failed parse.
bool parse_signed(std::string_view text, int64_t& out)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!parse_integer(text, negative, magnitude))
        return false;
    if (negative) {
        // The negative side reaches one further than the positive: a magnitude of exactly 2^63 is
        // allowed here and becomes INT64_MIN through the unsigned subtraction below, where
        // negating a signed value would overflow.
        if (magnitude > uint64_t(1) << 63)
            return false;
        out = int64_t(0 - magnitude);
    } else {
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
            return false;
        out = int64_t(magnitude);
    }
    return true;
}

// Any minus sign is refused, even in "-0". Unlike `parse_signed`, it parses straight into `out`,
// so a refused "-5" leaves 5 there.
bool parse_unsigned(std::string_view text, uint64_t& out)
{
    bool negative = false;
    return parse_integer(text, negative, out) && !negative;
}

// Reads the longest leading number and ignores what follows, so "1.5abc" gives 1.5; a text with no
// number at its start gives NaN.
double parse_float_prefix(std::string_view text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // `std::from_chars` does not take a leading plus, so it is stepped over first.
    if (begin != end && *begin == '+')
        begin++;
    double value = 0;
    auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

bool is_leap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01, negative before it, in the Gregorian calendar. For 1970-01-01 itself the
// shifted year is 1969, so era 4, year of era 369, day of year 306 and day of era 135080; 4 *
// 146097 + 135080 - 719468 is 0. The fields must already be in range.
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of a year, where it shifts no other month.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are moved down first: January of year 0
    // becomes year -1, which must land in era -1 as year 399 of it.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const uint32_t year_of_era = uint32_t(year - era * 400);
    // Gives the days before a month counted from March: 0 for March, 31 for April, 61 for May, 92
    // for June.
    const uint32_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const uint32_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + int64_t(day_of_era) - 719468;
}

// BIT(1) is a boolean, wider BITs their bytes.
void set_bit(DataCell& cell, const Column& column, std::string_view bytes)
{
    if (column.column_length == 1) {
        cell.tag = CellTag::Boolean;
        // An empty value reads as false, as does a first byte other than 1.
        cell.value.boolean = !bytes.empty() && bytes[0] == 1;
        return;
    }
    set_text(cell, CellTag::RawBytes, bytes);
}

void set_string_or_bytes(DataCell& cell, const Column& column, std::string_view bytes)
{
    // `is_binary` wants both the binary flag and the binary charset, so a text column that carries
    // the flag with another charset remains a String.
    set_text(cell, column.is_binary() ? CellTag::RawBytes : CellTag::String, bytes);
}

// Must run after the cell is reset, which would wipe the name. A numeric column name stores its
// own number as the index, while named and duplicate columns store their position in the row.
void name_cell(DataCell& cell, const ColumnIdentifier& identifier, size_t position)
{
    switch (identifier.kind) {
    case ColumnIdentifier::Kind::Name:
        cell.name_kind = CellNameKind::Named;
        cell.index = uint32_t(position);
        break;
    case ColumnIdentifier::Kind::Index:
        cell.name_kind = CellNameKind::Index;
        cell.index = identifier.number;
        break;
    case ColumnIdentifier::Kind::Duplicate:
        cell.name_kind = CellNameKind::Duplicate;
        cell.index = uint32_t(position);
        break;
    }
}

} // namespace

double date_milliseconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second, uint32_t microsecond)
{
    static constexpr uint8_t month_days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month has to be checked before it indexes `month_days`. Zero months and days, as in
    // MySQL's "0000-00-00", give NaN here.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::numeric_limits<double>::quiet_NaN();
    // February has 29 days in 2000 and 2024 but 28 in 1900, so 1900-02-29 gives NaN.
    uint32_t length = month_days[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
    if (day > length)
        return std::numeric_limits<double>::quiet_NaN();
    int64_t days = days_from_civil(year, month, day);
    int64_t seconds = days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + int64_t(second);
    // The integer division drops what is below a millisecond: 123456 microseconds add 123.
    return double(seconds) * 1000 + double(microsecond / 1000);
}

// Hands out the next unused piece and never grows the buffer, because a resize could move texts
// that earlier cells of the row point to. Null means the row's reservation is used up.
char* RowDecoder::scratch(size_t length)
{
    if (scratch_used_ + length > scratch_.size())
        return nullptr;
    char* at = scratch_.data() + scratch_used_;
    scratch_used_ += length;
    return at;
}

// Must run before the first cell of a row is filled. Reserves one piece per column, which is
// enough because a column asks for at most one.
void RowDecoder::reset_scratch(size_t columns)
{
    // Only grows: a result's rows all fit in what its first row took.
    if (scratch_.size() < columns * scratch_per_column)
        scratch_.resize(columns * scratch_per_column);
    // Starting over at zero lets this row overwrite the texts of the previous one, whose cells are
    // no longer valid from here on.
    scratch_used_ = 0;
}

// `names` and `cells` must have at least as many entries as `columns`; they are indexed without a
// check.
ErrorKind RowDecoder::decode_text(std::span<const Column> columns, std::span<const ColumnIdentifier> names, Reader& row, ResultMode mode, bool bigint, DataCell* cells)
{
    for (size_t i = 0; i < columns.size(); i++) {
        DataCell& cell = cells[i];
        cell = DataCell::null();
        const Column& column = columns[i];
        name_cell(cell, names[i], i);
        // 0xFB marks NULL in a text row. It has to be looked for before the string is read, since
        // `length_encoded` would take it as the length 251.
        if (row.peek() == 0xFB) {
            row.skip(1);
            continue;
        }
        std::string_view text;
        if (!row.length_encoded_string(text))
            return ErrorKind::InvalidResultRow;
        // Raw mode hands over the server's text bytes before any parsing by type.
        if (mode == ResultMode::Raw) {
            set_text(cell, CellTag::RawBytes, text);
            continue;
        }
        switch (column.type) {
        case FieldType::Tiny:
        case FieldType::Short:
        case FieldType::Year: {
            int64_t value = 0;
            // The signed 64-bit parse serves unsigned columns too, since every 16-bit and 32-bit
            // unsigned value fits in an int64_t.
            bool parsed = parse_signed(text, value);
            if (column.is_unsigned())
                set_uint32(cell, parsed ? uint16_t(value) : 0);
            else
                set_int32(cell, parsed ? int16_t(value) : 0);
            break;
        }
        case FieldType::Long:
        case FieldType::Int24: {
            int64_t value = 0;
            bool parsed = parse_signed(text, value);
            if (column.is_unsigned())
                set_uint32(cell, parsed ? uint32_t(value) : 0);
            else
                set_int32(cell, parsed ? int32_t(value) : (column.type == FieldType::Long ? INT32_MIN : -8388608));
            break;
        }
        case FieldType::LongLong:
            if (column.is_unsigned()) {
                uint64_t value = 0;
                // The reset is needed because a failed `parse_unsigned` can leave a partial number
                // in `value`.
                if (!parse_unsigned(text, value))
                    value = 0;
                // The cell's type follows the value, not the column: 4294967295 becomes a UInt32,
                // and 4294967296 a UInt64 with `bigint` or else the server's own digits, borrowed
                // from the packet without any scratch.
                if (value <= UINT32_MAX)
                    set_uint32(cell, uint32_t(value));
                else if (bigint) {
                    cell.tag = CellTag::UInt64;
                    cell.value.uint64 = value;
                } else
                    set_text(cell, CellTag::String, text);
            } else {
                int64_t value = 0;
                if (!parse_signed(text, value))
                    value = 0;
                if (value >= INT32_MIN && value <= INT32_MAX)
                    set_int32(cell, int32_t(value));
                else if (bigint) {
                    cell.tag = CellTag::Int64;
                    cell.value.int64 = value;
                } else
                    set_text(cell, CellTag::String, text);
            }
            break;
        case FieldType::Float:
        case FieldType::Double:
            set_float(cell, parse_float_prefix(text));
            break;
        case FieldType::Timestamp:
        case FieldType::Date:
        case FieldType::DateTime: {
            auto parsed = SQLDateTime::parse_text(text, true, false);
            set_date(cell, parsed ? date_milliseconds(parsed->year, parsed->month, parsed->day, parsed->hour, parsed->minute, parsed->second, parsed->microsecond) : std::numeric_limits<double>::quiet_NaN());
            break;
        }
        case FieldType::Time:
        // Decimals stay text, so no digits are lost to a double.
        case FieldType::NewDecimal:
            set_text(cell, CellTag::String, text);
            break;
        case FieldType::Bit:
            set_bit(cell, column, text);
            break;
        case FieldType::Json:
            set_text(cell, CellTag::Json, text);
            break;
        default:
            set_string_or_bytes(cell, column, text);
            break;
        }
    }
    return ErrorKind::None;
}

ErrorKind RowDecoder::decode_binary(std::span<const Column> columns, std::span<const ColumnIdentifier> names, Reader& row, ResultMode mode, bool bigint, DataCell* cells)
{
    reset_scratch(columns.size());
    std::string_view bitmap;
    // Skips the header byte, then takes the NULL bitmap. Its first two bits are reserved, so n
    // columns need n + 2 bits rounded up to bytes, which is (n + 9) / 8: 6 columns take one byte,
    // 7 take two.
    if (!row.skip(1) || !row.bytes((columns.size() + 9) / 8, bitmap))
        return ErrorKind::InvalidResultRow;
    for (size_t i = 0; i < columns.size(); i++) {
        DataCell& cell = cells[i];
        cell = DataCell::null();
        const Column& column = columns[i];
        name_cell(cell, names[i], i);
        // Column 0 starts at bit 2, after the reserved bits; column 6 is bit 8, the lowest bit of
        // the second byte.
        size_t bit = i + 2;
        // A NULL column has no bytes in the row, so the reader must not move for it.
        if (uint8_t(bitmap[bit / 8]) & (1u << (bit % 8)))
            continue;
        // Fixed-width values; raw mode keeps their bytes.
        size_t width = 0;
        switch (column.type) {
        case FieldType::Tiny:
            width = 1;
            break;
        case FieldType::Short:
        case FieldType::Year:
            width = 2;
            break;
        case FieldType::Long:
        case FieldType::Int24:
        case FieldType::Float:
            width = 4;
            break;
        case FieldType::LongLong:
        case FieldType::Double:
            width = 8;
            break;
        default:
            break;
        }
        // A width of zero means the value carries its own length and is left to the second switch.
        if (width) {
            // The start is taken before `skip` moves past it, and the bytes are read only once
            // `skip` has proved that they are there.
            const uint8_t* at = row.current();
            uint64_t raw = 0;
            if (!row.skip(width))
                return ErrorKind::InvalidResultRow;
            // Assembles the value lowest byte first, whatever the host's byte order: 0x34 0x12
            // becomes 0x1234.
            for (size_t b = 0; b < width; b++)
                raw |= uint64_t(at[b]) << (8 * b);
            if (mode == ResultMode::Raw) {
                // A MEDIUMINT travels in four bytes, of which raw mode keeps the three that hold
                // the value.
                set_text(cell, CellTag::RawBytes, { reinterpret_cast<const char*>(at), column.type == FieldType::Int24 ? 3 : width });
                continue;
            }
            bool is_unsigned = column.is_unsigned();
            switch (column.type) {
            case FieldType::Tiny:
                // The cast to the column's own width decides the sign: a raw 0xFF is 255 when
                // unsigned and -1 when signed.
                is_unsigned ? set_uint32(cell, uint8_t(raw)) : set_int32(cell, int8_t(raw));
                break;
            case FieldType::Short:
                is_unsigned ? set_uint32(cell, uint16_t(raw)) : set_int32(cell, int16_t(raw));
                break;
            case FieldType::Year:
                set_uint32(cell, uint16_t(raw));
                break;
            case FieldType::Long:
                is_unsigned ? set_uint32(cell, uint32_t(raw)) : set_int32(cell, int32_t(raw));
                break;
            case FieldType::Int24: {
                uint32_t value = uint32_t(raw) & 0xFFFFFF;
                if (is_unsigned)
                    set_uint32(cell, value);
                else
                    set_int32(cell, int32_t(value << 8) >> 8);
                break;
            }
            case FieldType::Float: {
                float value = 0;
                uint32_t bits = uint32_t(raw);
                // Copies the bit pattern; a cast from the integer would convert its numeric value
                // instead.
                std::memcpy(&value, &bits, 4);
                set_float(cell, value);
                break;
            }
            case FieldType::Double: {
                double value = 0;
                std::memcpy(&value, &raw, 8);
                set_float(cell, value);
                break;
            }
            case FieldType::LongLong: {
                // The same rule as in text rows: a value that fits in 32 bits gives a 32-bit cell.
                // Signed columns compare the value as int64_t, since a raw -1 is a huge unsigned
                // number.
                bool fits = is_unsigned ? raw <= UINT32_MAX : int64_t(raw) >= INT32_MIN && int64_t(raw) <= INT32_MAX;
                if (fits) {
                    is_unsigned ? set_uint32(cell, uint32_t(raw)) : set_int32(cell, int32_t(int64_t(raw)));
                } else if (bigint) {
                    cell.tag = is_unsigned ? CellTag::UInt64 : CellTag::Int64;
                    cell.value.uint64 = raw;
                } else {
                    // Not null, because `reset_scratch` set aside one such piece for each column.
                    // The longest 64-bit decimal, sign included, has 20 characters and fits.
                    char* text = scratch(scratch_per_column);
                    auto result = is_unsigned ? std::to_chars(text, text + scratch_per_column, raw) : std::to_chars(text, text + scratch_per_column, int64_t(raw));
                    // `std::to_chars` writes no NUL, so the length comes from its end pointer.
                    set_text(cell, CellTag::String, { text, size_t(result.ptr - text) });
                }
                break;
            }
            default:
                break;
            }
            continue;
        }
        switch (column.type) {
        case FieldType::Timestamp:
        case FieldType::Date:
        case FieldType::DateTime: {
            uint8_t length = 0;
            if (!row.u8(length))
                return ErrorKind::InvalidResultRow;
            uint16_t year = 0;
            uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
            uint32_t microsecond = 0;
            // A zero length is how the protocol sends an all-zero date. It gives an invalid date,
            // not a null cell.
            if (length == 0) {
                set_date(cell, std::numeric_limits<double>::quiet_NaN());
                break;
            }
            // Four bytes hold year, month and day, seven add the time and eleven the microseconds.
            // Another length is refused before any field is read, and fields that were not sent
            // remain zero, so a plain date means midnight.
            if (length != 4 && length != 7 && length != 11)
                return ErrorKind::InvalidBinaryValue;
            if (!row.u16(year) || !row.u8(month) || !row.u8(day))
                return ErrorKind::InvalidResultRow;
            if (length >= 7 && (!row.u8(hour) || !row.u8(minute) || !row.u8(second)))
                return ErrorKind::InvalidResultRow;
            if (length == 11 && !row.u32(microsecond))
                return ErrorKind::InvalidResultRow;
            set_date(cell, date_milliseconds(year, month, day, hour, minute, second, microsecond));
            break;
        }
        case FieldType::Time: {
            uint8_t length = 0;
            if (!row.u8(length))
                return ErrorKind::InvalidResultRow;
            if (length == 0) {
                // The literal lives as long as the program, so this cell needs no scratch.
                set_text(cell, CellTag::String, "00:00:00");
                break;
            }
            // Eight bytes are the sign, four bytes of days, then hour, minute and second; twelve
            // add four bytes of microseconds.
            if (length != 8 && length != 12)
                return ErrorKind::InvalidBinaryValue;
            uint8_t negative = 0, hour = 0, minute = 0, second = 0;
            uint32_t days = 0, microsecond = 0;
            if (!row.u8(negative) || !row.u32(days) || !row.u8(hour) || !row.u8(minute) || !row.u8(second))
                return ErrorKind::InvalidResultRow;
            if (length == 12 && !row.u32(microsecond))
                return ErrorKind::InvalidResultRow;
            // Days are folded into the hours, as MySQL prints TIME: 34 days and 22 hours are 838
            // hours. The 64-bit type holds even the largest day count times 24.
            uint64_t hours = uint64_t(days) * 24 + hour;
            char* text = scratch(scratch_per_column);
            // Hours are padded to at least two digits, so 5 prints as "05". The longest possible
            // output is a sign, 12 digits of hours and two fields of three digits with their
            // colons, 21 characters and a NUL, which fits the piece.
            int written = std::snprintf(text, scratch_per_column, "%s%0*llu:%02u:%02u", negative ? "-" : "", hours >= 100 ? 3 : 2, static_cast<unsigned long long>(hours), minute, second);
            set_text(cell, CellTag::String, { text, size_t(written) });
            break;
        }
        default: {
            std::string_view bytes;
            // NULL was already settled by the bitmap, so what comes here is a real length and its
            // bytes, borrowed from the packet.
            if (!row.length_encoded_string(bytes))
                return ErrorKind::InvalidResultRow;
            if (column.type == FieldType::Bit)
                set_bit(cell, column, bytes);
            else if (mode == ResultMode::Raw)
                set_text(cell, CellTag::RawBytes, bytes);
            else if (column.type == FieldType::Json)
                set_text(cell, CellTag::Json, bytes);
            else if (column.type == FieldType::NewDecimal || column.type == FieldType::Decimal)
                set_text(cell, CellTag::String, bytes);
            else
                set_string_or_bytes(cell, column, bytes);
            break;
        }
        }
    }
    return ErrorKind::None;
}

} // namespace kiv::sql::mysql
