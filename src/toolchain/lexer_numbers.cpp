// Numeric literals: decimal with fraction and exponent, the 0b/0o/0x forms, legacy octal, numeric
// separators and the BigInt suffix. Short decimal integers never reach the general conversion and
// a text is copied only when separators must be removed.

#include <cstring>

#include "base/text_helpers.h"
#include "toolchain/lexer.h"

namespace kiv::lexer {

using enum TokenKind;

namespace {

LexerResult fail(LexerError error) { return std::unexpected(error); }

bool is_digit(int32_t c) { return c >= '0' && c <= '9'; }

} // namespace

// The token text from `start` to `end` without "_" (copied only when there are separators).
LexerResult Lexer::finish_number_text(bool has_separators, size_t separator_count, std::string_view& text)
{
    // `end` is the offset of the current code point, so the text stops before it; callers ask for
    // the text before they step over a BigInt suffix.
    const std::string_view raw_text = contents().substr(start, end - start);
    if (!has_separators) {
        text = raw_text;
        return {};
    }
    // `separator_count` has to equal the number of "_" in the token, since the block is sized
    // exactly: "1_000" takes 5 - 1 = 4 bytes.
    char* place = arena_alloc(raw_text.size() - separator_count);
    size_t n = 0;
    for (char c : raw_text)
        if (c != '_')
            place[n++] = c;
    text = std::string_view(place, n);
    return {};
}

// Expects `start` at the first digit or dot, which is also the current code point. The result goes
// to `number`, or to `identifier` as digits without separators for a BigInt.
LexerResult Lexer::scan_number()
{
    const int32_t first = code_point;
    step();

    if (first == '.') {
        if (!is_digit(code_point)) {
            // The second dot is current and the third is peeked at, so ".." yields a single t_dot
            // and leaves the other dot for the next token.
            if (code_point == '.' && peek_byte() == '.') {
                step();
                step();
                token = t_dot_dot_dot;
            } else {
                token = t_dot;
            }
            return {};
        }
    }

    is_legacy_octal_literal = false;
    token = t_numeric_literal;

    size_t separator_count = 0;
    // Adding 1 to this start value wraps to 0, and `end` is at least 1 after the first step, so
    // the tests for a separator just before `end` stay false until one has been read.
    size_t last_separator = size_t(-1);
    bool is_float = first == '.';
    int radix = 10;
    bool leading_zero_before_8_or_9 = false;

    if (first == '0') {
        switch (code_point) {
        case 'b': case 'B': radix = 2; step(); break;
        case 'o': case 'O': radix = 8; step(); break;
        case 'x': case 'X': radix = 16; step(); break;
        // "_" is listed so that "0_1" enters the octal branch, where the demand for a first digit
        // refuses it.
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '_':
            radix = 8;
            is_legacy_octal_literal = true;
            break;
        default:
            // "08" and "09" are decimal in spite of the zero, but may not have separators in the
            // integer part: "08_1" is refused.
            leading_zero_before_8_or_9 = code_point == '8' || code_point == '9';
            break;
        }
    }

    if (radix != 10) {
        number = 0;
        bool has_legacy_decimal_digit = false;
        // Digit value of the code point for this radix: -1 ends the digits, -2 is invalid here.
        const auto digit_value = [&](int32_t c) -> int {
            if (c >= '0' && c <= '1')
                return c - '0';
            if (c >= '2' && c <= '7')
                return radix == 2 ? -2 : c - '0';
            if (c == '8' || c == '9') {
                // Kept as digits 8 and 9, because a legacy literal such as "0789" turns out to be
                // decimal and is converted again below.
                if (is_legacy_octal_literal)
                    return c - '0';
                return radix == 16 ? c - '0' : -2;
            }
            if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                return radix == 16 ? (c | 0x20) - 'a' + 10 : -2;
            return -1;
        };
        {
            // The first digit is read outside the loop, so a bare "0x" and a separator straight
            // after the prefix, as in "0x_1", are errors.
            const int d = digit_value(code_point);
            if (d < 0)
                return syntax_error();
            if (d >= 8 && radix == 8)
                has_legacy_decimal_digit = true;
            number = number * radix + d;
            step();
        }
        for (;;) {
            if (code_point == '_') {
                if (last_separator + 1 == end || is_legacy_octal_literal)
                    return syntax_error();
                last_separator = end;
                separator_count++;
                step();
                continue;
            }
            const int d = digit_value(code_point);
            if (d == -2)
                return syntax_error();
            if (d == -1)
                break;
            if (d >= 8 && radix == 8)
                has_legacy_decimal_digit = true;
            number = number * radix + d;
            step();
        }
        // For "0789" the loop has computed ((7 * 8) + 8) * 8 + 9 = 521, which the decimal reading
        // of the text replaces with 789. A BigInt keeps its text with the prefix, so "0x1Fn"
        // stores "0x1F"; legacy octal has no such form.
        if (code_point == 'n' || has_legacy_decimal_digit) {
            if (code_point == 'n' && is_legacy_octal_literal)
                return syntax_error();
            std::string_view text;
            if (auto r = finish_number_text(separator_count > 0, separator_count, text); !r)
                return r;
            if (code_point == 'n') {
                identifier = text;
            } else {
                const auto value = strings::parse_double_prefix(text);
                if (!value) {
                    if (can_report(start)) {
                        std::string message = "Invalid number ";
                        message += text;
                        add_error(start, message);
                    }
                    return fail(LexerError::SyntaxError);
                }
                number = *value;
            }
        }
    } else {
        // One run of digits and separators; false on a doubled separator or one not allowed here.
        auto scan_digits = [&](bool separators_allowed) {
            for (;;) {
                if (code_point == '_') {
                    if (last_separator + 1 == end || !separators_allowed)
                        return false;
                    last_separator = end;
                    separator_count++;
                    step();
                    continue;
                }
                if (!is_digit(code_point))
                    return true;
                step();
            }
        };
        // Integer part (a literal that began with "." starts in its fraction).
        if (first != '.') {
            if (!scan_digits(!leading_zero_before_8_or_9))
                return syntax_error();
            if (code_point == '.') {
                // Refuses "1_.5" here and "1._5" after the step; scan_digits alone would accept
                // both, as neither has two adjacent separators.
                if (last_separator + 1 == end)
                    return syntax_error();
                step();
                if (code_point == '_')
                    return syntax_error();
                is_float = true;
            }
        }
        // The fraction may be empty, so "5." is accepted. A literal such as ".5" begins its digits
        // here.
        if (is_float && !scan_digits(true))
            return syntax_error();
        if (code_point == 'e' || code_point == 'E') {
            if (last_separator + 1 == end)
                return syntax_error();
            step();
            if (code_point == '+' || code_point == '-')
                step();
            // The digit test comes first because scan_digits accepts an empty run: without it
            // "1e", "1e+" and "1e_5" would pass.
            if (!is_digit(code_point) || !scan_digits(true))
                return syntax_error();
            is_float = true;
        }

        std::string_view text;
        if (auto r = finish_number_text(separator_count > 0, separator_count, text); !r)
            return r;

        if (code_point == 'n' && !is_float) {
            // "0n" is accepted, while "08n" has more than one character after a leading zero and
            // is not.
            if (first == '0' && text.size() > 1)
                return syntax_error();
            identifier = text;
        } else if (is_float || end - start >= 10) {
            const auto value = strings::parse_double_prefix(text);
            if (!value) {
                add_error(start, "Invalid number");
                return fail(LexerError::SyntaxError);
            }
            number = *value;
        } else {
            uint32_t value = 0;
            for (char c : text)
                value = value * 10 + uint32_t(c - '0');
            number = double(value);
        }
    }

    // A trailing separator, the BigInt suffix, and no name running on from the number.
    if (last_separator != size_t(-1) && last_separator + 1 == end)
        return syntax_error();
    if (code_point == 'n' && !is_float) {
        token = t_big_integer_literal;
        step();
    }
    // Refuses "3px" and "1nx", and also "1.5n", where the suffix was not taken because the value
    // is a float.
    if (code_point >= 0 && is_identifier_start(code_point))
        return syntax_error();
    return {};
}

} // namespace kiv::lexer
