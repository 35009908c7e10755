/*
 * Provides Darwin's compare-and-wait and wake calls on Linux futexes over 32-bit words. Other
 * operations, misaligned addresses and wider values are turned away with EINVAL before the kernel
 * is asked. The futexes are private, so waiter and waker must belong to the same process.
 */
#include "platform/futex.h"

#include <cerrno>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kiv::plat {
namespace {

int finish(uint32_t operation, int negated_errno) {
    // A timeout comes back as -ETIMEDOUT itself under ULF_NO_ERRNO, otherwise as -1 with errno set
    // to ETIMEDOUT.
    if (negated_errno >= 0 || (operation & ULF_NO_ERRNO)) return negated_errno;
    errno = -negated_errno;
    return -1;
}

long futex(void* address, int op, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, address, op, value, timeout, nullptr, 0);
}

}  // namespace

int ulock_wait2(uint32_t operation, void* address, uint64_t value, uint64_t timeout_ns, uint64_t value2) {
    if ((operation & 0xff) != UL_COMPARE_AND_WAIT || value2 != 0 || value > UINT32_MAX)
        return finish(operation, -EINVAL);
    if (reinterpret_cast<uintptr_t>(address) % 4 != 0) return finish(operation, -EINVAL);

    // FUTEX_WAIT takes a relative timeout, like __ulock_wait2 (FUTEX_WAIT_BITSET would be absolute).
    timespec relative{};
    const timespec* timeout = nullptr;
    // Zero means no time limit, passed as a null pointer. 1500000000 ns splits into 1 s and
    // 500000000 ns.
    if (timeout_ns != 0) {
        relative.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000ULL);
        relative.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000ULL);
        timeout = &relative;
    }
    long result = futex(address, FUTEX_WAIT_PRIVATE, static_cast<uint32_t>(value), timeout);
    // Success does not prove that the word changed, since a futex wait can end spuriously; callers
    // must test the word again.
    if (result >= 0) return 0;
    int error = errno;
    // The word already differed: Darwin returns at once without an error.
    if (error == EAGAIN) return 0;
    return finish(operation, -error);
}

int ulock_wake(uint32_t operation, void* address, uint64_t wake_value) {
    if ((operation & 0xff) != UL_COMPARE_AND_WAIT || wake_value != 0) return finish(operation, -EINVAL);
    if (reinterpret_cast<uintptr_t>(address) % 4 != 0) return finish(operation, -EINVAL);
    int count = (operation & ULF_WAKE_ALL) ? INT_MAX : 1;
    long woken = futex(address, FUTEX_WAKE_PRIVATE, static_cast<uint32_t>(count), nullptr);
    if (woken < 0) return finish(operation, -errno);
    // Darwin reports that nobody was waiting as ENOENT; futex(2) reports 0 woken.
    if (woken == 0) return finish(operation, -ENOENT);
    return 0;
}

}  // namespace kiv::plat
