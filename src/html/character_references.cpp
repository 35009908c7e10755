/*
 * Turns raw HTML source into the text it stands for: character references become UTF-8 and, where
 * the mode asks for it, NUL bytes become U+FFFD. Both public functions choose flags and hand over
 * to decode(), which copies byte by byte and asks decode_reference() at each '&'. That function
 * reads numeric forms itself and leaves names to longest_named(), a search over the sorted table.
 * A result of 0 means nothing was appended, so decode() keeps the '&' as plain text.
 */
#include "html/character_references.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "html/tokenizer.h"

namespace kiv::html {

namespace {

bool is_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Encodes one code point, lead byte first: 0x20AC gives E2 82 AC. The range is not checked here;
// decode_reference() has already turned surrogates and values above 0x10FFFF into 0xFFFD.
void append_utf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

// What the standard makes of numeric references to the C1 controls: the windows-1252 characters.
constexpr uint16_t c1_replacements[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The longest named reference that `text` starts with; null when none does.
const NamedReference* longest_named(std::string_view text, size_t& length)
{
    // Remembers the last hit while the prefix grows: for "notit;" the name "not" is found at size
    // 3, "noti" still leads towards "notin;", and "notit" leads nowhere, so the result is "not"
    // with length 3.
    const NamedReference* best = nullptr;
    // Names are at most 32 bytes; each prefix is looked up in the sorted table.
    for (size_t size = 1; size <= text.size() && size <= 32; ++size) {
        std::string_view prefix = text.substr(0, size);
        size_t low = 0, high = named_reference_count;
        bool found = false, any_longer = false;
        while (low < high) {
            size_t middle = (low + high) / 2;
            int order = prefix.compare(named_references[middle].name);
            if (order == 0) {
                found = true;
                low = middle;
                break;
            }
            if (order < 0)
                high = middle;
            else
                low = middle + 1;
        }
        if (found) {
            best = &named_references[low];
            length = size;
            ++low;
        }
        // Stop once no name continues this prefix.
        if (low < named_reference_count) {
            // `low` is now the first name sorting after the prefix. Names that share a prefix
            // follow it directly, so this one neighbour settles whether a longer match is
            // possible.
            std::string_view next = named_references[low].name;
            any_longer = next.size() > size && next.substr(0, size) == prefix;
        }
        if (!any_longer)
            break;
    }
    return best;
}

// Decodes the reference at text[0] == '&'; returns the bytes consumed (0: the '&' stays).
size_t decode_reference(std::string_view text, bool in_attribute, std::string& out)
{
    if (text.size() < 2)
        return 0;
    if (text[1] == '#') {
        size_t i = 2;
        bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex)
            ++i;
        size_t digits_start = i;
        uint64_t value = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            int digit = c >= '0' && c <= '9' ? c - '0' : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + digit;
            // Pins an overflowing number just above the Unicode range, so further digits cannot
            // wrap it round to a valid code point.
            if (value > 0x10FFFF)
                value = 0x110000;
        }
        // "&#;" and "&#x;" have no digits and stay as written.
        if (i == digits_start)
            return 0;
        if (i < text.size() && text[i] == ';')
            ++i;
        uint32_t code = uint32_t(value);
        // "&#0;" becomes U+FFFD, while "&#128;" takes the second branch: index 0 of the table,
        // 0x20AC.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        else if (code >= 0x80 && code <= 0x9F)
            code = c1_replacements[code - 0x80];
        append_utf8(out, code);
        return i;
    }
    if (!is_alnum(text[1]))
        return 0;
    size_t length = 0;
    const NamedReference* reference = longest_named(text.substr(1), length);
    if (!reference)
        return 0;
    const bool with_semicolon = reference->name[length - 1] == ';';
    // In an attribute, "&amp=" and "&ampx" without their semicolon stay as written.
    if (in_attribute && !with_semicolon && 1 + length < text.size()) {
        const char next = text[1 + length];
        if (next == '=' || is_alnum(next))
            return 0;
    }
    out.append(reference->value);
    return 1 + length;
}

void decode(std::string_view raw, bool references, bool in_attribute, bool replace_nul, std::string& out)
{
    // Clearing first means `raw` must not view the storage of `out`.
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        const char c = raw[i];
        if (c == '&' && references) {
            if (size_t used = decode_reference(raw.substr(i), in_attribute, out)) {
                i += used;
                continue;
            }
        } else if (c == '\0' && replace_nul) {
            out.append("\xEF\xBF\xBD");
            ++i;
            continue;
        }
        out.push_back(c);
        ++i;
    }
}

}  // namespace

void decode_text(std::string_view raw, TextMode mode, std::string& out)
{
    const bool references = mode == TextMode::data || mode == TextMode::rcdata;
    // NUL bytes pass through in data and cdata and are replaced in the other modes.
    const bool replace_nul = mode != TextMode::data && mode != TextMode::cdata;
    decode(raw, references, false, replace_nul, out);
}

void decode_attribute_value(std::string_view raw, std::string& out) { decode(raw, true, true, true, out); }

}  // namespace kiv::html
