#pragma once
// Insertion-ordered hash maps.
//
// Entries live in plain arrays (keys, values, 32-bit key hashes) in insertion order, so iteration is
// a walk over arrays and an entry's position stays valid until an entry is removed. Maps of up to 8
// entries are searched linearly by comparing stored hashes; from the ninth entry on an open-addressing
// index of 32-bit entry positions (8-byte control groups, top-7-bit tags) sits next to the arrays.
// Because each entry keeps its hash, the index is rebuilt and grown without hashing any key again.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/wyhash.h"

namespace kiv {

// The value type of sets: a map with values of no size keeps only the count.
struct Void {
    friend bool operator==(Void, Void) { return true; }
};

// The index table: control bytes (one per bucket plus a mirror of the first 8) and one 32-bit entry
// position per bucket, in one allocation behind this header.
struct IndexTable {
    static constexpr uint8_t ctrl_empty = 0xFF;
    static constexpr uint8_t ctrl_deleted = 0x80;
    static constexpr size_t group_width = 8;

    size_t bucket_mask = 0; // buckets - 1
    size_t growth_left = 0;
    size_t items = 0;
    uint8_t* ctrl = nullptr;
    uint32_t* slots = nullptr;

    size_t buckets() const { return bucket_mask + 1; }
    // Items the table holds before it must grow.
    size_t capacity() const { return bucket_mask_to_capacity(bucket_mask); }
    bool is_shared_empty() const { return this == shared_empty(); }

    static size_t bucket_mask_to_capacity(size_t mask) { return mask < 8 ? mask : (mask + 1) / 8 * 7; }
    // Buckets for a requested capacity (c > 0); stops the process on overflow.
    static size_t capacity_to_buckets(size_t capacity);

    // The shared table of capacity 0: every control byte empty, nothing of its own to free.
    static IndexTable* shared_empty();
    // A table for at least `capacity` items, every control byte empty.
    static IndexTable* with_capacity(size_t capacity);
    static void destroy(IndexTable* table);
    IndexTable* clone() const;

    static uint64_t table_hash(uint32_t hash) { return uint64_t(hash) * 0x9e3779b900000001ULL; }
    static uint8_t tag_of(uint64_t table_hash) { return static_cast<uint8_t>(table_hash >> 57); }

    static uint64_t load_group(const uint8_t* p)
    {
        uint64_t g;
        std::memcpy(&g, p, 8);
        return g;
    }
    // Bit 7 of every byte of the group that equals the tag (false positives only on full buckets,
    // which callers rule out by comparing the entry).
    static uint64_t match_tag(uint64_t group, uint8_t tag)
    {
        uint64_t x = group ^ (0x0101010101010101ULL * tag);
        return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
    }
    static uint64_t match_empty(uint64_t group) { return group & (group << 1) & 0x8080808080808080ULL; }
    static uint64_t match_empty_or_deleted(uint64_t group) { return group & 0x8080808080808080ULL; }
    static uint64_t match_full(uint64_t group) { return ~group & 0x8080808080808080ULL; }
    static size_t lowest_byte(uint64_t mask) { return static_cast<size_t>(std::countr_zero(mask)) / 8; }

    // Probes for the entry whose position satisfies `eq(position)`.
    template<typename Eq>
    std::optional<uint32_t> find(uint32_t hash, Eq&& eq) const
    {
        const uint64_t th = table_hash(hash);
        const uint8_t tag = tag_of(th);
        size_t pos = th & bucket_mask;
        size_t stride = 0;
        for (;;) {
            uint64_t group = load_group(ctrl + pos);
            for (uint64_t m = match_tag(group, tag); m; m &= m - 1) {
                size_t bucket = (pos + lowest_byte(m)) & bucket_mask;
                uint32_t position = slots[bucket];
                if (eq(position))
                    return position;
            }
            if (match_empty(group))
                return std::nullopt;
            stride += group_width;
            pos = (pos + stride) & bucket_mask;
        }
    }

    // The bucket that holds `position` (which must be in the table).
    size_t bucket_of_position(uint32_t hash, uint32_t position) const;
    // First empty or deleted bucket on the probe sequence.
    size_t find_insert_bucket(uint64_t table_hash) const;
    // Marks a bucket empty, or deleted when a probe sequence may pass through it.
    void erase_bucket(size_t bucket);
    void set_ctrl(size_t bucket, uint8_t value)
    {
        ctrl[bucket] = value;
        ctrl[((bucket - group_width) & bucket_mask) + group_width] = value;
    }
};

// The operations on the index that do not depend on the key type.
struct ArrayHashMapBase {
    // Records the newly appended entry `position` (with `hash`) in the index; grows the table when
    // it is full, taking every other entry's hash from `hashes` (of `count` entries).
    static void insert_index(IndexTable*& index, const uint32_t* hashes, size_t count, uint32_t position,
        uint32_t hash);
    // Grows and rebuilds the index only when `wanted` exceeds `count` and the table's free room is
    // smaller than the difference.
    static void ensure_unused_capacity(IndexTable*& index, const uint32_t* hashes, size_t count, size_t wanted);
    // A fresh table for max(count, capacity) items holding positions 0..count-1 in order.
    static IndexTable* build_table(const uint32_t* hashes, size_t count, size_t capacity);
};

// Hash and equality of plain keys (integers, pointers, enums): a multiplicative fold.
template<typename K>
struct AutoHashContext {
    static uint32_t hash(const K& key)
    {
        static_assert(std::is_integral_v<K> || std::is_pointer_v<K> || std::is_enum_v<K>,
            "give the map a hash context for this key type");
        uint64_t k;
        if constexpr (std::is_pointer_v<K>)
            k = reinterpret_cast<uintptr_t>(key);
        else
            k = static_cast<uint64_t>(key);
        unsigned __int128 p = static_cast<unsigned __int128>(k) * 0x1d8e4e27c47d124fULL;
        return static_cast<uint32_t>(static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64));
    }
    static bool eql(const K& a, const K& b) { return a == b; }
};
template<>
struct AutoHashContext<std::string_view> : StringHashContext {};
template<>
struct AutoHashContext<std::string> : StringHashContext {};
template<>
struct AutoHashContext<TaggedKey> : TaggedKey {};

namespace array_hash_detail {

// Values of a map, or only their count for values of no size.
template<typename V, bool = std::is_empty_v<V>>
struct ValueList {
    std::vector<V> items;
    size_t size() const { return items.size(); }
    V* at(size_t i) { return &items[i]; }
    const V* at(size_t i) const { return &items[i]; }
    template<typename... Args>
    void emplace_back(Args&&... args) { items.emplace_back(std::forward<Args>(args)...); }
    void move_last_to(size_t i) { items[i] = std::move(items.back()); }
    void pop_back() { items.pop_back(); }
    void reserve(size_t n) { items.reserve(n); }
    void clear() { items.clear(); }
    std::span<V> span() { return items; }
    std::span<const V> span() const { return items; }
};
template<typename V>
struct ValueList<V, true> {
    size_t count = 0;
    static V* at(size_t) { static V value; return &value; }
    size_t size() const { return count; }
    template<typename... Args>
    void emplace_back(Args&&...) { count++; }
    void move_last_to(size_t) {}
    void pop_back() { count--; }
    void reserve(size_t) {}
    void clear() { count = 0; }
};

} // namespace array_hash_detail

template<typename K, typename V = Void, typename Context = AutoHashContext<K>>
class ArrayHashMap : public ArrayHashMapBase {
public:
    // Entries at or below this count are found by a scan of the hash list.
    static constexpr size_t linear_scan_max = 8;

    struct GetOrPutResult {
        K* key;
        V* value;
        uint32_t index;
        bool found;
    };

    ArrayHashMap() = default;
    ArrayHashMap(const ArrayHashMap&) = delete;
    ArrayHashMap& operator=(const ArrayHashMap&) = delete;
    ArrayHashMap(ArrayHashMap&& other) noexcept { *this = std::move(other); }
    ArrayHashMap& operator=(ArrayHashMap&& other) noexcept
    {
        if (this != &other) {
            free_index();
            keys_ = std::move(other.keys_);
            values_ = std::move(other.values_);
            hashes_ = std::move(other.hashes_);
            index_ = std::exchange(other.index_, nullptr);
            other.keys_.clear();
            other.values_.clear();
            other.hashes_.clear();
        }
        return *this;
    }
    ~ArrayHashMap() { free_index(); }

    uint32_t count() const { return static_cast<uint32_t>(hashes_.size()); }
    bool empty() const { return hashes_.empty(); }
    std::span<K> keys() { return keys_; }
    std::span<const K> keys() const { return keys_; }
    std::span<V> values() requires(!std::is_empty_v<V>) { return values_.span(); }
    std::span<const V> values() const requires(!std::is_empty_v<V>) { return values_.span(); }
    std::span<const uint32_t> hashes() const { return hashes_; }
    size_t keys_capacity() const { return keys_.capacity(); }
    const IndexTable* index() const { return index_; }
    bool has_index() const { return index_ != nullptr; }

    K& key_at(uint32_t i) { return keys_[i]; }
    const K& key_at(uint32_t i) const { return keys_[i]; }
    V& value_at(uint32_t i) { return *values_.at(i); }
    const V& value_at(uint32_t i) const { return *values_.at(i); }

    static uint32_t hash_key(const K& key) { return Context::hash(key); }

    // The position of the entry with `key`, whose 32-bit hash the caller computed.
    std::optional<uint32_t> get_index_by_hash(uint32_t hash, const K& key) const
    {
        return find(hash, [&](uint32_t i) { return hashes_[i] == hash && Context::eql(keys_[i], key); });
    }
    std::optional<uint32_t> get_index(const K& key) const { return get_index_by_hash(Context::hash(key), key); }
    V* get(const K& key)
    {
        auto i = get_index(key);
        return i ? values_.at(*i) : nullptr;
    }
    const V* get(const K& key) const
    {
        auto i = get_index(key);
        return i ? values_.at(*i) : nullptr;
    }
    bool contains(const K& key) const { return get_index(key).has_value(); }

    // Look-up with a caller-side notion of equality: `eq(position)` compares the entry at `position`
    // (its stored hash was already found equal).
    template<typename Eq>
    std::optional<uint32_t> get_index_adapted(uint32_t hash, Eq&& eq) const
    {
        return find(hash, [&](uint32_t i) { return hashes_[i] == hash && eq(i); });
    }
    // Look-up of maps whose keys are 32-bit numbers kept in a slice outside the map: entry i's key
    // is `key_slice[i]`.
    std::optional<uint32_t> get_index_adapted(uint32_t hash, std::span<const uint32_t> key_slice, uint32_t key) const
    {
        return get_index_adapted(hash, [&](uint32_t i) { return i < key_slice.size() && key_slice[i] == key; });
    }

    // Finds `key` or appends it with a default value.
    GetOrPutResult get_or_put(const K& key) { return get_or_put_hashed(Context::hash(key), key); }
    GetOrPutResult get_or_put_hashed(uint32_t hash, const K& key)
    {
        if (auto i = get_index_by_hash(hash, key))
            return {&keys_[*i], values_.at(*i), *i, true};
        uint32_t p = append(hash, key, V {});
        return {&keys_[p], values_.at(p), p, false};
    }

    // Inserts or replaces; true when the key was present.
    template<typename VV>
    bool put(const K& key, VV&& value)
    {
        auto r = get_or_put(key);
        *r.value = std::forward<VV>(value);
        return r.found;
    }
    // Appends an entry known to be absent.
    uint32_t put_new_unchecked(const K& key, V value) { return append(Context::hash(key), key, std::move(value)); }

    // Removes `key`, moving the last entry into its place; its former position when found.
    std::optional<uint32_t> swap_remove(const K& key)
    {
        auto i = get_index(key);
        if (i)
            swap_remove_at(*i);
        return i;
    }

    std::optional<uint32_t> swap_remove_tagged_key(uint64_t value, uint8_t kind)
        requires std::is_same_v<K, TaggedKey>
    {
        return swap_remove(TaggedKey {value, kind});
    }

    void swap_remove_at(uint32_t i)
    {
        const uint32_t last = count() - 1;
        if (index_)
            index_->erase_bucket(index_->bucket_of_position(hashes_[i], i));
        if (i != last) {
            keys_[i] = std::move(keys_.back());
            values_.move_last_to(i);
            hashes_[i] = hashes_[last];
            if (index_)
                index_->slots[index_->bucket_of_position(hashes_[i], last)] = i;
        }
        keys_.pop_back();
        values_.pop_back();
        hashes_.pop_back();
    }

    // Builds the index of a map that has none.
    void build_index()
    {
        if (!index_)
            index_ = build_table(hashes_.data(), hashes_.size(), keys_.capacity());
    }
    // A fresh index from the stored hashes; the old one is freed.
    void re_index()
    {
        IndexTable* fresh = build_table(hashes_.data(), hashes_.size(), keys_.capacity());
        free_index();
        index_ = fresh;
    }

    // Room for `n` more entries without reallocating the arrays or growing the index.
    void ensure_unused_capacity(size_t n)
    {
        size_t wanted = hashes_.size() + n;
        keys_.reserve(wanted);
        values_.reserve(wanted);
        hashes_.reserve(wanted);
        if (index_)
            ArrayHashMapBase::ensure_unused_capacity(index_, hashes_.data(), hashes_.size(), wanted);
    }
    using ArrayHashMapBase::ensure_unused_capacity;

    // A deep copy: arrays copied with capacity equal to the length, index cloned.
    ArrayHashMap clone() const
    {
        ArrayHashMap copy;
        copy.keys_.reserve(keys_.size());
        copy.keys_.assign(keys_.begin(), keys_.end());
        copy.values_ = values_;
        copy.hashes_.reserve(hashes_.size());
        copy.hashes_.assign(hashes_.begin(), hashes_.end());
        copy.index_ = index_ ? index_->clone() : nullptr;
        return copy;
    }

    // Removes every entry and the index.
    void clear()
    {
        keys_.clear();
        values_.clear();
        hashes_.clear();
        free_index();
    }

protected:
    template<typename Eq>
    std::optional<uint32_t> find(uint32_t hash, Eq&& eq) const
    {
        if (index_)
            return index_->find(hash, eq);
        const uint32_t* h = hashes_.data();
        const size_t n = hashes_.size();
        for (size_t i = 0; i < n; i++) {
            if (h[i] == hash && eq(static_cast<uint32_t>(i)))
                return static_cast<uint32_t>(i);
        }
        return std::nullopt;
    }

    template<typename VV>
    uint32_t append(uint32_t hash, const K& key, VV&& value)
    {
        const uint32_t p = count();
        keys_.push_back(key);
        values_.emplace_back(std::forward<VV>(value));
        hashes_.push_back(hash);
        if (index_)
            insert_index(index_, hashes_.data(), hashes_.size(), p, hash);
        else if (p >= linear_scan_max)
            build_index();
        return p;
    }

    void free_index()
    {
        if (index_) {
            IndexTable::destroy(index_);
            index_ = nullptr;
        }
    }

    std::vector<K> keys_;
    array_hash_detail::ValueList<V> values_;
    std::vector<uint32_t> hashes_;
    IndexTable* index_ = nullptr;
};

// Owned byte strings: the map keeps its own copy of every key it inserts (an empty key owns no
// storage). With V = Void it is a set; with V = std::string a map of owned strings.
template<typename V = Void>
class StringArrayHashMap {
public:
    using Map = ArrayHashMap<std::string_view, V, StringHashContext>;
    using GetOrPutResult = typename Map::GetOrPutResult;

    StringArrayHashMap() = default;
    StringArrayHashMap(const StringArrayHashMap&) = delete;
    StringArrayHashMap& operator=(const StringArrayHashMap&) = delete;
    StringArrayHashMap(StringArrayHashMap&& other) noexcept = default;
    StringArrayHashMap& operator=(StringArrayHashMap&& other) noexcept
    {
        if (this != &other) {
            free_keys();
            map_ = std::move(other.map_);
        }
        return *this;
    }
    ~StringArrayHashMap() { free_keys(); }

    uint32_t count() const { return map_.count(); }
    bool empty() const { return map_.empty(); }
    std::span<const std::string_view> keys() const { return map_.keys(); }
    std::span<V> values() requires(!std::is_empty_v<V>) { return map_.values(); }
    std::span<const V> values() const requires(!std::is_empty_v<V>) { return map_.values(); }
    std::span<const uint32_t> hashes() const { return map_.hashes(); }
    const IndexTable* index() const { return map_.index(); }
    bool has_index() const { return map_.has_index(); }
    size_t keys_capacity() const { return map_.keys_capacity(); }
    std::string_view key_at(uint32_t i) const { return map_.key_at(i); }
    V& value_at(uint32_t i) { return map_.value_at(i); }
    const V& value_at(uint32_t i) const { return map_.value_at(i); }

    static uint32_t hash_key(std::string_view key) { return StringHashContext::hash(key); }

    std::optional<uint32_t> get_index_by_hash(uint32_t hash, std::string_view key) const
    {
        return map_.get_index_by_hash(hash, key);
    }
    std::optional<uint32_t> get_index(std::string_view key) const { return map_.get_index(key); }
    V* get(std::string_view key) { return map_.get(key); }
    const V* get(std::string_view key) const { return map_.get(key); }
    bool contains(std::string_view key) const { return map_.contains(key); }

    // Finds `key` or inserts an owned copy of it with a default value.
    GetOrPutResult get_or_put(std::string_view key)
    {
        const uint32_t hash = hash_key(key);
        if (auto i = map_.get_index_by_hash(hash, key))
            return {&map_.key_at(*i), &map_.value_at(*i), *i, true};
        uint32_t p = map_.put_new_unchecked(copy_key(key), V {});
        return {&map_.key_at(p), &map_.value_at(p), p, false};
    }

    // Inserts (copying the key) or replaces the value; true when the key was present.
    template<typename VV>
    bool put(std::string_view key, VV&& value)
    {
        auto r = get_or_put(key);
        if constexpr (std::is_same_v<V, std::string>) {
            // Always a fresh copy, so the old value's storage is released.
            V fresh(std::forward<VV>(value));
            *r.value = std::move(fresh);
        } else {
            *r.value = std::forward<VV>(value);
        }
        return r.found;
    }

    std::optional<uint32_t> swap_remove(std::string_view key)
    {
        auto i = map_.get_index(key);
        if (i)
            swap_remove_at(*i);
        return i;
    }
    void swap_remove_at(uint32_t i)
    {
        std::string_view owned = map_.key_at(i);
        map_.swap_remove_at(i);
        free_key(owned);
    }

    void build_index() { map_.build_index(); }
    void re_index() { map_.re_index(); }
    void ensure_unused_capacity(size_t n) { map_.ensure_unused_capacity(n); }

    // A deep copy: keys copied, hashes copied, index cloned.
    StringArrayHashMap clone() const
    {
        StringArrayHashMap copy;
        copy.map_ = map_.clone();
        for (std::string_view& key : copy.map_.keys())
            key = copy_key(key);
        return copy;
    }

    void clear()
    {
        free_keys();
        map_.clear();
    }

    static std::string_view copy_key(std::string_view key);
    static void free_key(std::string_view key);

private:
    void free_keys()
    {
        for (std::string_view key : map_.keys())
            free_key(key);
    }

    Map map_;
};

namespace array_hash_detail {
char* copy_bytes(std::string_view bytes);
void free_bytes(const char* bytes);
} // namespace array_hash_detail

template<typename V>
std::string_view StringArrayHashMap<V>::copy_key(std::string_view key)
{
    if (key.empty())
        return {};
    return {array_hash_detail::copy_bytes(key), key.size()};
}
template<typename V>
void StringArrayHashMap<V>::free_key(std::string_view key)
{
    if (!key.empty())
        array_hash_detail::free_bytes(key.data());
}

} // namespace kiv
