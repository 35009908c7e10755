/*
 * Grows, moves and frees a string that changes from inline to heap storage once it passes 15 bytes
 * and does not go back while it is being appended to. push_byte and append both test the mode
 * first, call to_heap or grow_heap when room is short, and only then write at the old length and
 * store the new one.
 */
#include "shell/inline_string.h"

#include <cstring>
#include <mimalloc.h>

#include "base/panic.h"

namespace kiv {

static_assert(sizeof(InlineString) == 16);

InlineString& InlineString::operator=(InlineString&& other) noexcept
{
    // The old block is freed before the words are taken over, so self-assignment must be kept out.
    // `other` is left empty and inline, or both destructors would free one block.
    if (this != &other) {
        this->~InlineString();
        a_ = other.a_;
        b_ = other.b_;
        other.a_ = 0;
        other.b_ = inline_bit;
    }
    return *this;
}

InlineString::~InlineString()
{
    if (!is_inline() && b_ != 0)
        mi_free(reinterpret_cast<void*>(b_));
}

void InlineString::to_heap(size_t capacity)
{
    if (capacity > 0xFFFFFFFFu)
        panic_with_message("InlineString longer than 4,294,967,295 bytes");
    const size_t n = size();
    auto* heap = static_cast<char*>(mi_malloc(capacity));
    if (!heap)
        out_of_memory();
    // Must come before the two words are set: the text still lives in them.
    std::memcpy(heap, view().data(), n);
    a_ = (static_cast<uint64_t>(capacity) << 32) | n;
    b_ = reinterpret_cast<uint64_t>(heap);
}

void InlineString::grow_heap(size_t capacity)
{
    if (capacity > 0xFFFFFFFFu)
        panic_with_message("InlineString longer than 4,294,967,295 bytes");
    auto* grown = static_cast<char*>(mi_realloc(reinterpret_cast<void*>(b_), capacity));
    if (!grown)
        out_of_memory();
    b_ = reinterpret_cast<uint64_t>(grown);
    a_ = (static_cast<uint64_t>(capacity) << 32) | static_cast<uint32_t>(a_);
}

void InlineString::push_byte(char byte)
{
    if (is_inline()) {
        const size_t n = size();
        if (n < 15) {
            inline_bytes()[n] = byte;
            set_inline_length(n + 1);
            return;
        }
        to_heap(16);
    } else if (size() == capacity()) {
        const size_t cap = capacity();
        grow_heap(cap * 2 < 8 ? 8 : cap * 2);
    }
    const size_t n = size();
    reinterpret_cast<char*>(b_)[n] = byte;
    a_ = (a_ & 0xFFFFFFFF00000000ULL) | (n + 1);
}

void InlineString::append(std::string_view bytes)
{
    if (bytes.empty())
        return;
    const size_t n = size();
    const size_t total = n + bytes.size();
    if (is_inline()) {
        if (total < 16) {
            std::memcpy(inline_bytes() + n, bytes.data(), bytes.size());
            set_inline_length(total);
            return;
        }
        to_heap(total);
    } else if (total > capacity()) {
        // Doubling keeps repeated appends cheap: 10 bytes plus 8 move to a block of 18, and one
        // more byte then gives 36, not 19.
        const size_t doubled = capacity() * 2;
        grow_heap(total > doubled ? total : doubled);
    }
    std::memcpy(reinterpret_cast<char*>(b_) + n, bytes.data(), bytes.size());
    a_ = (a_ & 0xFFFFFFFF00000000ULL) | total;
}

} // namespace kiv
