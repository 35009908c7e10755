/*
 * Holds text helpers that compare, search, join, replace, escape and quote byte strings, and that
 * convert numbers to and from text. One scanner for decimal prefixes serves both the numeric test
 * and the floating-point parser, so they agree on what a number looks like. Replacement works in
 * two passes, one to compute the exact length and one to fill the buffer, and both must find the
 * same matches. The escaping functions copy unchanged stretches whole and handle only the bytes
 * between them. Lists are returned by value, while several other functions write into storage that
 * the caller provides and must size.
 */
#include "base/text_helpers.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/identifier.h"
#include "base/simd_strings.h"
#include "base/strings.h"
#include "base/text_convert.h"
#include "base/text_encoding.h"

namespace kiv {

bool bytes_eql(std::string_view a, std::string_view b) { return strings::eql_long(a, b); }

namespace {

// Length of the decimal number at the start of the text (sign, digits, fraction, exponent), 0 when
// none starts it.
size_t decimal_prefix_length(std::string_view t)
{
    size_t i = 0;
    const size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        i++;
    size_t digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9')
        i++, digits++;
    // The point counts only with a digit on at least one side: "5." and ".5" are accepted whole,
    // while "." has no number.
    if (i < n && t[i] == '.') {
        size_t j = i + 1;
        size_t fraction = 0;
        while (j < n && t[j] >= '0' && t[j] <= '9')
            j++, fraction++;
        if (digits + fraction > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits == 0)
        return 0;
    // An exponent without digits is left outside the number, so "1e" and "1e+" both give length 1.
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (t[j] == '+' || t[j] == '-'))
            j++;
        size_t exponent = 0;
        while (j < n && t[j] >= '0' && t[j] <= '9')
            j++, exponent++;
        if (exponent > 0)
            i = j;
    }
    return i;
}

// Only `a` is folded, so `lower` must already be in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view lower)
{
    if (a.size() != lower.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c | 0x20);
        if (c != lower[i])
            return false;
    }
    return true;
}

} // namespace

bool is_numeric_string(std::string_view text)
{
    if (text.empty())
        return false;
    const size_t used = decimal_prefix_length(text);
    // A number followed by anything else is not numeric: "12px" uses 2 of 4 bytes. The words below
    // are tried only when no number starts the text.
    if (used > 0)
        return used == text.size();
    std::string_view rest = text;
    // One sign is allowed before the words, so "-inf" is numeric and a lone "-" is not.
    if (rest[0] == '+' || rest[0] == '-')
        rest.remove_prefix(1);
    if (rest.empty())
        return false;
    return equals_ignoring_case(rest, "infinity") || equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "nan");
}

// Leans towards quoting: only text that starts with an ASCII letter and has none of the listed
// prefixes or bytes goes without.
bool needs_yaml_quotes(std::string_view text)
{
    if (text.empty())
        return true;
    const char first = text[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
        return true;
    // These are prefix tests, so "Node" and "trueish" are quoted as well.
    if (text.starts_with("Yes") || text.starts_with("No") || text.starts_with("true") || text.starts_with("false"))
        return true;
    for (char c : text.substr(1)) {
        switch (c) {
        case ':': case ' ': case '\t': case '\r': case '\n': case '\v': case '\f':
        case '\\': case '"': case ',': case '[': case ']':
            return true;
        default:
            break;
        }
    }
    return false;
}

namespace strings {

bool has_prefix(std::string_view text, std::string_view prefix)
{
    // The size test comes first, so the cut never shortens to less than the prefix.
    return text.size() >= prefix.size() && eql_long(text.substr(0, prefix.size()), prefix);
}

bool has_nonempty_prefix(std::string_view text, std::string_view prefix) { return !prefix.empty() && has_prefix(text, prefix); }

// True when the prefix is there and the next character cannot continue an identifier: "in" matches
// "in(" but not "int".
bool has_prefix_word(std::string_view text, std::string_view prefix)
{
    if (!has_prefix(text, prefix))
        return false;
    if (text.size() == prefix.size())
        return true;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t pos = prefix.size();
    // The lead byte is kept because the decoder returns a stray byte as its own value, which would
    // look like a Latin-1 character such as 0xE9 and might count as an identifier part.
    const uint8_t lead = p[pos];
    // The advance tells the two kinds of U+FFFD apart: a malformed sequence moves `pos` by 1, the
    // real character by 3.
    const uint32_t c = decode_utf8_next(p, text.size(), pos);
    // A malformed sequence does not continue an identifier.
    const bool malformed = (lead >= 0x80 && utf8_sequence_length(lead) == 0) || c == utf8_cut_off
        || (c == 0xFFFD && pos == prefix.size() + 1);
    return malformed || !is_identifier_part(c);
}

// An empty needle is never found. The loops in replaced_length and replace_into would not advance
// past an empty match, and they test for it themselves too.
std::optional<size_t> index_of(std::string_view text, std::string_view needle)
{
    if (needle.empty() || needle.size() > text.size())
        return std::nullopt;
    if (needle.size() == 1) {
        // The scan reports a miss as the text size, which is turned into nothing here.
        const size_t i = simd_strings::index_of_char(text.data(), text.size(), needle[0]);
        return i == text.size() ? std::nullopt : std::optional<size_t>(i);
    }
    const char* found = simd_strings::index_of_substring(text.data(), text.size(), needle.data(), needle.size());
    return found ? std::optional<size_t>(static_cast<size_t>(found - text.data())) : std::nullopt;
}

std::optional<size_t> index_in_list(std::span<const std::string_view> list, std::string_view needle)
{
    for (size_t i = 0; i < list.size(); i++) {
        if (eql_long(list[i], needle))
            return i;
    }
    return std::nullopt;
}

// Compares each entry of `a` with the entries of `b` in turn, so the cost grows with the product
// of the two sizes. An empty list on either side gives false.
bool lists_intersect(std::span<const std::string_view> a, std::span<const std::string_view> b)
{
    for (std::string_view x : a) {
        if (index_in_list(b, x))
            return true;
    }
    return false;
}

std::string_view trim_left_byte(std::string_view text, char byte)
{
    size_t i = 0;
    while (i < text.size() && text[i] == byte)
        i++;
    return text.substr(i);
}

ByteList concat2(std::string_view a, std::string_view b)
{
    const std::string_view parts[] = {a, b};
    return concat(parts);
}

ByteList concat(std::span<const std::string_view> parts)
{
    // The sizes are summed first so that one allocation holds all the parts.
    size_t total = 0;
    for (std::string_view p : parts)
        total += p.size();
    ByteList out = ByteList::with_capacity(total);
    for (std::string_view p : parts)
        out.append(p);
    return out;
}

// The NUL lies just beyond the list's size, in the extra byte of capacity. size() does not count
// it, and a later append would overwrite it.
ByteList dupe_z(std::string_view bytes)
{
    ByteList out = ByteList::with_capacity(bytes.size() + 1);
    out.append(bytes);
    out.data()[bytes.size()] = '\0';
    return out;
}

// Counts matches from left to right without overlap, just as replace_into does: "aaa" holds "aa"
// once.
size_t replaced_length(std::string_view text, std::string_view needle, size_t replacement_length)
{
    if (needle.empty())
        return text.size();
    size_t count = 0;
    size_t at = 0;
    while (auto i = index_of(text.substr(at), needle)) {
        count++;
        at += *i + needle.size();
    }
    // Subtracting first cannot wrap, since the matches lie within the text. Four bytes with two
    // one-byte matches and a three-byte replacement give 4 - 2 + 6 = 8.
    return text.size() - count * needle.size() + count * replacement_length;
}

// `out` must hold at least replaced_length bytes and must not overlap the inputs, since memcpy is
// used and no size is checked. Returns the number of replacements.
size_t replace_into(std::string_view text, std::string_view needle, std::string_view replacement, std::span<char> out)
{
    if (needle.empty()) {
        std::memcpy(out.data(), text.data(), text.size());
        return 0;
    }
    size_t count = 0;
    size_t at = 0;
    size_t w = 0;
    // Each round copies the text before the match and then the replacement. `at` follows the
    // source and `w` the output, and they drift apart when the lengths differ.
    while (auto i = index_of(text.substr(at), needle)) {
        std::memcpy(out.data() + w, text.data() + at, *i);
        w += *i;
        std::memcpy(out.data() + w, replacement.data(), replacement.size());
        w += replacement.size();
        at += *i + needle.size();
        count++;
    }
    // Copies what follows the last match, or the whole text when there was none.
    std::memcpy(out.data() + w, text.data() + at, text.size() - at);
    return count;
}

ByteList replace_all(std::string_view text, std::string_view needle, std::string_view replacement)
{
    const size_t length = replaced_length(text, needle, replacement.size());
    ByteList out = ByteList::with_capacity(length);
    // The result is empty when the text is, or when the matches cover it all and the replacement
    // is empty; there is then nothing to write.
    if (length > 0) {
        replace_into(text, needle, replacement, std::span<char>(out.data(), length));
        // The bytes were written straight into the spare capacity, so the list's size has to be
        // raised afterwards.
        out.commit(length);
    }
    return out;
}

// The result views either `text` itself or `buffer`, so it lives only as long as the one it points
// to. The buffer must hold text.size() bytes, though it stays untouched when there is no capital
// letter.
std::string_view to_lower_ascii_if_needed(std::string_view text, std::span<char> buffer)
{
    size_t first = 0;
    while (first < text.size() && !(text[first] >= 'A' && text[first] <= 'Z'))
        first++;
    if (first == text.size())
        return text;
    // The scan has shown that this part has no capitals, so it is copied without looking again.
    std::memcpy(buffer.data(), text.data(), first);
    for (size_t i = first; i < text.size(); i++) {
        const char c = text[i];
        buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
    }
    return std::string_view(buffer.data(), text.size());
}

ByteList hex_lower(std::string_view bytes)
{
    ByteList out = ByteList::with_capacity(bytes.size() * 2);
    out.commit(hex_lower_into(out.unused(), bytes));
    return out;
}

// Writes whole pairs only: a buffer of 5 takes two input bytes and returns 4. Input that does not
// fit is dropped, which the caller can tell from the count.
size_t hex_lower_into(std::span<char> buffer, std::string_view bytes)
{
    size_t n = buffer.size() / 2;
    if (n > bytes.size())
        n = bytes.size();
    simd_strings::encode_hex_lower(reinterpret_cast<const uint8_t*>(bytes.data()), n, buffer.data());
    return n * 2;
}

// Appends to `out` and keeps what was there. Printable ASCII outside the listed set, the space
// included, stays as it is; control bytes, 0x7F and bytes from 0x80 are escaped.
PercentEscapeResult percent_escape(std::string_view text, ByteList& out)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    // Start of the stretch not yet copied. Each escape first appends the bytes from `run` to `i`,
    // then moves `run` past the escaped bytes.
    size_t run = 0;
    size_t i = 0;
    auto escape = [&](uint8_t b) {
        const char e[3] = {'%', hex[b >> 4], hex[b & 15]};
        out.append(std::string_view(e, 3));
    };
    while (i < n) {
        const uint8_t b = p[i];
        if (b >= 0x20 && b <= 0x7E) {
            switch (b) {
            case '"': case '#': case '%': case ';': case '[': case '\\': case ']': case '^': case '|': case '~':
                break;
            default:
                i++;
                continue;
            }
        }
        if (b >= 0x80) {
            const uint8_t announced = utf8_sequence_length(b);
            // Stops when the lead byte announces more than is left. `out` then keeps the earlier
            // output, without the pending stretch, so the caller must look at the result.
            if (announced > n - i)
                return PercentEscapeResult::cut_off;
            out.append(text.substr(run, i - run));
            // A byte that cannot start a sequence is escaped alone. Otherwise the announced bytes
            // are escaped together without checking the continuation bytes: C3 A9 becomes
            // "%c3%a9".
            const size_t len = announced == 0 ? 1 : announced;
            for (size_t k = 0; k < len; k++)
                escape(p[i + k]);
            i += len;
            run = i;
            continue;
        }
        out.append(text.substr(run, i - run));
        escape(b);
        i++;
        run = i;
    }
    out.append(text.substr(run));
    return PercentEscapeResult::complete;
}

// Appends the text in double quotes. Stretches that need no escape are copied whole, and the scan
// stops at each byte that has to be looked at.
void write_js_string_literal(std::string_view text, ByteList& out, bool ascii_only)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    auto u_escape = [&](uint32_t c) {
        const char e[6] = {'\\', 'u', hex[(c >> 12) & 15], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15]};
        out.append(std::string_view(e, 6));
    };
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    // Covers the two quotes and text without escapes; longer output relies on the list growing.
    out.ensure_unused_capacity(n + 2);
    out.append_byte('"');
    size_t i = 0;
    while (i < n) {
        // A result of zero means that the byte at `i` itself needs a decision, so each round
        // consumes at least one byte.
        const size_t plain = simd_strings::index_of_needs_escape_for_js_string(text.data() + i, n - i, '"');
        if (plain > 0) {
            out.append(text.substr(i, plain));
            i += plain;
            continue;
        }
        const uint8_t b = p[i];
        if (b < 0x80) {
            switch (b) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case 0x07: out.append("\\x07"); break;
            case 0x08: out.append("\\b"); break;
            case 0x09: out.append("\\t"); break;
            case 0x0A: out.append("\\n"); break;
            case 0x0B: out.append("\\v"); break;
            case 0x0C: out.append("\\f"); break;
            case 0x0D: out.append("\\r"); break;
            default:
                // The scan stops at 0x7F too; only the ASCII-only form escapes it.
                if (b < 0x20 || (b == 0x7F && ascii_only))
                    u_escape(b);
                else
                    out.append_byte(static_cast<char>(b));
            }
            i++;
            continue;
        }
        size_t pos = i;
        const uint32_t c = decode_utf8_next(p, n, pos);
        const uint8_t announced = utf8_sequence_length(b);
        if (announced == 0 || c == utf8_cut_off || (c == 0xFFFD && pos == i + 1)) {
            out.append("\\u0000");
            const size_t skip = announced == 0 ? 1 : announced;
            // A sequence cut off by the end announces more bytes than remain, so the step is held
            // at `n`.
            i = skip > n - i ? n : i + skip;
            continue;
        }
        // Escaped even when other characters are kept: the two line separators, the byte order
        // mark and encoded surrogates.
        if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF)) {
            u_escape(c);
        } else if (ascii_only) {
            if (c >= 0x10000) {
                u_escape(0xD800 + ((c - 0x10000) >> 10));
                u_escape(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                u_escape(c);
            }
        } else {
            out.append(text.substr(i, pos - i));
        }
        i = pos;
    }
    out.append_byte('"');
}

// Follows the layout of JavaScript's Number to string conversion. Negative zero equals zero and so
// prints as "0".
ByteList format_js_number(double value)
{
    if (std::isnan(value))
        return ByteList("NaN");
    if (std::isinf(value))
        return ByteList(value < 0 ? "-Infinity" : "Infinity");
    if (value == 0)
        return ByteList("0");
    char buf[124];
    // Shortest round-trip digits and the decimal exponent.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    ByteList out;
    if (sci[0] == '-') {
        out.append_byte('-');
        sci.remove_prefix(1);
    }
    const size_t e_at = sci.find('e');
    char digits[32];
    size_t k = 0;
    // Takes the point out of the mantissa: 123.45 arrives as "1.2345e+02" and leaves the digits
    // 12345 with exponent 2.
    for (char c : sci.substr(0, e_at)) {
        if (c != '.')
            digits[k++] = c;
    }
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is skipped; a '-' is left for it to read.
    std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    const int n = exponent + 1; // the position of the decimal point after the first digit run
    const std::string_view d(digits, k);
    const int ki = static_cast<int>(k);
    // A whole number, filled up with zeros to the point: 1e20 has one digit and n = 21, so twenty
    // zeros follow. 1e21 has n = 22 and takes the exponent form.
    if (ki <= n && n <= 21) {
        out.append(d);
        out.append_n('0', static_cast<size_t>(n - ki));
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12345 with n = 3 gives "123.45".
        out.append(d.substr(0, static_cast<size_t>(n)));
        out.append_byte('.');
        out.append(d.substr(static_cast<size_t>(n)));
    } else if (-6 < n && n <= 0) {
        // A small fraction gets -n zeros after the point: 1e-6 has n = -5 and prints "0.000001",
        // while 1e-7 has n = -6 and goes to the exponent form.
        out.append("0.");
        out.append_n('0', static_cast<size_t>(-n));
        out.append(d);
    } else {
        out.append(d.substr(0, 1));
        if (k > 1) {
            out.append_byte('.');
            out.append(d.substr(1));
        }
        char e[8];
        // Only the size of the exponent is printed here, since the sign is written with the 'e';
        // 1e-7 gives 7 and comes out as "1e-7".
        auto er = std::to_chars(e, e + sizeof e, n - 1 < 0 ? -(n - 1) : n - 1);
        out.append(n - 1 < 0 ? "e-" : "e+");
        out.append(std::string_view(e, static_cast<size_t>(er.ptr - e)));
    }
    return out;
}

// Reads the number at the start and ignores what follows, so "12px" gives 12. Leading spaces are
// not skipped and give nothing, as do the words for infinity and NaN.
std::optional<double> parse_double_prefix(std::string_view text)
{
    const size_t used = decimal_prefix_length(text);
    if (used == 0)
        return std::nullopt;
    std::string_view number = text.substr(0, used);
    bool negative = false;
    // The sign is taken off here because from_chars rejects '+'. Putting it back at the end also
    // keeps the sign of "-0".
    if (number[0] == '+' || number[0] == '-') {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    double value = 0;
    auto r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow or underflow: decide it from the exponent.
        const bool tiny = number.find_first_of("eE") != std::string_view::npos
            && number[number.find_first_of("eE") + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

// The whole text must be a number: one optional sign, then digits with underscores between them.
// The size and the sign are returned apart, so "-0" keeps its negative mark.
std::optional<SignedDecimal> parse_signed_decimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Runs after the sign is removed, so a lone "-" and "+_1" are refused. Underscores elsewhere
    // are skipped, also several in a row.
    if (text.empty() || text.front() == '_' || text.back() == '_')
        return std::nullopt;
    unsigned __int128 value = 0;
    constexpr unsigned __int128 max128 = ~static_cast<unsigned __int128>(0);
    for (char c : text) {
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return std::nullopt;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. The step is
        // allowed exactly when value * 10 + digit still fits in 128 bits.
        if (value > (max128 - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return SignedDecimal { negative, value };
}

} // namespace strings

} // namespace kiv
