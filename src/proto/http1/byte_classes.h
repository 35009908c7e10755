#pragma once
// The byte classes of HTTP/1 syntax, one table lookup per byte, shared by both modes of the parser.

#include <cstdint>

namespace kiv::http1 {

enum ByteClass : uint8_t {
    C_TOKEN = 1,     // tchar: header names, methods, chunk extension names
    C_URL = 2,       // allowed in a URL path (no '?' and '#')
    C_USERINFO = 4,  // allowed in a URL authority
    C_HEADER = 8,    // allowed in a header value: visible bytes, space, tab, bytes from 0x80
    C_ALPHA = 16,
    C_QUOTED = 32,   // qdtext of a quoted chunk-extension value
};

namespace detail {
constexpr bool one_of(int c, const char* set)
{
    for (; *set; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

struct ByteTable {
    uint8_t bits[256] = {};
    constexpr ByteTable()
    {
        for (int c = 0; c < 256; ++c) {
            bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            bool digit = c >= '0' && c <= '9';
            uint8_t b = 0;
            if (alpha)
                b |= C_ALPHA;
            if (alpha || digit || one_of(c, "!#$%&'*+-.^_`|~"))
                b |= C_TOKEN;
            if (c > 0x20 && c < 0x7f && c != '#' && c != '?')
                b |= C_URL;
            if (alpha || digit || one_of(c, "-_.!~*'()%;:&=+$,"))
                b |= C_USERINFO;
            if (c == '\t' || (c >= 0x20 && c != 0x7f))
                b |= C_HEADER;
            if (c == '\t' || c == ' ' || c == 0x21 || (c >= 0x23 && c <= 0x5b) || (c >= 0x5d && c <= 0x7e) || c >= 0x80)
                b |= C_QUOTED;
            bits[c] = b;
        }
    }
};
inline constexpr ByteTable byte_table;
}  // namespace detail

inline bool is(uint8_t c, uint8_t classes) { return detail::byte_table.bits[c] & classes; }

}  // namespace kiv::http1
