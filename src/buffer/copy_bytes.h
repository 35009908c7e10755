#pragma once
// memcpy and memmove for Buffer bytes, without glibc's worst case on this processor family.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kiv::buffer {

// Copies from 2 KB to 1 MB when the two ranges sit at different places in their 64-byte lines:
// 256 bytes a turn, loaded unaligned and stored on whole destination lines.
void copy_shifted_lines(uint8_t* to, const uint8_t* from, size_t length);

// memcpy, without glibc's slow cases on this processor family: from 2 KB to the L2 size it copies
// with `rep movsb`, which on AMD's processors ran 12 times slower (360 us for 16 copies of 64 KB)
// when the destination sits 1 to 31 bytes further into its 64-byte line than the source, as a
// Buffer's bytes from the engine (16 bytes in) do against a slice of line-aligned memory, and 1.5
// to 2 times slower at 32 to 63 bytes. Past 1 MB glibc's own loop is as fast.
inline void copy_bytes(uint8_t* to, const uint8_t* from, size_t length)
{
    const size_t ahead = (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) & 63;
    if (length < 2048 || length > 1024 * 1024 || !ahead) {
        std::memcpy(to, from, length);
        return;
    }
    copy_shifted_lines(to, from, length);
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
