/*
 * Tells whether a text uses glob syntax, cuts one component out of its pattern with a bounds
 * check, and decodes one UTF-8 character from a packed 32-bit word. The three are independent of
 * each other and keep no state.
 */
#include "formats/glob_helpers.h"

#include "base/panic.h"

namespace kiv {

namespace glob {

bool detect_glob_syntax(std::string_view text)
{
    if (text.empty())
        return false;
    if (text[0] == '!')
        return true;
    for (char wanted : {'*', '{', '[', '?'}) {
        for (size_t at = text.find(wanted); at != std::string_view::npos; at = text.find(wanted, at + 1)) {
            // Counts the run of backslashes straight before the match. In `\*` the run is 1 and
            // the star is literal; in `\\*` the two backslashes pair up and the star is live.
            size_t backslashes = 0;
            while (backslashes < at && text[at - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                return true;
        }
    }
    return false;
}

std::string_view Component::text(std::string_view pattern) const
{
    // Widened to 64 bits so that start plus length cannot wrap. A trailing_byte above len does
    // wrap here, but the check below tests for that first and panics.
    const uint64_t length = uint64_t(len) - trailing_byte;
    if (trailing_byte > len || uint64_t(start) + length > pattern.size()) {
        panic_fmt("glob component %u+%u outside a pattern of %zu bytes", start, len, pattern.size());
    }
    return pattern.substr(start, size_t(length));
}

} // namespace glob

namespace strings {

uint32_t code_point_from_word(uint32_t word, uint8_t length)
{
    constexpr uint32_t replacement = 0xFFFD;
    const uint32_t b0 = word & 0xFF;
    if (length <= 1)
        return b0;
    const uint32_t b1 = (word >> 8) & 0xFF;
    const uint32_t b2 = (word >> 16) & 0xFF;
    const uint32_t b3 = word >> 24;
    auto continuation = [](uint32_t b) { return (b & 0xC0) == 0x80; };
    switch (length) {
    case 2:
        if (b0 == 0xC0 || b0 == 0xC1 || !continuation(b1))
            return replacement;
        // C3 A9 arrives as 0xA9C3: 3 shifted left by 6 is 0xC0, and adding 0x29 gives U+00E9.
        return ((b0 & 0x1F) << 6) | (b1 & 0x3F);
    case 3: {
        if (!continuation(b1) || !continuation(b2))
            return replacement;
        const uint32_t cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        return cp < 0x800 ? replacement : cp;
    }
    case 4: {
        if (!continuation(b1) || !continuation(b2) || !continuation(b3))
            return replacement;
        const uint32_t cp = ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
        return cp < 0x10000 || cp > 0x10FFFF ? replacement : cp;
    }
    default:
        return replacement;
    }
}

} // namespace strings

} // namespace kiv
