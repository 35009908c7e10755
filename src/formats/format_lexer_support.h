#pragma once
// Scanning pieces the JSON and TOML lexers share: hexadecimal escape digits, token text, and the
// decimal literal's digit runs and conversion. The lexers keep their own error messages.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/text_helpers.h"

namespace kiv::formats {

inline bool is_decimal_digit(int32_t c) { return c >= '0' && c <= '9'; }

// The two hexadecimal digits of "\xHH" at `at`, or -1 when either is missing or no digit.
inline int hex_byte_at(const char* bytes, size_t size, size_t at)
{
    const int hi = at < size ? strings::hex_digit_value(uint8_t(bytes[at])) : -1;
    const int lo = at + 1 < size ? strings::hex_digit_value(uint8_t(bytes[at + 1])) : -1;
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The four hexadecimal digits of "\uHHHH" at `at`, or -1 when fewer are there.
inline int32_t hex_unit_at(const char* bytes, size_t size, size_t at)
{
    if (at > size || size - at < 4)
        return -1;
    int32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = strings::hex_digit_value(uint8_t(bytes[at + i]));
        if (v < 0)
            return -1;
        unit = unit * 16 + v;
    }
    return unit;
}

// The token's text, [start, end) clamped to the source.
inline std::string_view token_text(std::string_view text, uint64_t start, uint64_t end)
{
    const uint64_t from = start < text.size() ? start : text.size();
    const uint64_t to = end < text.size() ? end : text.size();
    return to > from ? text.substr(from, to - from) : std::string_view();
}

struct DecimalScan {
    bool last_underscore = false;
    bool has_underscore = false;
    bool is_float = false;
};

// The rest of a decimal literal whose first character (a digit, or the dot of ".5") the lexer has
// already stepped over: integer digits, fraction, exponent. `zero_lead` ("08") forbids separators
// in the integer digits, `tail_separators` allows them in the fraction and exponent. False on a
// misplaced separator or an exponent without digits; the caller reports it.
template<typename Lexer>
bool scan_decimal_tail(Lexer& lexer, DecimalScan& scan, bool began_with_dot, bool zero_lead, bool tail_separators)
{
    auto digits = [&](bool allow_separators) {
        while (is_decimal_digit(lexer.code_point) || lexer.code_point == '_') {
            if (lexer.code_point == '_') {
                if (!allow_separators || scan.last_underscore)
                    return false;
                scan.last_underscore = true;
                scan.has_underscore = true;
            } else {
                scan.last_underscore = false;
            }
            lexer.step();
        }
        return true;
    };
    if (!began_with_dot) {
        if (!digits(!zero_lead))
            return false;
    }
    if (began_with_dot || lexer.code_point == '.') {
        if (!began_with_dot) {
            if (scan.last_underscore)
                return false;
            lexer.step();
        }
        if (lexer.code_point == '_')
            return false;
        scan.is_float = true;
        if (!digits(tail_separators))
            return false;
    }
    if (lexer.code_point == 'e' || lexer.code_point == 'E') {
        if (scan.last_underscore)
            return false;
        lexer.step();
        if (lexer.code_point == '+' || lexer.code_point == '-')
            lexer.step();
        if (!is_decimal_digit(lexer.code_point))
            return false;
        scan.is_float = true;
        if (!digits(tail_separators))
            return false;
    }
    return true;
}

// The value of a scanned decimal literal: short integers directly, the rest through
// `decimal_to_double` without separators (stripped on the stack). None when it is no number.
std::optional<double> decimal_literal_value(std::string_view literal, const DecimalScan& scan);

} // namespace kiv::formats
