#pragma once
// Conversions between the encodings strings arrive in (Latin-1, UTF-16, UTF-8), and byte-string
// comparison.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/byte_list.h"

namespace kiv::strings {

struct CopyResult {
    size_t read = 0;    // input units consumed
    size_t written = 0; // UTF-8 bytes produced
};

// Writes the UTF-8 form of UTF-16 units (unpaired surrogates as U+FFFD), as much as fits without
// splitting a character.
CopyResult copy_utf16_into_utf8(const char16_t* utf16, size_t length, std::span<char> output);
// As above; `utf8_length` is the UTF-8 length of the units when the caller knows it (or an upper
// bound of it): when it fits the buffer the whole text is converted in one call.
CopyResult copy_utf16_into_utf8(const char16_t* utf16, size_t length, std::span<char> output, size_t utf8_length);
// Into the list's reserved room (its unused capacity); the list's length grows by the bytes written.
CopyResult copy_utf16_into_utf8(const char16_t* utf16, size_t length, ByteList& output);
// The Latin-1 counterpart.
CopyResult copy_latin1_into_utf8(const char* latin1, size_t length, std::span<char> output);

// An owned UTF-8 text ending in one NUL byte (none is added when the text already ends in one);
// its size() includes that byte.
ByteList utf16_to_utf8z(const char16_t* utf16, size_t length);
// Nothing when every byte is ASCII; otherwise as `utf16_to_utf8z` from Latin-1.
std::optional<ByteList> latin1_to_utf8z_if_needed(const char* latin1, size_t length);

// Whether every byte is below 0x80 (simdutf's scan for long texts, a byte loop for short ones).
bool is_all_ascii(std::string_view bytes);

// Byte-string equality, 8 bytes at a time, then 4, 2 and 1.
bool eql_long(std::string_view a, std::string_view b);

} // namespace kiv::strings
