/*
 * Turns cron text, either five fields or an @ nickname, into bit sets with one bit per permitted
 * value, writes such sets back as text, and finds the next minute they match. Parsing splits the
 * text into fields, each field into comma items, and each item into bits; the first error ends it.
 * The search works on milliseconds since 1970 with no time zone applied, and relies on compose and
 * split to carry overfull fields and to supply the weekday. No state is kept between calls.
 */
#include "vm/services/cron_expression.h"

#include <cmath>

#include "base/text_helpers.h"
#include "vm/services/cron_field.h"

namespace kiv::CronExpr {

namespace {

// The order matters: the values index the bounds table, and parse casts its loop counter to this
// type.
enum class Field : uint8_t { minute, hour, day, month, weekday };

struct Bounds {
    uint8_t low, high;
};
// Weekdays run to 7 because both 0 and 7 mean Sunday; parse folds bit 7 onto bit 0 afterwards.
constexpr Bounds bounds[5] = { { 0, 59 }, { 0, 23 }, { 1, 31 }, { 1, 12 }, { 0, 7 } };

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Folds only the first argument, so the second must already be lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

// A value of the field: a name in the month and weekday fields, otherwise a bounded number.
std::optional<uint8_t> field_value(std::string_view text, Field field)
{
    Bounds b = bounds[uint8_t(field)];
    if (field == Field::month || field == Field::weekday)
        return parse_field_value(text, b.low, b.high, field == Field::month ? FieldKind::month : FieldKind::weekday);
    std::optional<strings::SignedDecimal> parsed = strings::parse_signed_decimal(text);
    // "-0" passes as zero and other negatives fail. The 256 limit comes before the narrowing,
    // which would otherwise turn 256 into a valid minute 0.
    if (!parsed || (parsed->negative ? parsed->magnitude != 0 : parsed->magnitude >= 256))
        return std::nullopt;
    auto number = static_cast<uint8_t>(parsed->magnitude);
    if (number < b.low || number > b.high)
        return std::nullopt;
    return number;
}

// One item, "range" or "range/step", into the field's bits.
std::optional<ParseError> read_item(std::string_view item, Field field, uint64_t& bits)
{
    Bounds b = bounds[uint8_t(field)];
    unsigned step = 1;
    bool has_step = false;
    size_t slash = item.find('/');
    if (slash != std::string_view::npos) {
        std::string_view step_text = item.substr(slash + 1);
        if (step_text.empty() || step_text.find('/') != std::string_view::npos)
            return ParseError::step;
        std::optional<strings::SignedDecimal> parsed = strings::parse_signed_decimal(step_text);
        if (!parsed || parsed->negative || parsed->magnitude < 1 || parsed->magnitude > 127)
            return ParseError::step;
        step = static_cast<unsigned>(parsed->magnitude);
        has_step = true;
        item = item.substr(0, slash);
    }
    unsigned first, last;
    if (item == "*") {
        first = b.low;
        last = b.high;
    } else {
        // A leading "-" belongs to the number ("-0"); the range dash comes after it.
        size_t dash = item.size() > 1 ? item.find('-', 1) : std::string_view::npos;
        if (dash == std::string_view::npos) {
            auto value = field_value(item, field);
            if (!value)
                return ParseError::out_of_range;
            first = *value;
            // A single value with a step runs on to the field's upper bound: "5/15" in minutes
            // gives 5, 20, 35 and 50, while a plain "5" gives 5 alone.
            last = has_step ? b.high : *value;
        } else {
            if (dash + 1 == item.size())
                return ParseError::out_of_range;
            auto low = field_value(item.substr(0, dash), field);
            auto high = field_value(item.substr(dash + 1), field);
            if (!low || !high)
                return ParseError::out_of_range;
            // Ranges do not wrap, so hours "22-2" fail here. Weekdays "5-7" pass, since 7 is still
            // a separate value at this point.
            if (*high < *low)
                return ParseError::descending;
            first = *low;
            last = *high;
        }
    }
    // Bits are merged with OR, so overlapping or repeated items do no harm.
    for (unsigned v = first; v <= last; v += step)
        bits |= uint64_t(1) << v;
    return std::nullopt;
}

std::optional<ParseError> read_field(std::string_view text, Field field, uint64_t& bits)
{
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Catches an empty field part, including the one after a trailing comma: for "1," the last
        // item starts at the end of the text and is empty.
        if (item.empty())
            return ParseError::syntax;
        if (auto error = read_item(item, field, bits))
            return error;
        if (comma == std::string_view::npos)
            return std::nullopt;
        start = comma + 1;
    }
}

constexpr uint64_t all_bits(unsigned low, unsigned high)
{
    uint64_t bits = 0;
    for (unsigned v = low; v <= high; ++v)
        bits |= uint64_t(1) << v;
    return bits;
}

// Civil date <-> days since 1970-01-01 (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from 1 March, so that a leap day falls at the end of the year and the month
    // lengths follow one formula. For 1970-01-01 the year becomes 1969, era 4, day of year 306,
    // day of era 135080, and the result is 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to land in the
    // era below.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
    int64_t year;
    int64_t month, day, hour, minute; // as composed; may run past their ranges before `split`
    unsigned weekday = 0;
};

// The inverse of days_from_civil, through the same March-based year. Day 0 gives era 4, year of
// era 369 and day of year 306, which turns back into 1 January 1970.
Civil civil_from_days(int64_t z)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return { y + (m <= 2), m, d, 0, 0, 0 };
}

// Rounds toward negative infinity where plain division rounds toward zero, so that -1 ms belongs
// to day -1 rather than day 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

constexpr int64_t minute_ms = 60'000, day_ms = 86'400'000;

// Fields to milliseconds, months past 12 carrying into the year and days, hours and minutes past
// their ranges carrying into the larger fields.
int64_t compose(const Civil& c)
{
    // Months are carried first because day counts depend on the real month: month 13 of 2024 gives
    // 24300 months, which is January 2025. Days are then added to the first of that month, so 32
    // January becomes 1 February. The weekday is ignored.
    int64_t months = c.year * 12 + (c.month - 1);
    int64_t year = floor_div(months, 12);
    auto month = static_cast<unsigned>(months - year * 12 + 1);
    int64_t days = days_from_civil(year, month, 1) + (c.day - 1);
    return days * day_ms + c.hour * 3'600'000 + c.minute * minute_ms;
}

// Drops seconds and milliseconds, so composing the result again gives the start of the minute. For
// -1 ms it yields 23:59 on 31 December 1969.
Civil split(int64_t ms)
{
    int64_t days = floor_div(ms, day_ms);
    int64_t in_day = ms - days * day_ms;
    Civil c = civil_from_days(days);
    c.hour = in_day / 3'600'000;
    c.minute = (in_day / minute_ms) % 60;
    int64_t weekday = (days + 4) % 7; // 1970-01-01 was a Thursday
    c.weekday = static_cast<unsigned>(weekday < 0 ? weekday + 7 : weekday);
    return c;
}

// The limit of an ECMAScript Date, 100,000,000 days either side of 1970.
constexpr double max_time = 8.64e15;

} // namespace

std::string_view message(ParseError error)
{
    switch (error) {
    case ParseError::syntax: return "Invalid cron expression: unrecognized field syntax";
    case ParseError::step: return "Invalid cron expression: step value must be a positive integer";
    case ParseError::descending: return "Invalid cron expression: range must be ascending (use 'a,b' or 'a-max,0-b' for wrap-around)";
    case ParseError::out_of_range: return "Invalid cron expression: value out of range for field";
    case ParseError::too_many_fields:
        return "Invalid cron expression: too many fields. Kiv.cron uses 5 fields (minute hour day month weekday) \xe2\x80\x94 seconds are not supported";
    case ParseError::too_few_fields: return "Invalid cron expression: expected 5 space-separated fields (minute hour day month weekday)";
    }
    return {};
}

std::expected<CronExpression, ParseError> parse(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);

    constexpr uint64_t every_day = all_bits(1, 31), every_month = all_bits(1, 12), every_hour = all_bits(0, 23);
    constexpr uint8_t every_weekday = 0x7f;
    // A nickname must be the whole trimmed text; "@daily 5" is a syntax error.
    if (text.starts_with('@')) {
        CronExpression e;
        // Bit 0 stands for minute 0 and hour 0. These defaults already describe midnight every
        // day, which is why the @daily branch below is empty.
        e.minutes = 1;
        e.hours = 1;
        e.days = static_cast<uint32_t>(every_day);
        e.months = static_cast<uint16_t>(every_month);
        e.weekdays = every_weekday;
        e.days_is_star = e.weekdays_is_star = true;
        if (equals_ignoring_case(text, "@yearly") || equals_ignoring_case(text, "@annually")) {
            e.days = 1 << 1;
            e.months = 1 << 1;
            e.days_is_star = false;
        } else if (equals_ignoring_case(text, "@monthly")) {
            e.days = 1 << 1;
            e.days_is_star = false;
        } else if (equals_ignoring_case(text, "@weekly")) {
            e.weekdays = 1;
            e.weekdays_is_star = false;
        } else if (equals_ignoring_case(text, "@daily") || equals_ignoring_case(text, "@midnight")) {
        } else if (equals_ignoring_case(text, "@hourly")) {
            e.hours = static_cast<uint32_t>(every_hour);
        } else {
            return std::unexpected(ParseError::syntax);
        }
        return e;
    }

    // Fields at runs of blanks; the count is decided before any field is read.
    std::string_view fields[5];
    size_t count = 0, i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i]))
            ++i;
        if (i == text.size())
            break;
        size_t start = i;
        while (i < text.size() && !is_blank(text[i]))
            ++i;
        // Checked before the write, so a sixth field cannot run past the array.
        if (count == 5)
            return std::unexpected(ParseError::too_many_fields);
        fields[count++] = text.substr(start, i - start);
    }
    if (count < 5)
        return std::unexpected(ParseError::too_few_fields);

    uint64_t bits[5] = {};
    for (uint8_t f = 0; f < 5; ++f)
        if (auto error = read_field(fields[f], Field(f), bits[f]))
            return std::unexpected(*error);
    CronExpression e;
    e.minutes = bits[0];
    e.hours = static_cast<uint32_t>(bits[1]);
    e.days = static_cast<uint32_t>(bits[2]);
    e.months = static_cast<uint16_t>(bits[3]);
    uint64_t weekdays = bits[4];
    // Moves Sunday written as 7 to bit 0, leaving seven bits that match what split reports.
    if (weekdays & (1 << 7))
        weekdays = (weekdays | 1) & 0x7f;
    e.weekdays = static_cast<uint8_t>(weekdays);
    // The flags depend on the exact text, not on the set. "0 0 * * 1" matches Mondays, but "0 0
    // 1-31 * 1" has no star in the day field and so matches every day through the either-or rule
    // in next_occurrence.
    e.days_is_star = fields[2] == "*";
    e.weekdays_is_star = fields[4] == "*";
    return e;
}

std::string normalized_text(const CronExpression& e)
{
    const uint64_t sets[5] = { e.minutes, e.hours, e.days, e.months, e.weekdays };
    static constexpr Bounds shown[5] = { { 0, 59 }, { 0, 23 }, { 1, 31 }, { 1, 12 }, { 0, 6 } };
    std::string text;
    for (int f = 0; f < 5; ++f) {
        if (f)
            text += ' ';
        uint64_t full = all_bits(shown[f].low, shown[f].high);
        if ((sets[f] & full) == full) {
            text += '*';
            continue;
        }
        bool first = true;
        for (unsigned v = shown[f].low; v <= shown[f].high; ++v) {
            if (!(sets[f] & (uint64_t(1) << v)))
                continue;
            if (!first)
                text += ',';
            text += std::to_string(v);
            first = false;
        }
    }
    return text;
}

std::optional<double> next_occurrence(const CronExpression& e, double time_ms)
{
    // Must precede the cast below, since converting a NaN or an oversized double to an integer is
    // undefined.
    if (!std::isfinite(time_ms) || std::fabs(time_ms) > max_time)
        return std::nullopt;
    const Civil start = split(static_cast<int64_t>(std::floor(time_ms)));
    Civil candidate = start;
    // Makes the result strictly later than the input: both 12:00:00 and 12:00:30 start the search
    // at 12:01.
    candidate.minute += 1;
    auto in = [](uint64_t set, int64_t value) { return value >= 0 && value < 64 && (set & (uint64_t(1) << value)); };
    while (true) {
        // Ends the search for dates that never come, such as 30 February. Eight years still spans
        // the longest leap day gap, for example 2096 to 2104.
        if (candidate.year > start.year + 8)
            return std::nullopt;
        // Normalizes fields the previous pass pushed past their range and recomputes the weekday.
        Civil c = split(compose(candidate));
        // Fields are tested from largest to smallest, and each miss advances one unit and resets
        // the smaller ones, so no earlier match is skipped. With "30 9 * * 1" from Friday
        // 2024-03-01 10:00, the days advance to Monday the 4th at 00:00, then the hours to 9 and
        // the minutes to 30.
        if (!in(e.months, c.month)) {
            candidate = { c.year, c.month + 1, 1, 0, 0 };
            continue;
        }
        bool day_ok = in(e.days, c.day);
        bool weekday_ok = in(e.weekdays, c.weekday);
        // With a star in either field both must match; otherwise one is enough, so "0 0 13 * 5"
        // matches each 13th and each Friday.
        bool day_rule = e.days_is_star || e.weekdays_is_star ? day_ok && weekday_ok : day_ok || weekday_ok;
        if (!day_rule) {
            candidate = { c.year, c.month, c.day + 1, 0, 0 };
            continue;
        }
        if (!in(e.hours, c.hour)) {
            candidate = { c.year, c.month, c.day, c.hour + 1, 0 };
            continue;
        }
        if (!in(e.minutes, c.minute)) {
            candidate = { c.year, c.month, c.day, c.hour, c.minute + 1 };
            continue;
        }
        auto result = static_cast<double>(compose(c));
        if (result > max_time)
            return std::nullopt;
        return result;
    }
}

}  // namespace kiv::CronExpr
