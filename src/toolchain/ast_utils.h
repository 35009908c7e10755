#pragma once
// Small tables shared by tree producers: the runtime-helper imports of a file, a keyed row list with
// an insertion-ordered key set, and bit sets built from index lists.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/bit_set.h"
#include "toolchain/ref.h"

namespace kiv {

// One optional reference per runtime support function a parsed file imports.
struct RuntimeImports {
    static constexpr size_t slot_count = 25;
    std::array<std::optional<Ref>, slot_count> slots {};

    std::optional<Ref> at(size_t index) const { return index < slot_count ? slots[index] : std::nullopt; }
};

// Rows of (32-bit key, two 32-bit values, a byte) in struct-of-arrays form; keys are also kept in an
// insertion-ordered set with stored hashes, indexed from the ninth key on.
class KeyedRowList {
public:
    static uint32_t hash_key(uint32_t x)
    {
        x ^= x >> 17;
        x *= 0xed5ad4bbu;
        x ^= x >> 11;
        x *= 0xac4c1b51u;
        x ^= x >> 15;
        x *= 0x31848babu;
        x ^= x >> 14;
        return x;
    }

    void append(uint32_t key, uint32_t first, uint32_t second, uint8_t byte);
    bool has_key(uint32_t key) const { return find_key(key, hash_key(key)).has_value(); }

    std::vector<uint32_t> keys, firsts, seconds;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> key_set;        // distinct keys in insertion order
    std::vector<uint32_t> key_set_hashes;

private:
    std::optional<size_t> find_key(uint32_t key, uint32_t hash) const;
    void rebuild_index();
    std::vector<uint32_t> index_; // open addressing over key_set positions + 1; empty below nine keys
};

// A bit set of `bit_count` bits with the listed bits set.
std::optional<DynamicBitSet> bit_set_from_indices(uint64_t bit_count, std::span<const uint32_t> indices);

} // namespace kiv
