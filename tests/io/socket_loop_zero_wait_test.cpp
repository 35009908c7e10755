// Zero-wait turns of the socket loop skip the poll when nothing could be ready; these cases make
// sure that whatever can be ready is still seen by such a turn.

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "io/loop/socket_loop.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

// Owns the loop for one test, so an ASSERT that returns early still destroys it.
struct LoopHolder {
    SocketLoop* loop = SocketLoop::create();
    ~LoopHolder() { loop->destroy(); }
};

// Shared by the timer cases, so each case sets it back to 0 before its timer starts.
int fired = 0;
void count_fire(SocketTimer*) { ++fired; }

// Zero-wait turns for `ms` milliseconds; returns the events they dispatched.
int spin(SocketLoop* loop, int ms)
{
    int events = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // Time passes by the clock and not by waiting in the poll, so a timer can fire here only if a
    // zero-wait turn notices that it is due.
    while (Clock::now() < end)
        events += loop->run_once(0);
    return events;
}

TEST(SocketLoopZeroWait, QuietLoopReportsNothing)
{
    LoopHolder holder;
    ASSERT_NE(holder.loop, nullptr);
    const uint64_t before = holder.loop->iteration;
    EXPECT_EQ(holder.loop->run_once(0), 0);
    // A turn that finds nothing still counts as an iteration.
    EXPECT_EQ(holder.loop->iteration, before + 1);
}

TEST(SocketLoopZeroWait, WakeUpFromAnotherThreadIsSeenAndConsumed)
{
    LoopHolder holder;
    // The thread is joined before the turn, so the wake-up is surely in place and the result does
    // not depend on timing.
    std::thread([&] { holder.loop->wakeup(); }).join();
    EXPECT_EQ(holder.loop->run_once(0), 1);
    EXPECT_EQ(holder.loop->pending_wakeups.load(), 0u);
    // The first turn must use the wake-up up; otherwise this one would report it again.
    EXPECT_EQ(holder.loop->run_once(0), 0);
}

TEST(SocketLoopZeroWait, TimersFireFromZeroWaitTurns)
{
    struct Case {
        const char* name;
        int64_t first_ms;
        int64_t repeat_ms;
        int spin_ms;
        int min_fires;
        int max_fires;
    };
    // The bounds are wide because a busy machine delays turns. A timer of 3 ms repeated each 3 ms
    // is due about 20 times in 60 ms, and 1 ms then each 4 ms about 15 times; a minimum of 2
    // proves the repeat.
    const Case cases[] = {
        {"one shot", 2, 0, 30, 1, 1},
        {"repeating", 3, 3, 60, 2, 25},
        {"first differs from period", 1, 4, 60, 2, 20},
    };
    for (const Case& c : cases) {
        LoopHolder holder;
        fired = 0;
        SocketTimer* timer = holder.loop->create_timer(nullptr);
        ASSERT_NE(timer, nullptr);
        timer->set(count_fire, c.first_ms, c.repeat_ms);
        spin(holder.loop, c.spin_ms);
        EXPECT_GE(fired, c.min_fires) << c.name;
        EXPECT_LE(fired, c.max_fires) << c.name;
        timer->close();
    }
}

TEST(SocketLoopZeroWait, ReadyDescriptorIsDispatched)
{
    LoopHolder holder;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    // Static, so the lambda can count without a capture; it is set again below because it keeps
    // its value if the test is repeated in one process.
    static int ready = 0;
    ready = 0;
    holder.loop->on_ready = [](SocketLoop*, const plat::kevent64_s&) { ++ready; };
    plat::kevent64_s change {};
    change.ident = static_cast<uint64_t>(ends[0]);
    change.filter = plat::EVFILT_READ;
    change.flags = plat::EV_ADD;
    // The descriptor is registered straight on the loop's kqueue, so the zero-wait turn must also
    // see one that was added without a loop method.
    ASSERT_EQ(plat::kevent64(holder.loop->kqueue_fd(), &change, 1, nullptr, 0, plat::KEVENT_FLAG_ERROR_EVENTS, nullptr), 0);
    EXPECT_EQ(holder.loop->run_once(0), 0);
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    EXPECT_EQ(holder.loop->run_once(0), 1);
    EXPECT_EQ(ready, 1);
    // Forgotten before the close, while the number still belongs to this pipe.
    plat::kqueue_forget_fd(holder.loop->kqueue_fd(), ends[0]);
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
}  // namespace kiv
