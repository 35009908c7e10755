#pragma once
// Blocking on 32-bit words instead of the C library's condition variables: the futex layer and the
// condition, one-shot event, wait group and reader-writer lock built on it. Nothing here allocates
// or owns a kernel object; every primitive lives inside the record it protects and is valid zeroed.

#include <atomic>
#include <cstdint>

#include "platform/unfair_lock.h"

namespace kiv {

// Mutual exclusion is always the platform's small unfair lock.
using Mutex = plat::UnfairLock;

struct Futex {
    // Sleeps while `word` holds `expected`; may return spuriously, so callers re-check.
    static void wait(const std::atomic<uint32_t>* word, uint32_t expected);
    // Same with a limit; true when the limit passed. A limit of 0 only compares, without a system call.
    static bool timed_wait(const std::atomic<uint32_t>* word, uint32_t expected, bool has_limit, uint64_t limit_ns);
    // Wakes one sleeper for a count of 1, every sleeper for any other non-zero count, nobody for 0.
    static void wake(const std::atomic<uint32_t>* word, uint32_t count);
};

// A wait limit measured from the moment the deadline was made.
struct FutexDeadline {
    uint64_t has_limit = 0;
    uint64_t limit_ns = 0;
    uint64_t start_ns = 0;  // monotonic (uptime) clock

    static FutexDeadline make(bool has_limit, uint64_t limit_ns);
    // True when the deadline passed; a passed deadline costs no system call.
    bool wait(const std::atomic<uint32_t>* word, uint32_t expected) const;
};

// Always used with a Mutex held by the caller. At most 65,535 simultaneous waiters.
class Condition {
public:
    // True on timeout, false when signalled; the lock is held again on return either way.
    bool timed_wait(Mutex& lock, bool has_limit, uint64_t limit_ns);
    void wait(Mutex& lock);
    // Callers may hold the lock or not.
    void signal();
    void broadcast();

    // Inspection for tests and assertions.
    uint32_t waiters() const { return state_.load(std::memory_order_relaxed) & 0xffff; }
    uint32_t pending_signals() const { return state_.load(std::memory_order_relaxed) >> 16; }

private:
    void post(bool all);

    std::atomic<uint32_t> state_{0};  // bits 0-15 waiters, 16-31 posted signals
    std::atomic<uint32_t> epoch_{0};  // the futex word; bumped by every signal
};

// A one-shot event: once set, every wait returns at once.
class ResetEvent {
public:
    // True on timeout.
    bool timed_wait(bool has_limit, uint64_t limit_ns);
    void wait();
    void set();
    bool is_set() const { return word_.load(std::memory_order_acquire) == set_value; }

private:
    static constexpr uint32_t unset_value = 0, waiting_value = 1, set_value = 2;
    std::atomic<uint32_t> word_{unset_value};
};

class WaitGroup {
public:
    void add(uint64_t n);
    void finish();
    // Returns when the count is 0.
    void wait();

private:
    std::atomic<uint64_t> count_{0};
    Condition cond_;
    Mutex lock_;
};

// Writers take turns through `writer_lock_`; a writer that finds readers waits on a small semaphore
// that the last reader posts. A reader that arrives while a writer waits or holds queues behind it.
class RwLock {
public:
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

private:
    static constexpr uint64_t is_writing = 1;
    static constexpr uint64_t writer = 2;
    static constexpr uint64_t writer_mask = 0xffff'fffeULL;  // bits 1-31
    static constexpr uint64_t reader = 1ULL << 32;
    static constexpr uint64_t reader_mask = 0x7fff'ffffULL << 32;  // bits 32-62

    void semaphore_wait();
    void semaphore_post();

    std::atomic<uint64_t> state_{0};
    Condition sem_cond_;
    uint64_t sem_permits_ = 0;
    Mutex sem_lock_;
    Mutex writer_lock_;
};

}  // namespace kiv
