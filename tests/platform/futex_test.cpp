/*
 * Exercises a compare-and-wait primitive on 32-bit words: a wait blocks while the word holds the
 * expected value, and a wake releases one waiter or all of them. With ULF_NO_ERRNO, failures come
 * back as negative errno values; without it the call returns -1 and sets errno. The sleeper tests
 * share one atomic word between threads and need a fixed order: the sleepers announce themselves,
 * the main thread stores the new value, and only then wakes, so a thread that arrives late finds a
 * changed word and never blocks.
 */
#include "platform/futex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

using namespace kiv::plat;
using namespace std::chrono_literals;

namespace {
constexpr uint32_t wait_op = UL_COMPARE_AND_WAIT | ULF_NO_ERRNO;

void wait_until_sleeping(std::atomic<int>& started, int count) {
    while (started.load() < count) std::this_thread::yield();
    // Give the sleepers time to enter the kernel; a late sleeper only sees the changed word and returns.
    std::this_thread::sleep_for(20ms);
}
}  // namespace

TEST(UlockWait, ReturnsAtOnceWhenTheWordDiffers) {
    std::atomic<uint32_t> word{7};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ulock_wait2(wait_op, &word, 8, 0, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(UlockWait, TimesOutWithARelativeLimit) {
    std::atomic<uint32_t> word{1};
    auto start = std::chrono::steady_clock::now();
    // The word matches, so the call really sleeps. The limit is in nanoseconds: 30'000'000 is 30
    // ms, and the lower bound of 29 ms leaves 1 ms of slack.
    EXPECT_EQ(ulock_wait2(wait_op, &word, 1, 30'000'000, 0), -ETIMEDOUT);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 29ms);
    EXPECT_LT(elapsed, 2s);
}

TEST(UlockWait, WithoutNoErrnoFlagSetsErrno) {
    std::atomic<uint32_t> word{1};
    errno = 0;
    EXPECT_EQ(ulock_wait2(UL_COMPARE_AND_WAIT, &word, 1, 1'000'000, 0), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
}

TEST(UlockWait, RejectsUnsupportedOperationsAndMisalignedWords) {
    // The array is aligned to 8, so bytes + 1 and bytes + 2 are certain to be misaligned for a
    // four-byte word.
    alignas(8) unsigned char bytes[8] = {};
    EXPECT_EQ(ulock_wait2(2 | ULF_NO_ERRNO, bytes, 0, 0, 0), -EINVAL);
    EXPECT_EQ(ulock_wait2(wait_op, bytes + 1, 0, 0, 0), -EINVAL);
    EXPECT_EQ(ulock_wake(wait_op, bytes + 2, 0), -EINVAL);
}

TEST(UlockWake, NobodyWaitingIsEnoent) {
    std::atomic<uint32_t> word{0};
    EXPECT_EQ(ulock_wake(wait_op, &word, 0), -ENOENT);
    EXPECT_EQ(ulock_wake(wait_op | ULF_WAKE_ALL, &word, 0), -ENOENT);
    errno = 0;
    EXPECT_EQ(ulock_wake(UL_COMPARE_AND_WAIT, &word, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(UlockWake, WakesOneSleeper) {
    std::atomic<uint32_t> word{0};
    std::atomic<int> started{0};
    // Starts at a value no successful wait returns, so the final 0 must have come from the
    // sleeper.
    std::atomic<int> result{99};
    std::thread sleeper([&] {
        started++;
        int r;
        // Retries after a signal, or when the wait returns without error while the word is still
        // 0. Any other error leaves the loop and fails the check on result.
        do r = ulock_wait2(wait_op, &word, 0, 0, 0);
        while (r == -EINTR || (r >= 0 && word.load() == 0));
        result = r;
    });
    wait_until_sleeping(started, 1);
    word.store(1);
    // The sleeper may not have reached the kernel; then ENOENT is the right answer and it sees 1.
    int woke = ulock_wake(wait_op, &word, 0);
    EXPECT_TRUE(woke == 0 || woke == -ENOENT) << woke;
    sleeper.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(UlockWake, WakeAllReleasesEverySleeper) {
    std::atomic<uint32_t> word{0};
    std::atomic<int> started{0};
    std::atomic<int> returned{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 5; i++)
        sleepers.emplace_back([&] {
            started++;
            while (word.load() == 0) ulock_wait2(wait_op, &word, 0, 0, 0);
            returned++;
        });
    wait_until_sleeping(started, 5);
    word.store(1);
    // One call has to release all five threads; a sleeper left behind would hang the joins below.
    ulock_wake(wait_op | ULF_WAKE_ALL, &word, 0);
    for (auto& t : sleepers) t.join();
    EXPECT_EQ(returned.load(), 5);
}
