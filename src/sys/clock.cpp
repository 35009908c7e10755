#include "sys/clock.h"

#include <ctime>

namespace kiv {

namespace {

// The one system read of the monotonic clock.
MonotonicTime system_monotonic_now()
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return {};
    return {static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec)};
}

} // namespace

MonotonicTime monotonic_time_from_nanoseconds(int64_t nanoseconds)
{
    constexpr int64_t per_second = 1'000'000'000;
    int64_t seconds = nanoseconds / per_second;
    int64_t rest = nanoseconds % per_second;
    if (rest < 0) {
        seconds -= 1;
        rest += per_second;
    }
    return {seconds, rest};
}

MonotonicTime monotonic_now()
{
    int64_t fake = fake_timer_clock::value.load(std::memory_order_relaxed);
    if (fake != fake_timer_clock::not_set)
        return monotonic_time_from_nanoseconds(fake);
    return system_monotonic_now();
}

} // namespace kiv
