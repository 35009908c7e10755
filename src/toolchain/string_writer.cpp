/*
 * Writes UTF-8 text as the body of a JavaScript string or template literal, and closes off a
 * BufferWriter's output. write_escaped_string decodes one character at a time; a plain one starts
 * a run that first_attention extends and that is copied in one piece, while others go through the
 * escape switch. first_attention works on bytes and may stop too early, so needs_escape has the
 * final word on the decoded character. BufferWriter::done fixes the length that written_text later
 * reads, so it has to run first.
 */
#include "toolchain/string_writer.h"

#include "base/panic.h"

namespace kiv {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

struct Decoded {
    uint32_t code_point;
    size_t length;
    bool malformed;
};

// One character; stray bytes stand for themselves, bad or cut-off sequences are malformed.
Decoded decode(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t first = byte(at);
    size_t length;
    uint32_t value;
    if (first < 0x80)
        return {first, 1, false};
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        value = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        value = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        value = first & 0x07;
    } else {
        // A stray continuation byte, or one from 0xF8 up, is passed on as its own value and is not
        // malformed: 0x85 gives code point 0x85.
        return {first, 1, false};
    }
    // The length is the one the lead byte announces even when fewer bytes remain, so a caller
    // adding it can pass the end of the text.
    if (at + length > text.size())
        return {0, length, true};
    for (size_t i = 1; i < length; ++i) {
        uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return {0, length, true};
        value = (value << 6) | (next & 0x3F);
    }
    static constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < minimum[length] || value > 0x10FFFF)
        return {0, length, true};
    return {value, length, false};
}

// Holds the characters special under some quote; the switch in write_escaped_string decides by the
// quote in use.
bool is_special(char c) { return c == '"' || c == '$' || c == '\'' || c == '\\' || c == '`'; }

bool needs_escape(uint32_t c, bool ascii_only)
{
    if (c >= 0x20 && c <= 0x7E)
        return is_special(static_cast<char>(c));
    if (c < 0x20)
        return true;
    if (ascii_only)
        return true;
    // Surrogates can arrive here because decode accepts their three-byte forms.
    return c == 0x2028 || c == 0x2029 || c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF);
}

// The first byte at or after `from` that may need an escape for this quote and mode.
size_t first_attention(std::string_view text, size_t from, bool ascii_only)
{
    for (size_t i = from; i < text.size(); ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c < 0x20 || is_special(static_cast<char>(c)))
            return i;
        // 0xE2, 0xEF and 0xED lead the sequences of U+2028 and U+2029, U+FEFF and the surrogates.
        // Others share these bytes: U+20AC (E2 82 AC) stops the scan too, but needs_escape then
        // lets it be copied.
        if (c >= 0x80 && (ascii_only || c == 0xE2 || c == 0xEF || c == 0xED || (c & 0xC0) == 0x80 || c >= 0xF8))
            return i;
        if (c >= 0xC0 && c < 0xF8) {
            // A lead byte: attention only when its sequence is malformed.
            Decoded d = decode(text, i);
            if (d.malformed)
                return i;
            // The loop's own increment supplies the last step.
            i += d.length - 1;
        }
    }
    return text.size();
}

// Highest digit first, padded with zeros: 0x0B in four digits is 000B.
void write_hex(ByteList& out, uint32_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.append_byte(hex_digits[(value >> shift) & 0xF]);
}

void write_code_unit_escape(ByteList& out, uint32_t c, bool unicode_escapes)
{
    if (unicode_escapes || c > 0xFF) {
        out.append("\\u");
        write_hex(out, c, 4);
    } else {
        out.append("\\x");
        write_hex(out, c, 2);
    }
}

} // namespace

void write_escaped_string(std::string_view text, ByteList& out, char quote, bool ascii_only, bool unicode_escapes)
{
    size_t at = 0;
    while (at < text.size()) {
        Decoded d = decode(text, at);
        if (d.malformed) {
            // A malformed sequence becomes one zero escape for its whole announced length.
            write_code_unit_escape(out, 0, unicode_escapes);
            at += d.length;
            continue;
        }
        uint32_t c = d.code_point;
        if (!needs_escape(c, ascii_only)) {
            // The search starts after the character just accepted, so each pass moves forward even
            // if the next byte stops it.
            size_t end = first_attention(text, at + d.length, ascii_only);
            out.append(text.substr(at, end - at));
            at = end;
            continue;
        }
        at += d.length;
        switch (c) {
        case 0x07: out.append("\\x07"); break;
        case 0x08: out.append("\\b"); break;
        case 0x09: out.append(quote == '`' ? std::string_view("\t") : std::string_view("\\t")); break;
        case 0x0A: out.append(quote == '`' ? std::string_view("\n") : std::string_view("\\n")); break;
        case 0x0B: out.append("\\v"); break;
        case 0x0C: out.append("\\f"); break;
        // Escaped in template literals too, unlike tab and line feed, because JavaScript reads a
        // raw carriage return there as a line feed.
        case 0x0D: out.append("\\r"); break;
        case '"': out.append(quote == '"' ? std::string_view("\\\"") : std::string_view("\"")); break;
        case '\'': out.append(quote == '\'' ? std::string_view("\\'") : std::string_view("'")); break;
        case '`': out.append(quote == '`' ? std::string_view("\\`") : std::string_view("`")); break;
        case '\\': out.append("\\\\"); break;
        case '$':
            // at is already past the dollar sign, so this looks at the next character: in a
            // template "$5" stays as it is and "${" becomes "\${".
            if (quote == '`' && at < text.size() && text[at] == '{')
                out.append("\\$");
            else
                out.append_byte('$');
            break;
        default:
            if (c > 0xFFFF) {
                uint32_t v = c - 0x10000;
                write_code_unit_escape(out, 0xD800 + (v >> 10), true);
                write_code_unit_escape(out, 0xDC00 + (v & 0x3FF), true);
            } else {
                write_code_unit_escape(out, c, unicode_escapes);
            }
            break;
        }
    }
}

void write_double_quoted_string(std::string_view text, ByteList& out, bool ascii_only)
{
    // An estimate, not a bound: a control character can grow to six bytes.
    out.ensure_unused_capacity(text.size() + text.size() / 8 + 8);
    out.append_byte('"');
    write_escaped_string(text, out, '"', ascii_only, true);
    out.append_byte('"');
}

// The list's size does not change here, so bytes written through the pointer are not yet part of
// it. The pointer holds only until the list's storage moves.
char* writable_tail(ByteList& list, size_t n)
{
    list.ensure_unused_capacity(n);
    return list.data() + list.size();
}

void BufferWriter::done()
{
    // The newline goes before the null byte so that the null ends the buffer. Clearing the flag,
    // and testing the last byte below, keeps a second call from adding either again.
    if (append_newline) {
        append_newline = false;
        buffer.append_byte('\n');
    }
    if (append_null_byte && (buffer.empty() || buffer[buffer.size() - 1] != '\0'))
        buffer.append_byte('\0');
    written = buffer.size();
}

std::string_view BufferWriter::written_text() const
{
    // Catches a buffer that was shortened after done() recorded its length.
    if (written > buffer.size())
        panic_fmt("index out of bounds: written %zu of %zu bytes", written, buffer.size());
    std::string_view text = buffer.view().substr(0, written);
    // Drops all trailing null bytes, including those that belonged to the text itself.
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    return text;
}

} // namespace kiv
