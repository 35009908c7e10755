#include "toolchain/sourcemap/vlq.h"

#include <array>
#include <cstring>
#include <limits>

namespace kiv::sourcemap {

namespace {

constexpr VlqDigits encode_digits(int32_t value)
{
    // 33 bits for the lowest value (2 x 2^31 + 1): seven digits.
    uint64_t u = value >= 0 ? uint64_t(value) << 1 : (uint64_t(0) - int64_t(value)) << 1 | 1;
    VlqDigits digits;
    do {
        uint32_t digit = uint32_t(u & 31);
        u >>= 5;
        if (u != 0)
            digit |= 32;
        digits.bytes[digits.length++] = base64_digits[digit];
    } while (u != 0 && digits.length < 7);
    return digits;
}

// The deltas of ordinary mappings are small, and a column's goes back at every new line: the digits
// of -256 to 255 come from a table.
constexpr int32_t small_value_bias = 256;
constexpr std::array<VlqDigits, 512> make_small_values()
{
    std::array<VlqDigits, 512> result {};
    for (int32_t v = -small_value_bias; v < small_value_bias; ++v)
        result[size_t(v + small_value_bias)] = encode_digits(v);
    return result;
}
constexpr std::array<VlqDigits, 512> small_values = make_small_values();
static_assert(sizeof(VlqDigits) == 8);

// Digit values by the low 7 bits of a character; a non-digit reads as 31 with the continuation bit.
const std::array<uint8_t, 128>& digit_values()
{
    static const std::array<uint8_t, 128> table = [] {
        std::array<uint8_t, 128> result;
        result.fill(63);
        for (size_t i = 0; i < base64_digits.size(); ++i)
            result[uint8_t(base64_digits[i])] = uint8_t(i);
        return result;
    }();
    return table;
}

int32_t saturated_difference(int32_t current, int32_t previous)
{
    int64_t d = int64_t(current) - int64_t(previous);
    if (d > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (d < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(d);
}

[[gnu::noinline]] VlqDigits encode_large(int32_t value) { return encode_digits(value); }

// Four encodings a mapping, a million mappings in a large file: the common case stays inline.
inline VlqDigits encode(int32_t value)
{
    if (uint32_t(value) + uint32_t(small_value_bias) < uint32_t(2 * small_value_bias))
        return small_values[size_t(uint32_t(value) + uint32_t(small_value_bias))];
    return encode_large(value);
}

// The digits of `current - previous` (saturated to 32 bits) written at `p`, all eight bytes of the
// table entry at once; returns the end of the digits.
inline char* put_difference(char* p, int32_t current, int32_t previous)
{
    const int64_t d = int64_t(current) - int64_t(previous);
    if (uint64_t(d + small_value_bias) < uint64_t(2 * small_value_bias)) [[likely]] {
        const VlqDigits& digits = small_values[size_t(d + small_value_bias)];
        std::memcpy(p, &digits, sizeof digits);
        return p + digits.length;
    }
    const VlqDigits digits = encode_large(saturated_difference(current, previous));
    std::memcpy(p, &digits, sizeof digits);
    return p + digits.length;
}

} // namespace

VlqDigits encode_vlq(int32_t value) { return encode(value); }

VlqRead decode_vlq(std::string_view text, size_t start)
{
    const auto& table = digit_values();
    uint32_t u = 0;
    uint32_t shift = 0;
    size_t i = start;
    for (int count = 0; count < 8; ++count) {
        if (i >= text.size())
            return VlqRead {0, i, false};
        uint8_t digit = table[uint8_t(text[i]) & 127];
        ++i;
        u += uint32_t(uint64_t(digit & 31) << shift);
        shift += 5;
        if (!(digit & 32)) {
            int32_t value = (u & 1) ? -int32_t(u >> 1) : int32_t(u >> 1);
            return VlqRead {value, i, true};
        }
    }
    return VlqRead {0, i, false};
}

void append_mapping_text(ByteList& out, char last_byte, const MappingState& previous, const MappingState& current)
{
    const bool comma = last_byte != 0 && last_byte != '"' && last_byte != ';';
    // A comma and four parts of at most seven digits, each part written as its whole 8-byte entry.
    out.ensure_unused_capacity(1 + 3 * 7 + 8);
    char* const start = out.unused().data();
    char* p = start;
    *p = ',';
    p += size_t(comma);
    p = put_difference(p, current.generated_column, previous.generated_column);
    p = put_difference(p, current.source_index, previous.source_index);
    p = put_difference(p, current.original_line, previous.original_line);
    p = put_difference(p, current.original_column, previous.original_column);
    out.commit(size_t(p - start));
}

} // namespace kiv::sourcemap
