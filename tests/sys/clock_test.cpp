/*
 * Checks how monotonic_now splits a time into seconds and nanoseconds, first with a fake time set
 * by the test, then with the system clock once the fake is unset.
 */
#include "sys/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kiv {
namespace {

// Unsets the fake time on scope exit, even when a failed ASSERT returns early, so it cannot reach
// later tests.
struct FakeClockGuard {
    ~FakeClockGuard() { fake_timer_clock::unset(); }
};

TEST(MonotonicClock, FakeTimerClockSplitsByFloorDivision)
{
    FakeClockGuard guard;
    // Nanoseconds stay in 0 to 999,999,999 for negative times too: -1 becomes -1 s plus
    // 999,999,999 ns, because the seconds round down.
    struct Case {
        int64_t fake;
        int64_t seconds;
        int64_t nanoseconds;
    } cases[] = {
        {0, 0, 0},
        {1'500'000'000, 1, 500'000'000},
        {-1, -1, 999'999'999},
        {-1'000'000'000, -1, 0},
        {-1'000'000'001, -2, 999'999'999},
        {999'999'999, 0, 999'999'999},
        {INT64_MAX, INT64_MAX / 1'000'000'000, INT64_MAX % 1'000'000'000},
        {INT64_MIN + 1, INT64_MIN / 1'000'000'000 - 1, 1'000'000'000 + (INT64_MIN + 1) % 1'000'000'000},
    };
    for (const Case& c : cases) {
        fake_timer_clock::set(c.fake);
        ASSERT_TRUE(fake_timer_clock::is_set());
        MonotonicTime now = monotonic_now();
        EXPECT_EQ(now.seconds, c.seconds) << c.fake;
        EXPECT_EQ(now.nanoseconds, c.nanoseconds) << c.fake;
    }
}

TEST(MonotonicClock, UnsetClockReadsTheSystemClockAndNeverGoesBack)
{
    fake_timer_clock::set(42);
    fake_timer_clock::unset();
    EXPECT_FALSE(fake_timer_clock::is_set());

    // Read before the first monotonic_now, so its seconds are a lower bound for everything that
    // follows.
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    MonotonicTime previous = monotonic_now();
    for (int i = 0; i < 1000; ++i) {
        MonotonicTime now = monotonic_now();
        ASSERT_GE(now.nanoseconds, 0);
        ASSERT_LT(now.nanoseconds, 1'000'000'000);
        // Equal readings are allowed, as the clock need not advance between two calls.
        ASSERT_TRUE(now.seconds > previous.seconds ||
                    (now.seconds == previous.seconds && now.nanoseconds >= previous.nanoseconds));
        previous = now;
    }
    EXPECT_GE(previous.seconds, static_cast<int64_t>(before.tv_sec));
}

} // namespace
} // namespace kiv
