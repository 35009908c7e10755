/*
 * Reads one month or weekday token: it is lowercased and looked up in the table for its kind, and
 * when no name matches, it is read as a signed decimal and held to the caller's bounds. A matching
 * name returns at once, so a caller wanting a narrower range of names has to check the result
 * itself.
 */
#include "vm/services/cron_field.h"

#include <utility>

#include "base/text_helpers.h"

namespace kiv::CronExpr {

namespace {

using Name = std::pair<std::string_view, uint8_t>;

constexpr Name weekday_names[] = {
    { "sun", 0 }, { "sunday", 0 }, { "mon", 1 }, { "monday", 1 }, { "tue", 2 }, { "tuesday", 2 }, { "wed", 3 },
    { "wednesday", 3 }, { "thu", 4 }, { "thursday", 4 }, { "fri", 5 }, { "friday", 5 }, { "sat", 6 }, { "saturday", 6 },
};

// "may" has one entry because its short and full forms are the same.
constexpr Name month_names[] = {
    { "jan", 1 }, { "feb", 2 }, { "mar", 3 }, { "apr", 4 }, { "may", 5 }, { "jun", 6 }, { "jul", 7 }, { "aug", 8 },
    { "sep", 9 }, { "oct", 10 }, { "nov", 11 }, { "dec", 12 }, { "january", 1 }, { "february", 2 }, { "march", 3 },
    { "april", 4 }, { "june", 6 }, { "july", 7 }, { "august", 8 }, { "september", 9 }, { "october", 10 },
    { "november", 11 }, { "december", 12 },
};

}  // namespace

std::optional<uint8_t> parse_field_value(std::string_view text, uint8_t lowest, uint8_t highest, FieldKind kind)
{
    // 3 and 9 are the lengths of the shortest and longest table names ("sun", "wednesday"); a
    // longer name needs a larger limit and a larger `lowered`.
    if (text.size() >= 3 && text.size() <= 9) {
        char lowered[9];
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        std::string_view name(lowered, text.size());
        if (kind == FieldKind::weekday) {
            for (const Name& entry : weekday_names) {
                if (entry.first == name)
                    return entry.second;
            }
        } else {
            for (const Name& entry : month_names) {
                if (entry.first == name)
                    return entry.second;
            }
        }
    }
    std::optional<strings::SignedDecimal> parsed = strings::parse_signed_decimal(text);
    // Checked before the narrowing below, where 256 would become 0 and pass as a weekday. A minus
    // sign is accepted with magnitude 0.
    if (!parsed || (parsed->negative ? parsed->magnitude != 0 : parsed->magnitude >= 256))
        return std::nullopt;
    auto number = static_cast<uint8_t>(parsed->magnitude);
    if (number < lowest || number > highest)
        return std::nullopt;
    return number;
}

}  // namespace kiv::CronExpr
