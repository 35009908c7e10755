/*
 * Formats microseconds since midnight, with or without a zone offset, into the caller's buffer.
 * The zone variant lets the plain one write first and then appends at the returned length, over
 * the terminating NUL, so that length has to be the one of the stored text and not the one
 * snprintf asked for.
 */
#include "sql/sql_time_text.h"

#include <cstdio>
#include <cstdlib>

namespace kiv {

namespace {

// snprintf's length, bounded by what the buffer holds.
size_t written(int n, size_t size)
{
    // snprintf returns the length it wanted: 15 for a buffer of 10 becomes 9, the characters
    // stored before the NUL.
    if (n < 0 || size == 0)
        return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

} // namespace

size_t formatTimeOfDay(int64_t microseconds, char* buffer, size_t size)
{
    const int64_t hours = microseconds / 3'600'000'000LL;
    const int64_t seconds = microseconds / 1'000'000;
    const int64_t minutes = (seconds % 3600) / 60;
    const int64_t secs = seconds % 60;
    const int64_t fraction = microseconds % 1'000'000;
    if (fraction == 0)
        return written(std::snprintf(buffer, size, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                                     static_cast<long long>(minutes), static_cast<long long>(secs)),
                       size);
    const int full = std::snprintf(buffer, size, "%02lld:%02lld:%02lld.%06lld", static_cast<long long>(hours),
                                   static_cast<long long>(minutes), static_cast<long long>(secs),
                                   static_cast<long long>(fraction));
    size_t length = written(full, size);
    if (full < 0 || static_cast<size_t>(full) >= size)
        return length;  // cut short: the zeros left are not the fraction's trailing ones
    // 13:05:09.250000 becomes 13:05:09.25. The fraction is not zero here, so the loop stops inside
    // it and cannot eat zeros of the seconds.
    while (length > 0 && buffer[length - 1] == '0')
        length--;
    if (length > 0 && buffer[length - 1] == '.')
        length--;
    if (size > 0)
        buffer[length] = 0;
    return length;
}

size_t formatTimeOfDayWithZone(int64_t microseconds, int32_t zone_seconds, char* buffer, size_t size)
{
    const size_t length = formatTimeOfDay(microseconds, buffer, size);
    if (size == 0)
        return 0;
    // Seconds west of UTC: a positive value is behind UTC.
    const char sign = zone_seconds <= 0 ? '+' : '-';
    // Widened first, since the lowest int32_t has no positive counterpart in 32 bits.
    const int64_t absolute = std::llabs(static_cast<int64_t>(zone_seconds));
    const long long hours = absolute / 3600;
    const long long minutes = (absolute % 3600) / 60;
    char* zone = buffer + length;
    const size_t room = size - length;
    // An offset of -19800 prints +05:30, and 18000 prints -05.
    const int n = minutes > 0 ? std::snprintf(zone, room, "%c%02lld:%02lld", sign, hours, minutes)
                              : std::snprintf(zone, room, "%c%02lld", sign, hours);
    return length + written(n, room);
}

} // namespace kiv
