#pragma once
// Text of PostgreSQL time (type 1083) and timetz (type 1266) values from their binary wire form,
// already in host byte order: microseconds since midnight, and the zone offset in seconds west of
// UTC. Hours are not reduced modulo 24 ("24:00:00" is the end of the day).

#include <cstddef>
#include <cstdint>

namespace kiv {

// "HH:MM:SS" with ".ffffff" when there is a fraction, trailing zeros removed. Writes at most
// `size` bytes including the terminating NUL and returns the text's length (0 when `size` is 0;
// the text is cut to fit a smaller buffer).
size_t formatTimeOfDay(int64_t microseconds, char* buffer, size_t size);
// The time text followed by "+HH" or "-HH", and ":MM" when the offset has minutes. The stored offset
// counts seconds west of UTC, so the sign is "+" for 0 or negative values. Offset seconds are
// dropped.
size_t formatTimeOfDayWithZone(int64_t microseconds, int32_t zone_seconds, char* buffer, size_t size);

} // namespace kiv
