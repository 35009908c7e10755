/*
 * Converts text between Latin-1, UTF-8 and UTF-16 and steps through UTF-8 by code point. Appenders
 * write UTF-8 to the end of a ByteList, reserving room before simdutf writes into its unused part.
 * Conversions to UTF-16 fill a Utf16List, which owns one mimalloc block: simdutf tries first, and
 * only when it rejects the input does a scalar decoder redo the whole text with U+FFFD in place of
 * bad sequences. The decoders treat malformed input differently in what they return and how far
 * they advance, so they are not interchangeable.
 */
#include "base/text_convert.h"

#include <cstring>
#include <mimalloc.h>

#include "base/panic.h"
#include "base/simdutf.h"
#include "base/strings.h"

namespace kiv {

// Takes over the other list's block and leaves that list empty with a null pointer, so its
// destructor frees nothing. Without the self-assignment test the block would be freed and then
// kept in use.
Utf16List& Utf16List::operator=(Utf16List&& other) noexcept
{
    if (this != &other) {
        if (ptr_)
            mi_free(ptr_);
        ptr_ = std::exchange(other.ptr_, nullptr);
        len_ = std::exchange(other.len_, 0);
        cap_ = std::exchange(other.cap_, 0);
    }
    return *this;
}

Utf16List::~Utf16List()
{
    if (ptr_)
        mi_free(ptr_);
}

// Only ever grows the block. The contents and length stay as they are, but the block may move, so
// pointers taken from data() before the call may dangle.
void Utf16List::reserve(size_t capacity)
{
    if (capacity <= cap_)
        return;
    auto* grown = static_cast<char16_t*>(mi_realloc(ptr_, capacity * sizeof(char16_t)));
    if (!grown)
        out_of_memory();
    ptr_ = grown;
    cap_ = capacity;
}

void Utf16List::shrink_to_fit()
{
    // An empty list keeps room for one unit, so realloc is never asked for zero bytes. A list
    // without a block has capacity 0 and returns below without allocating.
    const size_t want = len_ == 0 ? 1 : len_;
    if (want >= cap_)
        return;
    auto* shrunk = static_cast<char16_t*>(mi_realloc(ptr_, want * sizeof(char16_t)));
    if (!shrunk)
        out_of_memory();
    ptr_ = shrunk;
    cap_ = want;
}

// Cuts the list back to offset first if it is longer, then appends. The input is taken as
// alternating runs: ASCII is copied in bulk, bytes from 0x80 up are expanded one at a time.
void append_latin1(ByteList& list, size_t offset, std::string_view latin1)
{
    if (list.size() > offset)
        list.resize(offset);
    // Room for one byte per character; those from 0x80 up take two, so the appends below can need
    // more than this.
    list.ensure_unused_capacity(latin1.size());
    const auto* p = reinterpret_cast<const uint8_t*>(latin1.data());
    size_t i = 0;
    const size_t n = latin1.size();
    while (i < n) {
        // The ASCII run: plain loop for short rests, the vector scan for long ones.
        size_t end;
        if (n - i <= 32) {
            end = i;
            while (end < n && p[end] < 0x80)
                end++;
        } else {
            end = i;
            while (end < n) {
                const size_t chunk = n - end < 4096 ? n - end : 4096;
                if (strings::is_all_ascii(latin1.substr(end, chunk))) {
                    end += chunk;
                    continue;
                }
                // Needs no bounds test: the chunk just failed the ASCII check, so a byte of 0x80
                // or more lies before its end.
                while (p[end] < 0x80)
                    end++;
                break;
            }
        }
        list.append(latin1.substr(i, end - i));
        i = end;
        while (i < n && p[i] >= 0x80) {
            // Latin-1 values equal their code points and stop at 0xFF, so two bytes always
            // suffice: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            const char two[2] = {static_cast<char>(0xC0 | (p[i] >> 6)), static_cast<char>(0x80 | (p[i] & 0x3F))};
            list.append(std::string_view(two, 2));
            i++;
        }
    }
}

void append_utf16(ByteList& list, const char16_t* units, size_t length)
{
    if (length == 0)
        return;
    // Counts an unpaired surrogate as the three bytes of U+FFFD, matching what the converter
    // writes. The converter is given no output limit, so this room must exist before it runs.
    const size_t worst = simdutf::utf8_length_from_utf16_with_replacement(units, length);
    list.ensure_unused_capacity(worst);
    list.commit(simdutf::convert_utf16_to_utf8_with_replacement(units, length, list.unused().data()));
}

void append_utf16_exact(ByteList& list, const char16_t* units, size_t length)
{
    if (length == 0)
        return;
    // One length scan: append_utf16 would count the text a second time.
    list.ensure_unused_capacity(simdutf::utf8_length_from_utf16_with_replacement(units, length) + 16);
    list.commit(simdutf::convert_utf16_to_utf8_with_replacement(units, length, list.unused().data()));
}

namespace strings {

// Writes one to four bytes and returns how many, so out needs room for four. U+20AC becomes E2 82
// AC. The value is not checked: a lone surrogate is encoded as three bytes like its neighbours.
size_t encode_utf8(uint32_t c, char* out)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// No value means the input is pure ASCII and its bytes already are the UTF-8 text, so the caller
// can go on using them.
std::optional<ByteList> latin1_to_utf8_if_needed(std::string_view latin1)
{
    if (is_all_ascii(latin1))
        return std::nullopt;
    ByteList out;
    append_latin1(out, 0, latin1);
    return out;
}

ByteList utf16le_bytes_to_utf8(std::string_view bytes)
{
    ByteList out;
    // An odd last byte is dropped: five bytes give two units.
    const size_t units = bytes.size() / 2;
    if (units == 0)
        return out;
    // The bytes may start at an odd address, where reading them as char16_t is not allowed, so
    // they are copied first. The list serves only as a buffer; its size is never set.
    Utf16List aligned;
    aligned.reserve(units);
    std::memcpy(aligned.data(), bytes.data(), units * 2);
    append_utf16_exact(out, aligned.data(), units);
    return out;
}

namespace {

// One WHATWG UTF-8 decoder step at p (p[0] >= 0x80): the code point, or U+FFFD covering the
// longest valid prefix (at least one byte).
uint32_t whatwg_decode(const uint8_t* p, size_t left, size_t& consumed)
{
    const uint8_t b0 = p[0];
    size_t need;
    // Bounds for the second byte only; later ones use 0x80 to 0xBF. The narrowed cases exclude
    // overlong forms (after E0 and F0), surrogates (after ED) and values above U+10FFFF (after
    // F4), so no check of the finished code point is needed.
    uint8_t lo = 0x80, hi = 0xBF;
    uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        consumed = 1;
        return 0xFFFD;
    }
    size_t i = 1;
    for (; i < need; i++) {
        if (i >= left) {
            consumed = i;
            return 0xFFFD;
        }
        const uint8_t b = p[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
            // The offending byte is not consumed and gets decoded afresh. E2 82 41 gives one
            // U+FFFD for the first two bytes, then "A"; ED A0 80 fails at its second byte and ends
            // up as three U+FFFD.
            consumed = i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    consumed = need;
    return cp;
}

void convert_slowly(std::string_view utf8, Utf16List& out)
{
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    out.set_size(0);
    while (i < n) {
        if (p[i] < 0x80) {
            out.push_back(p[i++]);
            continue;
        }
        size_t consumed = 1;
        const uint32_t cp = whatwg_decode(p + i, n - i, consumed);
        i += consumed;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: for U+1F600 the offset is 0xF600, whose upper bits
            // 0x3D give D83D and whose low ten bits 0x200 give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

std::expected<Utf16List, InvalidUtf8> convert_to_utf16(std::string_view utf8, bool fail_on_invalid, bool terminate)
{
    const size_t length = simdutf::utf16_length_from_utf8(utf8.data(), utf8.size());
    Utf16List out;
    out.reserve(std::max<size_t>(length + (terminate ? 1 : 0), 1));
    size_t written = length == 0 ? 0 : simdutf::convert_utf8_to_utf16(utf8.data(), utf8.size(), out.data());
    // Valid text that is not empty yields at least one unit, so zero here means invalid input. The
    // exact error position is looked up only on this path, which spares valid text a separate
    // validation.
    if (written == 0 && !utf8.empty()) {
        if (fail_on_invalid) {
            const auto v = simdutf::validate_utf8_with_errors(utf8.data(), utf8.size());
            return std::unexpected(InvalidUtf8 {v.count});
        }
        convert_slowly(utf8, out);
    } else {
        out.set_size(written);
    }
    // The zero is stored and then taken out of the size, so it sits just past the text without
    // counting as part of it.
    if (terminate) {
        out.push_back(0);
        out.set_size(out.size() - 1);
    }
    return out;
}

} // namespace

// Three outcomes: an error with the offset of the invalid input, an empty optional for pure ASCII,
// or the converted text. In the ASCII case nothing is produced, so terminate has no effect;
// to_utf16_owned widens such text instead.
std::expected<std::optional<Utf16List>, InvalidUtf8> to_utf16_alloc(std::string_view utf8, bool fail_on_invalid,
                                                                    bool terminate)
{
    if (is_all_ascii(utf8))
        return std::optional<Utf16List> {};
    auto converted = convert_to_utf16(utf8, fail_on_invalid, terminate);
    if (!converted)
        return std::unexpected(converted.error());
    return std::optional<Utf16List> {std::move(*converted)};
}

std::expected<Utf16List, InvalidUtf8> to_utf16_owned(std::string_view utf8, bool fail_on_invalid, bool terminate)
{
    if (is_all_ascii(utf8)) {
        Utf16List out;
        out.reserve(std::max<size_t>(utf8.size() + (terminate ? 1 : 0), 1));
        for (char c : utf8)
            out.push_back(static_cast<uint8_t>(c));
        if (terminate) {
            out.push_back(0);
            out.set_size(out.size() - 1);
        }
        return out;
    }
    return convert_to_utf16(utf8, fail_on_invalid, terminate);
}

bool utf16_eql_utf8(std::u16string_view utf16, std::string_view utf8)
{
    // No unit encodes to less than one byte (a surrogate pair, two units, takes four), so shorter
    // UTF-8 cannot match.
    if (utf8.size() < utf16.size())
        return false;
    size_t at = 0;
    for (size_t i = 0; i < utf16.size(); i++) {
        // An unpaired surrogate stays as it is and is compared in its three-byte form, so it does
        // not equal U+FFFD in the UTF-8 text.
        uint32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            i++;
        }
        char buf[4];
        const size_t n = encode_utf8(c, buf);
        if (utf8.size() - at < n || std::memcmp(utf8.data() + at, buf, n) != 0)
            return false;
        at += n;
    }
    return at == utf8.size();
}

// Requires position < length. A stray continuation byte or one from 0xF8 up is returned as its own
// value, while a malformed or overlong sequence gives U+FFFD and advances one byte, so its
// remaining bytes are read again. Encoded surrogates pass: ED A0 80 returns 0xD800.
uint32_t decode_utf8_next(const uint8_t* bytes, size_t length, size_t& position)
{
    const uint8_t b = bytes[position];
    if (b < 0x80) {
        position += 1;
        return b;
    }
    size_t need;
    if (b >= 0xC0 && b <= 0xDF)
        need = 2;
    else if (b >= 0xE0 && b <= 0xEF)
        need = 3;
    else if (b >= 0xF0 && b <= 0xF7)
        need = 4;
    else {
        position += 1;
        return b;
    }
    if (length - position < need) {
        // This moves position beyond length: a three-byte lead at 5 of 6 leaves it at 8. Loops
        // must therefore test position < length, not inequality.
        position += need;
        return utf8_cut_off;
    }
    const uint8_t* p = bytes + position;
    for (size_t i = 1; i < need; i++) {
        if ((p[i] & 0xC0) != 0x80) {
            position += 1;
            return 0xFFFD;
        }
    }
    uint32_t cp;
    uint32_t min;
    if (need == 2) {
        cp = ((b & 0x1F) << 6) | (p[1] & 0x3F);
        min = 0x80;
    } else if (need == 3) {
        cp = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        min = 0x800;
    } else {
        cp = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        min = 0x10000;
    }
    // Catches overlong forms: C1 81 decodes to 0x41, below the two-byte minimum 0x80.
    if (cp < min || cp > 0x10FFFF) {
        position += 1;
        return 0xFFFD;
    }
    position += need;
    return cp;
}

} // namespace strings

// Steps over the current code point by adding width to position, so callers must leave both fields
// alone between calls. At the end it returns false and changes nothing.
bool CodepointIterator::next(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    const size_t at = position + width;
    if (at >= n)
        return false;
    position = at;
    const uint8_t b0 = bytes[at];
    // Reads past the end give 0, which is not a continuation byte, so a sequence cut off by the
    // end becomes U+FFFD of width 1 like other malformed ones.
    auto byte = [&](size_t i) -> uint8_t { return at + i < n ? bytes[at + i] : 0; };
    auto cont = [](uint8_t b) { return (b & 0xC0) == 0x80; };
    uint32_t cp = 0xFFFD;
    uint8_t w = 1;
    if (b0 < 0x80) {
        cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        // Payload bits of 0 or 1 mean the leads C0 and C1, which could only encode values below
        // 0x80.
        if (cont(byte(1)) && (b0 & 0x1F) > 1) {
            cp = ((b0 & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
            w = 2;
        }
    } else if ((b0 & 0xF0) == 0xE0) {
        const uint32_t c = ((b0 & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        if (cont(byte(1)) && cont(byte(2)) && c >= 0x800) {
            cp = c;
            w = 3;
        }
    } else if ((b0 & 0xF8) == 0xF0) {
        const uint32_t c = ((b0 & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
        if (cont(byte(1)) && cont(byte(2)) && cont(byte(3)) && c >= 0x10000 && c <= 0x10FFFF) {
            cp = c;
            w = 4;
        }
    } else {
        // A stray continuation byte or 0xF8 to 0xFF stands for itself.
        cp = b0;
    }
    code_point = cp;
    width = w;
    return true;
}

} // namespace kiv
