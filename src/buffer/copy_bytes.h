#pragma once
// memcpy and memmove for Buffer bytes, without glibc's worst case on this processor family.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kiv::buffer {

// memcpy, without glibc's worst case: from 2 KB to the L2 size it copies with `rep movsb`, which
// on AMD's processors ran 12 times slower (360 us for 16 copies of 64 KB) when the destination
// sits 1 to 31 bytes further into its 64-byte line than the source, as a Buffer's bytes from the
// engine (16 bytes in) do against a slice of line-aligned memory. Whole 64-byte moves have no
// such case.
inline void copy_bytes(uint8_t* to, const uint8_t* from, size_t length)
{
    const size_t ahead = (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) & 63;
    if (length < 2048 || !ahead || ahead >= 32) {
        std::memcpy(to, from, length);
        return;
    }
    // The first line whole, then on from the destination's next line start, so that no store
    // straddles two lines; the last 64 bytes again whole.
    __builtin_memcpy(to, from, 64);
    size_t done = 64 - (reinterpret_cast<uintptr_t>(to) & 63);
    for (; done + 64 <= length; done += 64)
        __builtin_memcpy(to + done, from + done, 64);
    __builtin_memcpy(to + length - 64, from + length - 64, 64);
}

// memmove with copy_bytes's speed where the two ranges do not overlap (buf.copy between two
// Buffers, or two apart parts of one).
inline void move_bytes(uint8_t* to, const uint8_t* from, size_t length)
{
    const uintptr_t t = reinterpret_cast<uintptr_t>(to);
    const uintptr_t f = reinterpret_cast<uintptr_t>(from);
    if (t - f >= length && f - t >= length) {
        copy_bytes(to, from, length);
        return;
    }
    std::memmove(to, from, length);
}

}  // namespace kiv::buffer
