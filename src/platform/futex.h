#pragma once
// Darwin's __ulock_wait2 / __ulock_wake contract on top of Linux futex(2).
// Callers pass Darwin operation words; results keep Darwin's meaning:
//  - wait: >= 0 after a wake-up or when the word no longer holds the value, -ETIMEDOUT, -EINTR, -EFAULT;
//  - wake: >= 0 when a sleeper was woken, -ENOENT when nobody was waiting.
// With ULF_NO_ERRNO in the operation the negated errno is returned; without it -1 with errno set.

#include <cstdint>

namespace kiv::plat {

inline constexpr uint32_t UL_COMPARE_AND_WAIT = 1;  // compare a 32-bit word, then sleep
inline constexpr uint32_t ULF_WAKE_ALL = 0x00000100;
inline constexpr uint32_t ULF_NO_ERRNO = 0x01000000;

// Sleeps while the 32-bit word at `address` holds `value`. `timeout_ns` is relative; 0 means no limit.
// `value2` is unused by compare-and-wait and must be 0.
int ulock_wait2(uint32_t operation, void* address, uint64_t value, uint64_t timeout_ns, uint64_t value2);

// Wakes one sleeper on `address`, or every sleeper with ULF_WAKE_ALL. `wake_value` must be 0.
int ulock_wake(uint32_t operation, void* address, uint64_t wake_value);

}  // namespace kiv::plat
