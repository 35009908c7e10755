/*
 * Implements bit sets on 64-bit words. A heap block starts with a header word holding its size in
 * words, and `words_` points just past it; empty sets point into a static block whose header is 0,
 * so reading the header needs no null check. `resize` does all allocation and growth, and
 * `init_empty` and `clone` build on it. `OptionalBitSet` keeps small sets in its two words, or
 * stores a heap set's length and pointer there and forwards calls through a temporary
 * `DynamicBitSet` that shares the words.
 */
#include "base/bit_set.h"

#include <bit>
#include <cstring>
#include <mimalloc.h>

#include "base/panic.h"

namespace kiv {

namespace {

// Header word 0 and one zero word: the empty set points at the second.
alignas(8) uint64_t empty_block[2] = {0, 0};

void* mimalloc_realloc(void* block, size_t bytes) { return mi_realloc(block, bytes); }
void mimalloc_free(void* block) { mi_free(block); }

[[noreturn]] void out_of_bounds(uint64_t word, size_t words)
{
    panic_fmt("index out of bounds: index %llu, len %zu", static_cast<unsigned long long>(word), words);
}

// The case for 64 and above is needed because shifting a 64-bit value by 64 is undefined.
// `bits_below(3)` is 7.
uint64_t bits_below(uint64_t n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

} // namespace

const DynamicBitSet::Allocator DynamicBitSet::default_allocator = {mimalloc_realloc, mimalloc_free};

uint64_t* DynamicBitSet::shared_empty_words() { return &empty_block[1]; }

std::optional<DynamicBitSet> DynamicBitSet::init_empty(uint64_t bit_length, const Allocator& allocator)
{
    DynamicBitSet set;
    if (!set.resize(bit_length, false, allocator)) {
        set.free(allocator);
        return std::nullopt;
    }
    return set;
}

// A length of 130 needs 3 words, so the block has 4 and its header reads 4. The length is updated
// last, so a failed growth returns with the set as it was.
bool DynamicBitSet::resize(uint64_t new_length, bool fill, const Allocator& allocator)
{
    if (new_length == 0) {
        free(allocator);
        return true;
    }
    const uint64_t old_length = bit_length_;
    const size_t old_words = word_count();
    const uint64_t n = (new_length + 63) / 64;
    const uint64_t old_header = header();
    if (old_header != n + 1) {
        // The shared empty block is static and must never reach the allocator, so an empty set
        // passes null and gets a new block.
        void* old_block = old_header ? static_cast<void*>(words_ - 1) : nullptr;
        auto* block = static_cast<uint64_t*>(allocator.realloc(old_block, (n + 1) * sizeof(uint64_t)));
        if (block) {
            block[0] = n + 1;
            words_ = block + 1;
        } else if (n + 1 > old_header) {
            return false;
        }
        // A failed shrink keeps the larger block.
    }
    if (new_length > old_length) {
        if (fill) {
            // Growing from 70 with `fill` first sets bits 6 to 63 of word 1, the unused part of
            // the old last word; whole new words follow, and the mask below trims any excess.
            if (old_length % 64 != 0)
                words_[old_words - 1] |= ~bits_below(old_length % 64);
            for (uint64_t w = old_words; w < n; w++)
                words_[w] = ~uint64_t(0);
        } else {
            for (uint64_t w = old_words; w < n; w++)
                words_[w] = 0;
        }
    }
    // Clears the bits above the new length, since `count` and `find_first_set` read whole words
    // and a later growth without `fill` leaves this word untouched.
    if (new_length % 64 != 0)
        words_[n - 1] &= bits_below(new_length % 64);
    bit_length_ = new_length;
    return true;
}

// The copy has its own block, sized for the bit length even if this set kept a larger one after a
// failed shrink. Release it with the same allocator.
std::optional<DynamicBitSet> DynamicBitSet::clone(const Allocator& allocator) const
{
    auto copy = init_empty(bit_length_, allocator);
    if (copy && bit_length_)
        std::memcpy(copy->words_, words_, word_count() * sizeof(uint64_t));
    return copy;
}

// The block begins at the header, one word before `words_`. Resetting the pointer makes a second
// call on this object harmless, but other copies still point at the freed words.
void DynamicBitSet::free(const Allocator& allocator)
{
    if (header() != 0)
        allocator.free(words_ - 1);
    words_ = shared_empty_words();
    bit_length_ = 0;
}

// Checks the word, not the bit: in a set of 65 bits, bit 70 passes because word 1 exists, and
// `count` would include it.
void DynamicBitSet::check_word(uint64_t word_index) const
{
    if (word_index >= word_count())
        out_of_bounds(word_index, word_count());
}

void DynamicBitSet::set(uint64_t bit)
{
    check_word(bit / 64);
    words_[bit / 64] |= uint64_t(1) << (bit % 64);
}

void DynamicBitSet::unset(uint64_t bit)
{
    check_word(bit / 64);
    words_[bit / 64] &= ~(uint64_t(1) << (bit % 64));
}

bool DynamicBitSet::is_set(uint64_t bit) const
{
    check_word(bit / 64);
    return (words_[bit / 64] >> (bit % 64)) & 1;
}

// The range excludes `end`. From 60 to 130 it changes bits 60 to 63 of word 0, all of word 1 and
// bits 0 and 1 of word 2. Checking the last word before any write covers the whole range.
void DynamicBitSet::set_range_value(uint64_t start, uint64_t end, bool value)
{
    if (start >= end)
        return;
    const uint64_t first = start / 64;
    const uint64_t last = (end - 1) / 64;
    check_word(last);
    auto apply = [&](uint64_t word, uint64_t mask) {
        if (value)
            words_[word] |= mask;
        else
            words_[word] &= ~mask;
    };
    if (first == last) {
        // For 3 to 6 the mask is 63 without its low three bits, 56, which is bits 3, 4 and 5.
        apply(first, bits_below(end - first * 64) & ~bits_below(start % 64));
        return;
    }
    apply(first, ~bits_below(start % 64));
    for (uint64_t w = first + 1; w < last; w++)
        words_[w] = value ? ~uint64_t(0) : 0;
    // The argument runs from 1 to 64; an `end` on a word boundary gives 64 and so a full mask.
    apply(last, bits_below(end - last * 64));
}

uint64_t DynamicBitSet::count() const
{
    uint64_t total = 0;
    for (size_t w = 0; w < word_count(); w++)
        total += static_cast<uint64_t>(std::popcount(words_[w]));
    return total;
}

std::optional<uint64_t> DynamicBitSet::find_first_set() const
{
    for (size_t w = 0; w < word_count(); w++) {
        if (words_[w])
            return w * 64 + static_cast<uint64_t>(std::countr_zero(words_[w]));
    }
    return std::nullopt;
}

std::optional<OptionalBitSet> OptionalBitSet::init(uint64_t bit_length)
{
    OptionalBitSet set;
    // An inline set accepts any bit below 128 whatever length was asked for. A length of exactly
    // 128 already goes to the heap.
    if (bit_length < 128)
        return set;
    auto heap = DynamicBitSet::init_empty(bit_length);
    if (!heap)
        return std::nullopt;
    set.tag_ = 1;
    // `DynamicBitSet` has no destructor, so the words outlive the local `heap` and this set now
    // has to free them.
    set.words_[0] = heap->bit_length_;
    set.words_[1] = reinterpret_cast<uintptr_t>(heap->words_);
    return set;
}

// Writes through the returned value reach the shared words, but a change to its length or pointer
// stays in the temporary.
DynamicBitSet OptionalBitSet::heap() const
{
    DynamicBitSet view;
    view.bit_length_ = words_[0];
    view.words_ = reinterpret_cast<uint64_t*>(words_[1]);
    return view;
}

void OptionalBitSet::set(uint64_t bit)
{
    if (tag_ == 0) {
        if (bit >= 128)
            out_of_bounds(bit / 64, 2);
        words_[bit / 64] |= uint64_t(1) << (bit % 64);
        return;
    }
    heap().set(bit);
}

bool OptionalBitSet::is_set(uint64_t bit) const
{
    if (tag_ == 0) {
        if (bit >= 128)
            out_of_bounds(bit / 64, 2);
        return (words_[bit / 64] >> (bit % 64)) & 1;
    }
    return heap().is_set(bit);
}

std::optional<uint64_t> OptionalBitSet::find_first_set() const
{
    if (tag_ != 0)
        return heap().find_first_set();
    if (words_[0])
        return static_cast<uint64_t>(std::countr_zero(words_[0]));
    if (words_[1])
        return 64 + static_cast<uint64_t>(std::countr_zero(words_[1]));
    return std::nullopt;
}

uint64_t OptionalBitSet::count() const
{
    if (tag_ != 0)
        return heap().count();
    return static_cast<uint64_t>(std::popcount(words_[0]) + std::popcount(words_[1]));
}

void OptionalBitSet::free()
{
    if (tag_ == 0)
        return;
    DynamicBitSet set = heap();
    set.free();
    // Freeing changed only the local value, so the empty state is stored back by hand. The tag
    // stays 1, and a second `free` finds header 0 and releases nothing.
    words_[0] = 0;
    words_[1] = reinterpret_cast<uintptr_t>(set.words_);
}

} // namespace kiv
