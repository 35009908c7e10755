// String and template literal values: escape decoding into the reused 16-bit scratch buffer,
// the choice between a byte string and a 16-bit string, and the raw text of template pieces.

#include <cstring>

#include "base/strings.h"
#include "base/text_helpers.h"
#include "toolchain/lexer.h"
#include "toolchain/lexer_utf8.h"

namespace kiv::lexer {

using enum TokenKind;

// Appends the decoded value of `text` to `out`. `base_offset` is where `text` begins in the source
// and turns positions in it into source offsets for errors. On failure `out` keeps what was
// decoded so far.
LexerResult Lexer::decode_escape_sequences(size_t base_offset, std::string_view text, std::vector<char16_t>& out)
{
    const char* bytes = text.data();
    const size_t length = text.size();
    size_t i = 0;
    // The code point at `at`, with its width; invalid UTF-8 is U+FFFD of its bytes.
    const auto read = [&](size_t at, int32_t& c) -> size_t {
        if (at >= length) {
            c = -1;
            return 0;
        }
        const DecodedCodePoint d = decode_utf8(bytes + at, length - at);
        c = d.code_point < 0 ? 0xfffd : d.code_point;
        return d.code_point < 0 ? length - at : d.width;
    };
    // Malformed escape: the lexer's end moves to the offending position.
    const auto malformed = [&](size_t at) {
        end = base_offset + at;
        return syntax_error();
    };

    while (i < length) {
        int32_t c;
        const size_t width = read(i, c);
        // A carriage return, with or without a line feed after it, becomes one line feed.
        if (c == '\r') {
            out.push_back(u'\n');
            i += width;
            if (i < length && bytes[i] == '\n')
                ++i;
            continue;
        }
        if (c != '\\') {
            append_utf16(out, uint32_t(c));
            i += width;
            continue;
        }
        const size_t escape_start = i;
        i += 1;
        if (i >= length)
            return {};
        int32_t e;
        const size_t ewidth = read(i, e);
        i += ewidth;
        switch (e) {
        // A backslash before a line end joins the lines and adds nothing to the value; for a
        // carriage return the line feed after it goes too.
        case '\n': case 0x2028: case 0x2029:
            continue;
        case '\r':
            if (i < length && bytes[i] == '\n')
                ++i;
            continue;
        case 'b': out.push_back(u'\b'); continue;
        case 'f': out.push_back(u'\f'); continue;
        case 'n': out.push_back(u'\n'); continue;
        case 'r': out.push_back(u'\r'); continue;
        case 't': out.push_back(u'\t'); continue;
        case 'v': out.push_back(u'\v'); continue;
        case '8': case '9': out.push_back(char16_t(e)); continue;
        case 'x': {
            if (i >= length)
                return malformed(i);
            const int h1 = strings::hex_digit_value(uint8_t(bytes[i]));
            if (h1 < 0)
                return malformed(i);
            // Both digits are needed, and the error points at the one that is missing or wrong.
            // With both present, "\x41" gives 4 * 16 + 1 = 65.
            if (i + 1 >= length)
                return malformed(i + 1);
            const int h2 = strings::hex_digit_value(uint8_t(bytes[i + 1]));
            if (h2 < 0)
                return malformed(i + 1);
            out.push_back(char16_t(h1 * 16 + h2));
            i += 2;
            continue;
        }
        case 'u': {
            if (i < length && bytes[i] == '{') {
                ++i;
                uint32_t value = 0;
                bool any = false;
                for (;;) {
                    if (i >= length)
                        return malformed(i);
                    if (bytes[i] == '}') {
                        if (!any)
                            return malformed(i);
                        ++i;
                        break;
                    }
                    const int h = strings::hex_digit_value(uint8_t(bytes[i]));
                    if (h < 0)
                        return malformed(i);
                    value = value * 16 + uint32_t(h);
                    any = true;
                    ++i;
                    // Tested after each digit, so the 32-bit value cannot overflow however long
                    // the escape is, and leading zeros do no harm. The error goes to the log and
                    // the result is success, with `out` ending before this escape.
                    if (value > 0x10ffff) {
                        add_range_error(base_offset + escape_start, i - escape_start,
                                        "Unicode escape sequence is out of range");
                        return {};
                    }
                }
                append_utf16(out, value);
                continue;
            }
            uint32_t value = 0;
            for (int k = 0; k < 4; ++k) {
                if (i >= length)
                    return malformed(i);
                const int h = strings::hex_digit_value(uint8_t(bytes[i]));
                if (h < 0)
                    return malformed(i);
                value = value * 16 + uint32_t(h);
                ++i;
            }
            out.push_back(char16_t(value));
            continue;
        }
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            uint32_t value = uint32_t(e - '0');
            if (i < length && bytes[i] >= '0' && bytes[i] <= '7') {
                value = value * 8 + uint32_t(bytes[i] - '0');
                ++i;
                if (i < length && bytes[i] >= '0' && bytes[i] <= '7') {
                    // A third digit is taken if the value stays below 256: "\101" gives 65, while
                    // "\400" would be 256 and becomes "\40", value 32, followed by the text "0".
                    const uint32_t three = value * 8 + uint32_t(bytes[i] - '0');
                    if (three < 256) {
                        value = three;
                        ++i;
                    }
                }
            }
            // "\08" and "\18" are an octal escape and the digit after it (strict code refuses them both).
            out.push_back(char16_t(value));
            continue;
        }
        default:
            append_utf16(out, uint32_t(e));
            continue;
        }
    }
    return {};
}

// Gives the value of the current string token according to its form: 0 is source bytes used as
// they are, 1 is UTF-16 already in the arena, and other forms still hold escapes to decode. The
// form is not changed, so a second call on such a token decodes it again into new arena memory.
std::expected<StringLiteralValue, LexerError> Lexer::string_literal_value()
{
    switch (string_literal_form) {
    case 0:
        return StringLiteralValue{string_literal_raw.data(), string_literal_raw.size(), false};
    case 1:
        // The raw view counts bytes and the value counts 16-bit units, hence the division.
        return StringLiteralValue{string_literal_raw.data(), string_literal_raw.size() / 2, true};
    default:
        break;
    }
    std::vector<char16_t> units = std::move(temp_buffer_u16);
    units.clear();
    // Decoding gives no more units than there are source bytes (a four-byte character becomes
    // two), so this one reservation is enough.
    units.reserve(string_literal_raw.size());
    auto decoded = decode_escape_sequences(string_literal_start + 1, string_literal_raw, units);
    if (!decoded) {
        // The scratch buffer has to go back on the failure path as well, or its capacity is lost
        // to later literals.
        temp_buffer_u16 = std::move(units);
        return std::unexpected(decoded.error());
    }
    // One unit of 0x80 or more makes the whole value 16-bit; otherwise each unit fits a byte and
    // the narrower copy is used.
    bool ascii = true;
    for (char16_t u : units)
        if (u >= 0x80) {
            ascii = false;
            break;
        }
    StringLiteralValue value;
    if (ascii) {
        char* place = arena_alloc(units.size());
        for (size_t k = 0; k < units.size(); ++k)
            place[k] = char(units[k]);
        value = StringLiteralValue{place, units.size(), false};
    } else {
        const std::string_view bytes = copy_units_to_arena(units);
        value = StringLiteralValue{bytes.data(), units.size(), true};
    }
    temp_buffer_u16 = std::move(units);
    return value;
}

// A byte string is returned as it is, without a copy; a 16-bit value is converted into the arena.
std::expected<std::string_view, LexerError> Lexer::string_literal_value_utf8()
{
    auto value = string_literal_value();
    if (!value)
        return std::unexpected(value.error());
    if (!value->is_utf16)
        return value->utf8();
    const std::u16string_view units = value->utf16();
    // One unit needs at most 3 bytes of UTF-8, and a surrogate pair needs 4 for its two units, so
    // three times the count is enough.
    char* place = arena_alloc(units.size() * 3);
    const size_t n = strings::copy_utf16_into_utf8(units.data(), units.size(), std::span<char>(place, units.size() * 3)).written;
    return std::string_view(place, n);
}

// Returns the source text of a template piece with escapes left undecoded and line ends reduced to
// line feeds. Other tokens give an empty view.
std::string_view Lexer::raw_template_contents()
{
    std::string_view text;
    switch (token) {
    case t_template_head:
    case t_template_middle:
        // A head or middle piece ends in "${", two characters, and the pieces below end in a
        // single backquote. For a head "`a${" at offset 0, `end` is 4 and the length is 4 - 2 - 1
        // = 1.
        text = contents().substr(start + 1, end - 2 - (start + 1));
        break;
    case t_no_substitution_template_literal:
    case t_template_tail:
        text = contents().substr(start + 1, end - 1 - (start + 1));
        break;
    default:
        return {};
    }
    // Without a carriage return the result is a view of the source and nothing is allocated.
    if (std::memchr(text.data(), '\r', text.size()) == nullptr)
        return text;
    // Replacing line ends can only shorten the text, so its own size is enough room.
    char* place = arena_alloc(text.size());
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            place[n++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            place[n++] = text[i];
        }
    }
    return {place, n};
}

} // namespace kiv::lexer
