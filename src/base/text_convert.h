#pragma once
// Conversions between UTF-8, Latin-1 and UTF-16 that the rest of the system calls: appending
// Latin-1 or UTF-16 text to a UTF-8 byte list, UTF-8 to UTF-16, comparing UTF-16 with UTF-8, and
// decoding one code point. Already-valid UTF-8 is never converted.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "base/byte_list.h"
#include "base/text_encoding.h"

namespace kiv {

// A growable list of UTF-16 units on the process allocator (mimalloc), so the engine can adopt
// its buffer.
class Utf16List {
public:
    Utf16List() = default;
    Utf16List(const Utf16List&) = delete;
    Utf16List& operator=(const Utf16List&) = delete;
    Utf16List(Utf16List&& other) noexcept
        : ptr_(std::exchange(other.ptr_, nullptr)), len_(std::exchange(other.len_, 0)), cap_(std::exchange(other.cap_, 0))
    {
    }
    Utf16List& operator=(Utf16List&& other) noexcept;
    ~Utf16List();

    char16_t* data() { return ptr_; }
    const char16_t* data() const { return ptr_; }
    size_t size() const { return len_; }
    size_t capacity() const { return cap_; }
    std::u16string_view view() const { return {ptr_, len_}; }
    void reserve(size_t capacity);
    void push_back(char16_t unit)
    {
        if (len_ == cap_)
            reserve(cap_ < 4 ? 8 : cap_ * 2);
        ptr_[len_++] = unit;
    }
    void set_size(size_t n) { len_ = n; }
    // Shrinks the allocation to the length (at least one unit).
    void shrink_to_fit();
    // Hands the storage (from mi_malloc) to the caller.
    char16_t* release()
    {
        len_ = cap_ = 0;
        return std::exchange(ptr_, nullptr);
    }

private:
    char16_t* ptr_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

// Cuts the list back to `offset` when it is longer, then appends the UTF-8 form of Latin-1 bytes.
void append_latin1(ByteList& list, size_t offset, std::string_view latin1);
// Appends the UTF-8 form of UTF-16 units (unpaired surrogates as U+FFFD). The caller has reserved
// the full UTF-8 length plus 16 bytes; the list still grows if it has not.
void append_utf16(ByteList& list, const char16_t* units, size_t length);
// Reserves the exact UTF-8 length plus 16 bytes, then appends.
void append_utf16_exact(ByteList& list, const char16_t* units, size_t length);

namespace strings {

// The value `decode_utf8_next` returns for a sequence cut off by the end of the input.
inline constexpr uint32_t utf8_cut_off = 0xFFFFFFFFu;

// Writes the UTF-8 form of a code point (below 0x110000) into out; returns the bytes written.
size_t encode_utf8(uint32_t code_point, char* out);

// Nothing when every byte is below 0x80; otherwise the UTF-8 form in a new list.
std::optional<ByteList> latin1_to_utf8_if_needed(std::string_view latin1);
// Little-endian UTF-16 bytes (an odd last byte is ignored) as UTF-8.
ByteList utf16le_bytes_to_utf8(std::string_view bytes);

struct InvalidUtf8 {
    size_t position = 0;
};
// UTF-8 to UTF-16. Nothing when every byte is below 0x80 (the bytes then serve as Latin-1). Invalid
// input is an error when `fail_on_invalid`, otherwise each bad sequence becomes one U+FFFD (the
// WHATWG decoder's rule). `terminate` stores a 0 unit after the text (not counted).
std::expected<std::optional<Utf16List>, InvalidUtf8> to_utf16_alloc(std::string_view utf8, bool fail_on_invalid,
                                                                    bool terminate);
// As to_utf16_alloc, but all-ASCII input is widened instead of giving nothing.
std::expected<Utf16List, InvalidUtf8> to_utf16_owned(std::string_view utf8, bool fail_on_invalid, bool terminate);

// Whether UTF-16 units and UTF-8 bytes are the same text; a lone surrogate compares as its own
// three-byte form.
bool utf16_eql_utf8(std::u16string_view utf16, std::string_view utf8);

// Decodes the code point at `position` and advances it. A stray continuation byte or 0xF8 to 0xFF
// is returned as itself (advance 1); a sequence cut off by the end advances by its announced length
// and gives `utf8_cut_off`; a bad continuation, an overlong form or a value above U+10FFFF gives
// U+FFFD (advance 1); encoded surrogates are returned as they are.
uint32_t decode_utf8_next(const uint8_t* bytes, size_t length, size_t& position);

} // namespace strings

// Walks UTF-8 bytes one code point at a time; invalid sequences read as U+FFFD of width 1, a stray
// byte from 0x80 as its own value.
struct CodepointIterator {
    size_t position = 0;
    uint32_t code_point = 0;
    uint8_t width = 0;

    bool next(std::string_view bytes);
};

} // namespace kiv
