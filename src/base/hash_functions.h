#pragma once
// The published non-cryptographic hashes behind the script-level hash functions (adler32,
// cityHash32, cityHash64, murmur32v2, murmur32v3, murmur64v2, rapidhash, xxHash). All reads are
// little-endian at any alignment. The system's general 64-bit hash is `Wyhash` (wyhash.h).

#include <cstdint>
#include <string_view>

namespace kiv::hash {

// MurmurHash2, 32-bit.
uint32_t murmur2_32(std::string_view bytes, uint32_t seed);
// MurmurHash3 x86, 32-bit.
uint32_t murmur3_32(std::string_view bytes, uint32_t seed);
// MurmurHash64A.
uint64_t murmur64a(std::string_view bytes, uint64_t seed);
// CityHash v1.1, unseeded.
uint32_t city_hash32(std::string_view bytes);
uint64_t city_hash64(std::string_view bytes);
// rapidhash, first published form, with its three default secrets.
uint64_t rapidhash(uint64_t seed, std::string_view bytes);
// Adler-32 continued from `initial` (1 starts the standard checksum).
uint32_t adler32(uint32_t initial, std::string_view bytes);
// xxHash through libxxhash.
uint32_t xxhash32(uint32_t seed, std::string_view bytes);
uint64_t xxhash64(uint64_t seed, std::string_view bytes);
uint64_t xxhash3(uint64_t seed, std::string_view bytes);

} // namespace kiv::hash
