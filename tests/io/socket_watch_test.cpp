// Descriptor watches of the socket loop, and what a turn does with events of a watch or timer
// closed earlier in the same turn.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "io/loop/socket_loop.h"

namespace {

using kiv::SocketLoop;
using kiv::SocketTimer;
using kiv::SocketWatch;

// On a full run both ends stay open until the test has closed its watches and destroyed the loop,
// as the destructor runs at the end of the scope.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    void fill() { EXPECT_EQ(::write(ends[1], "x", 1), 1); }
    int read_end() const { return ends[0]; }
    int write_end() const { return ends[1]; }
    int ends[2] = { -1, -1 };
};

struct Seen {
    int readable = 0;
    int writable = 0;
};

// The flags add as 0 or 1, so one call can raise both counters.
void count(SocketWatch* watch, bool readable, bool writable)
{
    auto* seen = static_cast<Seen*>(watch->context);
    seen->readable += readable;
    seen->writable += writable;
}

TEST(SocketWatches, ReportTheirInterestLevelTriggeredUntilChanged)
{
    SocketLoop* loop = SocketLoop::create();
    ASSERT_NE(loop, nullptr);
    Pipe pipe;
    Seen reader, writer;
    SocketWatch* read_watch = loop->create_watch(pipe.read_end(), &reader, count);
    SocketWatch* write_watch = loop->create_watch(pipe.write_end(), &writer, count);
    // Taken after both watches were created, so the rise by 2 below shows that set puts a watch
    // into the count, not create_watch.
    uint32_t polls = loop->num_polls;
    ASSERT_TRUE(read_watch->set(true, false));
    ASSERT_TRUE(write_watch->set(false, true));
    EXPECT_EQ(loop->num_polls, polls + 2);
    // Watches are counted as polls but leave active at 0.
    EXPECT_EQ(loop->active, 0u);

    // An empty pipe has room to write but nothing to read, so the first turn reports only the
    // writer.
    loop->run_once(0);
    EXPECT_EQ(reader.readable, 0);
    EXPECT_EQ(writer.writable, 1);
    pipe.fill();
    // Nothing is read: each turn reports the byte again.
    loop->run_once(0);
    loop->run_once(0);
    // Two turns with the byte left unread give 2 for the reader; the writer goes from 1 to 3.
    EXPECT_EQ(reader.readable, 2);
    EXPECT_EQ(writer.writable, 3);
    EXPECT_EQ(writer.readable, 0);

    // Dropping both interests takes the watch out of num_polls though it is not yet closed. Its
    // counter stays at 3 while the reader goes on.
    ASSERT_TRUE(write_watch->set(false, false));
    EXPECT_EQ(loop->num_polls, polls + 1);
    loop->run_once(0);
    EXPECT_EQ(writer.writable, 3);
    EXPECT_EQ(reader.readable, 3);

    read_watch->close();
    write_watch->close();
    // The writer had already left the count, so closing it must not subtract a second time.
    EXPECT_EQ(loop->num_polls, polls);
    loop->run_once(0);
    // The byte is still in the pipe, but a closed watch no longer reports it.
    EXPECT_EQ(reader.readable, 3);
    loop->destroy();
}

// Two owners whose events arrive in one turn; the first to run closes the other, whose event the
// turn has already read.
struct Pair {
    // Both pointers are set to null when their owner is closed, so the callbacks and the end of
    // the test close each one once.
    SocketWatch* watch = nullptr;
    SocketTimer* timer = nullptr;
    int watch_events = 0;
    int timer_events = 0;
};

TEST(SocketWatches, AnEventOfAWatchOrTimerClosedInTheSameTurnIsDropped)
{
    SocketLoop* loop = SocketLoop::create();
    ASSERT_NE(loop, nullptr);
    Pipe pipe;
    Pair pair;
    pair.watch = loop->create_watch(pipe.read_end(), &pair, [](SocketWatch* watch, bool, bool) {
        auto* pair = static_cast<Pair*>(watch->context);
        pair->watch_events++;
        char byte;
        EXPECT_EQ(::read(watch->fd, &byte, 1), 1);
        if (pair->timer) {
            pair->timer->close();
            pair->timer = nullptr;
        }
    });
    pair.timer = loop->create_timer(&pair);
    ASSERT_NE(pair.timer, nullptr);
    // One shot, due after 1 ms. The sleep of 20 ms below lets it run out while the loop stands
    // still, so it waits together with the pipe's byte.
    pair.timer->set([](SocketTimer* timer) {
        auto* pair = static_cast<Pair*>(timer->context);
        pair->timer_events++;
        if (pair->watch) {
            pair->watch->close();
            pair->watch = nullptr;
        }
    }, 1, 0);
    ASSERT_TRUE(pair.watch->set(true, false));
    pipe.fill();
    ::usleep(20'000);
    // Both are ready for this one turn.
    EXPECT_EQ(loop->run_once(0), 2);
    // The turn returns 2 because it counts both events, yet only one callback may run. Which comes
    // first is left open, so the test checks the sum.
    EXPECT_EQ(pair.watch_events + pair.timer_events, 1);
    // A second turn shows that the dropped event is not delivered late.
    loop->run_once(0);
    EXPECT_EQ(pair.watch_events + pair.timer_events, 1);
    // Only the owner whose callback ran is still open here.
    if (pair.watch)
        pair.watch->close();
    if (pair.timer)
        pair.timer->close();
    loop->destroy();
}

}  // namespace
