/*
 * Scans text for bytes that need escaping or special handling, eight at a time in ordinary 64-bit
 * words. Each word scan builds a mask with bit 7 set in every matching byte, stops at the first
 * non-zero mask, and leaves the last zero to seven bytes to a scalar loop that must test the same
 * conditions. Scans that return an index give `length` when nothing matches. Single-character and
 * substring searches go to the C library instead.
 */
#include "sys/simd_strings.h"

#include <bit>
#include <cstring>

namespace kiv::simd_strings {

namespace {

constexpr uint64_t ones = 0x0101010101010101ULL;
constexpr uint64_t highs = 0x8080808080808080ULL;

inline uint64_t load(const char* p)
{
    // memcpy permits any alignment; the caller must have eight readable bytes at `p`.
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
// High bit set in every byte of v that is zero (exact: no false positives from borrows).
inline uint64_t zero_bytes(uint64_t v) { return ~(((v & ~highs) + ~highs) | v | ~highs); }
// The multiplication repeats `b` in all eight bytes, so the XOR turns exactly the matching bytes
// into zero.
inline uint64_t equal_bytes(uint64_t v, uint8_t b) { return zero_bytes(v ^ (ones * b)); }
// The mask must not be 0, which would give 8. The lowest flag is the first byte in memory only on
// little-endian processors: a flag at bit 23 gives 23 / 8 = 2.
inline size_t first_flag(uint64_t mask) { return static_cast<size_t>(std::countr_zero(mask)) / 8; }

// Bytes below 0x20 or from 0x80.
inline uint64_t control_or_high(uint64_t v)
{
    // (v & 0x7f..) + 0x60 sets bit 7 exactly for bytes whose low seven bits are >= 0x20.
    const uint64_t at_least_space = ((v & ~highs) + ones * 0x60) & highs;
    // 0x1f + 0x60 = 0x7f leaves bit 7 clear, so the byte is flagged; 0x20 + 0x60 = 0x80 is not.
    // OR-ing `v` adds the bytes from 0x80. The largest sum is 0xdf, so nothing carries into the
    // next byte.
    return (~at_least_space | v) & highs;
}

} // namespace

size_t index_of_char(const char* bytes, size_t length, char value)
{
    const void* found = std::memchr(bytes, value, length);
    return found ? static_cast<size_t>(static_cast<const char*>(found) - bytes) : length;
}

size_t index_of_control_or_non_ascii(const char* bytes, size_t length)
{
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t m = control_or_high(load(bytes + i));
        if (m)
            return i + first_flag(m);
    }
    // Another eight-byte load here would read past the end.
    for (; i < length; i++) {
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        if (c < 0x20 || c >= 0x80)
            return i;
    }
    return length;
}

size_t index_of_needs_escape_for_js_string(const char* bytes, size_t length, char quote)
{
    const bool template_literal = quote == '`';
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t v = load(bytes + i);
        uint64_t m = control_or_high(v) | equal_bytes(v, '\\') | equal_bytes(v, static_cast<uint8_t>(quote));
        // Any '$' stops the scan, whether or not a '{' follows it.
        if (template_literal)
            m |= equal_bytes(v, '$');
        if (m)
            return i + first_flag(m);
    }
    for (; i < length; i++) {
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        if (c < 0x20 || c >= 0x80 || c == '\\' || c == static_cast<uint8_t>(quote) || (template_literal && c == '$'))
            return i;
    }
    return length;
}

size_t index_of_json_escape(const char* bytes, size_t length, bool high_bytes)
{
    const uint64_t high_mask = high_bytes ? highs : 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t v = load(bytes + i);
        // Controls without the high-byte part of control_or_high, unless high bytes count.
        const uint64_t controls = ~(((v & ~highs) + ones * 0x60) & highs) & ~v & highs;
        // `controls` leaves out bytes from 0x80 through `~v`: 0x85 has low bits 0x05 but counts
        // only when high_mask is set.
        const uint64_t m = controls | (v & high_mask) | equal_bytes(v, '"') | equal_bytes(v, '\\');
        if (m)
            return i + first_flag(m);
    }
    for (; i < length; i++) {
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        if (c < 0x20 || c == '"' || c == '\\' || (high_bytes && c >= 0x80))
            return i;
    }
    return length;
}

const char* index_of_substring(const char* haystack, size_t haystack_length, const char* needle, size_t needle_length)
{
    // Both lengths are explicit, so NUL bytes are ordinary data; the result is null when the
    // needle does not occur.
    return static_cast<const char*>(memmem(haystack, haystack_length, needle, needle_length));
}

void encode_hex_lower(const uint8_t* input, size_t n, char* out)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        // High half first: 0xaf gives "af". `out` needs 2 * n bytes and gets no NUL.
        out[2 * i] = digits[input[i] >> 4];
        out[2 * i + 1] = digits[input[i] & 15];
    }
}

bool contains_quote_control_or_non_ascii(const char* bytes, size_t length)
{
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t v = load(bytes + i);
        if (control_or_high(v) | equal_bytes(v, '"'))
            return true;
    }
    for (; i < length; i++) {
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        if (c < 0x20 || c >= 0x80 || c == '"')
            return true;
    }
    return false;
}

} // namespace kiv::simd_strings
