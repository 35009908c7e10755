#pragma once
// UTF-8 of well-formed UTF-16 into a bounded output, whole characters only. simdutf's own bounded
// routine (convert_utf16_to_utf8_safe) writes one byte past the room when a multi-byte character
// fills it exactly and ASCII follows, so the bounded tail is done here.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unicode/utf16.h>
#include <wtf/SIMDUTF.h>

namespace kiv::web {

// Writes at most `room` bytes; `read` gets the units converted. `units` holds no lone surrogate.
inline size_t convert_valid_utf16_to_utf8_bounded(const char16_t* units, size_t length, char* output, size_t room, size_t& read)
{
    size_t in = 0;
    size_t out = 0;
    // Blocks that fit whatever they hold (three bytes at most a unit), never ending inside a pair.
    for (;;) {
        size_t block = std::min(length - in, (room - out) / 3);
        if (block <= 16)
            break;
        if (block < length - in && U16_IS_LEAD(units[in + block - 1]))
            block--;
        out += ::simdutf::convert_valid_utf16_to_utf8(units + in, block, output + out);
        in += block;
    }
    while (in < length) {
        const char16_t c = units[in];
        if (c < 0x80) {
            if (out + 1 > room)
                break;
            output[out++] = char(c);
            in++;
        } else if (c < 0x800) {
            if (out + 2 > room)
                break;
            output[out++] = char(0xC0 | c >> 6);
            output[out++] = char(0x80 | (c & 0x3F));
            in++;
        } else if (U16_IS_LEAD(c) && in + 1 < length) {
            if (out + 4 > room)
                break;
            const uint32_t point = U16_GET_SUPPLEMENTARY(c, units[in + 1]);
            output[out++] = char(0xF0 | point >> 18);
            output[out++] = char(0x80 | (point >> 12 & 0x3F));
            output[out++] = char(0x80 | (point >> 6 & 0x3F));
            output[out++] = char(0x80 | (point & 0x3F));
            in += 2;
        } else {
            if (out + 3 > room)
                break;
            output[out++] = char(0xE0 | c >> 12);
            output[out++] = char(0x80 | (c >> 6 & 0x3F));
            output[out++] = char(0x80 | (c & 0x3F));
            in++;
        }
    }
    read = in;
    return out;
}

}  // namespace kiv::web
