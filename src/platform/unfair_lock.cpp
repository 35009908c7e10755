#include "platform/unfair_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kiv::plat {

// The three-state futex lock: a contender marks the word 2 before sleeping, so the owner's unlock
// knows whether a wake-up system call is needed. A short spin first catches brief critical sections.
void UnfairLock::lock_slow() {
    for (int spin = 0; spin < 64; spin++) {
        uint32_t seen = state_.load(std::memory_order_relaxed);
        if (seen == 0) {
            if (state_.compare_exchange_weak(seen, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
        } else if (seen == 2) {
            break;
        }
        __builtin_ia32_pause();
    }
    while (state_.exchange(2, std::memory_order_acquire) != 0)
        syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, 2u, nullptr, nullptr, 0);
}

void UnfairLock::wake_one() {
    syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace kiv::plat
