/*
 * Stores rows in parallel arrays while recording each distinct key once, and builds bit sets from
 * index lists. append writes the row first, then asks find_key whether the key is new; only a new
 * key enters key_set and, once there is one, the hash index. rebuild_index replaces that index
 * with a larger one as the set grows.
 */
#include "toolchain/ast_utils.h"

namespace kiv {

std::optional<size_t> KeyedRowList::find_key(uint32_t key, uint32_t hash) const
{
    if (index_.empty()) {
        for (size_t i = 0; i < key_set.size(); ++i) {
            if (key_set_hashes[i] == hash && key_set[i] == key)
                return i;
        }
        return std::nullopt;
    }
    size_t mask = index_.size() - 1;
    // The probe ends because the index is kept at most half full, so a zero slot is there to be
    // met. Entries are positions plus one, which leaves zero free to mean empty.
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        uint32_t entry = index_[slot];
        if (entry == 0)
            return std::nullopt;
        if (key_set_hashes[entry - 1] == hash && key_set[entry - 1] == key)
            return entry - 1;
    }
}

void KeyedRowList::rebuild_index()
{
    // Nine keys need 18 slots, so 16 doubles to 32, and the next rebuild comes with key 17. The
    // size must stay a power of two for the mask to work.
    size_t size = 16;
    while (size < key_set.size() * 2)
        size *= 2;
    index_.assign(size, 0);
    size_t mask = size - 1;
    for (size_t i = 0; i < key_set.size(); ++i) {
        size_t slot = key_set_hashes[i] & mask;
        while (index_[slot] != 0)
            slot = (slot + 1) & mask;
        index_[slot] = static_cast<uint32_t>(i + 1);
    }
}

void KeyedRowList::append(uint32_t key, uint32_t first, uint32_t second, uint8_t byte)
{
    if (keys.size() == keys.capacity()) {
        size_t grown = keys.capacity() + keys.capacity() / 2 + 32;
        keys.reserve(grown);
        firsts.reserve(grown);
        seconds.reserve(grown);
        bytes.reserve(grown);
    }
    keys.push_back(key);
    firsts.push_back(first);
    seconds.push_back(second);
    bytes.push_back(byte);
    uint32_t hash = hash_key(key);
    if (find_key(key, hash))
        return;
    key_set.push_back(key);
    key_set_hashes.push_back(hash);
    // A rebuild already places the new key, so the branch below serves only an index that still
    // has room.
    if (key_set.size() >= 9 && (index_.empty() || key_set.size() * 2 > index_.size()))
        rebuild_index();
    else if (!index_.empty()) {
        size_t mask = index_.size() - 1;
        size_t slot = hash & mask;
        while (index_[slot] != 0)
            slot = (slot + 1) & mask;
        index_[slot] = static_cast<uint32_t>(key_set.size());
    }
}

std::optional<DynamicBitSet> bit_set_from_indices(uint64_t bit_count, std::span<const uint32_t> indices)
{
    auto set = DynamicBitSet::init_empty(bit_count);
    if (!set)
        return std::nullopt;
    for (uint32_t index : indices)
        set->set(index);
    return set;
}

} // namespace kiv
