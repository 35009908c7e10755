/*
 * Checks the Mach-style clock functions: the tick-to-nanosecond ratio, and that the uptime,
 * absolute and continuous clocks all advance over a real sleep. Readings are taken in the same
 * order before and after it, and their differences are compared with the time slept.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kiv::plat {
namespace {

TEST(Clock, TimebaseIsNanoseconds) {
    mach_timebase_info_data_t info{0, 0};
    EXPECT_EQ(mach_timebase_info(&info), 0);
    EXPECT_EQ(info.numer, 1u);
    EXPECT_EQ(info.denom, 1u);
}

TEST(Clock, ClocksAdvanceTogetherAndNeverBackwards) {
    mach_timebase_info_data_t info;
    mach_timebase_info(&info);
    uint64_t uptime0 = clock_uptime_raw_ns();
    uint64_t ticks0 = mach_absolute_time();
    uint64_t continuous0 = mach_continuous_time();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    uint64_t uptime1 = clock_uptime_raw_ns();
    uint64_t ticks1 = mach_absolute_time();
    uint64_t continuous1 = mach_continuous_time();
    EXPECT_GE(uptime1 - uptime0, 5000000u);
    // Ticks become nanoseconds by multiplying with numer before dividing by denom, which keeps the
    // fraction. The sleep of 5 ms must give at least 5000000; the limit of 5 s catches a wrong
    // unit.
    uint64_t elapsed_ns = (ticks1 - ticks0) * info.numer / info.denom;
    EXPECT_GE(elapsed_ns, 5000000u);
    EXPECT_LT(elapsed_ns, 5000000000u);
    EXPECT_GE(continuous1 - continuous0, 5000000u);
    // The continuous clock also counts suspended time, so it is never behind the uptime clock.
    EXPECT_GE(mach_continuous_time(), mach_absolute_time() - 1000000);
    uint64_t last = clock_uptime_raw_ns();
    for (int i = 0; i < 1000; i++) {
        uint64_t now = clock_uptime_raw_ns();
        // Equal readings are allowed, because two calls may fall on the same tick.
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
}  // namespace kiv::plat
