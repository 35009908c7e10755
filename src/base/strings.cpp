/*
 * Converts UTF-16 and Latin-1 text to UTF-8 and runs two byte-string checks. The span copies make
 * one bulk simdutf call when the buffer is large enough; otherwise they encode one character at a
 * time and stop before one that does not fit. The hinted and list copies build on them, so the
 * returned counts tell the caller where to resume. The two NUL-terminating functions size their
 * list first and then fill it. No state is kept between calls.
 */
#include "base/strings.h"

#include <cstring>

#include "base/simdutf.h"

namespace kiv::strings {

namespace {

inline bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

CopyResult copy_utf16_into_utf8(const char16_t* utf16, size_t length, std::span<char> output)
{
    // Enough room for the worst case: convert in one go.
    if (output.size() / 3 >= length) {
        // A unit yields at most 3 bytes, because a surrogate pair makes 4 bytes out of two units.
        // Dividing the room rather than multiplying the length cannot overflow: a 10-byte buffer
        // takes this path for up to 3 units.
        size_t written = simdutf::convert_utf16_to_utf8_with_replacement(utf16, length, output.data());
        return {length, written};
    }
    char* out = output.data();
    const size_t room = output.size();
    size_t w = 0;
    size_t i = 0;
    while (i < length) {
        uint32_t c = utf16[i];
        size_t units = 1;
        // The bound check must precede the look-ahead. A high surrogate in the last place
        // therefore counts as unpaired and becomes U+FFFD.
        if (is_high_surrogate(static_cast<char16_t>(c)) && i + 1 < length && is_low_surrogate(utf16[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            units = 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        const size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // w never exceeds room, so the subtraction cannot wrap. Stopping here leaves i on the
        // first unit not consumed, with both halves of a pair still unread.
        if (room - w < need)
            break;
        switch (need) {
        case 1: out[w] = static_cast<char>(c); break;
        case 2:
            out[w] = static_cast<char>(0xC0 | (c >> 6));
            out[w + 1] = static_cast<char>(0x80 | (c & 0x3F));
            break;
        case 3:
            out[w] = static_cast<char>(0xE0 | (c >> 12));
            out[w + 1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[w + 2] = static_cast<char>(0x80 | (c & 0x3F));
            break;
        default:
            out[w] = static_cast<char>(0xF0 | (c >> 18));
            out[w + 1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[w + 2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[w + 3] = static_cast<char>(0x80 | (c & 0x3F));
        }
        w += need;
        i += units;
    }
    return {i, w};
}

CopyResult copy_utf16_into_utf8(const char16_t* utf16, size_t length, std::span<char> output, size_t utf8_length)
{
    if (output.empty() || length == 0)
        return {0, 0};
    // A length of 0 is treated as unknown and takes the general path. The bulk call receives no
    // buffer size, so the hint must not be below the real length.
    if (utf8_length >= 1 && utf8_length <= output.size())
        return {length, simdutf::convert_utf16_to_utf8_with_replacement(utf16, length, output.data())};
    return copy_utf16_into_utf8(utf16, length, output);
}

CopyResult copy_utf16_into_utf8(const char16_t* utf16, size_t length, ByteList& output)
{
    // The list is not grown here; text beyond its unused capacity stays unread, and read is then
    // less than length.
    CopyResult r = copy_utf16_into_utf8(utf16, length, output.unused());
    output.commit(r.written);
    return r;
}

CopyResult copy_latin1_into_utf8(const char* latin1, size_t length, std::span<char> output)
{
    if (output.size() / 2 >= length)
        return {length, simdutf::convert_latin1_to_utf8(latin1, length, output.data())};
    size_t w = 0;
    size_t i = 0;
    for (; i < length; i++) {
        const uint8_t c = static_cast<uint8_t>(latin1[i]);
        if (c < 0x80) {
            if (w == output.size())
                break;
            output[w++] = static_cast<char>(c);
        } else {
            if (output.size() - w < 2)
                break;
            // 0xE9 becomes 0xC3 0xA9.
            output[w++] = static_cast<char>(0xC0 | (c >> 6));
            output[w++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return {i, w};
}

ByteList utf16_to_utf8z(const char16_t* utf16, size_t length)
{
    const bool has_nul = length > 0 && utf16[length - 1] == 0;
    // This count includes a NUL already ending the text, so one more byte is reserved only when
    // there is none.
    const size_t bytes = simdutf::utf8_length_from_utf16_with_replacement(utf16, length);
    ByteList out = ByteList::with_capacity(bytes + (has_nul ? 0 : 1));
    out.commit(simdutf::convert_utf16_to_utf8_with_replacement(utf16, length, out.data()));
    if (!has_nul)
        out.append_byte('\0');
    return out;
}

std::optional<ByteList> latin1_to_utf8z_if_needed(const char* latin1, size_t length)
{
    if (is_all_ascii(std::string_view(latin1, length)))
        return std::nullopt;
    // Empty text counts as ASCII and has already returned, so length is at least 1 here.
    const bool has_nul = latin1[length - 1] == 0;
    ByteList out = ByteList::with_capacity(simdutf::utf8_length_from_latin1(latin1, length) + (has_nul ? 0 : 1));
    out.append_latin1(latin1, length);
    if (!has_nul)
        out.append_byte('\0');
    return out;
}

bool is_all_ascii(std::string_view bytes)
{
    if (bytes.size() > 32)
        return simdutf::validate_ascii(bytes.data(), bytes.size());
    for (char c : bytes) {
        if (static_cast<uint8_t>(c) >= 0x80)
            return false;
    }
    return true;
}

bool eql_long(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    if (a.data() == b.data())
        return true;
    const char* p = a.data();
    const char* q = b.data();
    size_t n = a.size();
    for (; n >= 8; n -= 8, p += 8, q += 8) {
        uint64_t x, y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, q, 8);
        if (x != y)
            return false;
    }
    // Fewer than 8 bytes remain, so each smaller size is needed at most once: 15 bytes compare as
    // 8, 4, 2 and 1.
    if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, q, 4);
        if (x != y)
            return false;
        n -= 4, p += 4, q += 4;
    }
    if (n >= 2) {
        uint16_t x, y;
        std::memcpy(&x, p, 2);
        std::memcpy(&y, q, 2);
        if (x != y)
            return false;
        n -= 2, p += 2, q += 2;
    }
    return n == 0 || *p == *q;
}

} // namespace kiv::strings
