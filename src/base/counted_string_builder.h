#pragma once
// Many short strings in one buffer, referred to by position: every piece is counted first, the
// buffer is allocated once at exactly the counted size, then the pieces are appended in the same
// order. The buffer never moves; appending more than was counted stops the process.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace kiv {

struct StringPosition {
    uint32_t offset = 0;
    uint32_t length = 0;
    friend bool operator==(const StringPosition&, const StringPosition&) = default;
};

struct CountedStringBuilder {
    size_t len = 0;
    size_t cap = 0;       // the counted size
    char* ptr = nullptr;  // mi_malloc storage; whoever takes it over frees it

    // Counting: callers add each piece's length (plus one for each NUL-terminated piece).
    void count(std::string_view bytes) { cap += bytes.size(); }
    void count_z(std::string_view bytes) { cap += bytes.size() + 1; }
    // Counts the length a printf-style text will have.
    void count_fmt(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void allocate();
    size_t room() const { return ptr ? cap - len : 0; }
    std::string_view written() const { return {ptr, len}; }

    std::string_view append(std::string_view bytes);
    StringPosition append_offset(std::string_view bytes);
    // Followed by a NUL byte; len advances by the length plus one.
    StringPosition append_z(std::string_view bytes);
    // Back to back: the offset of the first and the total length.
    StringPosition append_all(std::span<const std::string_view> pieces);
    StringPosition append_all(std::initializer_list<std::string_view> pieces)
    {
        return append_all(std::span<const std::string_view>(pieces.begin(), pieces.size()));
    }
    // printf-style into the remaining room; a text that does not fit stops the process.
    std::string_view fmt(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Hands the buffer over; the builder is left empty.
    char* release();
};

// {bytes, length, low 32 bits of the final-form wyhash with seed 0}.
struct PrehashedKey {
    const char* ptr = nullptr;
    uint32_t len = 0;
    uint32_t hash = 0;
    std::string_view view() const { return {ptr, len}; }
};

PrehashedKey prehashed_key(std::string_view bytes);
bool prehashed_key_eql(const PrehashedKey& key, std::string_view bytes);

} // namespace kiv
