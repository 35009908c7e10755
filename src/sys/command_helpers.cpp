/*
 * Tests bytes for a plain ASCII identifier, and prints how long an install took from two real-time
 * clock readings.
 */
#include "sys/command_helpers.h"

#include <ctime>

#include "sys/output.h"

namespace kiv {

bool is_plain_identifier(const uint8_t* bytes, size_t length)
{
    if (length == 0)
        return false;
    // Only ASCII ranges count, so a UTF-8 name such as "é" (bytes 0xC3 0xA9) fails at its first
    // byte.
    auto is_letter = [](uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); };
    uint8_t first = bytes[0];
    if (!is_letter(first) && first != '$' && first != '_')
        return false;
    for (size_t i = 1; i < length; ++i) {
        uint8_t byte = bytes[i];
        if (!is_letter(byte) && !(byte >= '0' && byte <= '9') && byte != '$' && byte != '_')
            return false;
    }
    return true;
}

namespace init {

// A difference of 1,999,999 ns gives 1; a real-time clock set back between the readings can give a
// negative result.
int64_t elapsed_milliseconds(int64_t start_ns, int64_t now_ns) { return (now_ns - start_ns) / 1'000'000; }

int64_t realtime_now_ns()
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 0;
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void print_install_timing(int64_t start_ns)
{
    Output::write_str(false, "\n");
    Output::print_elapsed(static_cast<double>(elapsed_milliseconds(start_ns, realtime_now_ns())));
    if (Output::stderr_colors)
        Output::write_str(false, " \x1b[0m\x1b[2mkiv install\x1b[0m\n");
    else
        Output::write_str(false, " kiv install\n");
    // Standard error is flushed before standard output is written, so the final line feed cannot
    // overtake the timing line.
    Output::flush();
    Output::write_str(true, "\n");
    Output::flush();
}

} // namespace init

} // namespace kiv
