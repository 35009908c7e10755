/*
 * Maps keys to values, or holds a plain set when V is empty, with hashing and equality supplied by
 * a Context. Lookups and insertions go through find, which starts at the low bits of the hash and
 * walks until it meets the key or a free slot; get_or_put first makes room, then fills the slot
 * find proposes. The metadata byte alone says whether a slot holds live objects, so it must be
 * read before a key or value is touched. Growth moves the entries into new arrays, which
 * invalidates pointers and indexes handed out earlier.
 */
#pragma once
// The unordered hash map: open addressing with linear probing, one metadata byte per slot holding
// a 7-bit fingerprint of the key's 64-bit hash, at most 80% of the slots used, a power-of-two
// capacity of at least 8. Probes compare the metadata byte before touching the pair.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <mimalloc.h>

#include "base/array_hash_map.h" // Void
#include "base/panic.h"
#include "base/wyhash.h"

namespace kiv {

namespace fingerprint_hash {

inline constexpr uint64_t multiplier = 0x1d8e4e27c47d124fULL;

// Low 64 bits exclusive-or high 64 bits of the 128-bit product.
inline uint64_t fold(uint64_t a, uint64_t b)
{
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}
inline uint64_t fold(uint64_t k) { return fold(k, multiplier); }

} // namespace fingerprint_hash

// Hash contexts of the key kinds.
struct FingerprintU64Context {
    // Worked example for a capacity of 8: key 1 hashes to the multiplier itself, so its low bits
    // 0x4f & 7 choose slot 7 and its top seven bits, 0x0e, give the metadata byte 0x8e.
    static uint64_t hash(uint64_t k) { return fingerprint_hash::fold(k); }
    static bool eql(uint64_t a, uint64_t b) { return a == b; }
};
template<typename T>
struct FingerprintPointerContext {
    static uint64_t hash(T* p) { return fingerprint_hash::fold(reinterpret_cast<uintptr_t>(p)); }
    static bool eql(T* a, T* b) { return a == b; }
};
// A reference word whose bits 28 to 30 are flags that are not part of the key.
struct FingerprintRefWordContext {
    static constexpr uint64_t flag_bits = uint64_t(7) << 28;
    // 0x10000005 and 0x5 are the same key. hash and eql must mask alike, or equal keys would start
    // at different slots; the stored word keeps the flags it was first inserted with.
    static uint64_t hash(uint64_t k) { return fingerprint_hash::fold(k & ~flag_bits); }
    static bool eql(uint64_t a, uint64_t b) { return (a & ~flag_bits) == (b & ~flag_bits); }
};
struct FingerprintU32Context {
    static uint64_t hash(uint32_t k) { return fingerprint_hash::fold(uint64_t(k)); }
    static bool eql(uint32_t a, uint32_t b) { return a == b; }
};
// The key is its own hash: the fingerprint is always 0 and the probe starts at key mod capacity.
struct FingerprintU32IdentityContext {
    static uint64_t hash(uint32_t k) { return k; }
    static bool eql(uint32_t a, uint32_t b) { return a == b; }
};

struct WordPair {
    uint64_t a = 0, b = 0;
    friend bool operator==(const WordPair&, const WordPair&) = default;
};
struct FingerprintWordPairContext {
    static uint64_t hash(const WordPair& k)
    {
        using fingerprint_hash::fold;
        // Folding a before b is mixed in makes the order count: a plain a ^ b would give (1, 2)
        // and (2, 1) the same hash.
        return fold(fold(k.a) ^ k.b);
    }
    static bool eql(const WordPair& x, const WordPair& y) { return x == y; }
};

struct WordTriple {
    uint64_t a = 0, b = 0;
    uint8_t c = 0;
    friend bool operator==(const WordTriple&, const WordTriple&) = default;
};
struct FingerprintWordTripleContext {
    static uint64_t hash(const WordTriple& k)
    {
        using fingerprint_hash::fold;
        return fold(fold(fold(k.a) ^ k.b) ^ k.c);
    }
    static bool eql(const WordTriple& x, const WordTriple& y) { return x == y; }
};

// Byte strings (views or owned std::string keys).
struct FingerprintStringContext {
    static uint64_t hash(std::string_view k) { return Wyhash::one_shot(0, k); }
    static bool eql(std::string_view a, std::string_view b) { return a == b; }
};

// With the default Str the strings are borrowed and must outlive the entry; std::string makes the
// key own them.
template<typename Str = std::string_view>
struct StringPairByte {
    Str first;
    Str second;
    uint8_t byte = 0;
    friend bool operator==(const StringPairByte&, const StringPairByte&) = default;
};
struct FingerprintStringPairByteContext {
    template<typename Str>
    static uint64_t hash(const StringPairByte<Str>& k)
    {
        uint64_t h1 = Wyhash::one_shot(0, k.first);
        // The first hash seeds the second, so ("ab", "c") and ("a", "bc") are not hashed as one
        // joined string.
        uint64_t h2 = Wyhash::one_shot(h1, k.second);
        return fingerprint_hash::fold(h2 ^ k.byte);
    }
    template<typename Str>
    static bool eql(const StringPairByte<Str>& a, const StringPairByte<Str>& b) { return a == b; }
};

// A 16-byte identifier (the blob URL registry's key).
struct Identifier16 {
    uint8_t bytes[16] = {};
    friend bool operator==(const Identifier16& a, const Identifier16& b)
    {
        return std::memcmp(a.bytes, b.bytes, 16) == 0;
    }
};
struct FingerprintIdentifier16Context {
    static uint64_t hash(const Identifier16& k)
    {
        uint32_t w[4];
        std::memcpy(w, k.bytes, 16);
        const uint64_t x = (uint64_t(w[2]) << 32) | w[3];
        const uint64_t y = (uint64_t(w[0]) << 32) | w[1];
        const uint64_t t = fingerprint_hash::fold(0xe7037ed1a0b428dbULL ^ x, 0xa0761d6478bd642fULL ^ y) ^ 16;
        return fingerprint_hash::fold(t);
    }
    static bool eql(const Identifier16& a, const Identifier16& b) { return a == b; }
};

template<typename K, typename V = Void, typename Context = FingerprintU64Context>
class FingerprintHashMap {
public:
    static constexpr uint8_t slot_free = 0;
    static constexpr uint8_t slot_tombstone = 1;
    // The high bit marks a used slot and the low seven hold the fingerprint, so used bytes run
    // from 0x80 to 0xff and cannot equal the free or tombstone values.
    static constexpr uint8_t slot_used = 0x80;
    static constexpr uint64_t max_load_percent = 80;
    static constexpr bool is_set = std::is_empty_v<V>;

    // value and index go stale at the next growth; for a set, value points at one object shared by
    // all slots.
    struct GetOrPutResult {
        V* value;
        size_t index;
        bool found;
    };

    FingerprintHashMap() = default;
    FingerprintHashMap(const FingerprintHashMap&) = delete;
    FingerprintHashMap& operator=(const FingerprintHashMap&) = delete;
    FingerprintHashMap(FingerprintHashMap&& other) noexcept { take(other); }
    FingerprintHashMap& operator=(FingerprintHashMap&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~FingerprintHashMap() { release(); }

    uint32_t count() const { return size_; }
    uint64_t capacity() const { return capacity_; }
    uint32_t available() const { return available_; }
    uint8_t metadata_at(size_t i) const { return metadata_[i]; }
    const K& key_at(size_t i) const { return slots_[i].key; }
    V& value_at(size_t i) { return value_of(slots_[i]); }

    // The top bits are taken because the low ones already pick the starting slot, and keys that
    // collide there would otherwise often share a fingerprint.
    static uint8_t fingerprint(uint64_t hash) { return static_cast<uint8_t>(hash >> 57); }

    // Capacity for `size` items at the maximum load: the smallest power of two above size * 100 / 80.
    static uint64_t capacity_for_size(uint64_t size)
    {
        const uint32_t b = static_cast<uint32_t>(size * 100 / max_load_percent);
        // The + 1 matters for 7 items: 700 / 80 gives 8, but 8 slots carry only 6 items, so 9 is
        // rounded up to 16. For 6 items, 7 + 1 gives exactly 8.
        return std::bit_ceil(uint64_t(b) + 1);
    }
    uint32_t max_load() const { return static_cast<uint32_t>(capacity_ * max_load_percent / 100); }

    // Rebuilds the map with `wanted` slots (at least 8).
    void grow(uint64_t wanted)
    {
        // wanted must be a power of two, since the mask below stands in for a modulo, and must
        // exceed the number of entries to be moved.
        const uint64_t n = wanted < 8 ? 8 : wanted;
        // Zeroed memory reads as slot_free throughout.
        auto* metadata = static_cast<uint8_t*>(mi_zalloc(n));
        auto* slots = static_cast<Slot*>(mi_malloc_aligned(n * sizeof(Slot), alignof(Slot)));
        if (!metadata || !slots)
            out_of_memory();
        const uint64_t mask = n - 1;
        uint32_t moved = 0;
        for (uint64_t i = 0; i < capacity_ && moved < size_; i++) {
            if (!(metadata_[i] & slot_used))
                continue;
            const uint64_t hash = Context::hash(slots_[i].key);
            uint64_t j = hash & mask;
            // The old keys are distinct and the new table has no tombstones, so the first slot not
            // in use is right without comparing keys.
            while (metadata[j] & slot_used)
                j = (j + 1) & mask;
            metadata[j] = static_cast<uint8_t>(slot_used | fingerprint(hash));
            new (&slots[j]) Slot(std::move(slots_[i]));
            // A moved-from object still has to be destroyed, as free_arrays releases raw memory
            // without running destructors.
            slots_[i].destroy();
            metadata_[i] = slot_free;
            moved++;
        }
        free_arrays();
        metadata_ = metadata;
        slots_ = slots;
        capacity_ = n;
        available_ = max_load() - size_;
    }

    // Room for `n` insertions without a further growth.
    void reserve(uint32_t n)
    {
        if (available_ >= n)
            return;
        // max_load() - available_ is the load already charged, tombstones included. With 8 slots
        // of which 3 are taken, reserve(9) asks for 9 + 3 = 12 items, gets 16 slots and is left
        // with exactly 12 - 3 = 9.
        grow(capacity_for_size(uint64_t(n) + (max_load() - available_)));
    }

    V* get(const K& key)
    {
        auto probe = find(key, Context::hash(key));
        return probe.found ? &value_of(slots_[probe.index]) : nullptr;
    }
    bool contains(const K& key) const
    {
        return const_cast<FingerprintHashMap*>(this)->find(key, Context::hash(key)).found;
    }

    // Finds or inserts the key; a new slot's value is value-initialised.
    GetOrPutResult get_or_put(const K& key)
    {
        // Must come before the lookup, as growth would make the probed index stale. It also means
        // that asking for a key already present can move every entry when available_ is 0.
        ensure_room_for_one();
        const uint64_t hash = Context::hash(key);
        Probe probe = find(key, hash);
        if (probe.found)
            return {&value_of(slots_[probe.index]), probe.index, true};
        occupy(probe.index, hash, key);
        return {&value_of(slots_[probe.index]), probe.index, false};
    }

    // Inserts or replaces; the previous value when the key was present.
    std::optional<V> put(const K& key, V value) requires(!is_set)
    {
        auto r = get_or_put(key);
        if (r.found)
            return std::exchange(*r.value, std::move(value));
        *r.value = std::move(value);
        return std::nullopt;
    }

    // Inserts unless present; true when the key was present.
    bool put_new(const K& key, V value = V {})
    {
        auto r = get_or_put(key);
        if (!r.found)
            *r.value = std::move(value);
        return r.found;
    }

    // Removes the key, leaving a tombstone so that later probes pass over the slot.
    bool remove(const K& key)
    {
        Probe probe = find(key, Context::hash(key));
        if (!probe.found)
            return false;
        slots_[probe.index].destroy();
        // available_ is not raised: a tombstone is not a free slot, and counting it as room would
        // let tombstones crowd out the free slots that end probes early.
        metadata_[probe.index] = slot_tombstone;
        size_--;
        return true;
    }

    template<typename F>
    void for_each(F&& f)
    {
        // f must not insert, since growth frees the slots its references point into, nor change a
        // key in a way that alters its hash.
        for (uint64_t i = 0; i < capacity_; i++) {
            if (metadata_[i] & slot_used)
                f(slots_[i].key, value_of(slots_[i]));
        }
    }

private:
    struct SlotWithValue {
        // The unions keep key and value from being built or destroyed with the slot; construct and
        // destroy do that by hand.
        union {
            K key;
        };
        union {
            V value;
        };
        SlotWithValue() {}
        SlotWithValue(SlotWithValue&& other) : key(std::move(other.key)), value(std::move(other.value)) {}
        ~SlotWithValue() {}
        void construct(const K& k)
        {
            new (&key) K(k);
            new (&value) V();
        }
        void destroy()
        {
            key.~K();
            value.~V();
        }
    };
    struct SlotKeyOnly {
        union {
            K key;
        };
        SlotKeyOnly() {}
        SlotKeyOnly(SlotKeyOnly&& other) : key(std::move(other.key)) {}
        ~SlotKeyOnly() {}
        void construct(const K& k) { new (&key) K(k); }
        void destroy() { key.~K(); }
    };
    using Slot = std::conditional_t<is_set, SlotKeyOnly, SlotWithValue>;

    static V& value_of(Slot& slot)
    {
        if constexpr (is_set) {
            static V none;
            return none;
        } else {
            return slot.value;
        }
    }

    struct Probe {
        size_t index;
        bool found;
    };

    // The slot of the key, or where it would go: the first tombstone on the path, else the free
    // slot that ended the probe.
    Probe find(const K& key, uint64_t hash)
    {
        if (capacity_ == 0)
            return {0, false};
        const uint64_t mask = capacity_ - 1;
        const uint8_t wanted = static_cast<uint8_t>(slot_used | fingerprint(hash));
        uint64_t i = hash & mask;
        std::optional<uint64_t> tombstone;
        for (uint64_t looked = 0; looked < capacity_; looked++, i = (i + 1) & mask) {
            const uint8_t m = metadata_[i];
            if (m == slot_free)
                return {static_cast<size_t>(tombstone ? *tombstone : i), false};
            if (m == wanted && Context::eql(slots_[i].key, key))
                return {static_cast<size_t>(i), true};
            // The walk goes on past a tombstone, because the key may sit further along; stopping
            // here would insert it twice.
            if (m == slot_tombstone && !tombstone)
                tombstone = i;
        }
        // Reached when no free slot exists; i has come round to the start, and if no tombstone was
        // met that slot is in use and occupy panics on it.
        return {static_cast<size_t>(tombstone ? *tombstone : i), false};
    }

    void ensure_room_for_one()
    {
        // One more than the maximum load gives the next power of two: 8 slots hold 6, and 7 items
        // need 16. A new map asks for 2 slots and grow raises that to 8.
        if (available_ == 0)
            grow(capacity_for_size(uint64_t(max_load()) + 1));
    }

    void occupy(size_t i, uint64_t hash, const K& key)
    {
        if (metadata_[i] & slot_used)
            panic_with_message("FingerprintHashMap: no free slot");
        metadata_[i] = static_cast<uint8_t>(slot_used | fingerprint(hash));
        slots_[i].construct(key);
        size_++;
        // Lowered for a reused tombstone as well, so available_ is the number of insertions left
        // before growth, not the number of free slots.
        available_--;
    }

    void free_arrays()
    {
        if (metadata_)
            mi_free(metadata_);
        if (slots_)
            mi_free(slots_);
    }

    void release()
    {
        for (uint64_t i = 0; i < capacity_; i++) {
            if (metadata_[i] & slot_used)
                slots_[i].destroy();
        }
        free_arrays();
        metadata_ = nullptr;
        slots_ = nullptr;
        capacity_ = 0;
        size_ = available_ = 0;
    }

    // Overwrites the fields without freeing, so this map must own nothing yet; other is left
    // empty.
    void take(FingerprintHashMap& other)
    {
        metadata_ = std::exchange(other.metadata_, nullptr);
        slots_ = std::exchange(other.slots_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
        available_ = std::exchange(other.available_, 0);
    }

    uint8_t* metadata_ = nullptr;
    uint64_t capacity_ = 0;
    Slot* slots_ = nullptr;
    uint32_t size_ = 0;
    uint32_t available_ = 0;
};

} // namespace kiv
