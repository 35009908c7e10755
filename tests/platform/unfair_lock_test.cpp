/*
 * Checks the lock's states on one thread, then under contention, then with a contender that has to
 * sleep.
 */
#include "platform/unfair_lock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using kiv::plat::UnfairLock;

TEST(UnfairLock, ZeroFilledMemoryIsAnUnlockedLock) {
    // Raw aligned bytes, so no constructor runs and the unlocked state comes from the zeros alone.
    alignas(UnfairLock) unsigned char storage[sizeof(UnfairLock)];
    memset(storage, 0, sizeof(storage));
    auto* lock = reinterpret_cast<UnfairLock*>(storage);
    EXPECT_FALSE(lock->is_locked());
    EXPECT_TRUE(lock->try_lock());
    // The lock is not recursive: the thread that holds it fails here too.
    EXPECT_FALSE(lock->try_lock());
    lock->unlock();
    EXPECT_TRUE(lock->try_lock());
    lock->unlock();
}

TEST(UnfairLock, CounterUnderContentionLosesNoIncrement) {
    UnfairLock lock;
    uint64_t counter = 0;  // plain: only the lock protects it
    constexpr int threads = 12, rounds = 200'000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; i++) {
                std::lock_guard guard(lock);
                counter++;
            }
        });
    for (auto& w : workers) w.join();
    // 12 threads times 200,000 rounds make 2,400,000; two threads inside the lock at once could
    // overwrite each other's increment and leave less.
    EXPECT_EQ(counter, uint64_t(threads) * rounds);
    EXPECT_FALSE(lock.is_locked());
}

TEST(UnfairLock, SleepingContenderIsWokenByUnlock) {
    UnfairLock lock;
    // Taken before the contender starts, so its lock call is certain to find the lock held.
    lock.lock();
    std::atomic<bool> acquired{false};
    std::thread contender([&] {
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // long enough to pass the spin and sleep
    EXPECT_FALSE(acquired.load());
    // Must come before the join, since the contender cannot finish without the lock.
    lock.unlock();
    contender.join();
    EXPECT_TRUE(acquired.load());
}
