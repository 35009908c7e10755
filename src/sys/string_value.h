#pragma once
// The byte-level half of the runtime string value: `TaggedText`, the engine-free view of Latin-1,
// UTF-8 or UTF-16 characters behind one tagged pointer (the word layout of the engine bridge's
// HostString, so the bridge converts by copying the two words), the UTF-8 view `Utf8Slice` with
// explicit ownership, a UTF-8 code point iterator and a streaming UTF-16 to UTF-8 writer. An engine
// string's characters are a `TaggedText` too (bit 63 for 16-bit ones); a slice that shows an
// engine string's bytes holds or borrows an `EngineStringImpl`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/byte_list.h"
#include "base/fmt.h"
#include "sys/release_rules.h"

namespace kiv {

class Utf8Slice;

// {pointer with tag bits, length}: bit 61 UTF-8 (tested first), else bit 63 UTF-16, neither
// Latin-1; bit 62 a buffer from the process allocator; the address is the low 53 bits. A length of
// 0 means the pointer may be a placeholder. Lengths are in code units.
struct TaggedText {
    static constexpr uint64_t utf16_bit = 1ULL << 63;
    static constexpr uint64_t allocated_bit = 1ULL << 62;
    static constexpr uint64_t utf8_bit = 1ULL << 61;
    static constexpr uint64_t address_mask = (1ULL << 53) - 1;
    // Byte lengths of 8-bit views are clamped to this.
    static constexpr size_t max_8bit_length = 4294967295u;

    uint64_t tagged = 0;
    size_t length = 0;

    static TaggedText latin1(const char* bytes, size_t n) { return {reinterpret_cast<uintptr_t>(bytes) & address_mask, n}; }
    static TaggedText latin1(std::string_view s) { return latin1(s.data(), s.size()); }
    static TaggedText utf8(std::string_view s) { return {(reinterpret_cast<uintptr_t>(s.data()) & address_mask) | utf8_bit, s.size()}; }
    static TaggedText utf16(const char16_t* units, size_t n)
    {
        return {(reinterpret_cast<uintptr_t>(units) & address_mask) | utf16_bit, n};
    }
    static TaggedText utf16(std::u16string_view s) { return utf16(s.data(), s.size()); }

    bool is_utf8() const { return (tagged & utf8_bit) != 0; }
    bool is_utf16() const { return !is_utf8() && (tagged & utf16_bit) != 0; }
    bool is_latin1() const { return (tagged & (utf8_bit | utf16_bit)) == 0; }
    bool is_allocated() const { return (tagged & allocated_bit) != 0; }
    bool is_empty() const { return length == 0 || (tagged & address_mask) == 0; }
    const void* address() const { return reinterpret_cast<const void*>(tagged & address_mask); }
    // 8-bit characters (Latin-1 or UTF-8), the length clamped.
    std::string_view bytes() const
    {
        return {static_cast<const char*>(address()), length > max_8bit_length ? max_8bit_length : length};
    }
    std::u16string_view units() const { return {static_cast<const char16_t*>(address()), length}; }

    // An owned UTF-8 copy with a NUL stored just after its length (not counted); the capacity grows
    // by exactly one when the text fills it.
    ByteList to_owned_slice_z() const;
    // An exact NUL-terminated UTF-8 copy whose size counts the NUL; an empty view gives "\0".
    ByteList to_owned_slice() const;
    // Borrowed for UTF-8 (not validated) and all-ASCII Latin-1; otherwise an owned conversion.
    Utf8Slice to_utf8_slice() const;
    // UTF-8 bytes the text converts to.
    size_t utf8_length() const;
    // The bytes when they are valid UTF-8 as they stand (UTF-8, all-ASCII Latin-1).
    std::optional<std::string_view> ascii_bytes() const;
    // Copies the text into `buffer` when it is non-empty, fits and is all ASCII.
    std::optional<std::string_view> ascii_into(std::span<char> buffer) const;
    // The first unit equal to the byte value (16-bit units compared with it zero-extended).
    std::optional<size_t> index_of_char(uint8_t value) const;
    bool has_prefix_utf8(std::string_view prefix) const;
    // Equal as UTF-8 text; an empty view equals only the empty text.
    bool eql_utf8(std::string_view utf8) const;
    // The units start..end in the same encoding; start <= end <= length is required (a violation
    // stops the process).
    TaggedText substring(size_t start, size_t end) const;
    TaggedText substring_from(size_t start) const;

    // Either empty: equal when both lengths are; both UTF-16: by units; both 8-bit: by bytes;
    // otherwise as UTF-8.
    static bool eql(const TaggedText& a, const TaggedText& b);
    // An allocator-owned view: a Latin-1 copy for all-ASCII (or empty) input, else UTF-16.
    static TaggedText from_utf8_owned(std::string_view utf8);
    // Frees the buffer of an allocator-owned view and empties it.
    void release();
};

// UTF-8 text with explicit ownership.
class Utf8Slice {
public:
    enum class Tag : uint8_t {
        borrowed = 0,        // valid while the source lives; nothing to release
        owned = 1,           // a process-allocator buffer; released by freeing it
        engine_backed = 2,   // shows an engine string's bytes and holds one reference to it
        engine_borrowed = 3, // the same without a reference
    };

    Utf8Slice() = default;
    static Utf8Slice borrowed(std::string_view bytes) { return Utf8Slice(Tag::borrowed, bytes, nullptr); }
    static Utf8Slice owned(ByteList bytes);
    // The engine bridge passes the string whose reference it took for the slice.
    static Utf8Slice engine_backed(EngineStringImpl* string, std::string_view bytes)
    {
        return Utf8Slice(Tag::engine_backed, bytes, string);
    }
    static Utf8Slice engine_borrowed(EngineStringImpl* string, std::string_view bytes)
    {
        return Utf8Slice(Tag::engine_borrowed, bytes, string);
    }
    // An owned copy; empty input gives an owned slice with no storage.
    static Utf8Slice from_copy(std::string_view bytes);

    Utf8Slice(const Utf8Slice&) = delete;
    Utf8Slice& operator=(const Utf8Slice&) = delete;
    Utf8Slice(Utf8Slice&& other) noexcept { *this = std::move(other); }
    Utf8Slice& operator=(Utf8Slice&& other) noexcept;
    ~Utf8Slice() { release(); }

    Tag tag() const { return tag_; }
    std::string_view view() const { return view_; }
    size_t size() const { return view_.size(); }
    EngineStringImpl* engine_string() const { return engine_; }
    size_t capacity() const { return tag_ == Tag::owned ? owned_.capacity() : 0; }

    // An owned slice is returned unchanged; any other is copied and then released.
    Utf8Slice to_owned() &&;
    // The same, as a byte list.
    ByteList into_owned() &&;
    // Frees the buffer or drops the reference; a second release does nothing.
    void release();

private:
    Utf8Slice(Tag tag, std::string_view bytes, EngineStringImpl* engine) : tag_(tag), view_(bytes), engine_(engine) {}

    Tag tag_ = Tag::borrowed;
    std::string_view view_;
    ByteList owned_;
    EngineStringImpl* engine_ = nullptr;
};

// The UTF-8 view of an engine string's characters (8-bit or 16-bit): all-ASCII 8-bit characters
// are borrowed, everything else is converted into an owned buffer. The engine bridge turns the
// borrowed result into its engine-backed or engine-borrowed form.
Utf8Slice utf8_slice_of_engine_chars(const TaggedText& chars);

// Streams UTF-16 text to the sink as UTF-8 through the calling thread's 32 KiB scratch buffer.
// False when the sink failed (the writer stops at once).
bool write_utf16_as_utf8(const char16_t* units, size_t length, fmt::Sink& sink);

} // namespace kiv
