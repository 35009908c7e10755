#pragma once
// An open-addressing map of 32-bit keys to 32-bit values for dense indexes (symbols, sources): the
// hash is one multiplication; the low bits pick the first slot, the top 7 bits are the slot's tag.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kiv::parser {

class U32HashMap {
public:
    static uint64_t hash(uint32_t key) { return uint64_t(key) * 0x9E3779B900000001ull; }

    size_t size() const { return count_; }
    std::optional<uint32_t> get(uint32_t key) const
    {
        if (slots_.empty())
            return std::nullopt;
        const uint64_t h = hash(key);
        const uint8_t tag = uint8_t(h >> 57) | 0x80;
        const size_t mask = slots_.size() - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            if (control_[i] == empty)
                return std::nullopt;
            if (control_[i] == tag && slots_[i].key == key)
                return slots_[i].value;
        }
    }
    // The caller knows the key is absent: no lookup is made for an existing entry.
    void insert_unique(uint32_t key, uint32_t value)
    {
        if (growth_left_ == 0)
            grow(slots_.empty() ? 8 : slots_.size() * 2);
        place(key, value);
        --growth_left_;
        ++count_;
    }
    // Room for `total` entries in all.
    void ensure_total_capacity(size_t total)
    {
        if (total <= count_ || growth_left_ >= total - count_)
            return;
        size_t capacity = slots_.empty() ? 8 : slots_.size();
        while (capacity_limit(capacity) < total)
            capacity *= 2;
        grow(capacity);
    }
    // Each key mapped to its position in the list.
    static std::unique_ptr<U32HashMap> from_keys(std::span<const uint32_t> keys)
    {
        auto map = std::make_unique<U32HashMap>();
        if (keys.empty())
            return map;
        map->ensure_total_capacity(keys.size());
        for (uint32_t i = 0; i < keys.size(); ++i)
            map->insert_unique(keys[i], i);
        return map;
    }

private:
    static constexpr uint8_t empty = 0;
    struct Slot {
        uint32_t key = 0;
        uint32_t value = 0;
    };
    // At most 7/8 full (one slot less for the smallest tables).
    static size_t capacity_limit(size_t capacity) { return capacity <= 8 ? capacity - 1 : capacity / 8 * 7; }

    void place(uint32_t key, uint32_t value)
    {
        const uint64_t h = hash(key);
        const size_t mask = slots_.size() - 1;
        size_t i = size_t(h) & mask;
        while (control_[i] != empty)
            i = (i + 1) & mask;
        control_[i] = uint8_t(h >> 57) | 0x80;
        slots_[i] = Slot { key, value };
    }
    void grow(size_t capacity)
    {
        std::vector<Slot> old_slots = std::move(slots_);
        std::vector<uint8_t> old_control = std::move(control_);
        slots_.assign(capacity, Slot {});
        control_.assign(capacity, empty);
        for (size_t i = 0; i < old_slots.size(); ++i)
            if (old_control[i] != empty)
                place(old_slots[i].key, old_slots[i].value);
        growth_left_ = capacity_limit(capacity) - count_;
    }

    std::vector<Slot> slots_;
    std::vector<uint8_t> control_; // 0 empty, else 0x80 | the hash's top 7 bits
    size_t count_ = 0;
    size_t growth_left_ = 0;
};

} // namespace kiv::parser
