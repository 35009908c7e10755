#pragma once
// Two words of text for the shell lexer: up to 15 bytes inline (word A and the low 7 bytes of word
// B, the length in bits 56 to 62 of B, bit 63 of B set), longer text on the heap (A = capacity << 32
// | length, B = the pointer). Length and capacity are limited to 4,294,967,295.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv {

class InlineString {
public:
    InlineString() = default;
    InlineString(const InlineString&) = delete;
    InlineString& operator=(const InlineString&) = delete;
    InlineString(InlineString&& other) noexcept : a_(other.a_), b_(other.b_)
    {
        other.a_ = 0;
        other.b_ = inline_bit;
    }
    InlineString& operator=(InlineString&& other) noexcept;
    ~InlineString();

    bool is_inline() const { return (b_ & inline_bit) != 0; }
    size_t size() const { return is_inline() ? (b_ >> 56) & 0x7F : static_cast<uint32_t>(a_); }
    size_t capacity() const { return is_inline() ? 15 : a_ >> 32; }
    std::string_view view() const
    {
        if (is_inline())
            return {reinterpret_cast<const char*>(&a_), size()};
        return {reinterpret_cast<const char*>(b_), size()};
    }

    void push_byte(char byte);
    void append(std::string_view bytes);

private:
    static constexpr uint64_t inline_bit = 1ULL << 63;
    char* inline_bytes() { return reinterpret_cast<char*>(&a_); }
    void set_inline_length(size_t n) { b_ = (b_ & 0x00FFFFFFFFFFFFFFULL) | inline_bit | (static_cast<uint64_t>(n) << 56); }
    void to_heap(size_t capacity);
    void grow_heap(size_t capacity);

    // Word A is followed by word B in memory, so the inline bytes are contiguous.
    uint64_t a_ = 0;
    uint64_t b_ = inline_bit;
};

} // namespace kiv
