#pragma once
// Small helpers around the glob matcher (sys/glob.h): whether a text uses glob syntax at all, the
// text of one component of a split pattern, and one UTF-8 character decoded from a packed word.

#include <cstdint>
#include <string_view>

namespace kiv {

namespace glob {

// True for a leading "!" or an unescaped "*", "{", "[" or "?" (escaped: preceded by an odd number
// of backslashes). The empty text is no glob.
bool detect_glob_syntax(std::string_view text);

// One component of a split pattern, relative to the pattern text it came from.
struct Component {
    uint32_t start = 0;
    uint32_t len = 0;
    uint8_t kind = 0;
    uint8_t trailing_byte = 0; // 1: the last byte of the range (a separator) is not part of the text

    // The component's bytes; a range outside the pattern is a fatal internal error.
    std::string_view text(std::string_view pattern) const;
};

} // namespace glob

namespace strings {

// The code point of a UTF-8 sequence of `length` (1 to 4) bytes packed first byte lowest. Bad
// continuation bytes, overlong forms and values above U+10FFFF give U+FFFD; surrogates are kept.
uint32_t code_point_from_word(uint32_t word, uint8_t length);

} // namespace strings

} // namespace kiv
