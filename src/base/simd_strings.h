#pragma once
// Byte-search helpers of the text helpers and escaping writers, over char spans: each forwards to
// the dispatched vector kernel of base/simd_kernels.h and returns the index of the first match, or
// the length when nothing matches.

#include <cstddef>
#include <cstdint>

namespace kiv::simd_strings {

size_t index_of_char(const char* bytes, size_t length, char value);
// First byte below 0x20 or from 0x80.
size_t index_of_control_or_non_ascii(const char* bytes, size_t length);
// First byte that cannot stand as it is inside a string literal quoted with `quote`: the quote, a
// backslash, a control byte, a byte from 0x7F, and for the backtick also "$".
size_t index_of_needs_escape_for_js_string(const char* bytes, size_t length, char quote);
// First byte a JSON string literal must escape: a control byte, a double quote or a backslash, and
// with `high_bytes` also any byte from 0x80.
size_t index_of_json_escape(const char* bytes, size_t length, bool high_bytes);
// Pointer to the first occurrence of the needle, or null; an empty needle matches at the start.
const char* index_of_substring(const char* haystack, size_t haystack_length, const char* needle, size_t needle_length);
// Two lower-case hexadecimal digits per byte, high nibble first, into `out` (2n bytes).
void encode_hex_lower(const uint8_t* input, size_t n, char* out);
// Whether some byte is a double quote, below 0x20 or from 0x80.
bool contains_quote_control_or_non_ascii(const char* bytes, size_t length);

} // namespace kiv::simd_strings
