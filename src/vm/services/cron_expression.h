#pragma once
// Cron expressions of Kiv.cron: five fields (minute hour day month weekday) or an "@" nickname, the
// normalized text a registration stores, and the next whole minute that matches after a time.
// Engine-free; calendar arithmetic in UTC on the proleptic Gregorian calendar. Allocates nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::CronExpr {

struct CronExpression {
    uint64_t minutes = 0;  // bit n: minute n
    uint32_t hours = 0;    // bit n: hour n
    uint32_t days = 0;     // bit n: day n (1-31)
    uint16_t months = 0;   // bit n: month n (1-12)
    uint8_t weekdays = 0;  // bit n: weekday n (0 = Sunday)
    bool days_is_star = false;
    bool weekdays_is_star = false;
};

enum class ParseError : uint8_t { syntax = 0, step = 1, descending = 2, out_of_range = 3, too_many_fields = 4, too_few_fields = 5 };

// The message thrown for a parse error.
std::string_view message(ParseError error);

std::expected<CronExpression, ParseError> parse(std::string_view text);

// "*" for a full field, else the values ascending joined by ","; fields joined by one space.
std::string normalized_text(const CronExpression& expression);

// The first matching whole minute after `time_ms` (milliseconds since the epoch), searched up to
// the end of the eighth year after that of `time_ms`; none past that or outside the Date range.
std::optional<double> next_occurrence(const CronExpression& expression, double time_ms);

}  // namespace kiv::CronExpr
