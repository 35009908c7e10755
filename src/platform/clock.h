#pragma once
// Darwin clocks on Linux. CLOCK_UPTIME_RAW does not exist here; CLOCK_MONOTONIC stops during
// suspend just like it. mach_absolute_time ticks are nanoseconds (timebase 1/1), kept as a tick
// count plus a timebase so that callers' tick arithmetic stays as written. The continuous clock
// keeps counting through suspend (CLOCK_BOOTTIME).

#include <cstdint>

namespace kiv::plat {

struct mach_timebase_info_data_t {
    uint32_t numer;
    uint32_t denom;
};

// Nanoseconds of CLOCK_MONOTONIC.
uint64_t clock_uptime_raw_ns();

// Ticks of the monotonic clock; multiply by numer / denom for nanoseconds.
uint64_t mach_absolute_time();

// Fills the timebase (always 1/1 here); returns 0 (KERN_SUCCESS).
int mach_timebase_info(mach_timebase_info_data_t* info);

// Ticks of a clock that also counts time spent suspended.
uint64_t mach_continuous_time();

}  // namespace kiv::plat
