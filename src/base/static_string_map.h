/*
 * Finds values by string key in two open-addressing hash tables whose capacities are powers of
 * two, so a mask turns a hash into a slot. Each table pairs its entries with a byte array of tags
 * made from the top 7 hash bits, while the low bits pick the first slot; key bytes are compared
 * only where the tag matches. The fixed table is filled in one pass and then read, probing slot by
 * slot. The growing one tests 8 tags at once; its insertion looks the key up first, grows if no
 * room is left, then places the entry. Neither copies key bytes or takes a lock.
 */
#pragma once
// Read-only string maps built once from static tables of rows (built-in module aliases and the
// like), and the data parsers' string-keyed map. Both hash keys with the earlier wyhash form; the
// hash never leaves the process, so a change of it changes only the slot order.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <new>
#include <type_traits>
#include <utility>

#include <mimalloc.h>

#include "base/panic.h"
#include "base/wyhash.h"

namespace kiv {

template<typename V>
class StaticStringMap {
    // Entries sit in zeroed raw memory, are overwritten by plain assignment and are freed without
    // destructor calls.
    static_assert(std::is_trivially_copyable_v<V>, "static map values are plain data");

public:
    struct Row {
        std::string_view key; // must outlive the map (a static table)
        V value;
    };

    StaticStringMap() = default;
    StaticStringMap(const StaticStringMap&) = delete;
    StaticStringMap& operator=(const StaticStringMap&) = delete;
    StaticStringMap(StaticStringMap&& other) noexcept { *this = std::move(other); }
    // Swapping hands this map's old arrays to `other`, whose destructor frees them. The move
    // constructor starts from null members, so there `other` ends up empty.
    StaticStringMap& operator=(StaticStringMap&& other) noexcept
    {
        std::swap(metadata_, other.metadata_);
        std::swap(entries_, other.entries_);
        std::swap(capacity_, other.capacity_);
        std::swap(count_, other.count_);
        return *this;
    }
    ~StaticStringMap()
    {
        mi_free(metadata_);
        mi_free(entries_);
    }

    // Nothing when out of memory. A later row with the key of an earlier one replaces its value.
    static std::optional<StaticStringMap> build(std::span<const Row> rows)
    {
        StaticStringMap map;
        size_t capacity = 8;
        // Keeps the table at most 80% full: 6 rows (30 <= 32) fit in 8 slots, 7 rows (35 > 32)
        // take 16. At least one slot stays empty, which is what ends the probe loop below.
        while (rows.size() * 5 > capacity * 4)
            capacity *= 2;
        map.metadata_ = static_cast<uint8_t*>(mi_zalloc(capacity));
        map.entries_ = static_cast<Entry*>(mi_zalloc(capacity * sizeof(Entry)));
        // If just one allocation succeeded, the destructor of `map` frees it.
        if (!map.metadata_ || !map.entries_)
            return std::nullopt;
        map.capacity_ = capacity;
        for (const Row& row : rows) {
            const uint64_t hash = Wyhash::hash(row.key);
            // The 0x80 bit keeps a used slot's tag from being 0, the mark of an empty slot.
            const uint8_t tag = static_cast<uint8_t>(0x80 | (hash >> 57));
            size_t i = hash & (capacity - 1);
            while (map.metadata_[i] != 0) {
                const Entry& e = map.entries_[i];
                if (map.metadata_[i] == tag && e.key_len == row.key.size()
                    && std::memcmp(e.key, row.key.data(), row.key.size()) == 0)
                    break;
                i = (i + 1) & (capacity - 1);
            }
            // The loop stopped at an empty slot or at the same key; only the former adds to the
            // count.
            if (map.metadata_[i] == 0)
                map.count_++;
            map.metadata_[i] = tag;
            map.entries_[i] = Entry {row.key.data(), row.key.size(), row.value, true};
        }
        return map;
    }

    // For function-local statics (thread-safe one-time initialisation): a failed build is fatal.
    static StaticStringMap build_or_panic(std::span<const Row> rows)
    {
        auto map = build(rows);
        if (!map)
            out_of_memory();
        return std::move(*map);
    }

    // The value of `key`, or null.
    const V* get(std::string_view key) const
    {
        // A default-constructed map has null arrays and a capacity of 0, so it must not reach the
        // probing.
        if (count_ == 0)
            return nullptr;
        const uint64_t hash = Wyhash::hash(key);
        const uint8_t tag = static_cast<uint8_t>(0x80 | (hash >> 57));
        size_t i = hash & (capacity_ - 1);
        for (size_t probed = 0; probed < capacity_; probed++, i = (i + 1) & (capacity_ - 1)) {
            const uint8_t m = metadata_[i];
            // Nothing is ever removed, so the key would have been stored in this empty slot had it
            // been in the table.
            if (m == 0)
                return nullptr;
            const Entry& e = entries_[i];
            if (m == tag && e.present && e.key_len == key.size() && std::memcmp(e.key, key.data(), key.size()) == 0)
                return &e.value;
        }
        return nullptr;
    }

    uint32_t count() const { return count_; }
    size_t capacity() const { return capacity_; }

private:
    struct Entry {
        const char* key;
        size_t key_len;
        V value;
        bool present;
    };

    uint8_t* metadata_ = nullptr;
    Entry* entries_ = nullptr;
    size_t capacity_ = 0;
    uint32_t count_ = 0;
};

// The data parsers' string-keyed map: 8-byte control groups with top-7-bit tags and triangular
// probing, entries holding the key (borrowed: it must outlive the map), its length in the low 63
// bits of a word, and the value.
template<typename V>
class StringHashMap {
public:
    struct Entry {
        const char* key;
        uint64_t key_len_word; // bit 63 is free for the owner's use
        V value;
        // Bit 63 is masked off, so a flag the owner sets there changes neither comparison nor
        // rehashing.
        std::string_view key_view() const { return {key, static_cast<size_t>(key_len_word & ~(uint64_t(1) << 63))}; }
    };

    StringHashMap() = default;
    StringHashMap(const StringHashMap&) = delete;
    StringHashMap& operator=(const StringHashMap&) = delete;
    ~StringHashMap() { release(); }

    uint32_t count() const { return static_cast<uint32_t>(items_); }

    // The returned pointer stays valid until a `put` grows the table and moves the entries.
    Entry* get(std::string_view key)
    {
        if (items_ == 0)
            return nullptr;
        const uint64_t hash = Wyhash::hash(key);
        const uint8_t tag = static_cast<uint8_t>(hash >> 57);
        size_t pos = hash & bucket_mask_;
        size_t stride = 0;
        for (;;) {
            uint64_t group;
            // The load may start at the last bucket; the 8 extra control bytes repeat the first 8,
            // so it stays in bounds and wraps correctly.
            std::memcpy(&group, ctrl_ + pos, 8);
            uint64_t x = group ^ (0x0101010101010101ULL * tag);
            // Bytes equal to the tag become zero in `x`, and the subtraction sets their high bits.
            // A borrow can also flag the byte above a real match, hence the second check of
            // `ctrl_[bucket]`.
            for (uint64_t m = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL; m; m &= m - 1) {
                size_t bucket = (pos + static_cast<size_t>(std::countr_zero(m)) / 8) & bucket_mask_;
                Entry& e = entries_[bucket];
                if (ctrl_[bucket] == tag && e.key_view() == key)
                    return &e;
            }
            // Empty is 0xFF and a tag has its high bit clear, so bits 7 and 6 are both set only in
            // an empty byte. One in the group means the key was never pushed further along.
            if (group & (group << 1) & 0x8080808080808080ULL)
                return nullptr;
            // Offsets from the start run 8, 24, 48 and so on, which reaches every group when the
            // bucket count is a power of two.
            stride += 8;
            pos = (pos + stride) & bucket_mask_;
        }
    }

    // Inserts or replaces; returns the entry.
    Entry* put(std::string_view key, V value)
    {
        // Replacing keeps the first key pointer and its length word, so the earlier key's bytes
        // must still outlive the map.
        if (Entry* e = get(key)) {
            e->value = std::move(value);
            return e;
        }
        // The first insertion allocates 8 buckets with room for 7 entries; the eighth distinct key
        // doubles them to 16.
        if (growth_left_ == 0)
            rehash(buckets_ ? buckets_ * 2 : 8);
        Entry* e = place(Wyhash::hash(key), Entry {key.data(), key.size(), std::move(value)});
        items_++;
        growth_left_--;
        return e;
    }

private:
    static_assert(std::is_trivially_copyable_v<V> || std::is_nothrow_move_constructible_v<V>);

    // Takes the first free bucket without looking for an equal key, so callers must know the key
    // is absent and that a free bucket exists.
    Entry* place(uint64_t hash, Entry entry)
    {
        size_t pos = hash & bucket_mask_;
        size_t stride = 0;
        for (;;) {
            uint64_t group;
            std::memcpy(&group, ctrl_ + pos, 8);
            uint64_t free = group & 0x8080808080808080ULL;
            if (free) {
                size_t bucket = (pos + static_cast<size_t>(std::countr_zero(free)) / 8) & bucket_mask_;
                if ((ctrl_[bucket] & 0x80) == 0) {
                    uint64_t first;
                    std::memcpy(&first, ctrl_, 8);
                    bucket = static_cast<size_t>(std::countr_zero(first & 0x8080808080808080ULL)) / 8;
                }
                const uint8_t tag = static_cast<uint8_t>(hash >> 57);
                ctrl_[bucket] = tag;
                // Updates the repeated byte for the first 8 buckets: with 16 buckets, bucket 3
                // also writes byte 19. For bucket 10 the formula gives 10 again, a harmless
                // rewrite.
                ctrl_[((bucket - 8) & bucket_mask_) + 8] = tag;
                new (&entries_[bucket]) Entry(std::move(entry));
                return &entries_[bucket];
            }
            stride += 8;
            pos = (pos + stride) & bucket_mask_;
        }
    }

    void rehash(size_t buckets)
    {
        uint8_t* old_ctrl = ctrl_;
        Entry* old_entries = entries_;
        const size_t old_buckets = buckets_;
        ctrl_ = static_cast<uint8_t*>(mi_malloc(buckets + 8));
        entries_ = static_cast<Entry*>(mi_malloc_aligned(buckets * sizeof(Entry), alignof(Entry)));
        if (!ctrl_ || !entries_)
            out_of_memory();
        std::memset(ctrl_, 0xFF, buckets + 8);
        buckets_ = buckets;
        bucket_mask_ = buckets - 1;
        for (size_t i = 0; i < old_buckets; i++) {
            if ((old_ctrl[i] & 0x80) == 0) {
                // Moving an entry copies its key pointer and length word, so the hash is right
                // whichever argument is evaluated first, and the owner's bit 63 survives.
                place(Wyhash::hash(old_entries[i].key_view()), std::move(old_entries[i]));
                old_entries[i].~Entry();
            }
        }
        // An eighth of the buckets stays empty so that lookups of absent keys end. Growing from 8
        // to 16 with 7 items leaves 14 - 7 = 7.
        growth_left_ = (buckets_ < 8 ? buckets_ - 1 : buckets_ / 8 * 7) - items_;
        mi_free(old_ctrl);
        mi_free(old_entries);
    }

    void release()
    {
        // Only full buckets hold a constructed entry; a map that never grew has no buckets and
        // skips the loop.
        for (size_t i = 0; i < buckets_; i++) {
            if ((ctrl_[i] & 0x80) == 0)
                entries_[i].~Entry();
        }
        mi_free(ctrl_);
        mi_free(entries_);
    }

    uint8_t* ctrl_ = nullptr;
    Entry* entries_ = nullptr;
    size_t buckets_ = 0;
    size_t bucket_mask_ = 0;
    size_t items_ = 0;
    size_t growth_left_ = 0;
};

} // namespace kiv
