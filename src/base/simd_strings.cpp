/*
 * Bridges char spans to the byte-typed vector kernels. Each function only reinterprets its
 * pointers as unsigned bytes, forwards the call and hands the kernel's result back unchanged, so
 * nothing is copied and no state is kept here.
 */
#include "base/simd_strings.h"

#include "base/simd_kernels.h"

namespace kiv::simd_strings {

namespace {
// Plain char may be signed; viewed as uint8_t, a byte such as 0xE9 is 233 rather than negative, as
// the kernels' range tests expect.
inline const uint8_t* bytes_of(const char* p) { return reinterpret_cast<const uint8_t*>(p); }
} // namespace

size_t index_of_char(const char* bytes, size_t length, char value)
{
    return SimdStrings__indexOfChar(bytes_of(bytes), length, static_cast<uint8_t>(value));
}

size_t index_of_control_or_non_ascii(const char* bytes, size_t length)
{
    return SimdStrings__indexOfControlOrNonASCII(bytes_of(bytes), length);
}

size_t index_of_needs_escape_for_js_string(const char* bytes, size_t length, char quote)
{
    return SimdStrings__indexOfNeedsEscapeForJavaScriptString(bytes_of(bytes), length, static_cast<uint8_t>(quote));
}

size_t index_of_json_escape(const char* bytes, size_t length, bool high_bytes)
{
    return simd_kernels::index_of_json_escape(bytes_of(bytes), length, high_bytes);
}

const char* index_of_substring(const char* haystack, size_t haystack_length, const char* needle, size_t needle_length)
{
    // The result points into the caller's haystack, and null passes through the cast as null.
    return reinterpret_cast<const char*>(
        SimdStrings__indexOfSubstring(bytes_of(haystack), haystack_length, bytes_of(needle), needle_length));
}

void encode_hex_lower(const uint8_t* input, size_t n, char* out)
{
    SimdStrings__encodeHexLowercase(input, n, reinterpret_cast<uint8_t*>(out));
}

bool contains_quote_control_or_non_ascii(const char* bytes, size_t length)
{
    return simd_kernels::contains_quote_control_or_non_ascii(bytes_of(bytes), length);
}

} // namespace kiv::simd_strings
