#pragma once
// Base64 decoding (the fast strict decoder first, then a lenient one that accepts line breaks, mixed
// alphabets and stray bytes), encoding with explicit alphabets, and short hash-based names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <mimalloc.h>

#include "base/byte_list.h"
#include "base/simdutf.h"

namespace kiv {

enum class Base64Result : int8_t {
    success = -1,
    invalid = 1,     // the text is not base64 even leniently read
    buffer_full = 2, // the output buffer is full
};

struct Base64Decoded {
    Base64Result result;
    size_t written; // reported in every case
};

// The lenient decoder: skips white space, 0xFF and bytes outside both alphabets; accepts "+" and
// "-" as 62, "/" and "_" as 63; requires the padding a partial group needs.
Base64Decoded base64_decode_into(std::span<uint8_t> output, std::string_view text);

namespace base64 {

struct EncoderConfig {
    bool padding;
    char pad_char;
    const char* alphabet; // 64 bytes
};
extern const EncoderConfig standard;        // "+/" with "="
extern const EncoderConfig standard_no_pad; // "+/" without padding
extern const EncoderConfig url_safe_no_pad; // "-_" without padding

inline constexpr uint8_t status_ok = 0;
inline constexpr uint8_t status_invalid_character = 7;

struct DecodeIntoResult {
    uint8_t status; // status_ok or status_invalid_character
    size_t written;
};

// The buffer size a decode of `text` needs.
size_t decoded_len(std::string_view text);
// The characters `encode` writes for `length` bytes.
size_t encoded_len(const EncoderConfig& config, size_t length);

// The strict decoder with default options, then the lenient one.
DecodeIntoResult decode_into(std::span<uint8_t> output, std::string_view text);
// The strict decoder with the caller's options, then one that accepts both alphabets and skips
// other bytes, then the lenient one; the bytes written by the last one that ran.
size_t decode_into_lenient(std::span<uint8_t> output, std::string_view text, simdutf::base64_options options);
// Owned decoded bytes, or nothing when the text is not base64.
std::optional<ByteList> decode_alloc(std::string_view text);

// Encodes `data`; `output` must hold `encoded_len` characters. Returns the written part.
std::string_view encode(const EncoderConfig& config, std::span<char> output, std::string_view data);

} // namespace base64

// A 6-character name (7 with a leading "_" when `identifier` is set and the name would start with a
// digit) derived from the hash of the formatted text, allocated in `arena`. Equal texts give equal
// names within one build.
std::string_view short_hash_name(mi_heap_t* arena, bool identifier, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::string_view short_hash_name_of(mi_heap_t* arena, std::string_view text, bool identifier);

} // namespace kiv
