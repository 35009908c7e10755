#pragma once
// The one-code-point steps of the source-map scanners: the lead byte alone gives the length, and a
// sequence that does not decode is reported as such (callers count it as one column).
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kiv::sourcemap {

struct Utf8Step {
    int32_t code_point; // -1: does not decode
    uint32_t length;    // bytes to skip, never past the end
};

inline Utf8Step utf8_step(const char* bytes, size_t i, size_t end)
{
    uint8_t lead = uint8_t(bytes[i]);
    uint32_t length = (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 1;
    if (length == 1)
        return {lead < 0x80 ? int32_t(lead) : -1, 1};
    if (i + length > end)
        return {-1, uint32_t(end - i)};
    uint32_t cp = lead & (0x7f >> length);
    for (uint32_t k = 1; k < length; ++k) {
        uint8_t b = uint8_t(bytes[i + k]);
        if ((b & 0xc0) != 0x80)
            return {-1, length};
        cp = cp << 6 | (b & 0x3f);
    }
    static constexpr uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || cp > 0x10ffff)
        return {-1, length};
    return {int32_t(cp), length};
}

// Length of the run of bytes 0x20 to 0x7F starting at `i`. The printer's runs between two
// mappings are a few bytes, tested one at a time.
inline size_t printable_ascii_run(const char* bytes, size_t i, size_t end)
{
    size_t start = i;
    while (i < end && uint8_t(bytes[i]) >= 0x20 && uint8_t(bytes[i]) <= 0x7f)
        ++i;
    return i - start;
}

// The same for the long runs of a source's lines, eight bytes at a time: a byte below 0x20 borrows
// in the subtraction and a byte from 0x80 has its top bit set, and the lowest flagged byte is always
// a true one (a borrow only reaches the bytes above it).
inline size_t long_printable_ascii_run(const char* bytes, size_t i, size_t end)
{
    const size_t start = i;
    while (i + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        const uint64_t flagged = ((word - 0x2020202020202020ull) | word) & 0x8080808080808080ull;
        if (flagged != 0)
            return i + size_t(__builtin_ctzll(flagged) >> 3) - start;
        i += 8;
    }
    return i - start + printable_ascii_run(bytes, i, end);
}

} // namespace kiv::sourcemap
