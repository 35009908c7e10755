/*
 * Escapes text for JSON, script strings and workflow messages. The JSON and annotation writers
 * share one scheme: run marks the first input byte not yet sent, i moves ahead, and the stretch
 * between them is flushed just before a replacement or a dropped byte and once more at the end.
 * The script writer appends to a ByteList instead, with needs_js_escape picking the candidates and
 * write_js_escape settling, from the quote and the following character, what each one becomes.
 */
#include "base/escape_writers.h"

#include <cstring>

#include "base/panic.h"
#include "base/simd_strings.h"
#include "base/text_convert.h"

namespace kiv::fmt {

namespace {

constexpr char upper_hex[] = "0123456789ABCDEF";
constexpr char lower_hex[] = "0123456789abcdef";

void append_utf8(ByteList& out, uint32_t c)
{
    char buf[4];
    out.append(std::string_view(buf, strings::encode_utf8(c, buf)));
}

// Errs on the wide side: all three quotes and the dollar sign count here whatever quote is in use,
// and write_js_escape may still emit them unchanged. Surrogates are included because they have no
// valid UTF-8 form for append_utf8 to write.
bool needs_js_escape(uint32_t c)
{
    switch (c) {
    case '"': case '$': case '\'': case '\\': case '`':
    case 0x2028: case 0x2029: case 0xFEFF:
        return true;
    default:
        return c < 0x20 || (c >= 0xD800 && c <= 0xDFFF);
    }
}

// `next` is the code point after c (for the "${" rule), or -1.
void write_js_escape(ByteList& out, uint32_t c, int64_t next, char quote, bool json_compatible)
{
    switch (c) {
    case 0x07: out.append("\\x07"); return;
    case 0x08: out.append("\\b"); return;
    // A template literal may hold raw tabs and line feeds; a raw carriage return in one would be
    // read as a line feed, so that one is escaped for every quote.
    case 0x09: out.append(quote == '`' ? "\t" : "\\t"); return;
    case 0x0A: out.append(quote == '`' ? "\n" : "\\n"); return;
    case 0x0B: out.append("\\v"); return;
    case 0x0C: out.append("\\f"); return;
    case 0x0D: out.append("\\r"); return;
    case '"': out.append(quote == '"' ? "\\\"" : "\""); return;
    // Only ${ opens a substitution, so in a template a$b keeps its dollar and a${b becomes a\${b.
    case '$': out.append(quote == '`' && next == '{' ? "\\$" : "$"); return;
    case '\'': out.append(quote == '\'' ? "\\'" : "'"); return;
    case '\\': out.append("\\\\"); return;
    case '`': out.append(quote == '`' ? "\\`" : "`"); return;
    default: break;
    }
    if (json_compatible || c > 0xFF) {
        const char esc[6] = {'\\', 'u', upper_hex[(c >> 12) & 15], upper_hex[(c >> 8) & 15], upper_hex[(c >> 4) & 15],
            upper_hex[c & 15]};
        out.append(std::string_view(esc, 6));
    } else {
        const char esc[4] = {'\\', 'x', upper_hex[(c >> 4) & 15], upper_hex[c & 15]};
        out.append(std::string_view(esc, 4));
    }
}

// One character of mode 1: the code point and the bytes it spans. Invalid sequences read as 0 and
// span what the lead byte announces.
uint32_t read_utf8_char(const uint8_t* p, size_t left, size_t& span)
{
    if (p[0] < 0x80) {
        span = 1;
        return p[0];
    }
    size_t pos = 0;
    const uint32_t c = strings::decode_utf8_next(p, left, pos);
    const uint8_t announced = utf8_sequence_length(p[0]);
    // A real U+FFFD takes three bytes, so one reported after a single byte means the sequence was
    // bad.
    if (announced == 0 || c == strings::utf8_cut_off || (c == 0xFFFD && pos == 1)) {
        // Clipped to the input: a lead byte announcing 3 with 2 bytes left spans 2, which keeps
        // the caller's index within n.
        span = announced == 0 ? 1 : (announced < left ? announced : left);
        return 0;
    }
    span = pos;
    return c;
}

} // namespace

bool write_json_string(std::string_view text, Sink& sink, TextEncoding encoding)
{
    if (!sink.write("\""))
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    const bool latin1 = encoding == TextEncoding::latin1;
    size_t run = 0;
    for (size_t i = 0; i < n; i++) {
        i += simd_strings::index_of_json_escape(text.data() + i, n - i, latin1);
        if (i >= n)
            break;
        const uint8_t c = p[i];
        char buf[6];
        std::string_view replacement;
        if (c < 0x20 || c == '"' || c == '\\') {
            switch (c) {
            case '\b': replacement = "\\b"; break;
            case '\t': replacement = "\\t"; break;
            case '\n': replacement = "\\n"; break;
            case '\f': replacement = "\\f"; break;
            case '\r': replacement = "\\r"; break;
            case '"': replacement = "\\\""; break;
            case '\\': replacement = "\\\\"; break;
            default:
                std::memcpy(buf, "\\u00", 4);
                buf[4] = lower_hex[c >> 4];
                buf[5] = lower_hex[c & 15];
                replacement = std::string_view(buf, 6);
            }
        } else if (latin1 && c >= 0x80) {
            // 0xE9 gives 0xC3 0xA9: its top two bits go into the first byte and the low six into
            // the second.
            buf[0] = static_cast<char>(0xC0 | (c >> 6));
            buf[1] = static_cast<char>(0x80 | (c & 0x3F));
            replacement = std::string_view(buf, 2);
        } else {
            continue;
        }
        if (i > run && !sink.write(text.substr(run, i - run)))
            return false;
        if (!sink.write(replacement))
            return false;
        run = i + 1;
    }
    if (n > run && !sink.write(text.substr(run)))
        return false;
    return sink.write("\"");
}

void write_js_string(std::string_view text, ByteList& out, char quote, bool json_compatible, TextEncoding encoding)
{
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    out.ensure_unused_capacity(n);
    switch (encoding) {
    case TextEncoding::ascii:
    case TextEncoding::utf8: {
        const bool utf8 = encoding == TextEncoding::utf8;
        size_t i = 0;
        while (i < n) {
            size_t span = 1;
            const uint32_t c = utf8 ? read_utf8_char(p + i, n - i, span) : p[i];
            if (!needs_js_escape(c)) {
                // The character and the run of plain bytes after it, in one piece.
                const size_t rest = i + span;
                const size_t end = rest + simd_strings::index_of_needs_escape_for_js_string(text.data() + rest, n - rest, quote);
                out.append(text.substr(i, end - i));
                i = end;
                continue;
            }
            int64_t next = -1;
            // One byte is enough here, since '{' is ASCII and never occurs inside a multi-byte
            // sequence.
            if (i + span < n)
                next = p[i + span];
            write_js_escape(out, c, next, quote, json_compatible);
            i += span;
        }
        return;
    }
    case TextEncoding::latin1:
        for (size_t i = 0; i < n; i++) {
            const uint32_t c = p[i];
            if (needs_js_escape(c))
                write_js_escape(out, c, i + 1 < n ? p[i + 1] : -1, quote, json_compatible);
            else
                append_utf8(out, c);
        }
        return;
    case TextEncoding::utf16: {
        // The units are read through a char16_t pointer, which needs an even address, and an odd
        // length would leave half a unit.
        if (n % 2 != 0 || reinterpret_cast<uintptr_t>(text.data()) % 2 != 0)
            panic_with_message("write_js_string: UTF-16 text is not a whole number of aligned units");
        const auto* units = reinterpret_cast<const char16_t*>(text.data());
        const size_t count = n / 2;
        for (size_t i = 0; i < count; i++) {
            const uint32_t c = units[i];
            if (needs_js_escape(c))
                write_js_escape(out, c, i + 1 < count ? units[i + 1] : -1, quote, json_compatible);
            else
                append_utf8(out, c);
        }
        return;
    }
    }
}

bool write_annotation_text(Sink& sink, std::string_view text)
{
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t run = 0;
    size_t i = 0;
    while (i < n) {
        i += simd_strings::index_of_control_or_non_ascii(text.data() + i, n - i);
        if (i >= n)
            break;
        const uint8_t c = p[i];
        // Tabs stay in the text: run is not moved, so they go out with the bytes around them.
        if (c == '\t') {
            i++;
            continue;
        }
        if (c >= 0x80) {
            // A UTF-8 sequence is part of the run, as long as its lead byte says.
            const uint8_t announced = utf8_sequence_length(c);
            i += announced == 0 ? 1 : announced;
            if (i > n)
                i = n;
            continue;
        }
        if (i > run && !sink.write(text.substr(run, i - run)))
            return false;
        if (c == '\n') {
            if (!sink.write("%0A"))
                return false;
            i++;
        } else if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
            // CR LF counts as one line break and gives one %0A; a lone CR falls to the last branch
            // and is dropped.
            if (!sink.write("%0A"))
                return false;
            i += 2;
        } else if (c == 0x1B && i + 1 < n && p[i + 1] == '[') {
            size_t end = i + 2;
            // In ESC [31m the m sits at i + 4, the last place looked at.
            for (size_t k = i + 2; k < i + 5 && k < n; k++) {
                if (p[k] == 'm') {
                    end = k + 1;
                    break;
                }
            }
            i = end;
        } else {
            i++;
        }
        run = i;
    }
    if (n > run && !sink.write(text.substr(run)))
        return false;
    return true;
}

} // namespace kiv::fmt
