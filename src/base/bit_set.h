#pragma once
// Bit sets: a heap set whose allocation size (in 64-bit words, header included) is stored in the word
// before its first word, and a set that keeps up to 128 bits inline.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kiv {

class OptionalBitSet;

// A plain value like its words' pointer: copies share the words, and `free` (or a resize to 0)
// releases them explicitly.
class DynamicBitSet {
public:
    // Where the words come from; tests substitute a failing one. `realloc(nullptr, n)` allocates.
    struct Allocator {
        void* (*realloc)(void* block, size_t bytes);
        void (*free)(void* block);
    };
    static const Allocator default_allocator;

    DynamicBitSet() = default; // the empty set: owns nothing

    // A set of `bit_length` zero bits, or nothing when out of memory.
    static std::optional<DynamicBitSet> init_empty(uint64_t bit_length, const Allocator& allocator = default_allocator);
    // False when out of memory (growing); the set is then unchanged. Shrinking never fails.
    [[nodiscard]] bool resize(uint64_t new_length, bool fill, const Allocator& allocator = default_allocator);
    std::optional<DynamicBitSet> clone(const Allocator& allocator = default_allocator) const;
    // Frees the words and leaves the empty set.
    void free(const Allocator& allocator = default_allocator);

    // Bits whose word lies beyond the words stop the process.
    void set(uint64_t bit);
    void unset(uint64_t bit);
    bool is_set(uint64_t bit) const;
    void set_range_value(uint64_t start, uint64_t end, bool value);
    uint64_t count() const;
    std::optional<uint64_t> find_first_set() const;

    uint64_t bit_length() const { return bit_length_; }
    size_t word_count() const { return static_cast<size_t>((bit_length_ + 63) / 64); }
    const uint64_t* words() const { return words_; }
    // Words of the allocation, header included; 0 when nothing is allocated.
    uint64_t header() const { return words_[-1]; }
    bool owns_nothing() const { return header() == 0; }

private:
    friend class OptionalBitSet;
    static uint64_t* shared_empty_words();
    void check_word(uint64_t word_index) const;

    uint64_t bit_length_ = 0;
    uint64_t* words_ = shared_empty_words();
};

// Up to 128 bits inline (tag 0), or a heap set (tag 1).
class OptionalBitSet {
public:
    // Inline below 128 bits; nothing when the heap set cannot be allocated.
    static std::optional<OptionalBitSet> init(uint64_t bit_length);
    void set(uint64_t bit);
    bool is_set(uint64_t bit) const;
    std::optional<uint64_t> find_first_set() const;
    uint64_t count() const;
    // A heap set's words are freed and it becomes an empty heap set; an inline set is left alone.
    void free();
    bool is_inline() const { return tag_ == 0; }

private:
    DynamicBitSet heap() const;
    uint64_t tag_ = 0;
    uint64_t words_[2] = {0, 0};
};

} // namespace kiv
