/*
 * Answers questions about version and range texts by scanning their bytes, building no parsed
 * version. The public functions do not call each other; they rest on the same small byte helpers.
 * Text a scan does not recognise gets a fixed answer instead of an error.
 */
#include "install/version_text.h"

namespace kiv::install {

namespace {

bool is_whitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_whitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_whitespace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The length of the digit run at `from`.
size_t digit_run(std::string_view text, size_t from)
{
    size_t i = from;
    while (i < text.size() && is_digit(text[i]))
        i++;
    return i - from;
}

} // namespace

std::optional<uint64_t> version_leading_number(std::string_view text)
{
    // The largest uint64_t, 18446744073709551615, has 20 digits, so a longer run is given up as
    // none.
    char digits[20];
    size_t count = 0;
    for (char c : text) {
        if (c == '.' || c == ' ')
            break;
        if (c == 'x' || c == 'X' || c == '*')
            return std::nullopt;
        // Operators and prefixes are passed over: "^18.2.0" skips '^', gathers 1 and 8, stops at
        // the '.' and gives 18.
        if (!is_digit(c))
            continue;
        if (count == 20)
            return std::nullopt;
        digits[count++] = c;
    }
    if (count == 0)
        return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < count; i++) {
        // Twenty digits can still exceed 64 bits: 99999999999999999999 gives 0, not none.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, uint64_t(digits[i] - '0'), &value))
            return 0;
    }
    return value;
}

bool is_plain_identifier(std::string_view text)
{
    text = trim(text);
    // "latest" and "v1" pass; "1x" fails here and "beta-2" fails in the loop below, at its hyphen.
    if (text.empty() || !is_letter(text[0]))
        return false;
    for (char c : text.substr(1)) {
        if (!is_letter(c) && !is_digit(c))
            return false;
    }
    return true;
}

UpdateLevel range_update_level(std::string_view text)
{
    text = trim(text);
    if (text.empty())
        return UpdateLevel::major;
    size_t i = 0;
    while (i < text.size() && (is_whitespace(text[i]) || text[i] == '=' || text[i] == 'v'))
        i++;
    if (i == text.size())
        return UpdateLevel::major;
    enum class Operator : uint8_t { none, caret, tilde } op = Operator::none;
    if (text[i] == '^' || text[i] == '~') {
        op = text[i] == '^' ? Operator::caret : Operator::tilde;
        i++;
        while (i < text.size() && is_whitespace(text[i]))
            i++;
    }
    if (i == text.size() || !is_digit(text[i]))
        return UpdateLevel::major;
    int parts = 0;
    while (parts < 3) {
        const size_t run = digit_run(text, i);
        if (run == 0)
            return UpdateLevel::major;
        i += run;
        parts++;
        // The dot is taken only with a digit after it, so the next pass starts on a digit. "1.2.x"
        // stops at two parts and leaves ".x" to the tail check.
        if (parts < 3 && i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1]))
            i++;
        else
            break;
    }
    // Letters, digits, '-', '+' and '.' may follow the numbers, as in "1.2.3-beta.1". A space, '|'
    // or '*' makes the text more than one plain version, so "1.2.3 || 2.0.0" is major.
    for (; i < text.size(); i++) {
        const char c = text[i];
        if (!is_letter(c) && !is_digit(c) && c != '-' && c != '+' && c != '.')
            return UpdateLevel::major;
    }
    if (op == Operator::caret)
        return UpdateLevel::major;
    if (op == Operator::tilde)
        return UpdateLevel::minor;
    // With no operator the number of parts decides: "1.x" is major, "1.2" is minor and "1.2.3" is
    // none.
    return parts == 1 ? UpdateLevel::major : parts == 2 ? UpdateLevel::minor : UpdateLevel::none;
}

} // namespace kiv::install
