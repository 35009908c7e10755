/*
 * Converts Latin-1, ASCII, Windows-1252, UTF-8 and percent-encoded bytes to or from the 8-bit and
 * 16-bit forms of engine strings, and tests whether UTF-8 text can be an identifier. Several
 * conversions first find the leading ASCII run, sixteen bytes at a time where SSE2 is present,
 * because that run needs no real decoding. The identifier test takes the length a lead byte
 * announces, packs the sequence into one word, decodes it and looks the code point up in two-stage
 * bit tables. Nothing is kept between calls, and a returned list belongs to the caller.
 */
#include "base/text_encoding.h"

#include <cstring>

#include "base/simdutf.h"
#include "base/strings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv {

namespace identifier_tables {
// Two-stage bit sets. The high byte of a code point selects an index entry, which is a block
// number, and a 32-byte block holds one bit for each of the 256 low bytes. Equal pages can
// therefore share a block.
extern const uint8_t id_start_index[256];
extern const uint8_t id_start_blocks[][32];
extern const uint8_t id_continue_index[256];
extern const uint8_t id_continue_blocks[][32];
} // namespace identifier_tables

namespace {

// WHATWG index-windows-1252 for 0x80..0x9F; the five bytes without a character map to themselves.
constexpr char16_t windows1252_high_controls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Length of the ASCII prefix of bytes[0..length); scans 16 bytes at a time when `vector` is set.
size_t ascii_prefix_length(const uint8_t* bytes, size_t length, bool vector)
{
    // Both loops use this index, so the byte loop takes up where the vector loop stops: on the
    // last bytes, fewer than 16, or on the whole input when no vector scan ran.
    size_t index = 0;
#if defined(__SSE2__)
    if (vector) {
        for (; index + 16 <= length; index += 16) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + index));
            int mask = _mm_movemask_epi8(chunk);
            // Each mask bit is the top bit of one byte, so zero means sixteen ASCII bytes.
            // Otherwise the lowest set bit marks the first byte from 0x80: a mask of 0b1000
            // returns index + 3. The test must come first because counting trailing zeros of 0 is
            // undefined.
            if (mask != 0)
                return index + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
    }
#else
    (void)vector;
#endif
    while (index < length && bytes[index] < 0x80)
        ++index;
    return index;
}

// Widens Latin-1 (so also ASCII) bytes into UTF-16 code units by zero extension.
void widen_ascii_or_latin1(char16_t* destination, const uint8_t* source, size_t length)
{
    size_t index = 0;
#if defined(__SSE2__)
    // Interleaving with zero bytes makes each source byte the low half of a little-endian unit.
    // One 16-byte load thus fills sixteen units through two stores, so the destination needs room
    // for `length` units.
    const __m128i zero = _mm_setzero_si128();
    for (; index + 16 <= length; index += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + index));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + index), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + index + 8), _mm_unpackhi_epi8(chunk, zero));
    }
#endif
    for (; index < length; ++index)
        destination[index] = source[index];
}

// Setting bit 0x20 folds 'A' to 'F' onto 'a' to 'f', so one range check covers both cases.
bool is_hex_digit(uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'f');
}

// Only meaningful for a byte that is_hex_digit accepts. 'B' becomes 'b', and 'b' - 'a' + 10 gives
// 11.
uint8_t hex_value(uint8_t byte)
{
    return byte <= '9' ? byte - '0' : (byte | 0x20) - 'a' + 10;
}

bool in_table(const uint8_t* index, const uint8_t (*blocks)[32], uint32_t code_point)
{
    if (code_point > 0xFFFF)
        return false;
    // For 0x00E9 the page is 0 and the low byte 233, so the answer is bit 1 of byte 29 in that
    // page's block.
    const uint8_t* block = blocks[index[code_point >> 8]];
    uint32_t low = code_point & 0xFF;
    return (block[low >> 3] >> (low & 7)) & 1;
}

} // namespace

char16_t windows1252_code_unit(uint8_t byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return windows1252_high_controls[byte - 0x80];
    return byte;
}

// Alternates between a widened ASCII run and one mapped byte. Every source byte gives exactly one
// unit, so the two returned counts are equal, and a caller with a full destination can go on from
// source + read.
Windows1252Decoded windows1252_to_utf16(char16_t* destination, size_t destination_capacity, const uint8_t* source,
                                        size_t source_length)
{
    // Chosen once from the whole input, so short inputs skip the vector setup on every run.
    const bool vector = source_length > 32;
    size_t read = 0;
    size_t written = 0;
    while (read < source_length && written < destination_capacity) {
        size_t run = ascii_prefix_length(source + read, source_length - read, vector);
        // The run was measured against the source alone, so it is cut to the space left before
        // anything is written.
        if (run > destination_capacity - written)
            run = destination_capacity - written;
        widen_ascii_or_latin1(destination + written, source + read, run);
        read += run;
        written += run;
        // The run may have used up the source or the destination; without this check the next line
        // would read or write past the end.
        if (read >= source_length || written >= destination_capacity)
            break;
        destination[written++] = windows1252_code_unit(source[read++]);
    }
    return {written, read};
}

void ascii_strip_high_bit(uint8_t* destination, size_t destination_length, const uint8_t* source,
                          size_t source_length)
{
    (void)source_length; // the caller guarantees source_length >= destination_length
    // The ASCII prefix has no high bits to clear and is copied as it is; masking starts at the
    // first byte from 0x80.
    size_t prefix = ascii_prefix_length(source, destination_length, destination_length > 32);
    std::memcpy(destination, source, prefix);
    size_t i = prefix;
    constexpr uint64_t low_seven_bits = 0x7F7F7F7F7F7F7F7FULL;
    // Clears eight high bits at once. The mask is the same for each byte, so byte order does not
    // matter, and memcpy allows unaligned addresses. The byte 0xE9 comes out as 0x69.
    for (; i + 8 <= destination_length; i += 8) {
        uint64_t word;
        std::memcpy(&word, source + i, 8);
        word &= low_seven_bits;
        std::memcpy(destination + i, &word, 8);
    }
    for (; i < destination_length; ++i)
        destination[i] = source[i] & 0x7F;
}

ByteList latin1_to_utf8_owned(const uint8_t* latin1, size_t length)
{
    // Exact for ASCII input; each byte from 0x80 takes two bytes in UTF-8 and goes beyond this
    // capacity.
    ByteList list = ByteList::with_capacity(length);
    list.append_latin1(reinterpret_cast<const char*>(latin1), length);
    return list;
}

// Looks at the bit pattern only: 0xC0, 0xC1 and 0xF5 to 0xF7 still announce a length, and
// utf8_decode_code_point turns them down.
uint8_t utf8_sequence_length(uint8_t first_byte)
{
    if (first_byte < 0x80)
        return 1;
    if (first_byte < 0xC0)
        return 0;
    if (first_byte < 0xE0)
        return 2;
    if (first_byte < 0xF0)
        return 3;
    if (first_byte < 0xF8)
        return 4;
    return 0;
}

// Checks the lead byte, then folds in six bits from each continuation byte. E2 82 AC starts with
// 2, becomes 0x82 and ends as 0x20AC.
Utf8CodePoint utf8_decode_code_point(uint32_t packed, uint8_t sequence_length, size_t available)
{
    auto byte_at = [packed](unsigned index) -> uint8_t { return static_cast<uint8_t>(packed >> (8 * index)); };
    const uint8_t first = byte_at(0);
    // The reported length is at least 1, so a caller that advances by it always moves forward.
    auto invalid = [](uint8_t valid_prefix) { return Utf8CodePoint{0xFFFD, valid_prefix ? valid_prefix : uint8_t(1), true, false}; };

    // Bounds of the second byte, which depend on the first (WHATWG's "lower/upper boundary").
    uint8_t lower = 0x80;
    uint8_t upper = 0xBF;
    uint32_t code_point = 0;
    switch (sequence_length) {
    case 2:
        // C0 and C1 can only start overlong forms.
        if (first < 0xC2 || first > 0xDF)
            return invalid(1);
        code_point = first & 0x1F;
        break;
    case 3:
        if (first < 0xE0 || first > 0xEF)
            return invalid(1);
        // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F
        // would encode a surrogate.
        if (first == 0xE0)
            lower = 0xA0;
        else if (first == 0xED)
            upper = 0x9F;
        code_point = first & 0x0F;
        break;
    case 4:
        if (first < 0xF0 || first > 0xF4)
            return invalid(1);
        // After F0 a second byte below 90 would be an overlong form, and after F4 one above 8F
        // would pass U+10FFFF.
        if (first == 0xF0)
            lower = 0x90;
        else if (first == 0xF4)
            upper = 0x8F;
        code_point = first & 0x07;
        break;
    default:
        return invalid(1);
    }

    size_t have = available < sequence_length ? available : sequence_length;
    for (unsigned index = 1; index < have; ++index) {
        uint8_t byte = byte_at(index);
        // The offending byte is left out of the length, so it can start the next sequence: E2 82
        // 41 reports 2 and leaves 41 to be read by itself.
        if (byte < lower || byte > upper)
            return invalid(static_cast<uint8_t>(index));
        // Only the second byte has special bounds; later ones take the full continuation range.
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    if (have < sequence_length) {
        // Valid so far; more bytes could complete it.
        return Utf8CodePoint{0xFFFD, static_cast<uint8_t>(have ? have : 1), true, true};
    }
    return Utf8CodePoint{code_point, sequence_length, false, true};
}

bool is_id_start_bmp(uint32_t code_point)
{
    return in_table(identifier_tables::id_start_index, identifier_tables::id_start_blocks, code_point);
}

bool is_id_continue_bmp(uint32_t code_point)
{
    return in_table(identifier_tables::id_continue_index, identifier_tables::id_continue_blocks, code_point);
}

namespace strings {

// Returns true at the first character that rules an identifier out, and for empty text. Reserved
// words are not looked at.
bool not_an_identifier(const uint8_t* bytes, size_t length)
{
    if (length == 0)
        return true;
    size_t index = 0;
    bool first = true;
    while (index < length) {
        uint8_t byte = bytes[index];
        uint32_t code_point;
        if (byte < 0x80) {
            code_point = byte;
            ++index;
            bool letter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
            // Digits are allowed anywhere but in first place: "a1" passes and "1a" does not.
            bool ok = letter || byte == '$' || byte == '_' || (!first && byte >= '0' && byte <= '9');
            if (!ok)
                return true;
            first = false;
            continue;
        }
        uint8_t announced = utf8_sequence_length(byte);
        if (announced == 0)
            return true; // a stray continuation or invalid lead decodes to U+FFFD
        uint32_t packed = 0;
        size_t available = length - index;
        // Stops at the end of the input, so a truncated sequence is never read past its last byte;
        // the decoder learns of the shortage through `available` and reports it as replaced.
        for (size_t i = 0; i < announced && i < available; ++i)
            packed |= static_cast<uint32_t>(bytes[index + i]) << (8 * i);
        Utf8CodePoint decoded = utf8_decode_code_point(packed, announced, available);
        if (decoded.replaced || decoded.code_point > 0xFFFF)
            return true;
        code_point = decoded.code_point;
        index += decoded.length;
        if (first ? !is_id_start_bmp(code_point) : !is_id_continue_bmp(code_point))
            return true;
        first = false;
    }
    return false;
}

} // namespace strings

// Copies the stretches between escapes by widening, then decodes each escaped character into one
// or two units. Unescaped bytes from 0x80 are widened one by one and not joined as UTF-8.
bool percent_decode_to_utf16(const uint8_t* bytes, size_t length, std::u16string& out)
{
    if (bytes == nullptr || length == 0)
        return false;
    const uint8_t* percent = static_cast<const uint8_t*>(std::memchr(bytes, '%', length));
    if (percent == nullptr)
        return false;

    // Every input byte yields at most one code unit (a four-escape character takes 12 bytes and
    // yields 2), so the input length bounds the output.
    out.resize(length);
    // This pointer stays good because `out` is not resized again until the loop has ended.
    char16_t* write = out.data();
    // The value of a well-formed escape at `at` ('%' and two hex digits), or -1.
    auto escape_at = [&](size_t at) -> int {
        if (at + 3 > length || bytes[at] != '%' || !is_hex_digit(bytes[at + 1]) || !is_hex_digit(bytes[at + 2]))
            return -1;
        return hex_value(bytes[at + 1]) * 16 + hex_value(bytes[at + 2]);
    };
    auto continuation_at = [&](size_t at) -> int {
        int value = escape_at(at);
        return (value >= 0x80 && value <= 0xBF) ? value : -1;
    };

    size_t index = 0;
    while (index < length) {
        const uint8_t* next = static_cast<const uint8_t*>(std::memchr(bytes + index, '%', length - index));
        size_t run_end = next ? static_cast<size_t>(next - bytes) : length;
        widen_ascii_or_latin1(write, bytes + index, run_end - index);
        write += run_end - index;
        index = run_end;
        if (index >= length)
            break;

        // At a '%'.
        if (length - index < 3) {
            *write++ = replacement_character;
            // Too few bytes remain for an escape, so only the '%' is replaced and the rest is
            // copied as text: "%4" gives U+FFFD and '4'.
            index += 1;
            continue;
        }
        int lead = escape_at(index);
        if (lead < 0) {
            *write++ = replacement_character;
            // A malformed escape costs all three bytes for one U+FFFD, whatever the two after the
            // '%' are.
            index += 3;
            continue;
        }
        index += 3;
        if (lead < 0x80) {
            *write++ = static_cast<char16_t>(lead);
            continue;
        }
        int continuation_count;
        uint32_t code_point;
        uint32_t minimum;
        // The lead ranges are wide on purpose of the later test: C0, C1 and F5 to F7 pass here and
        // fail on the minimum or the upper limit.
        if (lead >= 0xC0 && lead <= 0xDF) {
            continuation_count = 1;
            code_point = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation_count = 2;
            code_point = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            continuation_count = 3;
            code_point = lead & 0x07;
            minimum = 0x10000;
        } else {
            *write++ = replacement_character; // a stray continuation byte or 0xF8 and above
            continue;
        }
        bool complete = true;
        for (int i = 0; i < continuation_count; ++i) {
            int continuation = continuation_at(index);
            // The escape that fails is not consumed and is read afresh, while those already
            // accepted stay consumed: "%E2%82A" gives one U+FFFD and then 'A'.
            if (continuation < 0) {
                complete = false;
                break;
            }
            code_point = (code_point << 6) | (static_cast<uint32_t>(continuation) & 0x3F);
            index += 3;
        }
        // The minimum catches overlong forms: "%C0%80" decodes to 0, which is below 0x80, and
        // becomes one U+FFFD.
        if (!complete || code_point < minimum || (code_point >= 0xD800 && code_point <= 0xDFFF) ||
            code_point > 0x10FFFF) {
            *write++ = replacement_character;
            continue;
        }
        if (code_point >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper part 0x3D gives
            // D83D and lower part 0x200 gives DE00.
            uint32_t offset = code_point - 0x10000;
            *write++ = static_cast<char16_t>(0xD800 + (offset >> 10));
            *write++ = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            *write++ = static_cast<char16_t>(code_point);
        }
    }
    out.resize(static_cast<size_t>(write - out.data()));
    return true;
}

ByteList engine_string_to_utf8z(EngineStringChars string)
{
    if (!string.is_8bit)
        return strings::utf16_to_utf8z(string.utf16_chars(), string.length);
    // An empty result means that the text is all ASCII, which falls through to the copy below.
    if (std::optional<ByteList> converted = strings::latin1_to_utf8z_if_needed(string.latin1_chars(), string.length))
        return std::move(*converted);
    // All ASCII: a plain copy.
    std::string_view bytes(string.latin1_chars(), string.length);
    ByteList list = ByteList::with_capacity(bytes.size() + 1);
    list.append(bytes);
    if (bytes.empty() || bytes.back() != '\0')
        list.append_byte('\0');
    return list;
}

size_t engine_string_utf8_length(EngineStringChars string)
{
    if (!string.is_8bit)
        return simdutf::utf8_length_from_utf16_with_replacement(string.utf16_chars(), string.length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(string.latin1_chars());
    size_t ascii = ascii_prefix_length(bytes, string.length, string.length > 32);
    // Starts from one byte per character and adds one for each from 0x80, whose shifted top bit is
    // 1. Four characters with one such byte count 5.
    size_t length = string.length;
    for (size_t i = ascii; i < string.length; ++i)
        length += bytes[i] >> 7;
    return length;
}

std::optional<ByteList> engine_string_to_utf8_owned(EngineStringChars string)
{
    if (string.is_8bit) {
        if (strings::is_all_ascii(std::string_view(string.latin1_chars(), string.length)))
            return std::nullopt;
        ByteList list = ByteList::with_capacity(string.length);
        list.append_latin1(string.latin1_chars(), string.length);
        return list;
    }
    ByteList list = ByteList::with_capacity(engine_string_utf8_length(string) + 16);
    strings::copy_utf16_into_utf8(string.utf16_chars(), string.length, list);
    return list;
}

} // namespace kiv
