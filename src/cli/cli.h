#pragma once

#include "sys/any_error.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace kiv::cli {

// Records the main thread and the start time, creates the main thread's heap, runs `main`; an error
// code that comes back ends the process through the top-level error exit (exit code 1).
void start();

// Decides what the process is and runs it; most roads end the process themselves. Returns an
// AnyError code, 0 for success.
AnyErrorCode main();

// Whether a first argument names a file rather than a command word: ".", "/", "..", "./", a path that
// begins with "/", "./" or "../", or a last component (after "/" or "\\") with a ".".
bool is_path_like(std::string_view argument);

// Ends the process through one path of the crash handler: "segfault", "panic", "rootError",
// "outOfMemory", "raiseIgnoringPanicHandler", "concurrentPanic"; an unknown name exits with code 1.
AnyErrorCode run_crash_probe(std::string_view probe);

// Nanoseconds since the Unix epoch at `start`; 0 before.
__int128 start_time();

}
