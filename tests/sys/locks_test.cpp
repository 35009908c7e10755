/*
 * Exercises the blocking primitives with real threads and short sleeps, then the check that stops
 * recursion before a thread's stack runs out. The tests climb from the raw futex wait and wake
 * through condition, event and wait group to the reader-writer lock. Timed waits take nanoseconds
 * and return true when the time ran out, false when they were woken or had no need to sleep. Plain
 * variables shared between threads are guarded by the lock under test or read only after a join.
 */
#include "sys/locks.h"
#include "sys/stack_check.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace kiv;
using namespace std::chrono_literals;

namespace {
using Clock = std::chrono::steady_clock;

// Polls once a millisecond. The limit matters only for a failing run, since a true predicate
// returns at once, and it is tested again before the clock is looked at.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5000ms) {
    auto end = Clock::now() + limit;
    while (!predicate()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
}  // namespace

// Futex ------------------------------------------------------------------------------------------

TEST(Futex, ZeroLimitOnlyCompares) {
    std::atomic<uint32_t> word{3};
    auto start = Clock::now();
    EXPECT_TRUE(Futex::timed_wait(&word, 3, true, 0));   // still the expected value: timed out
    EXPECT_FALSE(Futex::timed_wait(&word, 4, true, 0));  // changed
    EXPECT_LT(Clock::now() - start, 50ms);
}

TEST(Futex, TimedWaitReportsTimeoutAndChange) {
    std::atomic<uint32_t> word{0};
    auto start = Clock::now();
    // The limit is 20 ms in nanoseconds; the check below accepts 19 ms, which leaves a little room
    // between the two clocks.
    EXPECT_TRUE(Futex::timed_wait(&word, 0, true, 20'000'000));
    EXPECT_GE(Clock::now() - start, 19ms);
    // The word holds 0, not the expected 1, so the one-second limit is never used.
    EXPECT_FALSE(Futex::timed_wait(&word, 1, true, 1'000'000'000));  // differs: returns at once
}

TEST(Futex, WakeOfZeroIsNothingAndWakeOfFiveWakesEverySleeper) {
    std::atomic<uint32_t> word{0};
    Futex::wake(&word, 0);
    Futex::wake(&word, 1);  // nobody waiting: the ENOENT path returns quietly
    std::atomic<int> started{0}, done{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 8; i++)
        sleepers.emplace_back([&] {
            // Counted before the wait, so eight starts do not prove eight sleepers. A late thread
            // is still fine: it sees 1 in the loop condition, or the futex compare fails and it
            // looks again.
            started++;
            while (word.load() == 0) Futex::wait(&word, 0);
            done++;
        });
    while (started.load() < 8) std::this_thread::yield();
    // Gives the threads time to fall asleep so that the wake has real sleepers to reach; the
    // result does not depend on it.
    std::this_thread::sleep_for(20ms);
    // The store has to come before the wake, because a woken thread reads the word again and would
    // go back to sleep on 0.
    word.store(1);
    Futex::wake(&word, 5);  // any count other than 1 wakes all
    for (auto& t : sleepers) t.join();
    EXPECT_EQ(done.load(), 8);
}

TEST(FutexDeadline, PassedDeadlineReturnsWithoutSleeping) {
    std::atomic<uint32_t> word{0};
    // The 1 ms runs from here, not from the wait, so after the 5 ms sleep it has passed although
    // the word still holds 0.
    FutexDeadline deadline = FutexDeadline::make(true, 1'000'000);
    std::this_thread::sleep_for(5ms);
    auto start = Clock::now();
    EXPECT_TRUE(deadline.wait(&word, 0));
    EXPECT_LT(Clock::now() - start, 1ms);
}

// Condition --------------------------------------------------------------------------------------

TEST(Condition, TimedWaitTimesOutWithTheLockHeldAgain) {
    Mutex lock;
    Condition cond;
    lock.lock();
    EXPECT_TRUE(cond.timed_wait(lock, true, 10'000'000));
    EXPECT_TRUE(lock.is_locked());
    // The lock is not recursive: even the thread that holds it is refused, which confirms that the
    // wait took it back.
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    // A waiter that times out must take itself off the count, or a later signal would be posted
    // for nobody.
    EXPECT_EQ(cond.waiters(), 0u);
}

TEST(Condition, SignalsAreNotBankedForLaterWaiters) {
    Mutex lock;
    Condition cond;
    cond.signal();  // nobody waits: nothing changes
    EXPECT_EQ(cond.pending_signals(), 0u);

    std::atomic<bool> returned{false};
    // Starts as true so that the false seen after the join can only come from the wait.
    bool timed_out = true;
    std::thread waiter([&] {
        lock.lock();
        timed_out = cond.timed_wait(lock, true, 5'000'000'000ULL);
        lock.unlock();
        returned = true;
    });
    // Signals sent before the waiter is counted would be dropped, so this has to hold first.
    ASSERT_TRUE(eventually([&] { return cond.waiters() == 1; }));
    cond.signal();
    cond.signal();  // one waiter and one signal posted (or already consumed): no effect
    EXPECT_LE(cond.pending_signals(), 1u);
    waiter.join();
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(cond.waiters(), 0u);
    EXPECT_EQ(cond.pending_signals(), 0u);

    lock.lock();
    // A signal left over from above would end this wait early and make it return false.
    EXPECT_TRUE(cond.timed_wait(lock, true, 20'000'000));  // the second signal did not survive
    lock.unlock();
}

TEST(Condition, BroadcastWakesEveryWaiter) {
    Mutex lock;
    Condition cond;
    // A plain bool, read and written only with the lock held.
    bool go = false;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 10; i++)
        waiters.emplace_back([&] {
            lock.lock();
            while (!go) cond.wait(lock);
            lock.unlock();
            woken++;
        });
    ASSERT_TRUE(eventually([&] { return cond.waiters() == 10; }));
    // Setting the flag under the lock means no waiter can read the old value and then start to
    // wait after the broadcast.
    lock.lock();
    go = true;
    lock.unlock();
    cond.broadcast();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 10);
}

// Each item is a distinct index into the counters: producer 2's item 5 is 2 * 20,000 + 5 = 40,005
// of 80,000.
TEST(Condition, ProducersAndConsumersHandOverEveryItemOnce) {
    Mutex lock;
    Condition not_empty;
    std::deque<int> queue;
    constexpr int producers = 4, consumers = 4, per_producer = 20'000;
    std::vector<std::atomic<int>> seen(producers * per_producer);
    int finished_producers = 0;

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; p++)
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_producer; i++) {
                lock.lock();
                queue.push_back(p * per_producer + i);
                lock.unlock();
                not_empty.signal();
            }
            // The count is part of the consumers' wait condition, so it changes under the same
            // lock as the queue.
            lock.lock();
            finished_producers++;
            lock.unlock();
            // Consumers may all be asleep on an empty queue. After the last producer, each one has
            // to wake and find that nothing more will come; a single signal would release just
            // one.
            not_empty.broadcast();
        });
    for (int c = 0; c < consumers; c++)
        threads.emplace_back([&] {
            lock.lock();
            for (;;) {
                while (queue.empty() && finished_producers < producers) not_empty.wait(lock);
                // The wait loop ends on an item or on the last producer's finish, so an empty
                // queue here means the work is done.
                if (queue.empty()) break;
                int item = queue.front();
                queue.pop_front();
                // Counting happens outside the lock so that consumers overlap; the lock is taken
                // again before the queue is looked at.
                lock.unlock();
                seen[item]++;
                lock.lock();
            }
            lock.unlock();
        });
    for (auto& t : threads) t.join();
    // A 0 would be a lost item and a 2 one handed to two consumers.
    for (size_t i = 0; i < seen.size(); i++) ASSERT_EQ(seen[i].load(), 1) << i;
}

// ResetEvent -------------------------------------------------------------------------------------

TEST(ResetEvent, SetEventReturnsAtOnceAndSetTwiceIsHarmless) {
    ResetEvent event;
    EXPECT_TRUE(event.timed_wait(true, 5'000'000));  // unset: times out
    event.set();
    event.set();
    EXPECT_TRUE(event.is_set());
    auto start = Clock::now();
    EXPECT_FALSE(event.timed_wait(true, 1'000'000'000));
    // The second wait after the set also returns, so a wait does not use the event up.
    event.wait();
    EXPECT_LT(Clock::now() - start, 50ms);
}

TEST(ResetEvent, SetReleasesEveryWaiter) {
    ResetEvent event;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; i++)
        waiters.emplace_back([&] {
            event.wait();
            released++;
        });
    std::this_thread::sleep_for(20ms);
    // Nothing has set the event yet, so this holds however far the threads have come.
    EXPECT_EQ(released.load(), 0);
    event.set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 6);
}

// WaitGroup --------------------------------------------------------------------------------------

TEST(WaitGroup, ZeroCountReturnsAtOnce) {
    WaitGroup group;
    group.wait();
}

TEST(WaitGroup, WaitReturnsAfterTheLastFinish) {
    WaitGroup group;
    constexpr int workers = 16;
    std::atomic<int> done{0};
    // The full count is added before a thread exists; otherwise early finishes could bring it to
    // zero while workers are still to come.
    group.add(workers);
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; i++)
        threads.emplace_back([&, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
            // Comes before finish, so that once the wait returns all 16 increments are visible.
            done++;
            group.finish();
        });
    group.wait();
    EXPECT_EQ(done.load(), workers);
    for (auto& t : threads) t.join();
}

// RwLock -----------------------------------------------------------------------------------------

TEST(RwLock, ReadersShareAndWritersExclude) {
    RwLock rw;
    std::atomic<int> readers_inside{0}, max_readers{0}, writers_inside{0};
    std::atomic<bool> violation{false};
    uint64_t value = 0;  // written only under the exclusive side
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5'000; i++) {
                // One round in five writes, shifted by thread number so that writers and readers
                // mix. That makes 1,000 writes per thread and 8,000 in all, the final value
                // expected below.
                if ((i + t) % 5 == 0) {
                    rw.lock();
                    if (writers_inside.fetch_add(1) != 0 || readers_inside.load() != 0) violation = true;
                    // Not atomic on purpose of the test: two writers inside at once could lose an
                    // increment and spoil the total.
                    value++;
                    writers_inside.fetch_sub(1);
                    rw.unlock();
                } else {
                    rw.lock_shared();
                    int now = readers_inside.fetch_add(1) + 1;
                    int seen = max_readers.load();
                    // A failed exchange reloads seen, so the loop ends once the stored maximum is
                    // at least now.
                    while (now > seen && !max_readers.compare_exchange_weak(seen, now)) {
                    }
                    if (writers_inside.load() != 0) violation = true;
                    readers_inside.fetch_sub(1);
                    rw.unlock_shared();
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(violation.load());
    EXPECT_EQ(value, 8u * 1'000);
}

TEST(RwLock, ReaderArrivingWhileAWriterWaitsQueuesBehindIt) {
    RwLock rw;
    std::atomic<int> order{0};
    int writer_done_at = 0, second_reader_at = 0;
    rw.lock_shared();  // first reader holds the lock

    std::thread writer([&] {
        rw.lock();  // waits for the first reader
        // Holding the lock for a while gives a reader wrongly let in beside the writer time to
        // take place 1 in the order.
        std::this_thread::sleep_for(20ms);
        writer_done_at = ++order;
        rw.unlock();
    });
    std::this_thread::sleep_for(30ms);  // the writer has announced itself and waits
    std::thread second_reader([&] {
        rw.lock_shared();
        second_reader_at = ++order;
        rw.unlock_shared();
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(order.load(), 0);  // neither got in while the first reader holds the lock
    rw.unlock_shared();
    writer.join();
    second_reader.join();
    EXPECT_EQ(writer_done_at, 1);
    EXPECT_EQ(second_reader_at, 2);
}

// StackCheck -------------------------------------------------------------------------------------

TEST(StackCheck, MainThreadLimitFollowsTheStackResourceLimit) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
    const StackCheck* check = StackCheck::configure_thread();
    // An unlimited stack has no size to subtract, so a fixed one is used in its place.
    size_t expected = limit.rlim_cur == RLIM_INFINITY ? StackCheck::unlimited_main_stack_size : limit.rlim_cur;
    EXPECT_EQ(check->top - check->limit, expected);
    EXPECT_TRUE(StackCheck::is_safe_to_recurse());
}

TEST(StackCheck, ThreadLimitIsTopMinusItsStackSize) {
    std::thread t([] {
        const StackCheck* check = StackCheck::configure_thread();
        uintptr_t here = StackCheck::current_position();
        EXPECT_LT(here, check->top);
        EXPECT_GT(here, check->limit);
        EXPECT_GE(check->top - check->limit, 512u * 1024);
        EXPECT_EQ(&StackCheck::current(), check);
        // Within the margin of the limit the check refuses; far above it, it allows.
        EXPECT_FALSE(StackCheck::is_safe_to_recurse(here - StackCheck::overflow_margin));
        // The address passed stands in for the thread's limit. With it exactly one margin below
        // here the check refuses; 4096 bytes lower leaves enough room.
        EXPECT_TRUE(StackCheck::is_safe_to_recurse(here - StackCheck::overflow_margin - 4096));
    });
    t.join();
}

namespace {
// Recurses until the check says stop; must never hit the guard page.
int descend(int depth) {
    // Each level uses at least 2 KiB, so a 1 MiB stack holds fewer than 512 levels, and volatile
    // keeps the array from being removed.
    volatile char frame[2048];
    frame[0] = static_cast<char>(depth);
    if (!StackCheck::is_safe_to_recurse()) return depth;
    int deepest = descend(depth + 1);
    frame[1] = static_cast<char>(deepest);  // a use after the call keeps this a real recursion
    return deepest;
}
}  // namespace

TEST(StackCheck, DeepRecursionStopsBeforeOverflowOnASmallStack) {
    std::atomic<int> depth{0};
    std::atomic<bool> done{false};
    // pthread_create passes one pointer and takes a plain function, so the lambda cannot capture.
    // The struct lives on this stack and must last until the join.
    struct Args {
        std::atomic<int>* depth;
        std::atomic<bool>* done;
    } args{&depth, &done};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1024 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* raw) -> void* {
                      auto* a = static_cast<Args*>(raw);
                      // Not configured on purpose: the first check configures the thread itself.
                      a->depth->store(descend(0));
                      a->done->store(true);
                      return nullptr;
                  },
                  &args),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(done.load());
    EXPECT_GT(depth.load(), 10);
}
