/*
 * Routes fatal errors to the registered crash handler entry or, while none is registered, writes a
 * short message to standard error and aborts. Each public function takes its own return address,
 * so that the trace starts at the code that failed; this is why they must not be inlined.
 * set_entries publishes the two pointers with release stores, which pair with the acquire loads
 * made when an error is reported.
 */
#include "base/panic.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kiv {

namespace crash_handler {

std::atomic<uint8_t> crashing_threads { 0 };
std::atomic<bool> installed { false };

namespace {
std::atomic<void (*)(std::string_view, uintptr_t)> panic_entry { nullptr };
std::atomic<void (*)(uintptr_t)> out_of_memory_entry { nullptr };
}

void set_entries(Entries entries)
{
    panic_entry.store(entries.panic, std::memory_order_release);
    out_of_memory_entry.store(entries.out_of_memory, std::memory_order_release);
}

}

namespace {

[[noreturn]] void fallback_abort(std::string_view message)
{
    // No crash handler yet: the shortest report that still says what happened.
    (void)!::write(2, "panic: ", 7);
    (void)!::write(2, message.data(), message.size());
    (void)!::write(2, "\n", 1);
    std::abort();
}

[[noreturn]] void panic_at(std::string_view message, uintptr_t first_address)
{
    if (auto entry = crash_handler::panic_entry.load(std::memory_order_acquire))
        entry(message, first_address);
    // Reached without an entry, and also if an entry returns, which keeps the noreturn promise.
    fallback_abort(message);
}

}

__attribute__((noinline)) void panic_with_message(std::string_view message)
{
    panic_at(message, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

__attribute__((noinline)) void panic_fmt(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the uncut length: 2000 becomes 1023, the characters really in the buffer.
    // A negative result gives an empty message.
    size_t length = n < 0 ? 0 : (size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
    panic_at(std::string_view(buffer, length), reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

__attribute__((noinline)) void out_of_memory()
{
    if (auto entry = crash_handler::out_of_memory_entry.load(std::memory_order_acquire))
        entry(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    fallback_abort("Kiv ran out of memory");
}

}
