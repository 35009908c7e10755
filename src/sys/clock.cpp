/*
 * Answers monotonic time reads from the fake-timer value when one is set, otherwise from the
 * system clock.
 */
#include "sys/clock.h"

#include "platform/clock.h"

namespace kiv {

namespace {

// The one system read of the monotonic clock (CLOCK_MONOTONIC nanoseconds; 0 when the read fails).
MonotonicTime system_monotonic_now()
{
    const uint64_t nanoseconds = plat::clock_uptime_raw_ns();
    return {static_cast<int64_t>(nanoseconds / 1'000'000'000), static_cast<int64_t>(nanoseconds % 1'000'000'000)};
}

} // namespace

MonotonicTime monotonic_time_from_nanoseconds(int64_t nanoseconds)
{
    constexpr int64_t per_second = 1'000'000'000;
    int64_t seconds = nanoseconds / per_second;
    int64_t rest = nanoseconds % per_second;
    // Division truncates toward zero, so a negative remainder borrows a second: -1,500,000,000
    // gives -1 and -500,000,000, then -2 and 500,000,000.
    if (rest < 0) {
        seconds -= 1;
        rest += per_second;
    }
    return {seconds, rest};
}

MonotonicTime monotonic_now()
{
    // One load serves both the test and the use, so a concurrent unset cannot slip the sentinel
    // through as a time.
    int64_t fake = fake_timer_clock::value.load(std::memory_order_relaxed);
    if (fake != fake_timer_clock::not_set)
        return monotonic_time_from_nanoseconds(fake);
    return system_monotonic_now();
}

} // namespace kiv
