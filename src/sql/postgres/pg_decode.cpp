// Text and binary decoding of PostgreSQL column values.
#include "sql/postgres/pg_decode.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sql/postgres/pg_types.h"
#include "sql/postgres/pg_wire.h"
#include "sql/sql_date_time.h"
#include "sql/sql_time_text.h"

namespace kiv::sql::postgres {

namespace {

// Milliseconds from 1970-01-01 to 2000-01-01 in UTC: 10957 days of 86400000 ms. PostgreSQL counts
// binary timestamps from 2000, so decode_value adds this to reach the Unix epoch.
constexpr double epoch_2000_ms = 946684800000.0;

// Borrows the bytes instead of copying them. The cell points into the caller's buffer, so that
// buffer has to outlive the cell; owns is cleared to mark this.
void set_text(DataCell& cell, CellTag tag, std::string_view bytes)
{
    cell.tag = tag;
    cell.owns = false;
    cell.value.bytes = { reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() };
}

// A cell that owns a copy of `bytes`.
bool set_owned(DataCell& cell, CellTag tag, std::string_view bytes)
{
    // Empty input allocates nothing: the cell gets a null pointer, length 0 and owns false, and
    // the call still succeeds. A false result therefore means only that malloc failed, and the
    // cell is untouched in that case.
    uint8_t* copy = nullptr;
    if (!bytes.empty()) {
        copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
        if (!copy)
            return false;
        std::memcpy(copy, bytes.data(), bytes.size());
    }
    cell.tag = tag;
    cell.owns = !bytes.empty();
    cell.value.bytes = { copy, bytes.size() };
    return true;
}

// Writes the tag and the number only; owns stays as the caller had it.
void set_number(DataCell& cell, double value)
{
    cell.tag = CellTag::Float;
    cell.value.number = value;
}

// The tag is a parameter because the number slot serves several kinds of cell: Date, DateWithZone,
// and also Float when ArrayParser stores an infinity. For dates the value is milliseconds since
// 1970 in UTC, with infinities and NaN passed through as they are.
void set_date(DataCell& cell, CellTag tag, double ms)
{
    cell.tag = tag;
    cell.value.number = ms;
}

bool equals_null_word(std::string_view text)
{
    // OR with 32 sets the bit that separates lower from upper case in ASCII, so NULL, null and
    // Null all match without a locale lookup.
    return text.size() == 4 && (text[0] | 32) == 'n' && (text[1] | 32) == 'u' && (text[2] | 32) == 'l' && (text[3] | 32) == 'l';
}

// Only `text` is folded, so `word` has to be given in lower case. Signs and spaces in `word` work
// too, because '+', '-' and ' ' already have bit 32 set.
bool equals_ignoring_case(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); i++)
        if ((text[i] | 32) != word[i])
            return false;
    return true;
}

// Signed decimal with '_' between digits; false on overflow or any other character.
template<typename Integer>
bool parse_integer(std::string_view text, Integer& out)
{
    // `out` is written only on success. Callers that want a fallback, such as the 0 used in
    // decode_text, have to assign it themselves after a false return.
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // Rejects empty text and a sign with nothing after it.
    if (at == text.size())
        return false;
    // The common text: up to 18 plain digits, which cannot overflow 64 bits.
    if (text.size() - at <= 18) {
        uint64_t small = 0;
        size_t digits = at;
        for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; digits++)
            small = small * 10 + uint64_t(text[digits] - '0');
        if (digits == text.size()) {
            // The largest allowed magnitude. The minimum is negated in 128 bits because its
            // magnitude does not fit its own type: for int32_t, -2147483648 gives the limit
            // 2147483648, one more than the positive limit. For unsigned types the minimum is 0,
            // so a negative limit of 0 lets "-0" through and nothing else.
            uint64_t limit = negative ? uint64_t(-(__int128(std::numeric_limits<Integer>::min()))) : uint64_t(std::numeric_limits<Integer>::max());
            if (small > limit || (negative && !std::numeric_limits<Integer>::is_signed && small))
                return false;
            out = negative ? Integer(-__int128(small)) : Integer(small);
            return true;
        }
    }
    using Wide = unsigned __int128;
    // Reached by longer text, text with '_' and text with a bad character. Parsing restarts from
    // the first character after the sign, so nothing computed in the short path is reused.
    Wide value = 0;
    Wide limit = negative ? Wide(-(__int128(std::numeric_limits<Integer>::min()))) : Wide(std::numeric_limits<Integer>::max());
    bool previous_digit = false;
    for (; at < text.size(); at++) {
        char c = text[at];
        // A '_' counts only between two digits: "1_000" gives 1000, while "_1", "1_" and "1__0"
        // fall through to the digit check below and fail.
        if (c == '_' && previous_digit && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') {
            previous_digit = false;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        previous_digit = true;
        value = value * 10 + Wide(c - '0');
        // Checking after each digit keeps `value` at or below the limit before the next
        // multiplication, so the 128-bit accumulator cannot wrap however long the text is.
        if (value > limit)
            return false;
    }
    if (negative && !std::numeric_limits<Integer>::is_signed && value)
        return false;
    out = negative ? Integer(-__int128(value)) : Integer(value);
    return true;
}

// Infinities are matched by hand first; the rest goes to from_chars, which does not depend on the
// locale. Any conversion error, including empty text, comes back as NaN instead of a separate
// failure flag.
double parse_double(std::string_view text)
{
    if (equals_ignoring_case(text, "infinity") || equals_ignoring_case(text, "+infinity"))
        return INFINITY;
    if (equals_ignoring_case(text, "-infinity"))
        return -INFINITY;
    const char* begin = text.data();
    // from_chars accepts a leading minus but not a leading plus, so the plus is stepped over.
    if (!text.empty() && text[0] == '+')
        begin++;
    double value = NAN;
    auto result = std::from_chars(begin, text.data() + text.size(), value);
    if (result.ec != std::errc())
        return NAN;
    return value;
}

// Returns the value 0 to 15, or -1 for a character that is not a hex digit; callers test for a
// negative result.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 32) >= 'a' && (c | 32) <= 'f')
        return (c | 32) - 'a' + 10;
    return -1;
}

// Hex pairs into an owned bytes cell.
bool decode_hex(std::string_view hex, DataCell& out, ErrorKind& failure)
{
    // Two digits make one byte, so an odd count cannot be decoded. Checking it here also keeps
    // hex[2 * i + 1] in range in the loop below.
    if (hex.size() % 2) {
        failure = ErrorKind::InvalidByteSequence;
        return false;
    }
    size_t length = hex.size() / 2;
    uint8_t* bytes = length ? static_cast<uint8_t*>(std::malloc(length)) : nullptr;
    if (length && !bytes) {
        failure = ErrorKind::OutOfMemory;
        return false;
    }
    for (size_t i = 0; i < length; i++) {
        int high = hex_digit(hex[2 * i]), low = hex_digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            // The buffer is not yet attached to `out`, so it has to be released here. `out` is
            // filled in only after the whole text has decoded.
            std::free(bytes);
            failure = ErrorKind::InvalidByteSequence;
            return false;
        }
        bytes[i] = uint8_t(high << 4 | low);
    }
    out.tag = CellTag::Bytes;
    out.owns = length != 0;
    out.value.bytes = { bytes, length };
    return true;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar. Years are counted from March, which
// puts the leap day at the end of the year, and are grouped into 400-year eras of 146097 days. For
// 2000-03-01 the era is 5 and the day within it 0, so the result is 5 * 146097 - 719468 = 11017.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to get the floor.
    // Year -1 then lands in era -1 with yoe 399, keeping yoe within 0 to 399.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yoe = unsigned(year - era * 400);
    unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// A fixed count of digits at `at`; false when fewer are there.
bool digits(std::string_view text, size_t& at, size_t count, int& out)
{
    // `at` and `out` change only when all `count` digits are present, so after a failure the
    // caller's position still points at the text that did not match.
    if (at + count > text.size())
        return false;
    int value = 0;
    for (size_t i = 0; i < count; i++) {
        char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    out = value;
    return true;
}

// Recursive descent over the text form of an array. `at` is the shared cursor: parse looks at one
// character and picks quoted, unquoted or a nested parse, and each of these leaves the cursor just
// past what it consumed. Elements without escapes are borrowed from `text`, so `text` has to
// outlive the resulting cells.
struct ArrayParser {
    std::string_view text;
    size_t at = 0;
    uint32_t type;
    // Chooses between Int64 cells and plain text for type 1016 elements.
    bool bigint;
    // Holds the reason reported when a method returns false. Most failures just return false and
    // rely on this default; only the more specific ones overwrite it.
    ErrorKind failure = ErrorKind::UnsupportedArrayFormat;

    // The text of a box contains commas itself, so PostgreSQL separates box elements with ';'.
    char separator() const { return type == oid::box_array ? ';' : ','; }
    // Switches on the JSON rules: '[' opens a nested array, quoted elements get the Json tag, and
    // true and false have to be spelled out in full.
    bool json() const { return type == 199 || type == 3807; }
    bool date_like() const { return type == 1115 || type == 1182 || type == 1185; }
    // Types whose unquoted elements are taken as raw tokens, with no attempt to recognise numbers
    // or booleans. Type 1182 is listed here and in date_like, so its unquoted tokens still become
    // dates in unquoted.
    bool text_elements() const
    {
        switch (type) {
        case 143: case 629: case 651: case 719: case 775: case 791: case 1002: case 1003: case 1006: case 1009:
        case 1014: case 1015: case 1017: case 1018: case 1019: case 1020: case 1027: case 1034: case 1040: case 1041:
        case 1182: case 1183: case 1187: case 1231: case 1270: case 1561: case 1563: case 2951: case 10052: case 12052:
            return true;
        default:
            return false;
        }
    }

    // Takes over the cell. Capacity starts at 4 and doubles, clamped to UINT32_MAX so that the
    // 32-bit count cannot wrap.
    bool push(CellArray& array, DataCell cell)
    {
        if (array.count == array.capacity) {
            if (array.capacity == UINT32_MAX)
                return false;
            uint32_t grown = array.capacity ? (array.capacity > UINT32_MAX / 2 ? UINT32_MAX : array.capacity * 2) : 4;
            auto* cells = static_cast<DataCell*>(std::realloc(array.cells, sizeof(DataCell) * grown));
            // A failed realloc leaves the old block valid and array.cells still pointing at it, so
            // parse can release the earlier elements. The new cell is not in the array yet and has
            // to be released here.
            if (!cells) {
                failure = ErrorKind::OutOfMemory;
                cell.deinit();
                return false;
            }
            array.cells = cells;
            array.capacity = grown;
        }
        array.cells[array.count++] = cell;
        return true;
    }

    // The content of a quoted element with its escapes undone; borrowed when there are none.
    bool unescape(std::string_view raw, DataCell& cell, CellTag tag)
    {
        // Without a backslash the raw slice is already the final text, which saves an allocation
        // for ordinary elements.
        if (raw.find('\\') == std::string_view::npos) {
            set_text(cell, tag, raw);
            return true;
        }
        std::string out;
        out.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); i++) {
            char c = raw[i];
            if (c != '\\' || i + 1 == raw.size()) {
                out.push_back(c);
                continue;
            }
            char next = raw[++i];
            switch (next) {
            case '"': case '\'': case '/': case '\\': out.push_back(next); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'x': {
                // Missing digits at the end of the text count as bad digits, so "\x4" fails
                // instead of reading past the slice. "\x41" becomes 'A'.
                int high = i + 1 < raw.size() ? hex_digit(raw[i + 1]) : -1;
                int low = i + 2 < raw.size() ? hex_digit(raw[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    failure = ErrorKind::InvalidByteSequence;
                    return false;
                }
                out.push_back(char(high << 4 | low));
                i += 2;
                break;
            }
            default:
                failure = ErrorKind::InvalidByteSequence;
                return false;
            }
        }
        // `out` is a local string, so the cell needs its own copy; borrowing would leave it
        // dangling once this method returns.
        if (!set_owned(cell, tag, out)) {
            failure = ErrorKind::OutOfMemory;
            return false;
        }
        return true;
    }

    // Called with the cursor on the opening quote. It first finds the matching closing quote, then
    // decodes the slice between them according to the element type.
    bool quoted(DataCell& cell)
    {
        size_t start = ++at;
        while (at < text.size() && text[at] != '"') {
            // Steps over the escaped character as well, so that an escaped quote does not end the
            // element. If the text ends right after a backslash, the cursor lands beyond the end,
            // which is why the test below uses >= instead of ==.
            if (text[at] == '\\')
                at++;
            at++;
        }
        if (at >= text.size())
            return false;
        std::string_view raw = text.substr(start, at - start);
        at++;
        if (json())
            return unescape(raw, cell, CellTag::Json);
        if (type == 1001) {
            // Inside a quoted element the backslash of the \x prefix is itself escaped, so the raw
            // text starts with two backslashes and an x. The hex digits begin at offset 3.
            if (raw.size() < 3 || raw[0] != '\\' || raw[1] != '\\' || raw[2] != 'x') {
                failure = ErrorKind::UnsupportedByteaFormat;
                return false;
            }
            if (!decode_hex(raw.substr(3), cell, failure))
                return false;
            return true;
        }
        if (date_like()) {
            set_date(cell, CellTag::Date, parse_date_text(raw));
            return true;
        }
        if (raw.empty()) {
            set_text(cell, CellTag::String, raw);
            return true;
        }
        return unescape(raw, cell, CellTag::String);
    }

    // Index of the separator or closing bracket that ends an unquoted element, or the end of the
    // text. It does not move the cursor.
    size_t token_end() const
    {
        size_t end = at;
        while (end < text.size() && text[end] != separator() && text[end] != '}' && text[end] != ']')
            end++;
        return end;
    }

    // Checks the shape of the token, then picks the cell type from that shape and the array type.
    // A dot or an exponent gives a Float, so "1e3" is 1000.0 even in an array whose plain numbers
    // become Int32.
    bool number(DataCell& cell)
    {
        size_t end = token_end();
        std::string_view token = text.substr(at, end - at);
        if (equals_ignoring_case(token, "-infinity")) {
            at = end;
            set_date(cell, date_like() ? CellTag::Date : CellTag::Float, -INFINITY);
            return true;
        }
        bool dot = false, exponent = false;
        // A minus may stand first or right after the 'e', a plus only right after the 'e'. One dot
        // is allowed, and only before the exponent, so "1.5e-3" passes while "1-2" and "1e2.5" are
        // rejected.
        for (size_t i = 0; i < token.size(); i++) {
            char c = token[i];
            if (c >= '0' && c <= '9')
                continue;
            if (c == '-' && (i == 0 || (token[i - 1] | 32) == 'e'))
                continue;
            if (c == '+' && i > 0 && (token[i - 1] | 32) == 'e')
                continue;
            if (c == '.' && !dot && !exponent) {
                dot = true;
                continue;
            }
            if ((c | 32) == 'e' && !exponent && i > 0) {
                exponent = true;
                continue;
            }
            return false;
        }
        at = end;
        if (dot || exponent || type == 1022 || type == 1021) {
            set_number(cell, parse_double(token));
            return true;
        }
        if (type == 1016) {
            // Without bigint the digits stay as borrowed text, matching how decode_text treats a
            // single int8 value.
            if (!bigint) {
                set_text(cell, CellTag::String, token);
                return true;
            }
            int64_t value;
            if (!parse_integer(token, value))
                return false;
            cell.tag = CellTag::Int64;
            cell.value.int64 = value;
            return true;
        }
        if (type == 1028 || type == 1011 || type == 1012) {
            uint32_t value = 0;
            // An unparsable or overflowing value becomes 0 here and the array goes on, whereas the
            // Int32 case below fails the whole array.
            if (!parse_integer(token, value))
                value = 0;
            cell.tag = CellTag::UInt32;
            cell.value.uint32 = value;
            return true;
        }
        int32_t value;
        if (!parse_integer(token, value))
            return false;
        cell.tag = CellTag::Int32;
        cell.value.int32 = value;
        return true;
    }

    // Advances the cursor only on a match. `expected` has to be lower case, as
    // equals_ignoring_case requires; substr shortens the slice near the end of the text, and the
    // length test then rejects it.
    bool word(std::string_view expected)
    {
        if (text.substr(at, expected.size()).size() != expected.size() || !equals_ignoring_case(text.substr(at, expected.size()), expected))
            return false;
        at += expected.size();
        return true;
    }

    // Called by parse with the cursor inside the text, so text[at] can be read without a further
    // check. Text types are handled first; for the others the first character decides what kind of
    // value follows.
    bool unquoted(DataCell& cell)
    {
        if (text_elements()) {
            size_t end = token_end();
            std::string_view token = text.substr(at, end - at);
            at = end;
            // Only an unquoted NULL means null; a quoted "NULL" goes through quoted and stays a
            // string. The two-character token of a backslash and 'b' becomes a backspace, borrowed
            // from a string literal whose static storage never goes away.
            if (token == "NULL")
                cell = DataCell::null();
            else if (type == 1182)
                set_date(cell, CellTag::Date, parse_date_text(token));
            else if (token == "\\b")
                set_text(cell, CellTag::String, "\b");
            else
                set_text(cell, CellTag::String, token);
            return true;
        }
        char c = text[at];
        if (c == 't' || c == 'f') {
            bool value = c == 't';
            if (json()) {
                if (!word(value ? "true" : "false"))
                    return false;
            } else {
                // Outside JSON the server writes just t or f, so the first letter decides and the
                // rest of the token is skipped.
                at = token_end();
            }
            cell.tag = CellTag::Boolean;
            cell.value.boolean = value;
            return true;
        }
        if (c == 'N') {
            if (text.substr(at, 4) == "NULL") {
                at += 4;
                cell = DataCell::null();
                return true;
            }
            if (text.substr(at, 3) == "NaN") {
                at += 3;
                set_number(cell, NAN);
                return true;
            }
            return false;
        }
        if (c == 'I' || c == 'i') {
            if (!word("infinity"))
                return false;
            // An infinity keeps the type of its array: a Date cell in date arrays, a Float cell
            // elsewhere.
            set_date(cell, date_like() ? CellTag::Date : CellTag::Float, INFINITY);
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return number(cell);
        return false;
    }

    // One array from its opening brace (or bracket in JSON arrays); `depth` bounds the nesting.
    bool parse(DataCell& out, int depth, char close)
    {
        // Each nested brace costs one level of native recursion, so hostile or broken text such as
        // thousands of '{' is stopped here before the stack runs out.
        if (depth > 100)
            return false;
        at++;
        CellArray array { nullptr, 0, 0 };
        // Releases the elements collected at this level, including finished nested arrays. Each
        // outer level sees the false result and does the same for its own elements.
        auto fail = [&] {
            for (uint32_t i = 0; i < array.count; i++)
                array.cells[i].deinit();
            std::free(array.cells);
            return false;
        };
        while (true) {
            if (at >= text.size())
                return fail();
            char c = text[at];
            if (c == close) {
                at++;
                break;
            }
            // Separators are simply stepped over, so "{1,2}" pushes two cells and "{}" none.
            if (c == separator()) {
                at++;
                continue;
            }
            DataCell cell;
            bool ok;
            if (c == '{')
                ok = parse(cell, depth + 1, '}');
            else if (c == '[' && json())
                ok = parse(cell, depth + 1, ']');
            else if (c == '"')
                ok = quoted(cell);
            else if (c == '+') {
                // Drops a leading plus so that the following digits are read as an ordinary number
                // on the next pass: "{+5}" gives 5.
                at++;
                continue;
            } else
                ok = unquoted(cell);
            if (!ok || !push(array, cell))
                return fail();
        }
        // Ownership of the cell block moves to `out`, which is written only once the closing
        // bracket has been reached.
        out.tag = CellTag::Array;
        out.owns = true;
        out.value.array = array;
        return true;
    }
};

bool decode_text_array(uint32_t type, std::string_view text, bool bigint, DataCell& out, ErrorKind& failure)
{
    if (text.size() < 2 || text[0] != '{') {
        failure = ErrorKind::UnsupportedArrayFormat;
        return false;
    }
    // The cursor starts on the opening brace, which parse steps over itself. parser.failure is
    // copied out only on failure.
    ArrayParser parser { text, 0, type, bigint };
    if (!parser.parse(out, 0, '}')) {
        failure = parser.failure;
        return false;
    }
    return true;
}

// The element values of a binary array, walked in order; each is a 32-bit length (-1: NULL) and
// 4 bytes (int4 or float4).
struct BinaryElements {
    std::string_view bytes;
    size_t at;
    bool integers;

    // Reads one element and moves `at` past it. The cursor never exceeds bytes.size(), which keeps
    // the unsigned subtraction in the length tests from wrapping. A NULL takes 4 bytes, any other
    // element 8.
    bool next(DataCell& cell)
    {
        if (bytes.size() - at < 4)
            return false;
        int32_t length = int32_t(read_be32(bytes.data() + at));
        at += 4;
        if (length == -1) {
            cell = DataCell::null();
            return true;
        }
        if (length != 4 || bytes.size() - at < 4)
            return false;
        uint32_t bits = read_be32(bytes.data() + at);
        at += 4;
        if (integers) {
            cell.tag = CellTag::Int32;
            cell.value.int32 = int32_t(bits);
        } else {
            float value;
            // Copies the bit pattern into a float without breaking the aliasing rules; set_number
            // then widens it to double without loss.
            std::memcpy(&value, &bits, 4);
            set_number(cell, value);
        }
        return true;
    }
};

// Arrays with NULLs or several dimensions become nested arrays of cells; the dimension count is
// at most 6 (the server's limit), so the nesting stays shallow.
bool binary_array_cells(BinaryElements& elements, const uint32_t* lengths, int dimensions, DataCell& out)
{
    // Handles the outermost dimension and recurses for the rest. `elements` is shared by
    // reference, so the recursion consumes values in the order they are stored: lengths 2 and 3
    // give two cells, the first holding values 0 to 2 and the second 3 to 5.
    uint32_t count = lengths[0];
    // Asks for at least one cell, because calloc may return null for a zero size and that would
    // look like a failed allocation.
    auto* cells = static_cast<DataCell*>(std::calloc(count ? count : 1, sizeof(DataCell)));
    if (!cells)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        bool ok = dimensions > 1 ? binary_array_cells(elements, lengths + 1, dimensions - 1, cells[i]) : elements.next(cells[i]);
        if (!ok) {
            // Only the cells before `i` are complete. The one that failed owns nothing, since a
            // nested call releases its own cells before returning false.
            for (uint32_t k = 0; k < i; k++)
                cells[k].deinit();
            std::free(cells);
            return false;
        }
    }
    out.tag = CellTag::Array;
    out.owns = true;
    out.value.array = { cells, count, count ? count : 1 };
    return true;
}

bool decode_binary_array(uint32_t type, std::string_view bytes, DataCell& out, ErrorKind& failure)
{
    // Set up front so that the plain `return false` paths below report malformed data; only the
    // allocation failure for the flat array replaces it.
    failure = ErrorKind::InvalidBinaryData;
    if (bytes.size() < 12)
        return false;
    int32_t dimensions = int32_t(read_be32(bytes.data()));
    bool has_nulls = read_be32(bytes.data() + 4) != 0;
    // The header is 12 bytes plus 8 for each dimension, of which the loop below reads the length
    // and skips the lower bound. A two-dimensional array thus has a 28-byte header.
    if (dimensions < 0 || dimensions > 6 || bytes.size() < 12 + 8 * size_t(dimensions))
        return false;
    uint32_t lengths[6];
    // Zero dimensions is how PostgreSQL sends an empty array, so the product starts at 0 in that
    // case instead of 1.
    uint64_t total = dimensions ? 1 : 0;
    for (int i = 0; i < dimensions; i++) {
        int32_t length = int32_t(read_be32(bytes.data() + 12 + 8 * size_t(i)));
        if (length < 0)
            return false;
        lengths[i] = uint32_t(length);
        total *= uint64_t(length);
    }
    size_t header = 12 + 8 * size_t(dimensions);
    // Every element has at least its 4-byte length word, so a total above this bound cannot fit in
    // the message.
    if ((bytes.size() - header) / 4 < total)
        return false;
    BinaryElements elements { bytes, header, type == oid::int4_array };
    // NULLs and nesting cannot be expressed in a flat typed array, so these go to cells, and the
    // values have to end exactly at the end of the message.
    if (dimensions > 1 || has_nulls) {
        if (!binary_array_cells(elements, lengths, dimensions, out))
            return false;
        return elements.at == bytes.size();
    }
    uint32_t count = uint32_t(total);
    // With no NULLs each element takes 8 bytes, a length word and a value. This bound is what
    // keeps the copy loop below inside the buffer.
    if ((bytes.size() - header) / 8 < count)
        return false;
    auto* values = static_cast<uint32_t*>(std::malloc(count ? count * 4 : 4));
    if (!values) {
        failure = ErrorKind::OutOfMemory;
        return false;
    }
    // Skips each length word and converts the value from network to host order. In a
    // one-dimensional array the header is 20 bytes, so values are read at offsets 24, 32, 40 and
    // so on. Floats are kept as raw bits and the typed array's kind says how to read them.
    for (uint32_t i = 0; i < count; i++)
        values[i] = read_be32(bytes.data() + header + 4 + 8 * size_t(i));
    out.tag = CellTag::TypedArray;
    out.owns = true;
    out.value.typed = { values, count, type == oid::int4_array ? TypedArrayKind::Int32 : TypedArrayKind::Float32 };
    return true;
}

// Decodes the text format, and also serves decode_value when a type has no binary form or the size
// does not match. Strings and JSON are borrowed from `text`; bytea and arrays allocate. Bad
// integers, floats and dates do not fail the call but give 0 or NaN, while bad bytea and arrays
// return false with `failure` set.
bool decode_text(uint32_t type, std::string_view text, bool bigint, DataCell& out, ErrorKind& failure)
{
    switch (type) {
    case oid::boolean:
        out.tag = CellTag::Boolean;
        out.value.boolean = !text.empty() && text[0] == 't';
        return true;
    case oid::bytea:
        if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') {
            failure = ErrorKind::UnsupportedByteaFormat;
            return false;
        }
        return decode_hex(text.substr(2), out, failure);
    case oid::int8:
        // Without bigint the value stays as its original digits, so no precision is lost to a
        // double.
        if (!bigint) {
            set_text(out, CellTag::String, text);
            return true;
        }
        out.tag = CellTag::Int64;
        if (!parse_integer(text, out.value.int64))
            out.value.int64 = 0;
        return true;
    case oid::int2:
    case oid::int4:
        out.tag = CellTag::Int32;
        if (!parse_integer(text, out.value.int32))
            out.value.int32 = 0;
        return true;
    case oid::oid:
    case oid::xid:
    case oid::cid:
        out.tag = CellTag::UInt32;
        if (!parse_integer(text, out.value.uint32))
            out.value.uint32 = 0;
        return true;
    case oid::json:
    case oid::jsonb:
        if (text.empty())
            out = DataCell::null();
        else
            set_text(out, CellTag::Json, text);
        return true;
    case oid::float4:
    case oid::float8:
        set_number(out, parse_double(text));
        return true;
    case oid::date:
    case oid::timestamptz:
        // Empty text and the word null both become a null cell before date parsing, which would
        // otherwise give NaN.
        if (text.empty() || equals_null_word(text))
            out = DataCell::null();
        else
            set_date(out, CellTag::Date, parse_date_text(text));
        return true;
    case oid::timestamp: {
        if (text.empty() || equals_null_word(text)) {
            out = DataCell::null();
            return true;
        }
        if (auto parsed = SQLDateTime::parse_text(text, true, true)) {
            // A timestamp without a zone is taken as UTC. Microseconds are cut to whole
            // milliseconds, so 123999 adds 123.
            double ms = double(days_from_civil(parsed->year, parsed->month, parsed->day)) * 86400000.0
                + (parsed->hour * 3600.0 + parsed->minute * 60.0 + parsed->second) * 1000.0 + std::floor(parsed->microsecond / 1000.0);
            set_date(out, CellTag::Date, ms);
        } else {
            // Text that SQLDateTime rejects gets a second chance in parse_date_text, which knows
            // infinity, BC years and zone offsets and gives NaN if it fails too.
            set_date(out, CellTag::Date, parse_date_text(text));
        }
        return true;
    }
    case oid::time:
    case oid::timetz:
        if (text.empty())
            out = DataCell::null();
        else
            set_text(out, CellTag::String, text);
        return true;
    case 143: case 199: case 629: case 651: case 719: case 775: case 791: case 1000: case 1001: case 1002: case 1003:
    case 1005: case 1006: case 1007: case 1009: case 1010: case 1011: case 1012: case 1014: case 1015: case 1016:
    case 1017: case 1018: case 1019: case 1020: case 1021: case 1022: case 1027: case 1028: case 1034: case 1040:
    case 1041: case 1115: case 1182: case 1183: case 1185: case 1187: case 1231: case 1270: case 1561: case 1563:
    case 2951: case 3807: case 10052: case 12052:
        return decode_text_array(type, text, bigint, out, failure);
    default:
        // Types without a case of their own are passed on as their unchanged text.
        set_text(out, CellTag::String, text);
        return true;
    }
}

} // namespace

bool parse_int32(std::string_view text, int32_t& out) { return parse_integer(text, out); }
bool parse_int64(std::string_view text, int64_t& out) { return parse_integer(text, out); }
bool parse_uint32(std::string_view text, uint32_t& out) { return parse_integer(text, out); }

// Builds decimal text from the binary numeric format: four 16-bit fields (group count, weight,
// sign, scale) followed by base-10000 groups. The value 12345.678 arrives as groups 1, 2345, 6780
// with weight 1 and scale 3. Returns false for short or malformed input.
bool numeric_text(std::string_view bytes, std::string& out)
{
    if (bytes.size() < 8)
        return false;
    auto u16 = [&](size_t offset) { return uint16_t(uint8_t(bytes[offset]) << 8 | uint8_t(bytes[offset + 1])); };
    uint16_t count = u16(0);
    // The weight is signed: it is the power of 10000 of the first group, and goes negative for
    // values below 0.0001 as well as for other pure fractions.
    int16_t weight = int16_t(u16(2));
    uint16_t sign = u16(4);
    uint16_t scale = u16(6);
    switch (sign) {
    case 0xC000: out = "NaN"; return true;
    case 0xD000: out = "Infinity"; return true;
    case 0xF000: out = "-Infinity"; return true;
    case 0x0000: case 0x4000: break;
    default: return false;
    }
    if (bytes.size() < 8 + size_t(count) * 2)
        return false;
    out.clear();
    // Zero is sent without any groups, but its scale still counts: scale 2 gives "0.00".
    if (count == 0) {
        out = "0";
        if (scale) {
            out.push_back('.');
            out.append(scale, '0');
        }
        return true;
    }
    // Each group stands for exactly four decimal digits; a larger one would print five and shift
    // every digit after it.
    for (size_t i = 0; i < count; i++)
        if (u16(8 + 2 * i) > 9999)
            return false;
    // Groups outside the stored range read as 0, because the format leaves out zero groups at
    // either end. 10000 is sent as the single group 1 with weight 1, and the missing second group
    // supplies "0000".
    auto digit = [&](int index) -> int { return index >= 0 && index < count ? u16(8 + 2 * size_t(index)) : 0; };
    if (sign == 0x4000)
        out.push_back('-');
    if (weight < 0) {
        out.push_back('0');
    } else {
        bool started = false;
        for (int i = 0; i <= weight; i++) {
            int group = digit(i);
            char text[8];
            std::snprintf(text, sizeof text, "%04d", group);
            if (!started) {
                // Skips leading zero groups but keeps the last integer group, so the integer part
                // has at least one digit. The first printed group has no padding and later ones
                // have four digits: 1 and 2345 give "12345".
                if (group == 0 && i < weight)
                    continue;
                std::snprintf(text, sizeof text, "%d", group);
                started = true;
            }
            out += text;
        }
    }
    if (scale > 0) {
        out.push_back('.');
        size_t start = out.size();
        // Starts at the first group after the decimal point. With weight -2 that is index -1,
        // which reads as 0 and gives the "0000" that belongs before the first stored group.
        for (int i = weight + 1; out.size() - start < scale; i++) {
            char text[8];
            std::snprintf(text, sizeof text, "%04d", digit(i));
            out += text;
        }
        // Groups come in fours, so the last one may overshoot the scale: "6780" is cut to "678" at
        // scale 3.
        out.resize(start + scale);
    }
    return true;
}

// Parses a date with optional time, fraction, zone and BC suffix into milliseconds since 1970 in
// UTC. Text without a zone is read as UTC. Anything malformed gives NaN, so callers need no
// separate error path.
double parse_date_text(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (equals_ignoring_case(text, "infinity"))
        return INFINITY;
    if (equals_ignoring_case(text, "-infinity"))
        return -INFINITY;
    bool bc = false;
    // The suffix comes after the time and zone, so it is removed first and the rest can be parsed
    // from left to right.
    if (text.size() > 3 && equals_ignoring_case(text.substr(text.size() - 3), " bc")) {
        bc = true;
        text.remove_suffix(3);
    }
    size_t at = 0;
    bool negative_year = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative_year = text[at++] == '-';
    int64_t year = 0;
    size_t year_start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        year = year * 10 + (text[at++] - '0');
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The year needs at least four digits but may have more. The || chain also does the parsing:
    // each step moves `at` and relies on the previous one having succeeded, so the order cannot be
    // changed.
    if (at - year_start < 4 || at >= text.size() || text[at++] != '-' || !digits(text, at, 2, month) || at >= text.size()
        || text[at++] != '-' || !digits(text, at, 2, day))
        return NAN;
    if (negative_year)
        year = -year;
    // There is no year 0 in BC counting, whereas days_from_civil expects one: 1 BC becomes 0 and
    // 44 BC becomes -43.
    if (bc)
        year = 1 - year;
    double fraction_ms = 0;
    int64_t zone_seconds = 0;
    if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) {
        at++;
        if (!digits(text, at, 2, hour) || at >= text.size() || text[at++] != ':' || !digits(text, at, 2, minute))
            return NAN;
        if (at < text.size() && text[at] == ':') {
            at++;
            if (!digits(text, at, 2, second))
                return NAN;
            if (at < text.size() && text[at] == '.') {
                at++;
                // The first fraction digit is worth 100 ms, the next 10, then 1: ".678" adds up to
                // 678. Further digits add parts of a millisecond, which the floor in the result
                // drops.
                double scale = 100;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    fraction_ms += (text[at++] - '0') * scale;
                    scale /= 10;
                }
            }
        }
        if (at < text.size()) {
            char sign = text[at];
            if (sign == 'Z' || sign == 'z') {
                at++;
            } else if (sign == '+' || sign == '-') {
                at++;
                int zone_hour = 0, zone_minute = 0, zone_second = 0;
                if (!digits(text, at, 2, zone_hour))
                    return NAN;
                // Colons are optional and minutes and seconds may be missing, so "+05", "+0530"
                // and "+05:30" are all read. A partial field leaves `at` in place, and the
                // end-of-text check below then rejects it.
                if (at < text.size() && text[at] == ':')
                    at++;
                if (at < text.size())
                    digits(text, at, 2, zone_minute);
                if (at < text.size() && text[at] == ':')
                    at++;
                if (at < text.size())
                    digits(text, at, 2, zone_second);
                zone_seconds = (zone_hour * 3600 + zone_minute * 60 + zone_second) * (sign == '-' ? -1 : 1);
            }
        }
    }
    // The whole text has to be consumed. Hour 24 and second 60 are allowed and simply carry over,
    // so 24:00:00 gives midnight of the next day.
    if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 60)
        return NAN;
    // Local time east of UTC is ahead, so the offset is subtracted. "2024-01-02 03:04:05.678+02"
    // is day 19724 plus 11045 s minus 7200 s, which gives 1704157445678.
    double seconds = double(days_from_civil(year, unsigned(month), unsigned(day))) * 86400.0 + hour * 3600.0 + minute * 60.0 + second - double(zone_seconds);
    return seconds * 1000.0 + std::floor(fraction_ms);
}

// Entry point for one column value. The type is normalized first, so the cases below and in
// decode_text see only the normalized id. Depending on the type the cell may borrow from `bytes`,
// so the message buffer has to stay alive while the cell is in use.
bool decode_value(uint32_t type, bool binary, std::string_view bytes, bool bigint, DataCell& out, ErrorKind& failure)
{
    type = oid::normalized(type);
    if (!binary || !oid::binary_capable(type))
        return decode_text(type, bytes, bigint, out, failure);
    switch (type) {
    case oid::boolean:
        out.tag = CellTag::Boolean;
        out.value.boolean = !bytes.empty() && bytes[0] == 1;
        return true;
    case oid::bytea:
        set_text(out, CellTag::Bytes, bytes);
        return true;
    case oid::int4:
        out.tag = CellTag::Int32;
        // The length of the value, not the declared type, decides how many bytes are read; any
        // size other than 4, 2 or 1 is an error.
        if (bytes.size() == 4)
            out.value.int32 = int32_t(read_be32(bytes.data()));
        else if (bytes.size() == 2)
            out.value.int32 = int32_t(uint16_t(uint8_t(bytes[0]) << 8 | uint8_t(bytes[1])));
        else if (bytes.size() == 1)
            out.value.int32 = uint8_t(bytes[0]);
        else {
            failure = ErrorKind::UnsupportedIntegerSize;
            return false;
        }
        return true;
    case oid::float4:
        // A value that is not 4 bytes long cannot be a binary float4, so it is tried as text.
        if (bytes.size() != 4)
            return decode_text(type, bytes, bigint, out, failure);
        {
            uint32_t bits = read_be32(bytes.data());
            float value;
            std::memcpy(&value, &bits, 4);
            set_number(out, value);
        }
        return true;
    case oid::float8:
        if (bytes.size() != 8)
            return decode_text(type, bytes, bigint, out, failure);
        {
            uint64_t bits = uint64_t(read_be32(bytes.data())) << 32 | read_be32(bytes.data() + 4);
            double value;
            std::memcpy(&value, &bits, 8);
            set_number(out, value);
        }
        return true;
    case oid::timestamp:
    case oid::timestamptz:
        if (bytes.size() == 8) {
            // Microseconds since 2000-01-01, sent as two big-endian halves. The two extreme values
            // are PostgreSQL's infinity and -infinity and have to be caught before the arithmetic.
            int64_t us = int64_t(uint64_t(read_be32(bytes.data())) << 32 | read_be32(bytes.data() + 4));
            double ms;
            if (us == INT64_MAX)
                ms = INFINITY;
            else if (us == INT64_MIN)
                ms = -INFINITY;
            else
                ms = std::floor(double(us) / 1000.0) + epoch_2000_ms;
            set_date(out, type == oid::timestamptz ? CellTag::DateWithZone : CellTag::Date, ms);
            return true;
        }
        if (equals_null_word(bytes)) {
            out = DataCell::null();
            return true;
        }
        return decode_text(type, bytes, bigint, out, failure);
    case oid::time: {
        if (bytes.size() != 8) {
            failure = ErrorKind::InvalidBinaryData;
            return false;
        }
        int64_t us = int64_t(uint64_t(read_be32(bytes.data())) << 32 | read_be32(bytes.data() + 4));
        char text[32];
        size_t length = formatTimeOfDay(us, text, sizeof text);
        // The text sits in a local buffer, so the cell has to take a copy. The numeric case below
        // copies its local string for the same reason.
        if (!set_owned(out, CellTag::String, { text, length })) {
            failure = ErrorKind::OutOfMemory;
            return false;
        }
        return true;
    }
    case oid::numeric: {
        std::string text;
        if (!numeric_text(bytes, text)) {
            failure = ErrorKind::UnsupportedNumericFormat;
            return false;
        }
        if (!set_owned(out, CellTag::String, text)) {
            failure = ErrorKind::OutOfMemory;
            return false;
        }
        return true;
    }
    default: // int4[] and float4[]
        return decode_binary_array(type, bytes, out, failure);
    }
}

} // namespace kiv::sql::postgres
