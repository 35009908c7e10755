#pragma once
// Per-thread stack bounds for the stack-overflow checks of recursive code (parsers, printers).
// Fewer than 0x20001 bytes between the current stack position and the limit is a stack overflow.

#include <cstddef>
#include <cstdint>

namespace kiv {

struct StackCheck {
    uintptr_t top = 0;    // highest address of the thread's stack
    uintptr_t limit = 0;  // top minus the stack size: the lowest usable address

    // Bytes that must remain below the current position for a descent to be allowed.
    static constexpr size_t overflow_margin = 0x20000;
    // Main-thread stack size assumed when RLIMIT_STACK is unlimited.
    static constexpr size_t unlimited_main_stack_size = 8 * 1024 * 1024;

    // Records the calling thread's bounds: the main thread's limit is top minus the soft RLIMIT_STACK
    // (8 MiB when unlimited), other threads' top minus their stack size. Returns the thread's record;
    // a thread's later calls return it as recorded.
    static StackCheck* configure_thread();
    // The same from bounds the caller already holds (the engine reads them when it first meets a
    // thread), so the thread's maps are not parsed a second time.
    static StackCheck* configure_thread(uintptr_t thread_top, size_t thread_size);
    // The main thread's stack size: the soft RLIMIT_STACK, 8 MiB when unlimited (no bounds read).
    static size_t main_stack_size();

    // The calling thread's record; configured on first use when the thread did not do it at start.
    static const StackCheck& current();

    // The lowest usable stack address of the calling thread, for parsers that keep it in their state.
    static uintptr_t stack_limit() { return current().limit; }

    // True when more than `overflow_margin` bytes are left below the caller's frame.
    static bool is_safe_to_recurse() { return is_safe_to_recurse(stack_limit()); }
    static bool is_safe_to_recurse(uintptr_t limit) {
        uintptr_t here = current_position();
        return here > limit && here - limit > overflow_margin;
    }

    static uintptr_t current_position() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }
};

}  // namespace kiv
