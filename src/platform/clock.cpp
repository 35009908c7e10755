/*
 * Reads Linux clocks as one 64-bit nanosecond count: seconds are widened before the
 * multiplication, so 2 s and 5 ns give 2000000005, and the 1/1 timebase leaves ticks unchanged.
 */
#include "platform/clock.h"

#include <ctime>

namespace kiv::plat {
namespace {

uint64_t read_ns(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

uint64_t clock_uptime_raw_ns() { return read_ns(CLOCK_MONOTONIC); }

uint64_t mach_absolute_time() { return read_ns(CLOCK_MONOTONIC); }

int mach_timebase_info(mach_timebase_info_data_t* info) {
    info->numer = 1;
    info->denom = 1;
    return 0;
}

uint64_t mach_continuous_time() { return read_ns(CLOCK_BOOTTIME); }

}  // namespace kiv::plat
