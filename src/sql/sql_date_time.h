#pragma once
// Date-time text as both wire clients receive it for temporal values in text format:
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" and up to six fraction digits. Fields are not range-checked.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::sql {

struct SQLDateTime {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t microsecond = 0;

    static std::optional<SQLDateTime> parse_text(std::string_view text, bool date_only_allowed, bool t_separator_allowed);
};

} // namespace kiv::sql
