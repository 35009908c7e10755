#include "sql/sql_time_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

TEST(SqlTimeText, TimeOfDay)
{
    struct Case {
        int64_t microseconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00:00"},
        {45'296'789'000, "12:34:56.789"},
        {250'000, "00:00:00.25"},
        {1, "00:00:00.000001"},
        {86'400'000'000, "24:00:00"},  // hours are not reduced modulo 24
        {86'399'999'999, "23:59:59.999999"},
        {3'600'000'000 + 60'000'000 + 1'000'000 + 100'000, "01:01:01.1"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        const size_t n = formatTimeOfDay(c.microseconds, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), c.text);
        EXPECT_EQ(buffer[n], 0);
    }
}

TEST(SqlTimeText, TimeOfDayWithZone)
{
    struct Case {
        int64_t microseconds;
        int32_t zone;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "00:00:00+00"},
        {45'296'789'000, -19'800, "12:34:56.789+05:30"},  // five and a half hours east
        {0, 18'000, "00:00:00-05"},                        // five hours west
        {0, 3'630, "00:00:00-01"},                         // offset seconds are dropped
        {250'000, -3'600 * 14, "00:00:00.25+14"},
        {0, 34'200 + 60 * 15, "00:00:00-09:45"},
    };
    for (const Case& c : cases) {
        char buffer[48];
        const size_t n = formatTimeOfDayWithZone(c.microseconds, c.zone, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), c.text);
        EXPECT_EQ(buffer[n], 0);
    }
}

TEST(SqlTimeText, SmallBuffersAreNeverOverrun)
{
    char buffer[8] = {};
    const size_t n = formatTimeOfDayWithZone(45'296'789'000, -19'800, buffer, 6);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::string(buffer, n), "12:34");
    EXPECT_EQ(buffer[5], 0);
    EXPECT_EQ(buffer[6], 0);
    EXPECT_EQ(formatTimeOfDay(1, buffer, 0), 0u);
    EXPECT_EQ(formatTimeOfDay(36'000'000'001, buffer, 6), 5u);
    EXPECT_STREQ(buffer, "10:00");
}

} // namespace
} // namespace kiv
