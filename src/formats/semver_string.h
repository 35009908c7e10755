#pragma once
// Packed 8-byte strings of the version logic, the package manager and the binary lockfile.
//
// A `semver::String` holds up to 8 bytes inline, or (bit 63 set) a 32-bit offset and a 31-bit
// length into a byte buffer that its owner keeps and passes to every operation. The layout is
// stored unchanged in the lockfile, so every bit of it is part of a file format. Also the hashed
// form `semver::ExternalString`, the lockfile's de-duplicating string appender and its hash pool,
// and the count-then-fill `semver::String::Builder`.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/byte_list.h"
#include "base/fmt.h"

namespace kiv::semver {

// The stored hash of lockfile strings: the earlier five-constant wyhash with seed 0.
uint64_t string_hash(std::string_view bytes);

struct String {
    // One little-endian word; byte i of an inline string is byte i of the word in memory.
    unsigned char bytes[8] = {};

    static constexpr uint64_t external_bit = uint64_t(1) << 63;
    static constexpr uint32_t max_length = 0x7fffffffu;

    uint64_t word() const
    {
        uint64_t w;
        std::memcpy(&w, bytes, 8);
        return w;
    }
    static String from_word(uint64_t w)
    {
        String s;
        std::memcpy(s.bytes, &w, 8);
        return s;
    }

    bool is_inline() const { return (word() & external_bit) == 0; }
    bool is_external() const { return !is_inline(); }
    bool is_empty_word() const { return word() == 0; }
    // Offset and length of an external string.
    uint32_t offset() const { return static_cast<uint32_t>(word()); }
    uint32_t external_length() const { return static_cast<uint32_t>((word() >> 32) & max_length); }
    // Bytes before the first zero byte of an inline string (0 to 8).
    size_t inline_length() const
    {
        const uint64_t w = word();
        const uint64_t zero_bytes = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
        return zero_bytes == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(zero_bytes) >> 3);
    }

    // True when a text of this size and last byte is stored inline in canonical form.
    static bool fits_inline(std::string_view text)
    {
        return text.size() < 8 || (text.size() == 8 && static_cast<unsigned char>(text[7]) < 0x80);
    }

    // The canonical string of `text`, which lies inside `buffer`; nothing is copied.
    static String init(std::string_view buffer, std::string_view text);
    // The inline word of a text of 0 to 8 bytes (8 only when its last byte is below 0x80).
    static String init_inline(std::string_view text)
    {
        String s;
        std::memcpy(s.bytes, text.data(), text.size() < 8 ? text.size() : 8);
        return s;
    }
    static String init_external(uint32_t offset, uint32_t length)
    {
        return from_word(external_bit | (uint64_t(length) << 32) | offset);
    }
    // Canonical string; a text that must be external is appended to `list` first (every time).
    static String init_append(ByteList& list, std::string_view text);

    // The bytes: from the word itself, or the buffer stretch (empty when it lies outside the buffer).
    // An inline result points into this object.
    std::string_view slice(std::string_view buffer) const
    {
        if (is_inline())
            return {reinterpret_cast<const char*>(bytes), inline_length()};
        const uint64_t off = offset();
        const uint64_t len = external_length();
        if (off + len > buffer.size())
            return {};
        return buffer.substr(static_cast<size_t>(off), static_cast<size_t>(len));
    }
    bool in_bounds(std::string_view buffer) const
    {
        return is_inline() || uint64_t(offset()) + external_length() <= buffer.size();
    }
    size_t length(std::string_view buffer) const { return slice(buffer).size(); }

    static bool eql(const String& a, std::string_view a_buffer, const String& b, std::string_view b_buffer);
    // The 32-bit in-memory key hash of the bytes (final wyhash, seed 0).
    uint32_t hash(std::string_view buffer) const;
    static int order(const String& a, std::string_view a_buffer, const String& b, std::string_view b_buffer);

    bool display(std::string_view buffer, fmt::Sink& sink) const { return sink.write(slice(buffer)); }
    // `flag` is passed through for callers that distinguish their JSON contexts; the text is the same.
    bool display_json(std::string_view buffer, bool flag, fmt::Sink& sink) const;
    // Each '#', '/', ':' and '\' written as '+', so the text can name a folder.
    bool display_path_safe(std::string_view buffer, fmt::Sink& sink) const;

    class Builder;
};
static_assert(sizeof(String) == 8 && alignof(String) == 1);

inline bool operator==(const String& a, const String& b) { return a.word() == b.word(); }

struct alignas(8) ExternalString {
    String value;
    // `string_hash` of the bytes; 0 where the producer stored no hash.
    uint64_t hash = 0;

    static ExternalString init(std::string_view buffer, std::string_view text)
    {
        return {String::init(buffer, text), string_hash(text)};
    }
    bool empty() const { return value.is_empty_word(); }
    std::string_view slice(std::string_view buffer) const { return value.slice(buffer); }
    static int order(const ExternalString& a, std::string_view a_buffer, const ExternalString& b,
        std::string_view b_buffer);
};
static_assert(sizeof(ExternalString) == 16 && alignof(ExternalString) == 8);

// Count-then-fill buffer: count every text first, allocate once, then append.
class String::Builder {
public:
    Builder() = default;
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder();

    // Counts the bytes a text will need (nothing for inline texts).
    void count(std::string_view text)
    {
        if (!fits_inline(text))
            m_counted += text.size();
    }
    // A buffer of exactly the counted length (none for 0), releasing any previous one.
    bool allocate();
    // Canonical string of `text`, copied into the buffer when external. Stops the process when the
    // text was not counted (more bytes than were allocated).
    String append(std::string_view text);

    std::string_view buffer() const { return {m_ptr, m_length}; }
    size_t counted() const { return m_counted; }

private:
    size_t m_counted = 0;
    char* m_ptr = nullptr;
    size_t m_capacity = 0;
    size_t m_length = 0;
};

} // namespace kiv::semver

namespace kiv {

using SemverString = semver::String;

// Open-addressing map from a 64-bit `semver::string_hash` to the string appended for it.
class LockfileStringPool {
public:
    LockfileStringPool() = default;
    LockfileStringPool(const LockfileStringPool&) = delete;
    LockfileStringPool& operator=(const LockfileStringPool&) = delete;
    LockfileStringPool(LockfileStringPool&& other) noexcept;
    LockfileStringPool& operator=(LockfileStringPool&& other) noexcept;
    ~LockfileStringPool();

    struct GetOrPut {
        semver::String* value;
        bool found_existing;
    };
    // The value slot for `hash`; a new slot's value is the zero word until the caller fills it.
    GetOrPut get_or_put(uint64_t hash);
    semver::String* get(uint64_t hash) const;

    uint32_t count() const { return m_used; }
    uint32_t capacity() const { return m_capacity; }

private:
    static constexpr uint8_t slot_free = 0;
    static constexpr uint8_t slot_deleted = 1;
    static uint8_t fingerprint(uint64_t hash) { return static_cast<uint8_t>(0x80 | (hash >> 57)); }
    // Index of the matching used slot, or -1.
    int64_t find(uint64_t hash) const;
    void grow();

    uint8_t* m_metadata = nullptr;
    uint64_t* m_keys = nullptr;
    semver::String* m_values = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
};

// Appends strings to one shared buffer, each distinct long text once.
class LockfileStringBuilder {
public:
    semver::String append(std::string_view text);
    semver::String append_with_hash(std::string_view text, uint64_t hash);
    semver::ExternalString append_external(std::string_view text);

    ByteList bytes;
    LockfileStringPool pool;
};

} // namespace kiv
