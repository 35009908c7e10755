#pragma once
// One UTF-8 code point of source text, as every scanner of the lexer reads it: ASCII as itself, a
// malformed sequence as U+FFFD over its longest valid prefix, and a sequence cut off by the end of
// the text as the end of input (-1).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/text_encoding.h"

namespace kiv::lexer {

struct DecodedCodePoint {
    int32_t code_point = -1; // -1: the text ends inside a sequence that was valid so far
    uint8_t width = 0;
    bool invalid = false; // U+FFFD stands for malformed bytes
};

// `available` is at least 1.
inline DecodedCodePoint decode_utf8(const char* bytes, size_t available)
{
    const uint8_t first = uint8_t(bytes[0]);
    if (first < 0x80)
        return {first, 1, false};
    const uint8_t announced = utf8_sequence_length(first);
    if (announced < 2)
        return {0xfffd, 1, true};
    uint32_t packed = 0;
    std::memcpy(&packed, bytes, available < announced ? available : announced);
    const Utf8CodePoint d = utf8_decode_code_point(packed, announced, available);
    if (d.replaced) {
        if (d.prefix_valid && available < announced)
            return {-1, uint8_t(available), false};
        return {0xfffd, d.length, true};
    }
    return {int32_t(d.code_point), d.length, false};
}

// Appends a code point as UTF-16 units (surrogate pairs above U+FFFF).
template<typename List>
inline void append_utf16(List& out, uint32_t code_point)
{
    if (code_point <= 0xffff) {
        out.push_back(char16_t(code_point));
    } else {
        code_point -= 0x10000;
        out.push_back(char16_t(0xd800 + (code_point >> 10)));
        out.push_back(char16_t(0xdc00 + (code_point & 0x3ff)));
    }
}

} // namespace kiv::lexer
