#pragma once
// Leaf conversions between the byte encodings the runtime meets (Latin-1, ASCII, Windows-1252,
// UTF-8, percent-encoded text) and the engine's 8-bit (Latin-1) or 16-bit (UTF-16) strings.
// None of them reports an error: invalid input becomes U+FFFD where a text is produced.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/byte_list.h"

namespace kiv {

inline constexpr char16_t replacement_character = 0xFFFD;

struct Windows1252Decoded {
    size_t written = 0; // UTF-16 code units written
    size_t read = 0;    // source bytes consumed
};

// Decodes Windows-1252 (the WHATWG index, which the windows-1252 family of TextDecoder labels use)
// into UTF-16, as much as fits in the destination.
Windows1252Decoded windows1252_to_utf16(char16_t* destination, size_t destination_capacity, const uint8_t* source,
                                        size_t source_length);

// The WHATWG code point of one Windows-1252 byte.
char16_t windows1252_code_unit(uint8_t byte);

// Copies destination_length bytes with bit 7 cleared (the "ascii" decoding of Buffer). The source
// must be at least as long as the destination.
void ascii_strip_high_bit(uint8_t* destination, size_t destination_length, const uint8_t* source,
                          size_t source_length);

// The UTF-8 form of Latin-1 bytes in a new list (initial capacity the input length).
ByteList latin1_to_utf8_owned(const uint8_t* latin1, size_t length);

struct Utf8CodePoint {
    uint32_t code_point = 0;
    uint8_t length = 0;        // bytes this result accounts for
    bool replaced = false;     // the result is U+FFFD for an invalid or truncated sequence
    bool prefix_valid = false; // complete and valid, or truncated but valid as far as it goes
};

// Decodes one multi-byte UTF-8 sequence. `packed` holds up to four bytes, the first in the lowest
// 8 bits; `sequence_length` (2, 3 or 4) is what the first byte announces; `available` (at least 1)
// is how many bytes there really are. Invalid sequences become one U+FFFD covering the longest
// still-valid prefix, as the WHATWG UTF-8 decoder does.
Utf8CodePoint utf8_decode_code_point(uint32_t packed, uint8_t sequence_length, size_t available);

// The number of bytes a UTF-8 sequence starting with this byte announces: 1 for ASCII, 2 to 4 for
// lead bytes (0xC0 to 0xF7), 0 for bytes that cannot start a sequence.
uint8_t utf8_sequence_length(uint8_t first_byte);

namespace strings {
// True when the UTF-8 text cannot be written as a JavaScript identifier (so a printer must quote it).
// ID_Start / ID_Continue are those of the Unicode database for the Basic Multilingual Plane;
// characters beyond U+FFFF and invalid UTF-8 make the answer true.
bool not_an_identifier(const uint8_t* bytes, size_t length);
} // namespace strings

// Unicode ID_Start / ID_Continue membership for a BMP code point (false beyond U+FFFF).
bool is_id_start_bmp(uint32_t code_point);
bool is_id_continue_bmp(uint32_t code_point);

// The decoding core of percentDecodeToString. Returns false when the input holds no '%': the string
// is then the input bytes read as Latin-1 and nothing is written. Otherwise `out` is replaced by the
// decoded text as UTF-16. '+' is not special. Malformed escapes and invalid or overlong UTF-8 become
// U+FFFD. The engine-string wrapper builds its 8-bit or 16-bit string from this.
bool percent_decode_to_utf16(const uint8_t* bytes, size_t length, std::u16string& out);

// The characters of an engine string as the engine keeps them: 8-bit (Latin-1) or 16-bit (UTF-16).
// The engine bridge makes one from a string without copying.
struct EngineStringChars {
    const void* characters = nullptr;
    size_t length = 0;
    bool is_8bit = true;

    static EngineStringChars latin1(const char* bytes, size_t length) { return {bytes, length, true}; }
    static EngineStringChars utf16(const char16_t* units, size_t length) { return {units, length, false}; }
    const char* latin1_chars() const { return static_cast<const char*>(characters); }
    const char16_t* utf16_chars() const { return static_cast<const char16_t*>(characters); }
};

// An owned UTF-8 copy ending in one NUL byte (none added when the text already ends in one); its
// size() includes that byte. For handing texts to C code.
ByteList engine_string_to_utf8z(EngineStringChars string);

// The byte length of the string's UTF-8 form (unpaired surrogates count as U+FFFD).
size_t engine_string_utf8_length(EngineStringChars string);

// Nothing when no conversion is needed (an 8-bit, all-ASCII string: use its bytes as they are);
// otherwise the UTF-8 form in a new list.
std::optional<ByteList> engine_string_to_utf8_owned(EngineStringChars string);

} // namespace kiv
