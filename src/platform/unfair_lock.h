#pragma once
// os_unfair_lock on a futex word: 4 bytes, zero is unlocked (zero-filled records hold valid locks),
// not recursive, released only by the thread that took it, never allocates.
// States: 0 free, 1 held, 2 held with (possible) sleepers.

#include <atomic>
#include <cstdint>

namespace kiv::plat {

class UnfairLock {
public:
    constexpr UnfairLock() = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    void lock() {
        uint32_t expected = 0;
        if (!state_.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            lock_slow();
    }

    bool try_lock() {
        uint32_t expected = 0;
        return state_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2) wake_one();
    }

    // For assertions only: the lock is held by some thread.
    bool is_locked() const { return state_.load(std::memory_order_relaxed) != 0; }

private:
    void lock_slow();
    void wake_one();

    std::atomic<uint32_t> state_{0};
};

static_assert(sizeof(UnfairLock) == 4);

}  // namespace kiv::plat
