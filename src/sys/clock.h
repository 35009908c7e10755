#pragma once
// The monotonic clock read that honours the test runner's fake timers: while the fake-timer clock
// is set, every monotonic time read returns its value instead of the system clock.

#include <atomic>
#include <cstdint>

namespace kiv {

struct MonotonicTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0; // 0 to 999,999,999, also when seconds is negative
};

namespace fake_timer_clock {

inline constexpr int64_t not_set = INT64_MIN;

// One process-wide count of nanoseconds; the test runner's fake timers set it (0 on install) and
// advance it on their JavaScript thread. Relaxed atomics keep the plain-load cost without a data race.
inline std::atomic<int64_t> value{not_set};

inline void set(int64_t nanoseconds) { value.store(nanoseconds, std::memory_order_relaxed); }
inline void unset() { value.store(not_set, std::memory_order_relaxed); }
inline bool is_set() { return value.load(std::memory_order_relaxed) != not_set; }

} // namespace fake_timer_clock

// Splits a nanosecond count by floor division, so -1 ns is (-1 s, 999,999,999 ns).
MonotonicTime monotonic_time_from_nanoseconds(int64_t nanoseconds);

// The fake-timer clock when set, otherwise CLOCK_MONOTONIC (zero when the read fails).
MonotonicTime monotonic_now();

} // namespace kiv
