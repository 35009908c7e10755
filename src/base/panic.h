#pragma once
// Fatal errors of the runtime's own code. A panic never returns: once the crash handler is installed
// it writes the crash report and ends the process; before that (or in unit tests) the message goes
// to standard error and the process aborts.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace kiv {

[[noreturn]] void panic_with_message(std::string_view message);
// printf-style; the text is cut at 1,024 bytes.
[[noreturn]] void panic_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The allocation-failure handler: reports out of memory through the crash handler.
[[noreturn]] void out_of_memory();

namespace crash_handler {

// Threads inside the crash path; a thread that exits the process while it is not 0 parks for ever.
extern std::atomic<uint8_t> crashing_threads;
// Set once the fatal-signal handlers are installed.
extern std::atomic<bool> installed;

// The crash handler's entries, registered by `crash_handler::init` (the layer above). `first_address`
// is where the trace starts (a return address), 0 for "the caller of the entry".
struct Entries {
    void (*panic)(std::string_view message, uintptr_t first_address);
    void (*out_of_memory)(uintptr_t first_address);
};
void set_entries(Entries entries);

}

}
