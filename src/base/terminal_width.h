#pragma once
// Terminal column width: the vector kernels that measure Latin-1 and common UTF-16 text and find
// where an ANSI escape may start (dispatched like the string kernels of base/simd_kernels.h), the
// width of every code point (tables generated from ICU's Unicode data by
// scripts/gen-terminal-width-tables), and the width of UTF-8 and Latin-1 text with escape sequences
// skipped. Nothing here allocates; any thread may call anything.

#include <cstddef>
#include <cstdint>

namespace kiv {

// First 0x1B, 0x90, 0x98, 0x9B, 0x9C, 0x9D, 0x9E or 0x9F (16-bit units compared whole).
size_t SimdStrings__indexOfANSIEscapeStartLatin1(const uint8_t* text, size_t length);
size_t SimdStrings__indexOfANSIEscapeStartUTF16(const char16_t* text, size_t length);
// Bytes that take a column: 0x20 and above, outside 0x7F..0x9F, and not the soft hyphen 0xAD.
size_t SimdStrings__visibleWidthLatin1(const uint8_t* text, size_t length);
// The same, not counting the bytes of CSI (ESC "[" ... final byte) and OSC (ESC "]" ... BEL, 0x9C or
// ESC "\") sequences nor a lone ESC.
size_t SimdStrings__visibleWidthLatin1ExcludingANSI(const uint8_t* text, size_t length);
// Index of the first unit without a width known to the kernel; the width of the units before it is
// added to `*width` (never reset).
size_t SimdStrings__visibleWidthOfCommonUTF16Prefix(const char16_t* text, size_t length, uint64_t* width);
// Units 0x0020..0x007E.
size_t SimdStrings__countPrintableASCIIUTF16(const char16_t* text, size_t length);

namespace terminal_width {

// Width field of a code point: 0, 1, 2, or `ambiguous` (East Asian Width A, which terminals draw
// narrow or wide by locale).
inline constexpr uint8_t ambiguous = 3;
uint8_t code_point_width_field(uint32_t code_point);
// Columns of a code point with ambiguous resolved by the caller.
inline unsigned code_point_width(uint32_t code_point, bool ambiguous_as_wide = false)
{
    const uint8_t w = code_point_width_field(code_point);
    return w == ambiguous ? (ambiguous_as_wide ? 2 : 1) : w;
}
// Emoji flag: Regional Indicators, emoji modifiers, and Emoji=Yes inside U+2000..U+2BFF and
// U+1F000..U+1FAFF.
bool is_emoji(uint32_t code_point);

// Columns of UTF-8 text with escape sequences skipped, code point by code point (no clusters):
// ASCII runs by the Latin-1 rule (escape state does not carry across a non-ASCII code point),
// invalid sequences as U+FFFD, ambiguous characters narrow.
uint64_t string_width_utf8(const uint8_t* text, size_t length);
// Columns of Latin-1 text with escape sequences skipped.
inline uint64_t string_width_latin1(const uint8_t* text, size_t length)
{
    return SimdStrings__visibleWidthLatin1ExcludingANSI(text, length);
}

namespace tables {
struct WidthRun {
    uint32_t first, last;
    uint8_t width;
};
struct CodePointRun {
    uint32_t first, last;
};
extern const WidthRun width_runs[];
extern const size_t width_run_count;
extern const CodePointRun emoji_runs[];
extern const size_t emoji_run_count;
} // namespace tables

} // namespace terminal_width

} // namespace kiv
