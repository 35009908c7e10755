#include "vm/services/cron_field.h"

#include <utility>

namespace kiv::CronExpr {

namespace {

using Name = std::pair<std::string_view, uint8_t>;

constexpr Name weekday_names[] = {
    { "sun", 0 }, { "sunday", 0 }, { "mon", 1 }, { "monday", 1 }, { "tue", 2 }, { "tuesday", 2 }, { "wed", 3 },
    { "wednesday", 3 }, { "thu", 4 }, { "thursday", 4 }, { "fri", 5 }, { "friday", 5 }, { "sat", 6 }, { "saturday", 6 },
};

constexpr Name month_names[] = {
    { "jan", 1 }, { "feb", 2 }, { "mar", 3 }, { "apr", 4 }, { "may", 5 }, { "jun", 6 }, { "jul", 7 }, { "aug", 8 },
    { "sep", 9 }, { "oct", 10 }, { "nov", 11 }, { "dec", 12 }, { "january", 1 }, { "february", 2 }, { "march", 3 },
    { "april", 4 }, { "june", 6 }, { "july", 7 }, { "august", 8 }, { "september", 9 }, { "october", 10 },
    { "november", 11 }, { "december", 12 },
};

}  // namespace

std::optional<uint8_t> parse_field_value(std::string_view text, uint8_t lowest, uint8_t highest, FieldKind kind)
{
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
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (text.empty())
            return std::nullopt;
    }
    if (text.front() == '_' || text.back() == '_')
        return std::nullopt;
    unsigned __int128 value = 0;
    constexpr unsigned __int128 max128 = ~static_cast<unsigned __int128>(0);
    for (char c : text) {
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return std::nullopt;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (max128 - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative ? value != 0 : value >= 256)
        return std::nullopt;
    auto number = static_cast<uint8_t>(value);
    if (number < lowest || number > highest)
        return std::nullopt;
    return number;
}

}  // namespace kiv::CronExpr
