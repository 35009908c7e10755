#pragma once
// Vector string kernels: searches, escape scans, hexadecimal coding, lower-casing, narrowing and
// WebSocket masking over whole vectors at a time. Each kernel is compiled for several processor
// targets (with highway's headers) and the best one the processor runs is chosen once per process on
// the first call of any kernel, so every call, including the first, returns the same result on every
// target.
//
// Spans are a pointer and a length in units (bytes, or UTF-16 code units in machine order) at any
// alignment. Index results are the offset of the first matching unit, or the length when none
// matches. No kernel allocates, fails or reads outside its spans; any thread may call any kernel.

#include <cstddef>
#include <cstdint>

namespace kiv {

// Pointer to the first occurrence of the needle, the haystack for an empty needle, null when there
// is none (or the needle is longer than the haystack).
const uint8_t* SimdStrings__indexOfSubstring(const uint8_t* haystack, size_t haystack_length, const uint8_t* needle,
                                             size_t needle_length);
size_t SimdStrings__indexOfChar(const uint8_t* text, size_t length, uint8_t value);
// A set of 2 to 16 bytes; an empty text gives 0 and a set of fewer than 2 bytes the text's length.
size_t SimdStrings__indexOfAnyChar(const uint8_t* text, size_t length, const uint8_t* set, size_t set_count);
// Below 0x20 or from 0x80.
size_t SimdStrings__indexOfControlOrNonASCII(const uint8_t* text, size_t length);
// 0x20 or below, or from 0x80.
size_t SimdStrings__indexOfSpaceOrNewlineOrNonASCII(const uint8_t* text, size_t length);
// The quote, a backslash, below 0x20, or from 0x7F.
size_t SimdStrings__indexOfInterestingCharacterInStringLiteral(const uint8_t* text, size_t length, uint8_t quote);
// As the string-literal scan, and for the backtick quote also "$".
size_t SimdStrings__indexOfNeedsEscapeForJavaScriptString(const uint8_t* text, size_t length, uint8_t quote);
// Line feed, carriage return, "*", or from 0x80.
size_t SimdStrings__indexOfInterestingCharacterInMultilineComment(const uint8_t* text, size_t length);
// "#", "@", below 0x20, or from 0x7F.
size_t SimdStrings__indexOfInterestingCharacterInSingleLineComment(const uint8_t* text, size_t length);
// Whether some byte is a double quote, a backslash, below 0x20 or from 0x80.
bool SimdStrings__needsEscapeForDoubleQuotedString(const uint8_t* text, size_t length);
// The low 8 bits of every unit; the caller narrows only text whose units are below 0x100.
void SimdStrings__copyUTF16ToLatin1(const char16_t* source, size_t length, uint8_t* destination);
// Copies the bytes before the first byte from 0x80 and returns how many; the destination holds at
// least `length` bytes.
size_t SimdStrings__copyLeadingASCII(const uint8_t* source, size_t length, uint8_t* destination);
// Two lower-case digits per byte, high nibble first; the destination holds 2 * length characters.
void SimdStrings__encodeHexLowercase(const uint8_t* source, size_t length, uint8_t* destination);
// Base64 of the bytes: "+/" padded with "=", or with `url` "-_" unpadded; returns the characters
// written, (length + 2) / 3 * 4 or, with `url`, length * 4 / 3 rounded up.
size_t SimdStrings__encodeBase64(const uint8_t* source, size_t length, uint8_t* destination, bool url);
// Decodes pairs of hexadecimal digits until `count` bytes are written or a pair holds a non-digit;
// returns the bytes written. The source holds 2 * count units.
size_t SimdStrings__decodeHexLatin1(const uint8_t* source, uint8_t* destination, size_t count);
size_t SimdStrings__decodeHexUTF16(const char16_t* source, uint8_t* destination, size_t count);
// destination[i] = source[i] ^ mask[i % 4], or a plain copy with `plain_copy`; may work in place.
void SimdStrings__copyWithWebSocketMask(const uint8_t mask[4], uint8_t* destination, const uint8_t* source,
                                        size_t length, bool plain_copy);

// Kernels without a flat entry point in the engine bridge, called by the HTML escaper, the terminal
// text functions and header-name lower-casing.
size_t SimdStrings__indexOfNonASCII(const uint8_t* text, size_t length);
size_t SimdStrings__indexOfNonASCIIUTF16(const char16_t* text, size_t length);
// '"', '&', '\'', '<' or '>'.
size_t SimdStrings__indexOfNeedsHTMLEscapeLatin1(const uint8_t* text, size_t length);
size_t SimdStrings__indexOfNeedsHTMLEscapeUTF16(const char16_t* text, size_t length);
// Extra characters of the HTML entities: 4 per '&', 3 per '<' or '>', 5 per '"' or '\''.
size_t SimdStrings__htmlEscapeExtraLengthLatin1(const uint8_t* text, size_t length);
size_t SimdStrings__htmlEscapeExtraLengthUTF16(const char16_t* text, size_t length);
size_t SimdStrings__indexOfUppercaseASCIILatin1(const uint8_t* text, size_t length);
size_t SimdStrings__indexOfUppercaseASCIIUTF16(const char16_t* text, size_t length);
// ASCII A..Z become a..z; every other unit is copied unchanged.
void SimdStrings__copyToLowercaseASCIILatin1(const uint8_t* source, size_t length, uint8_t* destination);
void SimdStrings__copyToLowercaseASCIIUTF16(const char16_t* source, size_t length, char16_t* destination);

namespace simd_kernels {

// First byte a JSON string literal must escape: below 0x20, a double quote or a backslash, and with
// `high_bytes` also any byte from 0x80.
size_t index_of_json_escape(const uint8_t* text, size_t length, bool high_bytes);
// Whether some byte is a double quote, below 0x20 or from 0x80.
bool contains_quote_control_or_non_ascii(const uint8_t* text, size_t length);

// Highway target bits the kernels were compiled for, those of them this processor runs, the target
// chosen so far (0 before the first kernel call), and the name of the target the current process
// dispatches to (choosing it if no kernel ran yet).
int64_t compiled_targets();
int64_t supported_targets();
int64_t chosen_target();
const char* dispatched_target_name();
// Tests: restrict dispatch to `targets` (0 restores detection); the next kernel call chooses again.
// A restriction that leaves no runnable target dispatches to the baseline fallback.
void force_targets_for_testing(int64_t targets);

} // namespace simd_kernels

} // namespace kiv
