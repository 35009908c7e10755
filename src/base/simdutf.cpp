/*
 * Validates, measures and converts text between UTF-8, UTF-16 and Latin-1, and encodes and decodes
 * base64, with plain scalar code that takes ASCII in groups where it can. The length functions go
 * with the converters: a caller sizes the output with one and then converts, because the text
 * converters and the base64 encoder write without checking room. Only the base64 decoder is told
 * how much space it has. UTF-8 validation and UTF-8 decoding share one sequence checker, so they
 * accept the same input. No mutable state is kept between calls.
 */
#include "base/simdutf.h"

#include <cstring>

namespace kiv::simdutf {

namespace {

// The top bit of each of eight bytes; a group that has none of them set is all ASCII. The mask is
// the same in every byte, so machine byte order does not matter.
constexpr uint64_t high_bits = 0x8080808080808080ULL;

// Copying through memcpy allows a load at any alignment; the caller guarantees that 8 bytes are
// readable.
inline uint64_t load8(const char* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Validates one multi-byte sequence at `p` (first byte >= 0x80); its length, or 0 with `error` set.
inline size_t check_sequence(const uint8_t* p, size_t left, error_code& error)
{
    // A sequence cannot start with a continuation byte (0x80 to 0xBF), and 0xC0 or 0xC1 could only
    // encode values below 0x80, which fit in one byte.
    const uint8_t b0 = p[0];
    if (b0 < 0xC2) {
        error = b0 < 0xC0 ? error_code::TOO_LONG : error_code::OVERLONG;
        return 0;
    }
    if (b0 < 0xE0) {
        // The length test comes first, so a sequence cut off by the end of input is reported as
        // too short without reading past it.
        if (left < 2 || !is_continuation(p[1])) {
            error = error_code::TOO_SHORT;
            return 0;
        }
        return 2;
    }
    if (b0 < 0xF0) {
        if (left < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) {
            error = error_code::TOO_SHORT;
            return 0;
        }
        // After 0xE0 a second byte below 0xA0 would give a value under 0x800, which belongs in two
        // bytes.
        if (b0 == 0xE0 && p[1] < 0xA0) {
            error = error_code::OVERLONG;
            return 0;
        }
        // 0xED 0xA0 would decode to 0xD800, the first surrogate; surrogates have no UTF-8 form.
        if (b0 == 0xED && p[1] >= 0xA0) {
            error = error_code::SURROGATE;
            return 0;
        }
        return 3;
    }
    if (b0 < 0xF5) {
        if (left < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3])) {
            error = error_code::TOO_SHORT;
            return 0;
        }
        // After 0xF0 a second byte below 0x90 would give a value under 0x10000, which fits in
        // three bytes.
        if (b0 == 0xF0 && p[1] < 0x90) {
            error = error_code::OVERLONG;
            return 0;
        }
        // 0xF4 0x90 would decode to 0x110000, one past the last code point 0x10FFFF.
        if (b0 == 0xF4 && p[1] >= 0x90) {
            error = error_code::TOO_LARGE;
            return 0;
        }
        return 4;
    }
    error = b0 < 0xF8 ? error_code::TOO_LARGE : error_code::HEADER_BITS;
    return 0;
}

inline bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

// ORs all input together and tests the high bits once at the end, so the loops have no early exit.
// Tail bytes land in the lowest byte of the accumulator, which the mask also covers. Empty input
// is valid.
bool validate_ascii(const char* input, size_t length)
{
    size_t i = 0;
    uint64_t acc = 0;
    for (; i + 8 <= length; i += 8)
        acc |= load8(input + i);
    for (; i < length; i++)
        acc |= static_cast<uint8_t>(input[i]);
    return (acc & high_bits) == 0;
}

// On failure the result carries the index of the first byte of the bad sequence, not of the byte
// that broke it; on success it carries the full length.
result validate_utf8_with_errors(const char* input, size_t length)
{
    const auto* p = reinterpret_cast<const uint8_t*>(input);
    size_t i = 0;
    while (i < length) {
        // The group test is tried again at every position, so after a multi-byte sequence the scan
        // returns to 8-byte steps as soon as the next eight bytes are ASCII.
        if (i + 8 <= length && (load8(input + i) & high_bits) == 0) {
            i += 8;
            continue;
        }
        if (p[i] < 0x80) {
            i++;
            continue;
        }
        error_code error = error_code::SUCCESS;
        size_t n = check_sequence(p + i, length - i, error);
        if (n == 0)
            return {error, i};
        i += n;
    }
    return {error_code::SUCCESS, length};
}

bool validate_utf8(const char* input, size_t length) { return validate_utf8_with_errors(input, length).is_ok(); }

// Each surrogate counts 2, so a pair adds up to its 4 bytes without looking ahead. An unpaired
// surrogate also counts 2, one less than its replacement takes, so this size suits only
// well-formed text.
size_t utf8_length_from_utf16(const char16_t* input, size_t length)
{
    size_t bytes = 0;
    for (size_t i = 0; i < length; i++) {
        char16_t c = input[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            bytes += 2;
        else
            bytes += 3;
    }
    return bytes;
}

// Counts exactly what convert_utf16_to_utf8_with_replacement writes for the same input, so the two
// must keep the same pairing rules.
size_t utf8_length_from_utf16_with_replacement(const char16_t* input, size_t length)
{
    size_t bytes = 0;
    for (size_t i = 0; i < length; i++) {
        // Four ASCII units at a time: most text of a script is ASCII.
        if (i + 4 <= length) {
            uint64_t v;
            std::memcpy(&v, input + i, 8);
            // Bits 7 to 15 of each 16-bit unit; all clear means that all four units are below
            // 0x80.
            if ((v & 0xFF80FF80FF80FF80ULL) == 0) {
                bytes += 4;
                // The loop's own increment adds the fourth unit.
                i += 3;
                continue;
            }
        }
        char16_t c = input[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (is_high_surrogate(c) && i + 1 < length && is_low_surrogate(input[i + 1])) {
            bytes += 4;
            // Steps over the low surrogate, which the 4 bytes already cover.
            i++;
        } else {
            bytes += 3; // also an unpaired surrogate, written as U+FFFD
        }
    }
    return bytes;
}

// A Latin-1 byte from 0x80 takes two bytes in UTF-8, so the result is the length plus the number
// of set high bits.
size_t utf8_length_from_latin1(const char* input, size_t length)
{
    size_t high = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t v = load8(input + i) & high_bits;
        high += static_cast<size_t>(__builtin_popcountll(v));
    }
    for (; i < length; i++)
        high += static_cast<uint8_t>(input[i]) >> 7;
    return length + high;
}

// Expects valid UTF-8, since it looks only at the kind of each byte. For example 0xC3 0xA9 counts
// 1 unit, and 0xF0 0x9F 0x98 0x80 counts 2, for a surrogate pair.
size_t utf16_length_from_utf8(const char* input, size_t length)
{
    // Every byte that is not a continuation starts a code point; 4-byte sequences need two units.
    size_t units = 0;
    for (size_t i = 0; i < length; i++) {
        uint8_t b = static_cast<uint8_t>(input[i]);
        if (!is_continuation(b))
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

size_t convert_utf16_to_utf8_with_replacement(const char16_t* input, size_t length, char* output)
{
    char* out = output;
    size_t i = 0;
    while (i < length) {
        // Four ASCII units at a time.
        if (i + 4 <= length) {
            uint64_t v;
            std::memcpy(&v, input + i, 8);
            if ((v & 0xFF80FF80FF80FF80ULL) == 0) {
                out[0] = static_cast<char>(input[i]);
                out[1] = static_cast<char>(input[i + 1]);
                out[2] = static_cast<char>(input[i + 2]);
                out[3] = static_cast<char>(input[i + 3]);
                out += 4;
                i += 4;
                continue;
            }
        }
        uint32_t c = input[i++];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // The index has already moved past the first unit, so input[i] is the candidate low
            // surrogate, and the bound check keeps a high surrogate at the very end from reading
            // further.
            if (is_high_surrogate(static_cast<char16_t>(c)) && i < length && is_low_surrogate(input[i])) {
                // For 0xD83D 0xDE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F
                // 98 80.
                c = 0x10000 + ((c - 0xD800) << 10) + (input[i++] - 0xDC00);
                *out++ = static_cast<char>(0xF0 | (c >> 18));
                *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
                continue;
            }
            // A surrogate that reaches this point has no partner. Its replacement U+FFFD takes the
            // three-byte path below, and a unit following an unpaired high surrogate is still read
            // on its own.
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return static_cast<size_t>(out - output);
}

// Stops at the first invalid sequence and returns 0, even though units may already have been
// written; empty input returns 0 as well, so a caller must tell the two apart by the length.
size_t convert_utf8_to_utf16(const char* input, size_t length, char16_t* output)
{
    const auto* p = reinterpret_cast<const uint8_t*>(input);
    char16_t* out = output;
    size_t i = 0;
    while (i < length) {
        if (p[i] < 0x80) {
            *out++ = p[i++];
            continue;
        }
        error_code error = error_code::SUCCESS;
        size_t n = check_sequence(p + i, length - i, error);
        if (n == 0)
            return 0;
        uint32_t c;
        if (n == 2)
            c = ((p[i] & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
        else if (n == 3)
            c = ((p[i] & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
        else
            c = ((p[i] & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
        i += n;
        // Values past 0xFFFF are split into two 10-bit halves: 0x1F600 leaves 0xF600, giving
        // 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(c);
        }
    }
    return static_cast<size_t>(out - output);
}

size_t convert_latin1_to_utf8(const char* input, size_t length, char* output)
{
    char* out = output;
    size_t i = 0;
    while (i < length) {
        if (i + 8 <= length) {
            uint64_t v = load8(input + i);
            if ((v & high_bits) == 0) {
                std::memcpy(out, &v, 8);
                out += 8;
                i += 8;
                continue;
            }
            // Accented text mixes both kinds in most groups: each byte's pair is written without a
            // branch and the cursor moves by one or two. The spare second byte of an ASCII
            // character lands where the next character's output goes, so a later byte must follow.
            if (i + 8 < length) {
                // For 0xE9 the pair is 0xC3 0xA9 and the cursor moves by two; for "a" the second
                // byte is scratch that the next character overwrites. The strict bound above keeps
                // that scratch byte inside an output sized exactly by utf8_length_from_latin1.
                for (size_t k = 0; k < 8; k++) {
                    uint8_t c = static_cast<uint8_t>(input[i + k]);
                    uint8_t high = c >> 7;
                    out[0] = static_cast<char>(high ? (0xC0 | (c >> 6)) : c);
                    out[1] = static_cast<char>(0x80 | (c & 0x3F));
                    out += 1 + high;
                }
                i += 8;
                continue;
            }
        }
        uint8_t c = static_cast<uint8_t>(input[i++]);
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return static_cast<size_t>(out - output);
}

// ---- base64 ----

namespace {

constexpr char standard_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Cannot collide with a digit value, as those run from 0 to 63.
constexpr uint8_t invalid = 0xFF;

// Maps each byte value to its 6-bit digit or to the invalid mark, built at compile time. With 256
// entries any byte can index a table without a range check. The combined table takes both "+/" and
// "-_" for 62 and 63, even mixed in one input.
struct DecodeTables {
    uint8_t standard[256];
    uint8_t url[256];
    uint8_t both[256];
    constexpr DecodeTables() : standard {}, url {}, both {}
    {
        for (int i = 0; i < 256; i++)
            standard[i] = url[i] = both[i] = invalid;
        for (int i = 0; i < 64; i++) {
            standard[static_cast<uint8_t>(standard_alphabet[i])] = static_cast<uint8_t>(i);
            url[static_cast<uint8_t>(url_alphabet[i])] = static_cast<uint8_t>(i);
            both[static_cast<uint8_t>(standard_alphabet[i])] = static_cast<uint8_t>(i);
            both[static_cast<uint8_t>(url_alphabet[i])] = static_cast<uint8_t>(i);
        }
    }
};
constexpr DecodeTables decode_tables;

inline bool is_base64_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

inline bool is_url(base64_options options) { return (options & base64_url) != 0; }
inline bool pads(base64_options options)
{
    // The standard alphabet pads by default, the URL alphabet does not; the reverse flag flips it.
    return is_url(options) == ((options & base64_reverse_padding) != 0);
}

} // namespace

// Must agree with binary_to_base64 for the same options: 4 bytes give 8 characters padded, or 4 +
// 2 = 6 unpadded.
size_t base64_length_from_binary(size_t length, base64_options options)
{
    if (pads(options))
        return (length + 2) / 3 * 4;
    return length / 3 * 4 + (length % 3 == 0 ? 0 : length % 3 + 1);
}

// An upper bound for sizing the decoder's output: white space and other skipped characters are
// counted as if they carried data. "QUI=" has 3 characters besides the padding and gives 2 bytes.
size_t maximal_binary_length_from_base64(const char* input, size_t length)
{
    size_t padding = 0;
    if (length > 0 && input[length - 1] == '=') {
        padding++;
        if (length > 1 && input[length - 2] == '=')
            padding++;
    }
    size_t actual = length - padding;
    // A single left-over character holds only 6 bits, too few for a byte.
    if (actual % 4 <= 1)
        return actual / 4 * 3;
    return actual / 4 * 3 + actual % 4 - 1;
}

size_t binary_to_base64(const char* input, size_t length, char* output, base64_options options)
{
    const char* alphabet = is_url(options) ? url_alphabet : standard_alphabet;
    const auto* in = reinterpret_cast<const uint8_t*>(input);
    char* out = output;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = alphabet[(v >> 6) & 63];
        out[3] = alphabet[v & 63];
        out += 4;
    }
    const size_t rest = length - i;
    if (rest > 0) {
        // The missing bytes count as zero bits. The single byte 0x41 gives digits 16 and 16, "QQ",
        // followed by "==" when padding is on.
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2)
            v |= uint32_t(in[i + 1]) << 8;
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        if (rest == 2)
            *out++ = alphabet[(v >> 6) & 63];
        if (pads(options)) {
            if (rest == 1)
                *out++ = '=';
            *out++ = '=';
        }
    }
    return static_cast<size_t>(out - output);
}

// On entry output_length is the room in the output; on return it is the number of bytes written,
// on failure too. The result's count is the bytes written on success, and on failure an input
// index, or the input length when the fault shows only at the end.
result base64_to_binary_safe(const char* input, size_t length, char* output, size_t& output_length,
    base64_options options)
{
    // The flag that accepts both alphabets takes precedence over the URL flag.
    const uint8_t* table = (options & base64_default_or_url) ? decode_tables.both
        : is_url(options)                                      ? decode_tables.url
                                                               : decode_tables.standard;
    const bool accept_garbage = (options & base64_default_accept_garbage) != 0;
    const auto* in = reinterpret_cast<const uint8_t*>(input);
    const size_t room = output_length;
    size_t written = 0;
    uint32_t quad = 0;
    size_t pending = 0;    // characters in `quad`
    size_t characters = 0; // alphabet characters seen
    size_t padding = 0;
    size_t i = 0;

    auto fail = [&](error_code error, size_t at) {
        output_length = written;
        return result {error, at};
    };

    for (; i < length; i++) {
        const uint8_t c = in[i];
        const uint8_t v = table[c];
        if (v != invalid) {
            quad = (quad << 6) | v;
            characters++;
            if (++pending == 4) {
                // Room is tested before the group is stored, so a failure leaves only whole
                // earlier groups in the output. The subtraction cannot wrap, because written never
                // exceeds room.
                if (room - written < 3)
                    return fail(error_code::OUTPUT_BUFFER_TOO_SMALL, i);
                output[written++] = static_cast<char>(quad >> 16);
                output[written++] = static_cast<char>(quad >> 8);
                output[written++] = static_cast<char>(quad);
                quad = 0;
                pending = 0;
            }
            continue;
        }
        if (is_base64_space(c))
            continue;
        if (c == '=')
            break;
        if (!accept_garbage)
            return fail(error_code::INVALID_BASE64_CHARACTER, i);
    }
    // Padding: only white space and at most two "=" may follow.
    for (; i < length; i++) {
        const uint8_t c = in[i];
        if (c == '=') {
            if (++padding > 2)
                return fail(error_code::INVALID_BASE64_CHARACTER, i);
        } else if (!is_base64_space(c)) {
            // Skipping garbage does not extend to alphabet characters: data after the first "=" is
            // an error under every option.
            if (accept_garbage && table[c] == invalid)
                continue;
            return fail(error_code::INVALID_BASE64_CHARACTER, i);
        }
    }
    // Padding may be left out, but if present it must complete a group of four: "QQ" and "QQ=="
    // pass, "QQ=" does not.
    if (padding > 0 && (characters + padding) % 4 != 0)
        return fail(error_code::INVALID_BASE64_CHARACTER, length);
    if (pending == 1)
        return fail(error_code::BASE64_INPUT_REMAINDER, length);
    if (pending >= 2) {
        const size_t bytes = pending - 1;
        if (room - written < bytes)
            return fail(error_code::OUTPUT_BUFFER_TOO_SMALL, length);
        // Moves the digits to the top of the 24-bit group, as if zero digits followed. "QQ" is
        // 0x410, shifted by 12 to 0x410000, whose top byte is 0x41.
        quad <<= 6 * (4 - pending);
        output[written++] = static_cast<char>(quad >> 16);
        if (bytes == 2)
            output[written++] = static_cast<char>(quad >> 8);
    }
    output_length = written;
    return {error_code::SUCCESS, written};
}

} // namespace kiv::simdutf
