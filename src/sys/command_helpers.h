#pragma once
// Small routines that commands call at fixed points: the plain-identifier test of property keys and
// the timing line the project-initialisation command prints after installing dependencies.

#include <cstddef>
#include <cstdint>

namespace kiv {

// True for a non-empty ASCII identifier: a letter, '$' or '_', then letters, digits, '$' or '_'.
// The console formatter prints keys that pass without quotes.
bool is_plain_identifier(const uint8_t* bytes, size_t length);

namespace init {

// Whole milliseconds (rounded toward zero) from `start_ns` to `now_ns`, both real-time nanoseconds.
int64_t elapsed_milliseconds(int64_t start_ns, int64_t now_ns);

// The real-time clock in nanoseconds.
int64_t realtime_now_ns();

// "\n" on standard error, the elapsed time since `start_ns` (real-time clock), " kiv install" (dim
// when standard error has colours) and a line feed; flushes; then "\n" on standard output, flushed.
void print_install_timing(int64_t start_ns);

} // namespace init

} // namespace kiv
