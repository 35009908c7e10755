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

// The deltas of ordinary mappings are small; their digits come from a table.
constexpr std::array<VlqDigits, 256> make_small_values()
{
    std::array<VlqDigits, 256> result {};
    for (int32_t v = 0; v < 256; ++v)
        result[size_t(v)] = encode_digits(v);
    return result;
}
constexpr std::array<VlqDigits, 256> small_values = make_small_values();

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

[[gnu::noinline]] VlqDigits encode_large(int32_t value) { return encode_digits(value); }

// Four encodings a mapping, a million mappings in a large file: the common case stays inline.
inline VlqDigits encode(int32_t value)
{
    if (value >= 0 && value < 256)
        return small_values[size_t(value)];
    return encode_large(value);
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
    VlqDigits parts[4] = {
        encode(saturated_difference(current.generated_column, previous.generated_column)),
        encode(saturated_difference(current.source_index, previous.source_index)),
        encode(saturated_difference(current.original_line, previous.original_line)),
        encode(saturated_difference(current.original_column, previous.original_column)),
    };
    bool comma = last_byte != 0 && last_byte != '"' && last_byte != ';';
    size_t total = size_t(comma) + parts[0].length + parts[1].length + parts[2].length + parts[3].length;
    // Each part is copied whole (its seven digit bytes) and the end moved by its length: fixed-size
    // copies instead of four of a varying size, with room for the last part's spare bytes.
    out.ensure_unused_capacity(total + sizeof parts[0].bytes);
    char* p = out.unused().data();
    *p = ',';
    p += size_t(comma);
    for (const auto& part : parts) {
        std::memcpy(p, part.bytes, sizeof part.bytes);
        p += part.length;
    }
    out.commit(total);
}

} // namespace kiv::sourcemap
