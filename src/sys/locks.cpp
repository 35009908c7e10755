/*
 * Puts threads to sleep on 32-bit words through the platform's ulock calls and builds blocking
 * primitives from that. Futex makes the system calls, FutexDeadline works out how much of a limit
 * is left at each sleep, and Condition and ResetEvent loop around it because a sleep can end
 * early. WaitGroup and RwLock's semaphore sit on Condition. State is changed before the wake and
 * checked again after it, which keeps wakes from being lost.
 */
#include "sys/locks.h"

#include <cerrno>

#include "base/panic.h"
#include "platform/clock.h"
#include "platform/futex.h"

namespace kiv {
namespace {

// With ULF_NO_ERRNO a failure comes back as a negative error number, hence the switches on
// -result.
constexpr uint32_t wait_operation = plat::UL_COMPARE_AND_WAIT | plat::ULF_NO_ERRNO;
constexpr uint32_t wake_all_flag = plat::ULF_WAKE_ALL;

// Deadlines run on the uptime clock, which stops during suspend.
uint64_t uptime_ns() { return plat::clock_uptime_raw_ns(); }

void* address_of(const std::atomic<uint32_t>* word) {
    return const_cast<std::atomic<uint32_t>*>(word);
}

[[noreturn]] void unreachable_timeout() { panic_with_message("internal error: entered unreachable code"); }

}  // namespace

void Futex::wait(const std::atomic<uint32_t>* word, uint32_t expected) {
    for (;;) {
        int result = plat::ulock_wait2(wait_operation, address_of(word), expected, 0, 0);
        if (result >= 0) return;
        switch (-result) {
        // The call was made without a limit, so a timeout only means sleeping again.
        case ETIMEDOUT:
            continue;
        // Both pass for a spurious wake; the caller checks its word again.
        case EINTR:
        case EFAULT:
            return;
        default:
            panic_with_message("Unexpected __ulock_wait() return code");
        }
    }
}

bool Futex::timed_wait(const std::atomic<uint32_t>* word, uint32_t expected, bool has_limit, uint64_t limit_ns) {
    // A timeout of 0 means no limit to the kernel, so a limit that has run out must be answered
    // here.
    if (has_limit && limit_ns == 0) return word->load(std::memory_order_acquire) == expected;
    int result = plat::ulock_wait2(wait_operation, address_of(word), expected, has_limit ? limit_ns : 0, 0);
    if (result >= 0) return false;
    switch (-result) {
    case ETIMEDOUT:
        return true;
    case EINTR:
    case EFAULT:
        return false;
    default:
        panic_with_message("Unexpected __ulock_wait() return code");
    }
}

void Futex::wake(const std::atomic<uint32_t>* word, uint32_t count) {
    if (count == 0) return;
    // The call wakes one sleeper or all of them: a count of 3 wakes all, and those with nothing to
    // take sleep again.
    uint32_t operation = wait_operation | (count == 1 ? 0 : wake_all_flag);
    for (;;) {
        int result = plat::ulock_wake(operation, address_of(word), 0);
        if (result >= 0) return;
        switch (-result) {
        case ENOENT:
            return;  // nobody was waiting
        case EINTR:
            continue;
        case EFAULT:
            panic_with_message("__ulock_wake() returned EFAULT unexpectedly");
        case EALREADY:
            panic_with_message("__ulock_wake() returned EALREADY unexpectedly");
        default:
            panic_with_message("Unexpected __ulock_wake() return code");
        }
    }
}

FutexDeadline FutexDeadline::make(bool has_limit, uint64_t limit_ns) {
    return FutexDeadline{has_limit ? 1u : 0u, limit_ns, uptime_ns()};
}

bool FutexDeadline::wait(const std::atomic<uint32_t>* word, uint32_t expected) const {
    if (!has_limit) {
        Futex::wait(word, expected);
        return false;
    }
    // Worked out anew on each call, so early wakes do not stretch the total: of a 5 ms limit with
    // 3 ms gone, 2 ms remain. Both differences stop at 0 instead of wrapping.
    uint64_t now = uptime_ns();
    uint64_t elapsed = now > start_ns ? now - start_ns : 0;
    uint64_t remaining = elapsed < limit_ns ? limit_ns - elapsed : 0;
    return Futex::timed_wait(word, expected, true, remaining);
}

// Condition ----------------------------------------------------------------------------------------

namespace {
constexpr uint32_t one_waiter = 1;
constexpr uint32_t one_signal = 1u << 16;
constexpr uint32_t waiter_mask = 0xffff;
}  // namespace

bool Condition::timed_wait(Mutex& lock, bool has_limit, uint64_t limit_ns) {
    // The epoch is read and the waiter counted before the lock is released. A post after the
    // unlock then finds the waiter and changes the epoch, so the sleep below returns at once
    // instead of missing it.
    uint32_t epoch = epoch_.load(std::memory_order_acquire);
    state_.fetch_add(one_waiter, std::memory_order_relaxed);
    lock.unlock();
    FutexDeadline deadline = FutexDeadline::make(has_limit, limit_ns);

    bool timed_out = false;
    for (;;) {
        if (deadline.wait(&epoch_, epoch)) {
            // Timed out; a signal posted meanwhile is still ours to take, so it is not lost.
            uint32_t state = state_.load(std::memory_order_relaxed);
            for (;;) {
                // One waiter with one signal is 0x00010001 and goes to 0; without a signal only
                // the waiter count falls.
                bool has_signal = state >= one_signal;
                uint32_t next = has_signal ? state - one_signal - one_waiter : state - one_waiter;
                if (state_.compare_exchange_weak(state, next,
                                                 has_signal ? std::memory_order_acquire : std::memory_order_relaxed,
                                                 std::memory_order_relaxed)) {
                    timed_out = !has_signal;
                    break;
                }
            }
            break;
        }
        // Reloaded before the state, since post() raises the state first and the epoch second. A
        // signal that comes too late for the state check then shows as a changed epoch and ends
        // the next sleep.
        epoch = epoch_.load(std::memory_order_acquire);
        uint32_t state = state_.load(std::memory_order_relaxed);
        bool consumed = false;
        while (state >= one_signal) {
            if (state_.compare_exchange_weak(state, state - one_signal - one_waiter, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                consumed = true;
                break;
            }
        }
        if (consumed) break;
    }

    lock.lock();
    return timed_out;
}

void Condition::wait(Mutex& lock) {
    // Without a limit the deadline never reports a timeout, so true cannot come back.
    if (timed_wait(lock, false, 0)) unreachable_timeout();
}

void Condition::post(bool all) {
    uint32_t state = state_.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t waiters = state & waiter_mask;
        uint32_t signals = state >> 16;
        if (waiters <= signals) return;  // every waiter already has its signal
        // Signals never outnumber waiters. With 3 waiters and 1 signal, a broadcast adds 2 and
        // takes the state from 0x00010003 to 0x00030003.
        uint32_t to_wake = all ? waiters - signals : 1;
        if (state_.compare_exchange_weak(state, state + to_wake * one_signal, std::memory_order_release,
                                         std::memory_order_relaxed)) {
            epoch_.fetch_add(1, std::memory_order_release);
            Futex::wake(&epoch_, to_wake);
            return;
        }
    }
}

void Condition::signal() { post(false); }

void Condition::broadcast() { post(true); }

// ResetEvent --------------------------------------------------------------------------------------

bool ResetEvent::timed_wait(bool has_limit, uint64_t limit_ns) {
    uint32_t seen = word_.load(std::memory_order_acquire);
    if (seen == unset_value) {
        // A failed exchange loads the current value into `seen`, so an event set meanwhile is
        // noticed below.
        if (word_.compare_exchange_strong(seen, waiting_value, std::memory_order_acquire, std::memory_order_acquire))
            seen = waiting_value;
    }
    if (seen == set_value) return false;

    FutexDeadline deadline = FutexDeadline::make(has_limit, limit_ns);
    for (;;) {
        bool timed_out = deadline.wait(&word_, waiting_value);
        // Checked before the timeout, so an event set just as the limit ran out counts as set.
        if (word_.load(std::memory_order_acquire) != waiting_value) return false;
        if (timed_out) return true;
    }
}

void ResetEvent::wait() {
    if (timed_wait(false, 0)) unreachable_timeout();
}

void ResetEvent::set() {
    if (word_.load(std::memory_order_relaxed) == set_value) return;
    // The system call is made only when a waiter has marked the word.
    if (word_.exchange(set_value, std::memory_order_release) == waiting_value) Futex::wake(&word_, UINT32_MAX);
}

// WaitGroup ---------------------------------------------------------------------------------------

void WaitGroup::add(uint64_t n) { count_.fetch_add(n, std::memory_order_relaxed); }

void WaitGroup::finish() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // A waiter that saw a non-zero count under the lock is already counted by the condition.
        lock_.lock();
        lock_.unlock();
        cond_.signal();
    }
}

void WaitGroup::wait() {
    lock_.lock();
    while (count_.load(std::memory_order_acquire) != 0) cond_.wait(lock_);
    lock_.unlock();
}

// RwLock ------------------------------------------------------------------------------------------

void RwLock::lock() {
    // Counting the writer as pending first keeps new readers off the fast path while it queues.
    state_.fetch_add(writer, std::memory_order_acq_rel);
    writer_lock_.lock();
    // Swaps the pending count for the writing bit in one step: a lone writer's low bits go from 2
    // to 1. Readers still inside show in `old`, and the last of them posts the semaphore.
    uint64_t old = state_.fetch_add(is_writing - writer, std::memory_order_acq_rel);
    if (old & reader_mask) semaphore_wait();
}

void RwLock::unlock() {
    // Cleared while the writer lock is still held: the next writer adds is_writing, and 1 + 1
    // would carry into the pending count.
    state_.fetch_and(~is_writing, std::memory_order_acq_rel);
    writer_lock_.unlock();
}

void RwLock::lock_shared() {
    uint64_t state = state_.load(std::memory_order_relaxed);
    while ((state & (is_writing | writer_mask)) == 0) {
        if (state_.compare_exchange_weak(state, state + reader, std::memory_order_acq_rel, std::memory_order_relaxed))
            return;
    }
    // A writer holds or wants the lock: queue behind it.
    writer_lock_.lock();
    // The writing bit is set only under the writer lock, so no writer is active while this reader
    // is counted.
    state_.fetch_add(reader, std::memory_order_acq_rel);
    writer_lock_.unlock();
}

void RwLock::unlock_shared() {
    uint64_t old = state_.fetch_sub(reader, std::memory_order_acq_rel);
    // A last reader that leaves before the writing bit is set posts nothing; the writer then finds
    // no readers and does not wait.
    if ((old & reader_mask) == reader && (old & is_writing)) semaphore_post();
}

void RwLock::semaphore_wait() {
    sem_lock_.lock();
    while (sem_permits_ == 0) sem_cond_.wait(sem_lock_);
    sem_permits_--;
    if (sem_permits_ > 0) sem_cond_.signal();
    sem_lock_.unlock();
}

void RwLock::semaphore_post() {
    sem_lock_.lock();
    // The permit is stored under the lock, so a post that comes before the wait is not lost.
    sem_permits_++;
    sem_cond_.signal();
    sem_lock_.unlock();
}

}  // namespace kiv
