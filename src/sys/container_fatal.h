#pragma once
// Fatal ends of the shared containers (capacity overflow, out of memory, bounds).
// They print one line to standard error and abort; the crash handler takes over once it is installed.

namespace kiv::container_fatal {

[[noreturn]] void fail(const char* message);
[[noreturn]] void out_of_memory();

} // namespace kiv::container_fatal
