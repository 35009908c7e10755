/*
 * Tests a waker whose port is an eventfd registered with a kqueue as EVFILT_MACHPORT. Wakes add up
 * in the eventfd's counter, so many of them become one event. With a buffer given to init, the
 * queue receives the wake-up as it reports the event; with a plain registration the test calls
 * drain to do so. A port of 0 means that setup failed.
 */
#include "platform/mach_port_waker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/kqueue.h"

namespace kiv::plat {
namespace {

// Splits the timeout into seconds and nanoseconds, so 1500 ms becomes 1 s and 500,000,000 ns, and
// 0 only polls. A wait cut short by a signal starts again with the full timeout.
int wait_events(int kq, kevent64_s* events, int capacity, int timeout_ms) {
    timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int n;
    do {
        n = kevent64(kq, nullptr, 0, events, capacity, 0, &ts);
    } while (n < 0 && errno == EINTR);
    return n;
}

TEST(MachPortWaker, ManyWakesCollapseIntoOneReadiness) {
    int kq = kqueue();
    ASSERT_GE(kq, 0);
    uint8_t buffer[1024];
    uint32_t port = MachPortWaker::init(kq, buffer, sizeof buffer);
    ASSERT_NE(port, 0u);
    kevent64_s events[8];
    EXPECT_EQ(wait_events(kq, events, 8, 0), 0) << "no wake-up yet";
    for (int i = 0; i < 100; i++) ASSERT_TRUE(MachPortWaker::wake(port));
    ASSERT_EQ(wait_events(kq, events, 8, 1000), 1);
    EXPECT_EQ(events[0].filter, EVFILT_MACHPORT);
    EXPECT_EQ(events[0].ident, port);
    // The event carries back the address and size of the buffer given to init.
    EXPECT_EQ(events[0].ext[0], reinterpret_cast<uintptr_t>(buffer));
    EXPECT_EQ(events[0].ext[1], sizeof buffer);
    EXPECT_EQ(wait_events(kq, events, 8, 0), 0) << "the wake-up was received with its event";
    ASSERT_TRUE(MachPortWaker::wake(port));
    EXPECT_EQ(wait_events(kq, events, 8, 1000), 1) << "the registration stays armed";
    MachPortWaker::close(kq, port);
    kqueue_close(kq);
}

TEST(MachPortWaker, WakesFromManyThreadsWakeTheSleeper) {
    int kq = kqueue();
    ASSERT_GE(kq, 0);
    uint8_t buffer[32];
    uint32_t port = MachPortWaker::init(kq, buffer, sizeof buffer);
    ASSERT_NE(port, 0u);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; i++)
                if (!MachPortWaker::wake(port)) failures++;
        });
    kevent64_s events[8];
    EXPECT_EQ(wait_events(kq, events, 8, 1000), 1);
    // Joined before the last polls, so no new wake can arrive between them.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Whatever arrived after the first receive is at most one more readiness.
    int more = wait_events(kq, events, 8, 0);
    EXPECT_LE(more, 1);
    EXPECT_EQ(wait_events(kq, events, 8, 0), 0);
    MachPortWaker::close(kq, port);
    kqueue_close(kq);
}

TEST(MachPortWaker, SaturatedCounterStillCountsAsDelivered) {
    uint32_t port = MachPortWaker::create_port();
    ASSERT_NE(port, 0u);
    uint64_t almost = 0xfffffffffffffffeull;  // the eventfd maximum
    // Fills the counter to its limit, so the next wake cannot add its 1 and the non-blocking write
    // fails with EAGAIN.
    ASSERT_EQ(write(static_cast<int>(port), &almost, sizeof almost), static_cast<ssize_t>(sizeof almost));
    EXPECT_TRUE(MachPortWaker::wake(port)) << "EAGAIN means a wake-up is already pending";
    MachPortWaker::close(-1, port);
}

TEST(MachPortWaker, DrainReceivesOnceWhenTheQueueDoesNotReceive) {
    int kq = kqueue();
    ASSERT_GE(kq, 0);
    uint32_t port = MachPortWaker::create_port();
    ASSERT_NE(port, 0u);
    // ext stays zero, so the queue has no buffer to receive into and leaves the wake-up for drain.
    kevent64_s change{};
    change.ident = port;
    change.filter = EVFILT_MACHPORT;
    change.flags = EV_ADD;
    ASSERT_EQ(kevent64(kq, &change, 1, nullptr, 0, KEVENT_FLAG_ERROR_EVENTS, nullptr), 0);
    EXPECT_FALSE(MachPortWaker::drain(port, [](const uint8_t*, size_t) {})) << "drain never blocks";
    for (int i = 0; i < 3; i++) ASSERT_TRUE(MachPortWaker::wake(port));
    kevent64_s events[4];
    ASSERT_EQ(wait_events(kq, events, 4, 1000), 1);
    int calls = 0;
    EXPECT_TRUE(MachPortWaker::drain(port, [&](const uint8_t*, size_t length) {
        calls++;
        EXPECT_EQ(length, MachPortWaker::message_size);
    }));
    // Three wakes give one callback, because a single read takes the whole counter and resets it
    // to 0.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(MachPortWaker::drain(port, [](const uint8_t*, size_t) {}));
    // Draining also ends the readiness, so the queue has nothing left to report.
    EXPECT_EQ(wait_events(kq, events, 4, 0), 0);
    MachPortWaker::close(kq, port);
    kqueue_close(kq);
}

TEST(MachPortWaker, InitFailsWithZeroOnABadQueue) {
    uint8_t buffer[32];
    EXPECT_EQ(MachPortWaker::init(-1, buffer, sizeof buffer), 0u);
}

}  // namespace
}  // namespace kiv::plat
