/*
 * Reads date-time text by fixed positions: the length, separators and digits of each section are
 * checked before that section is converted, so the helpers can index the text without bounds
 * checks of their own. The date comes first, then the time, then the fraction, and a mismatch
 * anywhere gives an empty result instead of a partly filled one.
 */
#include "sql/sql_date_time.h"

namespace kiv::sql {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Needs at + count to lie within the text and digits in that range; parse_text has tested both
// before it calls.
unsigned number(std::string_view text, size_t at, size_t count)
{
    unsigned value = 0;
    for (size_t i = at; i < at + count; i++)
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    return value;
}

bool digits_at(std::string_view text, std::initializer_list<size_t> places)
{
    for (size_t at : places) {
        if (!digit(text[at]))
            return false;
    }
    return true;
}

} // namespace

std::optional<SQLDateTime> SQLDateTime::parse_text(std::string_view text, bool date_only_allowed, bool t_separator_allowed)
{
    // The size test must stay first, because short-circuiting keeps the fixed indexes in range.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !digits_at(text, { 0, 1, 2, 3, 5, 6, 8, 9 }))
        return std::nullopt;
    SQLDateTime result;
    result.year = static_cast<uint16_t>(number(text, 0, 4));
    result.month = static_cast<uint8_t>(number(text, 5, 2));
    result.day = static_cast<uint8_t>(number(text, 8, 2));
    if (text.size() == 10)
        return date_only_allowed ? std::optional(result) : std::nullopt;
    const bool separator = text[10] == ' ' || (t_separator_allowed && text[10] == 'T');
    if (!separator || text.size() < 19 || text[13] != ':' || text[16] != ':' || !digits_at(text, { 11, 12, 14, 15, 17, 18 }))
        return std::nullopt;
    result.hour = static_cast<uint8_t>(number(text, 11, 2));
    result.minute = static_cast<uint8_t>(number(text, 14, 2));
    result.second = static_cast<uint8_t>(number(text, 17, 2));
    if (text.size() == 19)
        return result;
    // A size of 20 would be a dot without digits; 26 is 20 plus six digits.
    if (text[19] != '.' || text.size() < 21 || text.size() > 26)
        return std::nullopt;
    uint32_t fraction = 0;
    size_t places = 0;
    for (size_t i = 20; i < text.size(); i++, places++) {
        if (!digit(text[i]))
            return std::nullopt;
        fraction = fraction * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    // Scales to microseconds: ".25" leaves 25 after two places, and four more multiplications make
    // 250000.
    for (; places < 6; places++)
        fraction *= 10;
    result.microsecond = fraction;
    return result;
}

} // namespace kiv::sql
