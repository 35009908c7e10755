#pragma once
// The parser's insertion-ordered map: keys, values and 32-bit hashes in parallel lists, scanned in
// place while small and indexed by an open-addressing table once a put finds 8 entries. Iteration is
// always in insertion order, so output that walks these maps is the same for the same input.

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/wyhash.h"
#include "toolchain/ref.h"

namespace kiv::parser {

struct RefKeyHash {
    static uint32_t hash(Ref ref)
    {
        const uint64_t product = ref.key() * 0xf1357aea2e62a9c5ull;
        return uint32_t(std::rotl(product, 26));
    }
    static bool equal(Ref a, Ref b) { return a.key() == b.key(); }
};

struct NameKeyHash {
    static uint32_t hash(std::string_view name) { return uint32_t(Wyhash::one_shot(0, name)); }
    static bool equal(std::string_view a, std::string_view b) { return a == b; }
};

template<typename Key, typename Value, typename Hasher>
class OrderedMap {
public:
    static constexpr size_t index_threshold = 8;

    size_t size() const { return keys_.size(); }
    // Room for `count` more entries without growing the lists.
    void reserve(size_t count)
    {
        keys_.reserve(keys_.size() + count);
        values_.reserve(values_.size() + count);
        hashes_.reserve(hashes_.size() + count);
    }
    bool empty() const { return keys_.empty(); }
    // Empties the map, keeping its lists' capacity.
    void clear()
    {
        keys_.clear();
        values_.clear();
        hashes_.clear();
        index_.clear();
    }
    bool indexed() const { return !index_.empty(); }
    const std::vector<Key>& keys() const { return keys_; }
    std::vector<Value>& values() { return values_; }
    const std::vector<Value>& values() const { return values_; }

    Value* get(const Key& key)
    {
        const int64_t at = find(key, Hasher::hash(key));
        return at < 0 ? nullptr : &values_[size_t(at)];
    }
    const Value* get(const Key& key) const { return const_cast<OrderedMap*>(this)->get(key); }
    bool contains(const Key& key) const { return get(key) != nullptr; }

    // Replaces the value of an existing key in place, or appends the entry.
    void put(const Key& key, const Value& value)
    {
        const uint32_t h = Hasher::hash(key);
        const int64_t at = find(key, h);
        if (at >= 0) {
            values_[size_t(at)] = value;
            return;
        }
        append(key, value, h);
    }
    // The value of `key`, appended with a default value when absent; `found` says which.
    Value& get_or_put(const Key& key, bool& found)
    {
        const uint32_t h = Hasher::hash(key);
        const int64_t at = find(key, h);
        found = at >= 0;
        if (found)
            return values_[size_t(at)];
        append(key, Value {}, h);
        return values_.back();
    }
    // The last entry takes the removed one's place.
    bool swap_remove(const Key& key)
    {
        const int64_t at = find(key, Hasher::hash(key));
        if (at < 0)
            return false;
        const size_t position = size_t(at);
        const size_t last = keys_.size() - 1;
        // Mend the index in place: rebuilding it made every removal cost the whole map.
        if (indexed()) {
            erase_slot(slot_of(position));
            if (position != last)
                index_[slot_of(last)] = uint32_t(position + 1);
        }
        if (position != last) {
            keys_[position] = keys_[last];
            values_[position] = values_[last];
            hashes_[position] = hashes_[last];
        }
        keys_.pop_back();
        values_.pop_back();
        hashes_.pop_back();
        return true;
    }

private:
    int64_t find(const Key& key, uint32_t h) const
    {
        if (index_.empty()) {
            for (size_t i = 0; i < hashes_.size(); ++i)
                if (hashes_[i] == h && Hasher::equal(keys_[i], key))
                    return int64_t(i);
            return -1;
        }
        const size_t mask = index_.size() - 1;
        for (size_t slot = probe(h) & mask;; slot = (slot + 1) & mask) {
            const uint32_t entry = index_[slot];
            if (entry == 0)
                return -1;
            const size_t i = entry - 1;
            if (hashes_[i] == h && Hasher::equal(keys_[i], key))
                return int64_t(i);
        }
    }
    static size_t probe(uint32_t h) { return size_t((uint64_t(h) * 0x9e3779b900000001ull) >> 32); }

    void append(const Key& key, const Value& value, uint32_t h)
    {
        const bool build = !indexed() && keys_.size() >= index_threshold;
        keys_.push_back(key);
        values_.push_back(value);
        hashes_.push_back(h);
        if (build) {
            rebuild_index(32);
        } else if (indexed()) {
            if (keys_.size() * 2 > index_.size())
                rebuild_index(index_.size() * 2);
            else
                insert_position(keys_.size() - 1);
        }
    }
    void rebuild_index(size_t capacity)
    {
        while (capacity < keys_.size() * 2)
            capacity *= 2;
        index_.assign(capacity, 0);
        for (size_t i = 0; i < keys_.size(); ++i)
            insert_position(i);
    }
    size_t slot_of(size_t i) const
    {
        const size_t mask = index_.size() - 1;
        size_t slot = probe(hashes_[i]) & mask;
        while (index_[slot] != i + 1)
            slot = (slot + 1) & mask;
        return slot;
    }
    // Linear probing's deletion: entries later in the run shift back into the hole when their home
    // slot does not lie between the hole and them, so every lookup still reaches its entry.
    void erase_slot(size_t hole)
    {
        const size_t mask = index_.size() - 1;
        for (size_t slot = (hole + 1) & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
            const size_t home = probe(hashes_[index_[slot] - 1]) & mask;
            if (((slot - home) & mask) >= ((slot - hole) & mask)) {
                index_[hole] = index_[slot];
                hole = slot;
            }
        }
        index_[hole] = 0;
    }
    void insert_position(size_t i)
    {
        const size_t mask = index_.size() - 1;
        size_t slot = probe(hashes_[i]) & mask;
        while (index_[slot] != 0)
            slot = (slot + 1) & mask;
        index_[slot] = uint32_t(i + 1);
    }

    std::vector<Key> keys_;
    std::vector<Value> values_;
    std::vector<uint32_t> hashes_;
    std::vector<uint32_t> index_; // entry position + 1; 0 is an empty slot
};

template<typename Value>
using RefMap = OrderedMap<Ref, Value, RefKeyHash>;
template<typename Value>
using NameMap = OrderedMap<std::string_view, Value, NameKeyHash>;

} // namespace kiv::parser
