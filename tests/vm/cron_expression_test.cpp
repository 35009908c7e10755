// Cron expressions: the parse errors, nicknames, names and numbers, the normalized text and the
// occurrence search (expected times from Date.parse of the ISO texts shown).

#include <gtest/gtest.h>

#include "vm/services/cron_expression.h"

namespace kiv::CronExpr {
namespace {

// Turns success and failure into one string, so a single table covers both. The number is the
// enum's integer value, so reordering ParseError changes the expected texts.
std::string normalized(std::string_view text)
{
    auto parsed = parse(text);
    if (!parsed)
        return "error " + std::to_string(int(parsed.error()));
    return normalized_text(*parsed);
}

TEST(CronExpression, ParseAndNormalize)
{
    // Some rows show less obvious rules. 5/15 starts at 5 and steps to the end of the field: 5,
    // 20, 35, 50. Weekday 7 becomes 0, so 1-7 covers all days and is written as a star, whereas
    // mon-sun is 1 to 0 and thus descending. The field count wins over a bad value: 60 with six
    // fields is error 4, not 3. February 31 parses, as only single fields are checked.
    const std::pair<const char*, const char*> cases[] = {
        { "* * * * *", "* * * * *" },
        { "@daily", "0 0 * * *" },
        { " @Daily ", "0 0 * * *" },
        { "@MIDNIGHT", "0 0 * * *" },
        { "@weekly", "0 0 * * 0" },
        { "@monthly", "0 0 1 * *" },
        { "@yearly", "0 0 1 1 *" },
        { "@annually", "0 0 1 1 *" },
        { "@hourly", "0 * * * *" },
        { "*/15 9-10 * * mon-fri", "0,15,30,45 9,10 * * 1,2,3,4,5" },
        { "5/15 * * * *", "5,20,35,50 * * * *" },
        { "1_0 * * * *", "10 * * * *" },
        { "+5 * * * *", "5 * * * *" },
        { "-0 * * * *", "0 * * * *" },
        { "\t0\t0  1 JAN,December *", "0 0 1 1,12 *" },
        { "* * * may SUNDAY", "* * * 5 0" },
        { "* * * * 7", "* * * * 0" },
        { "* * * * 1-7", "* * * * *" },
        { "* * */1 * *", "* * * * *" },
        { "0 0 31 2 *", "0 0 31 2 *" },
        // Errors: 0 syntax, 1 step, 2 descending, 3 out of range, 4 too many fields, 5 too few.
        { "@reboot", "error 0" },
        { "@REBOOT", "error 0" },
        { "1,,2 * * * *", "error 0" },
        { "1, * * * *", "error 0" },
        { ",1 * * * *", "error 0" },
        { "*/200 * * * *", "error 1" },
        { "*/0 * * * *", "error 1" },
        { "*/128 * * * *", "error 1" },
        { "*/-1 * * * *", "error 1" },
        { "*/x * * * *", "error 1" },
        { "1/ * * * *", "error 1" },
        { "1/2/3 * * * *", "error 1" },
        { "* * * * mon-sun", "error 2" },
        { "10-5 * * * *", "error 2" },
        { "60 * * * *", "error 3" },
        { "jan * * * *", "error 3" },
        { "-5 * * * *", "error 3" },
        { "*-5 * * * *", "error 3" },
        { "5- * * * *", "error 3" },
        { "256 * * * *", "error 3" },
        { "_5 * * * *", "error 3" },
        { "5_ * * * *", "error 3" },
        { "* * 0 * *", "error 3" },
        { "* * * 13 *", "error 3" },
        { "* * * * 8", "error 3" },
        { "* * * * * *", "error 4" },
        { "60 * * * * *", "error 4" },
        { "* * * *", "error 5" },
        { "", "error 5" },
        { "   ", "error 5" },
    };
    for (auto [text, want] : cases)
        EXPECT_EQ(normalized(text), want) << '"' << text << '"';
}

TEST(CronExpression, DayFieldsWrittenAsStar)
{
    auto star = parse("0 9 * * 1");
    ASSERT_TRUE(star.has_value());
    // The flag records how the field was written, not which days it selects.
    EXPECT_TRUE(star->days_is_star);
    EXPECT_FALSE(star->weekdays_is_star);
    auto every = parse("0 9 */1 * 1");
    ASSERT_TRUE(every.has_value());
    EXPECT_FALSE(every->days_is_star);
}

TEST(CronExpression, Messages)
{
    // The whole message is compared, so a change of wording must be made here as well.
    EXPECT_EQ(message(ParseError::too_many_fields),
        "Invalid cron expression: too many fields. Kiv.cron uses 5 fields (minute hour day month weekday) \xe2\x80\x94 seconds are not supported");
    EXPECT_EQ(message(ParseError::descending),
        "Invalid cron expression: range must be ascending (use 'a,b' or 'a-max,0-b' for wrap-around)");
}

TEST(CronExpression, NextOccurrence)
{
    struct Case {
        const char* expression;
        // Milliseconds since the epoch, in UTC. An empty want means that no occurrence exists.
        double from;
        std::optional<double> want;
    };
    const Case cases[] = {
        { "* * * * *", 1710074096789, 1710074100000 },      // 2024-03-10T12:34:56.789Z -> the next whole minute
        { "0 0 29 2 *", 1740787200000, 1835395200000 },     // 2025-03-01 -> 2028-02-29
        { "0 0 31 2 *", 1740787200000, std::nullopt },      // never
        { "30 2 * * *", 1704076200000, 1704162600000 },     // exactly on an occurrence -> the next day's
        { "0 9 1 * 1", 1704153600000, 1704704400000 },      // Tue 2024-01-02 -> Monday 2024-01-08 09:00
        { "0 9 */1 * 1", 1704153600000, 1704186000000 },    // either day rule: every day matches
        { "0 9 * * 1", 1704153600000, 1704704400000 },      // day written "*": Mondays only
        { "@yearly", 1717200000000, 1735689600000 },        // -> 2025-01-01
        { "0 0 * * 7", 1704067200000, 1704585600000 },      // Sunday 2024-01-07
        { "0 0 1 1 *", -18489600000, 0 },                   // 1969-06-01 -> the epoch
        { "0 0 * * *", 1706745570000, 1706745600000 },      // 2024-01-31T23:59:30Z -> 2024-02-01
    };
    for (const Case& k : cases) {
        auto parsed = parse(k.expression);
        ASSERT_TRUE(parsed.has_value()) << k.expression;
        EXPECT_EQ(next_occurrence(*parsed, k.from), k.want) << k.expression << " from " << k.from;
    }
    auto every = parse("* * * * *");
    // 9e15 lies beyond the 8.64e15 milliseconds a JavaScript Date can hold, so even an expression
    // matching every minute has no next time. NaN likewise gives none.
    EXPECT_EQ(next_occurrence(*every, 9e15), std::nullopt);
    EXPECT_EQ(next_occurrence(*every, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

}  // namespace
}  // namespace kiv::CronExpr
