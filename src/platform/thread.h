#pragma once
// Thread identity, names, stacks and starts (pthread_threadid_np, pthread_setname_np,
// pthread_get_stackaddr_np / pthread_get_stacksize_np) with their Darwin meaning.

#include <cstddef>
#include <cstdint>

namespace kiv::plat {

// Darwin's default for secondary threads; Linux would give RLIMIT_STACK (often 8 MiB), so thread starts
// that pass no size get this one.
inline constexpr size_t default_thread_stack_size = 512 * 1024;

// Linux accepts 15 bytes and a NUL, and refuses longer names entirely.
inline constexpr size_t max_thread_name_bytes = 15;

// Names the calling thread; longer names are cut to 15 bytes (never inside a UTF-8 sequence).
void set_current_thread_name(const char* name);

// The calling thread's kernel id widened to 64 bits; the main thread's id equals the process id.
uint64_t current_thread_id();

bool is_main_thread();

// The calling thread's stack: `top` is the highest address (Darwin's stack address), `size` the usable
// bytes below it. Reads /proc on the main thread and may allocate: call at thread start, never from a
// signal handler. False when the system cannot tell.
bool current_thread_stack(uintptr_t& top, size_t& size);

// Starts a detached thread running `entry(argument)` with `stack_size` bytes of stack (0 = the Darwin
// default above). Allocates nothing of ours. Returns 0 or the errno of the failed start.
int start_detached_thread(size_t stack_size, void* (*entry)(void*), void* argument);

// How late the kernel may end the calling thread's sleeps to merge wakeups, in nanoseconds (50 us by
// default); threads it starts inherit it. 0 when the system cannot tell.
uint64_t current_thread_timer_slack();

// Sets that slack; at least 1 ns (0 would mean the default again).
void set_current_thread_timer_slack(uint64_t nanoseconds);

// For its lifetime the calling thread has almost no timer slack, so that a thread it starts (a
// sampler sleeping 100 us between samples) inherits none; the caller's own comes back after.
class ThreadsStartWithoutSlack {
public:
    ThreadsStartWithoutSlack() : m_saved(current_thread_timer_slack()) { set_current_thread_timer_slack(1); }
    ~ThreadsStartWithoutSlack()
    {
        if (m_saved)
            set_current_thread_timer_slack(m_saved);
    }
    ThreadsStartWithoutSlack(const ThreadsStartWithoutSlack&) = delete;
    ThreadsStartWithoutSlack& operator=(const ThreadsStartWithoutSlack&) = delete;

private:
    uint64_t m_saved;
};

// Processors this process may run on (its affinity mask), at least 1.
unsigned available_processor_count();

}  // namespace kiv::plat
