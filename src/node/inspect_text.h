#pragma once
// The text rules of util.inspect that need no engine: how a string is quoted and escaped, how a
// number's text takes numeric separators, and how an ArrayBuffer's bytes read in hex. Templates
// over the unit type (Latin-1 or UTF-16) and an output sink with `append(char16_t)` and
// `append(const char*, size_t)`, so the binding writes straight into the engine's string builder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::node_inspect {

// The quote a string prints between: single unless it holds one; then double unless it holds
// one too; then a backtick unless it holds one or a "${" (which would read as a template hole).
enum class Quote : char16_t { single = u'\'', double_quote = u'"', backtick = u'`' };

template<typename Char>
Quote choose_quote(const Char* text, size_t length)
{
    bool single = false, double_quote = false, backtick = false, hole = false;
    for (size_t i = 0; i < length; i++) {
        switch (text[i]) {
        case '\'': single = true; break;
        case '"': double_quote = true; break;
        case '`': backtick = true; break;
        case '$': hole = hole || (i + 1 < length && text[i + 1] == '{'); break;
        default: break;
        }
    }
    if (!single)
        return Quote::single;
    if (!double_quote)
        return Quote::double_quote;
    if (!backtick && !hole)
        return Quote::backtick;
    return Quote::single;
}

// Whether a unit is written as an escape: C0 and C1 controls, DEL, the backslash and (when the
// string is single-quoted) the single quote. Surrogates are decided by pairing, below.
inline bool is_escaped_unit(char16_t unit, bool escape_single)
{
    return unit < 0x20 || (unit >= 0x7f && unit <= 0x9f) || unit == '\\' || (escape_single && unit == '\'');
}

template<typename Sink>
void append_unit_escape(Sink& out, char16_t unit)
{
    static constexpr char hex_upper[] = "0123456789ABCDEF";
    static constexpr char hex_lower[] = "0123456789abcdef";
    switch (unit) {
    case '\b': out.append("\\b", 2); return;
    case '\t': out.append("\\t", 2); return;
    case '\n': out.append("\\n", 2); return;
    case '\f': out.append("\\f", 2); return;
    case '\r': out.append("\\r", 2); return;
    case '\'': out.append("\\'", 2); return;
    case '\\': out.append("\\\\", 2); return;
    default: break;
    }
    if (unit < 0x100) {
        char text[4] = { '\\', 'x', hex_upper[unit >> 4], hex_upper[unit & 15] };
        out.append(text, 4);
        return;
    }
    // A lone surrogate, as \u and four lower-case digits.
    char text[6] = { '\\', 'u', hex_lower[unit >> 12], hex_lower[(unit >> 8) & 15], hex_lower[(unit >> 4) & 15], hex_lower[unit & 15] };
    out.append(text, 6);
}

// Index of the first unit that needs an escape, or `length`.
template<typename Char>
size_t first_escape(const Char* text, size_t length, bool escape_single)
{
    for (size_t i = 0; i < length; i++) {
        char16_t unit = text[i];
        if (is_escaped_unit(unit, escape_single))
            return i;
        if (unit >= 0xd800 && unit <= 0xdfff) {
            bool paired = unit <= 0xdbff && i + 1 < length && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff;
            if (!paired)
                return i;
            i++;
        }
    }
    return length;
}

// The text from `start` on with its escapes written out.
template<typename Char, typename Sink>
void append_escaped(Sink& out, const Char* text, size_t length, size_t start, bool escape_single)
{
    for (size_t i = start; i < length; i++) {
        char16_t unit = text[i];
        if (is_escaped_unit(unit, escape_single)) {
            append_unit_escape(out, unit);
            continue;
        }
        if (unit >= 0xd800 && unit <= 0xdfff) {
            if (unit <= 0xdbff && i + 1 < length && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
                out.append(unit);
                out.append(static_cast<char16_t>(text[++i]));
            } else {
                append_unit_escape(out, unit);
            }
            continue;
        }
        out.append(unit);
    }
}

// Numeric separators: "_" between groups of three digits, counted from the decimal point both
// ways. `number_text` is the script's own text of the number (String(n)); integers written with
// an exponent, infinities and NaN stay as they are, as node prints them.
std::string group_integer_digits(std::string_view digits);
std::string group_fraction_digits(std::string_view digits);
std::string number_with_separators(std::string_view number_text, bool is_integer);

// "00 ff 10": the first `count` bytes in lower-case hex, a space between bytes.
void write_hex_bytes(const uint8_t* bytes, size_t count, char* output);
inline size_t hex_bytes_length(size_t count) { return count ? count * 3 - 1 : 0; }

}  // namespace kiv::node_inspect
