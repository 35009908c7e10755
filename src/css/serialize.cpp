// Escaping writers, number text and token printing.

#include "css/serialize.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/format_sink.h"

namespace kiv::css {

namespace {

// Turns tokens, numbers and text back into style-sheet text through a Printer. print_token picks a
// writer by token kind: text goes through the escaping writers, which copy unescaped runs in one
// piece, and numbers go through write_numeric, which gets its digits from restrict_precision.
// serialize_dimension handles fractions below one by printing a token into a small buffer and
// trimming the zero before passing the text on. A failed write ends the function through this
// macro, which returns the status at once, so output written before the failure stays written.
#define KIV_CSS_TRY(expression)                                                                              \
    do {                                                                                                     \
        if (auto status_ = (expression); !status_)                                                          \
            return status_;                                                                                 \
    } while (0)

// Bytes that may stand unescaped inside a name. Those from 0x80 up count as name bytes, so
// multi-byte UTF-8 characters pass through whole and are not escaped byte by byte.
constexpr auto name_bytes = [] {
    std::array<bool, 256> table {};
    for (int b = 0; b < 256; b++)
        table[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '_'
            || b >= 0x80;
    return table;
}();

bool is_name_byte(uint8_t b) { return name_bytes[b]; }

// Writes the byte as a code point escape with one or two hex digits, so 0x1F gives "\1f " and 0x0A
// gives "\a ". Four bytes are the longest result and fill the buffer exactly.
PrintStatus hex_escape(uint8_t byte, Printer& printer)
{
    static constexpr char digits[] = "0123456789abcdef";
    char text[4];
    size_t length = 0;
    text[length++] = '\\';
    if (byte >= 0x10)
        text[length++] = digits[byte >> 4];
    text[length++] = digits[byte & 0xF];
    // The space ends the escape; without it a following hex digit would be read as part of the
    // code point.
    text[length++] = ' ';
    return printer.write_str({text, length});
}

// Suits only bytes that are neither hex digits nor newlines: a backslash before a hex digit starts
// a code point escape, and one before a newline is no ordinary escape.
PrintStatus char_escape(uint8_t byte, Printer& printer)
{
    char text[2] = {'\\', static_cast<char>(byte)};
    return printer.write_str({text, 2});
}

constexpr std::string_view replacement_bytes = "\xEF\xBF\xBD";

PrintStatus write_utf8(uint32_t c, Printer& printer)
{
    char bytes[4];
    return printer.write_str({bytes, kiv::fmt::encode_utf8(char32_t(c), bytes)});
}

// The script engine's text of a finite double.
size_t format_shortest(double value, char* out)
{
    // The value must be finite, since the parsing below relies on an 'e' being present, which
    // infinities and NaN lack.
    char scientific[40];
    auto end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    // "-d.ddde+XX": split into sign, digits and the decimal exponent.
    const char* p = scientific;
    size_t length = 0;
    if (*p == '-') {
        out[length++] = '-';
        p++;
    }
    char digits[24];
    size_t count = 0;
    while (p < end && *p != 'e') {
        if (*p != '.')
            digits[count++] = *p;
        p++;
    }
    int exponent = 0;
    // from_chars rejects a leading '+', so it is stepped over; a '-' is left for it to read.
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    // n is where the decimal point falls, counted from the first digit, and k is the number of
    // digits: 1234.5 has digits "12345", exponent 3, n = 4 and k = 5.
    int n = exponent + 1;
    int k = static_cast<int>(count);
    if (k <= n && n <= 21) {
        // A whole number of up to 21 digits is padded with zeros: 1e6 has the single digit "1" and
        // n = 7, so six zeros follow.
        std::memcpy(out + length, digits, count);
        length += count;
        for (int i = 0; i < n - k; i++)
            out[length++] = '0';
    } else if (0 < n && n <= 21) {
        std::memcpy(out + length, digits, n);
        length += n;
        out[length++] = '.';
        std::memcpy(out + length, digits + n, k - n);
        length += k - n;
    } else if (-6 < n && n <= 0) {
        // Small fractions get -n zeros after the point: 0.00012 has digits "12" and n = -3, giving
        // "0." then "000" then "12".
        out[length++] = '0';
        out[length++] = '.';
        for (int i = 0; i < -n; i++)
            out[length++] = '0';
        std::memcpy(out + length, digits, count);
        length += count;
    } else {
        // What remains is written with an exponent, the sign always given: 1e-7 has n = -6 and
        // becomes "1e-7", while 1.5e21 has n = 22 and becomes "1.5e+21".
        out[length++] = digits[0];
        if (k > 1) {
            out[length++] = '.';
            std::memcpy(out + length, digits + 1, k - 1);
            length += k - 1;
        }
        out[length++] = 'e';
        out[length++] = n - 1 < 0 ? '-' : '+';
        length += std::to_chars(out + length, out + length + 8, std::abs(n - 1)).ptr - (out + length);
    }
    return length;
}

}

// Escapes whatever is not a name byte, with no special care for the first character, so a leading
// digit stays plain. Callers for whom the text must start an identifier use serialize_identifier.
// `chunk` marks the start of the text not yet written; NUL is replaced by U+FFFD, and control
// bytes, newline included, take the hex form.
PrintStatus serialize_name(std::string_view text, Printer& printer)
{
    size_t chunk = 0;
    for (size_t i = 0; i < text.size(); i++) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        if (is_name_byte(b))
            continue;
        KIV_CSS_TRY(printer.write_str(text.substr(chunk, i - chunk)));
        if (b == 0)
            KIV_CSS_TRY(printer.write_str(replacement_bytes));
        else if (b < 0x20 || b == 0x7F)
            KIV_CSS_TRY(hex_escape(b, printer));
        else
            KIV_CSS_TRY(char_escape(b, printer));
        chunk = i + 1;
    }
    return printer.write_str(text.substr(chunk));
}

// Handles the start of the identifier, then leaves the rest to serialize_name. Empty text writes
// nothing and succeeds.
PrintStatus serialize_identifier(std::string_view text, Printer& printer)
{
    if (text.empty())
        return {};
    // After "--" any name character may follow, a digit too, so the remainder needs no start
    // rules.
    if (text.starts_with("--")) {
        KIV_CSS_TRY(printer.write_str("--"));
        return serialize_name(text.substr(2), printer);
    }
    // A lone hyphen is not an identifier and would read back as a delimiter, hence the escape.
    if (text == "-")
        return printer.write_str("\\-");
    if (text[0] == '-') {
        KIV_CSS_TRY(printer.write_char('-'));
        text.remove_prefix(1);
    }
    // A digit cannot start an identifier, even after one hyphen. It needs the hex form, as "\1"
    // would mean code point 1: "1a" becomes "\31 a" and "-1a" becomes "-\31 a".
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        KIV_CSS_TRY(hex_escape(static_cast<uint8_t>(text[0]), printer));
        text.remove_prefix(1);
    }
    return serialize_name(text, printer);
}

// Writes the inside of a double-quoted string without the quotes. A single quote needs no escape
// there, while a raw newline would end the string early and so becomes "\a ".
PrintStatus write_string_escaped(std::string_view text, Printer& printer)
{
    size_t chunk = 0;
    for (size_t i = 0; i < text.size(); i++) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        if (b != '"' && b != '\\' && b != 0 && b >= 0x20 && b != 0x7F)
            continue;
        KIV_CSS_TRY(printer.write_str(text.substr(chunk, i - chunk)));
        if (b == '"' || b == '\\')
            KIV_CSS_TRY(char_escape(b, printer));
        else if (b == 0)
            KIV_CSS_TRY(printer.write_str(replacement_bytes));
        else
            KIV_CSS_TRY(hex_escape(b, printer));
        chunk = i + 1;
    }
    return printer.write_str(text.substr(chunk));
}

PrintStatus serialize_string(std::string_view text, Printer& printer)
{
    KIV_CSS_TRY(printer.write_char('"'));
    KIV_CSS_TRY(write_string_escaped(text, printer));
    return printer.write_char('"');
}

// Without quotes, white space, quotes and parentheses would end or spoil the url, so they are
// escaped as well. A space becomes "\20 ".
PrintStatus serialize_unquoted_url(std::string_view text, Printer& printer)
{
    size_t chunk = 0;
    for (size_t i = 0; i < text.size(); i++) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        bool hex = b <= ' ' || b == 0x7F;
        bool escaped = b == '(' || b == ')' || b == '"' || b == '\'' || b == '\\';
        if (!hex && !escaped)
            continue;
        KIV_CSS_TRY(printer.write_str(text.substr(chunk, i - chunk)));
        KIV_CSS_TRY(hex ? hex_escape(b, printer) : char_escape(b, printer));
        chunk = i + 1;
    }
    return printer.write_str(text.substr(chunk));
}

// Tries three ways in order: whole numbers, short decimals, then rounding of the shortest text.
// Infinities and NaN must be handled before the call, as write_numeric does.
PrecisionText restrict_precision(float value)
{
    PrecisionText result;
    // Whole numbers under a million keep every digit, and most numbers in a sheet are such.
    if (value == std::trunc(value) && std::fabs(value) < 1e6f) {
        // The range check above keeps the cast within int32_t. Negative zero loses its sign here,
        // which is why write_numeric prints "-0" without calling this.
        result.length = size_t(std::to_chars(result.bytes, result.bytes + sizeof result.bytes, int32_t(value)).ptr - result.bytes);
        return result;
    }
    // A value that is a short decimal with up to four places (.5, 1.25, .375rem), as most
    // fractions in a sheet are, is those digits: no shortest-form search is needed for it.
    if (std::fabs(value) < 1e4f && std::fabs(value) >= 1e-3f) {
        double scale = 10;
        for (int places = 1; places <= 4; places++, scale *= 10) {
            const double scaled = std::round(double(value) * scale);
            // The candidate counts only if it reads back as the very same float. For .375 one
            // place gives .4 and two give .38, both rejected; three give 375 / 1000, which
            // matches.
            if (float(scaled / scale) != value)
                continue;
            int64_t digits = int64_t(std::fabs(scaled));
            // Seven or more digits exceed the precision, so the value goes to the rounding path
            // below: 1234.567 gives 1234567 here and ends up as "1234.57".
            if (digits % 10 == 0 || digits >= 1000000)
                break;
            char reversed[24];
            size_t count = 0;
            // Digits come out last first. Running through i == places at least puts a zero before
            // the point: .05 has digits 5 and places 2, collects "50.0" and is copied backwards as
            // "0.05".
            for (int i = 0; i <= places || digits > 0; i++) {
                if (i == places)
                    reversed[count++] = '.';
                reversed[count++] = char('0' + digits % 10);
                digits /= 10;
            }
            if (value < 0)
                result.bytes[result.length++] = '-';
            while (count > 0)
                result.bytes[result.length++] = reversed[--count];
            result.has_decimal_point = true;
            return result;
        }
    }
    // One extra "0" in front absorbs a carry out of the first digit.
    char text[48];
    text[0] = '0';
    size_t length = 1 + format_shortest(static_cast<double>(value), text + 1);
    char sign = 0;
    // The sign is set aside and its place filled with '0', so the scan and the carry below meet
    // only digits and a point ahead of the exponent.
    if (text[1] == '-' || text[1] == '+') {
        sign = text[1];
        text[1] = '0';
    }
    size_t exponent = 0;
    while (exponent < length && text[exponent] != 'e')
        exponent++;
    // An index equal to `exponent` means "not found" for both the point and the first significant
    // digit.
    size_t point = exponent;
    size_t first_significant = exponent;
    for (size_t i = 0; i < exponent; i++) {
        if (text[i] == '.')
            point = i;
        else if (first_significant == exponent && text[i] != '0')
            first_significant = i;
    }
    if (first_significant == exponent) {
        result.bytes[0] = '0';
        result.length = 1;
        return result;
    }
    bool has_point = point != exponent;
    // Index just past the sixth significant digit. A point lying among those digits takes up one
    // index itself, so the end moves by one; a point before them, as in 0.00123, does not count.
    size_t precision_end = first_significant + 6;
    if (has_point && point > first_significant && point <= precision_end)
        precision_end++;
    size_t end = exponent;
    if (exponent > precision_end) {
        end = precision_end;
        size_t first_cut = text[end] == '.' ? end + 1 : end;
        // Rounds half up on the first dropped digit alone. The carry runs left over nines and the
        // point, and the extra '0' in front gives it a place to stop.
        if (first_cut < exponent && text[first_cut] >= '5') {
            size_t i = end;
            while (i-- > 0) {
                if (text[i] == '.')
                    continue;
                if (text[i] == '9') {
                    text[i] = '0';
                    continue;
                }
                text[i]++;
                // Everything right of the raised digit is now zero and can be cut: 999999.5
                // carries into the front digit, leaving "1" to be padded below to "1000000".
                end = i + 1;
                break;
            }
        }
    }
    size_t whole_end = has_point ? point : exponent;
    char out[48];
    size_t out_length = 0;
    bool keeps_point = false;
    // The cut fell inside the whole part, so zeros restore the magnitude: 1234567 keeps "123457"
    // after rounding and becomes "1234570".
    if (end <= whole_end) {
        std::memcpy(out, text, end);
        out_length = end;
        while (out_length < whole_end)
            out[out_length++] = '0';
    } else {
        std::memcpy(out, text, end);
        out_length = end;
        // Trailing zeros after the point go first, then the point itself if no decimals are left;
        // the flag tells write_numeric whether a point survived.
        if (has_point) {
            while (out_length > 0 && out[out_length - 1] == '0')
                out_length--;
            if (out_length > 0 && out[out_length - 1] == '.')
                out_length--;
            else
                keeps_point = true;
        }
    }
    // The exponent is copied unchanged, since rounding touched only the digits before it.
    std::memcpy(out + out_length, text + exponent, length - exponent);
    out_length += length - exponent;
    // Put the sign back, or drop the carry digit when no carry happened.
    size_t skip = 0;
    // A negative number has two spare characters in front, the extra '0' and the old sign place.
    // Without a carry the sign takes the second and the first is skipped; after a carry into the
    // second, the sign takes the first, as in "-1000000".
    if (sign) {
        if (out_length > 1 && out[1] == '0' && !(out_length > 2 && out[2] == '.')) {
            out[1] = sign;
            skip = 1;
        } else {
            out[0] = sign;
        }
    } else if (out[0] == '0' && !(out_length > 1 && out[1] == '.')) {
        skip = 1;
    }
    std::memcpy(result.bytes, out + skip, out_length - skip);
    result.length = out_length - skip;
    result.has_decimal_point = keeps_point;
    result.has_exponent = exponent != length;
    return result;
}

// Writes the number as it stood in the sheet as far as the flags tell: `has_sign` brings back an
// explicit '+', and `has_int_value` says the number was an integer. A minus comes from the value
// itself, whatever `has_sign` says.
PrintStatus write_numeric(float value, bool has_int_value, bool has_sign, Printer& printer)
{
    if (has_sign && !std::signbit(value))
        KIV_CSS_TRY(printer.write_char('+'));
    bool has_point = false, has_exponent = false;
    if (value == 0 && std::signbit(value)) {
        KIV_CSS_TRY(printer.write_str("-0"));
    } else if (std::isinf(value)) {
        // An infinity has no number text, so it is written as the largest float cut to six digits.
        // This and the NaN case return early and skip the ".0" step.
        return printer.write_str(value > 0 ? "3.40282e38" : "-3.40282e38");
    } else if (std::isnan(value)) {
        return printer.write_str("NaN");
    } else {
        PrecisionText text = restrict_precision(value);
        KIV_CSS_TRY(printer.write_str(text.text()));
        has_point = text.has_decimal_point;
        has_exponent = text.has_exponent;
    }
    // Keeps a whole value that was not an integer token from reading back as one: 1 becomes "1.0".
    // After an exponent the suffix would break the number, so it is left out.
    if (!has_int_value && value == std::trunc(value) && !has_point && !has_exponent)
        return printer.write_str(".0");
    return {};
}

namespace {

PrintStatus write_unit(std::string_view unit, Printer& printer)
{
    // A unit that would read back as an exponent ("e", "e3", "e-5") starts with an escaped "e", so
    // the number stays a dimension.
    bool exponent_like = !unit.empty() && (unit[0] == 'e' || unit[0] == 'E')
        && (unit.size() == 1 || unit[1] == '-' || (unit[1] >= '0' && unit[1] <= '9'));
    if (exponent_like) {
        // 0x65 is "e", and the space keeps a following digit out of the escape: unit "e3" after 4
        // gives "4\65 3".
        KIV_CSS_TRY(printer.write_str("\\65 "));
        // The escaped letter has already started the identifier, so the rest may begin with a
        // digit or hyphen.
        return serialize_name(unit.substr(1), printer);
    }
    return serialize_identifier(unit, printer);
}

}

PrintStatus serialize_dimension(float value, std::string_view unit, Printer& printer)
{
    bool has_int_value = std::isfinite(value) && value == std::trunc(value);
    bool negative = value < 0;
    // Zero is excluded because its only digit would be trimmed away.
    if (value != 0 && std::fabs(value) < 1) {
        FixedSink<64> sink;
        Printer inner(sink, printer.minify);
        Token token;
        token.kind = TokenKind::Dimension;
        token.value = value;
        token.has_int_value = has_int_value;
        token.int_value = has_int_value ? static_cast<int32_t>(value) : 0;
        token.has_sign = negative;
        token.text = unit;
        // Any failure of the inner print, into the 64-byte sink, is reported on the outer printer
        // as FormattingError.
        if (!print_token(token, inner))
            return printer.fail(PrinterErrorKind::FormattingError);
        std::string_view text = sink.text();
        if (!negative) {
            // 0.5 with unit "px" is buffered as "0.5px" and leaves as ".5px".
            while (!text.empty() && text[0] == '0')
                text.remove_prefix(1);
            return printer.write_str(text);
        }
        // The minus is taken off to reach the zero behind it, then written again: "-0.5px" becomes
        // "-.5px".
        text.remove_prefix(1);
        while (!text.empty() && text[0] == '0')
            text.remove_prefix(1);
        KIV_CSS_TRY(printer.write_char('-'));
        return printer.write_str(text);
    }
    KIV_CSS_TRY(write_numeric(value, has_int_value, negative, printer));
    return write_unit(unit, printer);
}

// Writes one token with nothing added around it, so keeping neighbouring tokens apart is up to the
// caller. Block kinds write only their opening bracket; the closing ones are tokens of their own.
PrintStatus print_token(const Token& token, Printer& printer)
{
    switch (token.kind) {
    case TokenKind::Ident:
        return serialize_identifier(token.text, printer);
    case TokenKind::Function:
        KIV_CSS_TRY(serialize_identifier(token.text, printer));
        return printer.write_char('(');
    case TokenKind::AtKeyword:
        KIV_CSS_TRY(printer.write_char('@'));
        return serialize_identifier(token.text, printer);
    case TokenKind::Hash:
        KIV_CSS_TRY(printer.write_char('#'));
        // A plain hash may start with a digit, as in "#1a", so it takes the name rules; an IDHash
        // must stay a valid identifier.
        return serialize_name(token.text, printer);
    case TokenKind::IDHash:
        KIV_CSS_TRY(printer.write_char('#'));
        return serialize_identifier(token.text, printer);
    case TokenKind::QuotedString:
        return serialize_string(token.text, printer);
    case TokenKind::BadString:
        // The closing quote is left out on purpose: with it the token would read back as a
        // complete string.
        KIV_CSS_TRY(printer.write_char('"'));
        return write_string_escaped(token.text, printer);
    case TokenKind::UnquotedUrl:
        KIV_CSS_TRY(printer.write_str("url("));
        KIV_CSS_TRY(serialize_unquoted_url(token.text, printer));
        return printer.write_char(')');
    case TokenKind::BadUrl:
        KIV_CSS_TRY(printer.write_str("url("));
        // The text goes out as it is, without escapes, unlike that of an unquoted url.
        KIV_CSS_TRY(printer.write_str(token.text));
        return printer.write_char(')');
    case TokenKind::Delim:
        if (token.delim == '\n')
            return printer.write_text_with_newlines("\n");
        return write_utf8(token.delim, printer);
    case TokenKind::Number:
        return write_numeric(token.value, token.has_int_value, token.has_sign, printer);
    case TokenKind::Percentage:
        // Percentages are held as fractions, so 0.5 prints as "50%". The integer flag describes
        // the scaled number.
        KIV_CSS_TRY(write_numeric(token.value * 100.0f, token.has_int_value, token.has_sign, printer));
        return printer.write_char('%');
    case TokenKind::Dimension:
        KIV_CSS_TRY(write_numeric(token.value, token.has_int_value, token.has_sign, printer));
        return write_unit(token.text, printer);
    case TokenKind::WhiteSpace:
        return printer.write_text_with_newlines(token.text);
    case TokenKind::Comment:
        KIV_CSS_TRY(printer.write_str("/*"));
        KIV_CSS_TRY(printer.write_text_with_newlines(token.text));
        return printer.write_str("*/");
    case TokenKind::CDO:
        return printer.write_str("<!--");
    case TokenKind::CDC:
        return printer.write_str("-->");
    case TokenKind::IncludeMatch:
        return printer.write_str("~=");
    case TokenKind::DashMatch:
        return printer.write_str("|=");
    case TokenKind::PrefixMatch:
        return printer.write_str("^=");
    case TokenKind::SuffixMatch:
        return printer.write_str("$=");
    case TokenKind::SubstringMatch:
        return printer.write_str("*=");
    case TokenKind::Colon:
        return printer.write_char(':');
    case TokenKind::Semicolon:
        return printer.write_char(';');
    case TokenKind::Comma:
        return printer.write_char(',');
    case TokenKind::SquareBracketBlock:
        return printer.write_char('[');
    case TokenKind::CloseSquareBracket:
        return printer.write_char(']');
    case TokenKind::ParenthesisBlock:
        return printer.write_char('(');
    case TokenKind::CloseParenthesis:
        return printer.write_char(')');
    case TokenKind::CurlyBracketBlock:
        return printer.write_char('{');
    case TokenKind::CloseCurlyBracket:
        return printer.write_char('}');
    }
    return {};
}

}
