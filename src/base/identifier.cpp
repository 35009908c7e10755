/*
 * Tests whether text can stand as an identifier or has the shape of a package name, and rewrites
 * arbitrary text into an identifier. Two code point tests are the base: they answer ASCII by
 * arithmetic and look up the rest in bit tables. The UTF-8 and UTF-16 checks apply the start test
 * to the first code point and the part test to later ones, and to_identifier uses both to choose
 * what to keep. The package name check stands apart and accepts ASCII only.
 */
#include "base/identifier.h"

#include "base/text_convert.h"

namespace kiv {

namespace identifier_unicode {
// Each stage1 entry is a bit offset for one block of 256 code points. The 472 words hold 30,208
// bits, so offsets fit in 16 bits.
extern const uint16_t id_start_stage1[4352];
extern const uint64_t id_start_bits[472];
extern const uint16_t id_continue_stage1[4352];
extern const uint64_t id_continue_bits[496];
} // namespace identifier_unicode

namespace {

inline bool in_table(const uint16_t* stage1, const uint64_t* bits, uint32_t c)
{
    // Keeps c >> 8 at 0x10FF or less, the last of the 4352 entries.
    if (c >= 0x10FFFF)
        return false;
    // For U+03B1 this adds 0xB1 to entry 3; the sum's low six bits then pick the bit and the rest
    // the word.
    const uint32_t bit = stage1[c >> 8] + (c & 0xFF);
    return (bits[bit >> 6] >> (bit & 63)) & 1;
}

// Setting 0x20 folds case, and unsigned subtraction wraps anything below 'a' to a huge number, so
// one comparison tests both ends: 'G' gives 6, '[' gives 26 and fails.
inline bool ascii_start(uint32_t c) { return (c | 0x20) - 'a' < 26 || c == '$' || c == '_'; }

} // namespace

bool is_identifier_start(uint32_t c)
{
    if (c < 0x80)
        return ascii_start(c);
    return in_table(identifier_unicode::id_start_stage1, identifier_unicode::id_start_bits, c);
}

bool is_identifier_part(uint32_t c)
{
    if (c < 0x80)
        return ascii_start(c) || (c - '0' < 10);
    return in_table(identifier_unicode::id_continue_stage1, identifier_unicode::id_continue_bits, c);
}

bool is_identifier(std::string_view utf8)
{
    if (utf8.empty())
        return false;
    // ASCII names need no decoding.
    size_t ascii = 0;
    while (ascii < utf8.size() && static_cast<uint8_t>(utf8[ascii]) < 0x80) {
        const uint8_t c = static_cast<uint8_t>(utf8[ascii]);
        if (ascii == 0 ? !ascii_start(c) : !is_identifier_part(c))
            return false;
        ascii++;
    }
    if (ascii == utf8.size())
        return true;
    CodepointIterator it;
    // Places the iterator as if it had just returned the last ASCII byte, so next() goes on with
    // the first byte from 0x80.
    if (ascii > 0) {
        it.position = ascii - 1;
        it.width = 1;
    }
    bool first = ascii == 0;
    while (it.next(utf8)) {
        if (first ? !is_identifier_start(it.code_point) : !is_identifier_part(it.code_point))
            return false;
        first = false;
    }
    return true;
}

bool is_identifier_utf16(std::u16string_view units)
{
    if (units.empty())
        return false;
    for (size_t i = 0; i < units.size(); i++) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D835 DC00 gives 0x10000 + 0xD400 = U+1D400. i moves past the second unit only after
            // the test, which needs i == 0 to recognise the first character.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            if (!(i == 0 ? is_identifier_start(c) : is_identifier_part(c)))
                return false;
            i++;
            continue;
        }
        if (!(i == 0 ? is_identifier_start(c) : is_identifier_part(c)))
            return false;
    }
    return true;
}

bool looks_like_package_name(std::string_view text)
{
    if (text.empty())
        return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    const char first = text[0];
    if (alnum(first) || first == '$' || first == '-') {
        for (char c : text.substr(1)) {
            if (!(alnum(c) || c == '.' || c == '_' || c == '-'))
                return false;
        }
        return true;
    }
    if (first != '@' || text.size() < 2)
        return false;
    bool slash = false;
    for (size_t i = 1; i < text.size(); i++) {
        const char c = text[i];
        if (alnum(c) || c == '-' || c == '.' || c == '_')
            continue;
        if (c == '/') {
            if (slash)
                return false;
            slash = true;
            continue;
        }
        // Accepted before the slash only: "@~x/y" passes, "@x/~y" does not.
        const bool scope_only = c == '!' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '~';
        if (!scope_only || slash || i + 1 == text.size())
            return false;
    }
    return slash && text.back() != '/';
}

namespace strings {

namespace {

constexpr std::pair<std::string_view, std::string_view> strict_reserved[] = {
    {"implements", "_implements"},
    {"interface", "_interface"},
    {"let", "_let"},
    {"package", "_package"},
    {"private", "_private"},
    {"protected", "_protected"},
    {"public", "_public"},
    {"static", "_static"},
    {"yield", "_yield"},
};

} // namespace

ByteList to_identifier(std::string_view text)
{
    if (text.empty())
        return ByteList("_");
    CodepointIterator it;
    it.next(text);
    ByteList out;
    size_t gap = 0;
    bool has_gap = false;
    // A bad first character leaves gap at 0, so the whole text is walked after the '_' and a
    // character barred only from the front survives: "1a" becomes "_1a".
    if (!is_identifier_start(it.code_point)) {
        out.append_byte('_');
        has_gap = true;
    } else {
        while (it.next(text)) {
            if (it.width != 1 || !is_identifier_part(it.code_point)) {
                gap = it.position;
                has_gap = true;
                break;
            }
        }
        if (has_gap)
            out.append(text.substr(0, gap));
    }
    if (!has_gap) {
        for (const auto& [word, replacement] : strict_reserved) {
            if (text == word)
                return ByteList(replacement);
        }
        return ByteList(text);
    }
    // Kept characters take one byte each and a dropped run of at least one byte becomes one '_',
    // so the rest never grows.
    out.ensure_unused_capacity(text.size() - gap + 1);
    const std::string_view rest = text.substr(gap);
    CodepointIterator walk;
    bool pending = false;
    while (walk.next(rest)) {
        // Kept characters are copied as a single byte, hence the width test. Others only set
        // pending, so "a--b" becomes "a_b".
        if (walk.width == 1 && is_identifier_part(walk.code_point)) {
            if (pending)
                out.append_byte('_');
            pending = false;
            out.append_byte(rest[walk.position]);
        } else {
            pending = true;
        }
    }
    // A run at the end has no kept character after it to write its '_': "a-" becomes "a_" here.
    if (pending)
        out.append_byte('_');
    return out;
}

} // namespace strings

} // namespace kiv
