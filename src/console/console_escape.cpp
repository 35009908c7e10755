#include "console/console_escape.h"

namespace kiv {

namespace {

constexpr char upper_hex[] = "0123456789ABCDEF";

// The escape of a character of the table, or null for one without an entry. `$`, `'` and `` ` ``
// stand for themselves.
const char* table_escape(uint32_t c)
{
    switch (c) {
    case 0x07: return "\\x07";
    case 0x08: return "\\b";
    case 0x09: return "\\t";
    case 0x0A: return "\\n";
    case 0x0B: return "\\v";
    case 0x0C: return "\\f";
    case 0x0D: return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '$': return "$";
    case '\'': return "'";
    case '`': return "`";
    default: return nullptr;
    }
}

size_t length_of(const char* s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

// Writes the table entry, or "\u" and four uppercase hexadecimal digits.
uint16_t write_escape(uint32_t c, void* sink, ConsoleEscape::WriteFn write)
{
    if (const char* entry = table_escape(c))
        return write(sink, entry, length_of(entry));
    const char out[6] = {'\\', 'u', upper_hex[(c >> 12) & 15], upper_hex[(c >> 8) & 15], upper_hex[(c >> 4) & 15],
                         upper_hex[c & 15]};
    return write(sink, out, sizeof out);
}

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The code point at `at` and its width; invalid sequences decode to 0 with the width of the
// sequence the lead byte announces (cut at the end of the text).
uint32_t decode(const uint8_t* p, size_t length, size_t at, size_t& width)
{
    const uint8_t lead = p[at];
    size_t n = 1;
    if ((lead & 0xE0) == 0xC0)
        n = 2;
    else if ((lead & 0xF0) == 0xE0)
        n = 3;
    else if ((lead & 0xF8) == 0xF0)
        n = 4;
    if (n == 1) {
        width = 1;
        return lead < 0x80 ? lead : 0;
    }
    if (at + n > length) {
        width = length - at;
        return 0;
    }
    width = n;
    uint32_t c = lead & (0x7F >> n);
    for (size_t i = 1; i < n; i++) {
        if (!is_continuation(p[at + i]))
            return 0;
        c = (c << 6) | (p[at + i] & 0x3F);
    }
    static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[n] || c > 0x10FFFF)
        return 0;
    return c;
}

bool is_plain(uint32_t c)
{
    if (c < 0x7F)
        return c >= 0x20 && c != '"' && c != '$' && c != '\'' && c != '\\' && c != '`';
    return c != 0x2028 && c != 0x2029 && c != 0xFEFF && !(c >= 0xD800 && c <= 0xDFFF);
}

} // namespace

uint16_t ConsoleEscape::write_utf8(const char* text, size_t length, void* sink, WriteFn write)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t n = 0;
    while (n < length) {
        size_t width = 1;
        uint32_t c = decode(p, length, n, width);
        if (!is_plain(c)) {
            if (uint16_t failed = write_escape(c, sink, write))
                return failed;
            n += width;
            continue;
        }
        // A plain run: up to the next character that is not plain, in one call.
        size_t end = n + width;
        while (end < length) {
            uint8_t b = p[end];
            if (b < 0x80) {
                if (!is_plain(b))
                    break;
                end++;
                continue;
            }
            size_t w = 1;
            uint32_t next = decode(p, length, end, w);
            if (!is_plain(next))
                break;
            end += w;
        }
        if (uint16_t failed = write(sink, text + n, end - n))
            return failed;
        n = end;
    }
    return 0;
}

uint16_t ConsoleEscape::write_latin1(const char* text, size_t length, void* sink, WriteFn write)
{
    for (size_t i = 0; i < length; i++) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        uint16_t failed = 0;
        if (const char* entry = table_escape(b)) {
            failed = write(sink, entry, length_of(entry));
        } else if (b < 0x20) {
            failed = write_escape(b, sink, write);
        } else if (b >= 0x80) {
            const char two[2] = {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
            failed = write(sink, two, 2);
        } else {
            failed = write(sink, text + i, 1);
        }
        if (failed)
            return failed;
    }
    return 0;
}

} // namespace kiv
