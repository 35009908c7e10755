#pragma once
// The 64-bit address of a symbol: inner index in bits 0 to 27, bits 28 to 30 are flags that equality
// and hashing ignore, the tag in bits 31 and 32, the source index in bits 33 to 63.

#include <cstdint>

namespace kiv {

struct Ref {
    enum class Tag : uint8_t { invalid = 0, allocated_name = 1, source_contents_slice = 2, symbol = 3 };

    static constexpr uint64_t inner_mask = (uint64_t(1) << 28) - 1;
    static constexpr uint64_t flag_mask = uint64_t(7) << 28;
    static constexpr unsigned tag_shift = 31;
    static constexpr unsigned source_shift = 33;

    uint64_t bits = 0;

    static constexpr Ref make(uint32_t source_index, uint32_t inner_index, Tag tag = Tag::symbol)
    {
        return Ref { (uint64_t(inner_index) & inner_mask) | (uint64_t(tag) << tag_shift) |
                     (uint64_t(source_index) << source_shift) };
    }
    // The null reference: any value whose source index is all ones.
    static constexpr uint32_t null_source = 2147483647u;
    static constexpr Ref none() { return Ref { uint64_t(null_source) << source_shift }; }
    constexpr bool is_null() const { return source_index() == null_source; }

    constexpr uint32_t inner_index() const { return static_cast<uint32_t>(bits & inner_mask); }
    constexpr uint32_t source_index() const { return static_cast<uint32_t>(bits >> source_shift); }
    constexpr Tag tag() const { return static_cast<Tag>((bits >> tag_shift) & 3); }
    constexpr uint64_t key() const { return bits & ~flag_mask; }
    // The key hash: the halves of the 128-bit product of the key with a fixed odd constant, xored.
    constexpr uint64_t hash() const
    {
        unsigned __int128 product = static_cast<unsigned __int128>(key()) * 0x1D8E4E27C47D124Full;
        return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
    }

    constexpr bool operator==(const Ref& other) const { return key() == other.key(); }
};

} // namespace kiv
