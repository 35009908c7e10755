#pragma once
// Fast per-thread pseudo-random numbers (xoshiro256++, seeded once per process from getentropy)
// for temporary names and seeds, and entropy for buffers. Not for cryptography.

#include <cstdint>
#include <span>

namespace kiv {

// The next value of the calling thread's generator. Every thread's generator starts from the same
// process seed, mixed with a per-thread value so two threads do not produce the same names.
uint64_t random_u64();

namespace random {
// Fills the buffer from getentropy, 256 bytes per call; a failure is fatal ("getentropy failed.").
void fill_bytes(std::span<uint8_t> buffer);
} // namespace random

} // namespace kiv
