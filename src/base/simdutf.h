#pragma once
// The handful of Unicode and base64 routines the runtime's own code needs, under the names that users of
// the simdutf library know. Scalar code with an 8-bytes-at-a-time ASCII path.

#include <cstddef>
#include <cstdint>

namespace kiv::simdutf {

enum class error_code : uint8_t {
    SUCCESS = 0,
    HEADER_BITS,   // a byte that cannot start or continue a UTF-8 sequence
    TOO_SHORT,     // a sequence cut short
    TOO_LONG,      // a continuation byte without a leading byte
    OVERLONG,
    TOO_LARGE,     // above U+10FFFF
    SURROGATE,     // an encoded surrogate, or an unpaired one in UTF-16
    INVALID_BASE64_CHARACTER,
    BASE64_INPUT_REMAINDER, // a final group of a single character
    BASE64_EXTRA_BITS,
    OUTPUT_BUFFER_TOO_SMALL,
    OTHER,
};

struct result {
    error_code error = error_code::SUCCESS;
    // On success the number of units written; on failure the input position of the error.
    size_t count = 0;
    bool is_ok() const { return error == error_code::SUCCESS; }
};

bool validate_ascii(const char* input, size_t length);
bool validate_utf8(const char* input, size_t length);
result validate_utf8_with_errors(const char* input, size_t length);

// UTF-8 bytes of a UTF-16 text, counting a well-formed surrogate pair as 4 and each unpaired
// surrogate unit as 2 (as simdutf does).
size_t utf8_length_from_utf16(const char16_t* input, size_t length);
// The same with each unpaired surrogate counted as the 3 bytes of U+FFFD that replace it.
size_t utf8_length_from_utf16_with_replacement(const char16_t* input, size_t length);
size_t utf8_length_from_latin1(const char* input, size_t length);
size_t utf16_length_from_utf8(const char* input, size_t length);

// UTF-16 to UTF-8 with unpaired surrogates written as U+FFFD; `output` holds at least
// `utf8_length_from_utf16_with_replacement` bytes. Returns the bytes written.
size_t convert_utf16_to_utf8_with_replacement(const char16_t* input, size_t length, char* output);
// UTF-8 to UTF-16; 0 when the input is not valid UTF-8. `output` holds `utf16_length_from_utf8` units.
size_t convert_utf8_to_utf16(const char* input, size_t length, char16_t* output);
// Latin-1 to UTF-8; `output` holds `utf8_length_from_latin1` bytes. Returns the bytes written.
size_t convert_latin1_to_utf8(const char* input, size_t length, char* output);

enum base64_options : uint64_t {
    base64_default = 0,                 // "+/" with padding
    base64_url = 1,                     // "-_" without padding
    base64_reverse_padding = 2,         // flips the padding default of the alphabet
    base64_default_no_padding = base64_default | base64_reverse_padding,
    base64_url_with_padding = base64_url | base64_reverse_padding,
    base64_default_accept_garbage = 4,  // bytes outside the alphabet are skipped
    base64_url_accept_garbage = 5,
    base64_default_or_url = 8,          // both alphabets are accepted
    base64_default_or_url_accept_garbage = 12,
};

// Characters of the encoding of `length` bytes (with padding unless the options drop it).
size_t base64_length_from_binary(size_t length, base64_options options = base64_default);
// An upper bound of the bytes that decoding `length` characters gives.
size_t maximal_binary_length_from_base64(const char* input, size_t length);
// Encodes; `output` holds `base64_length_from_binary` characters. Returns the characters written.
size_t binary_to_base64(const char* input, size_t length, char* output, base64_options options = base64_default);
// Decodes (ASCII white space is skipped, padding is optional, trailing bits are ignored).
// `output_length` is the room on entry and the bytes written on return, also on failure.
result base64_to_binary_safe(const char* input, size_t length, char* output, size_t& output_length,
    base64_options options = base64_default);

} // namespace kiv::simdutf
