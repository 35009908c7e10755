/*
 * Drives one kqueue through a series of registrations and checks after each one how many
 * descriptors it counts as watched. The steps share the queue, a socket pair and a pipe, so their
 * order matters: a count is right only for the state the earlier steps left. The end drops a watch
 * by descriptor instead of by filter, then closes the queue.
 */
#include "platform/kqueue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv::plat {
namespace {

// Submits one change with no room for events, so the tests read 0 as "change accepted".
int apply(int kq, uint64_t ident, int16_t filter, uint16_t flags, int64_t data = 0)
{
    kevent64_s change {};
    change.ident = ident;
    change.filter = filter;
    change.flags = flags;
    change.data = data;
    return kevent64(kq, &change, 1, nullptr, 0, KEVENT_FLAG_ERROR_EVENTS, nullptr);
}

// The count a loop reads to know that a zero-wait poll could report only its waker and its timers.
TEST(KqueueWatchCount, CountsEveryRegistrationButTimers)
{
    int kq = kqueue();
    ASSERT_GE(kq, 0);
    EXPECT_EQ(kqueue_watch_count(kq), 0u);

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC), 0);

    struct Step {
        uint64_t ident;
        int16_t filter;
        uint16_t flags;
        size_t count_after;
    };
    // Both filters on sv[0] count once, so the pipe makes it 2, and it stays 2 until the second
    // sv[0] filter goes.
    const Step steps[] = {
        {77, EVFILT_TIMER, EV_ADD | EV_ONESHOT, 0},   // timers never count
        {uint64_t(sv[0]), EVFILT_READ, EV_ADD, 1},
        {uint64_t(sv[0]), EVFILT_WRITE, EV_ADD, 1},   // a second filter on one descriptor
        {uint64_t(pipe_ends[0]), EVFILT_READ, EV_ADD, 2},
        {uint64_t(sv[0]), EVFILT_READ, EV_DELETE, 2},  // the write filter is still there
        {uint64_t(sv[0]), EVFILT_WRITE, EV_DELETE, 1},
        {77, EVFILT_TIMER, EV_DELETE, 1},
        {uint64_t(pipe_ends[0]), EVFILT_READ, EV_DELETE, 0},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(apply(kq, step.ident, step.filter, step.flags, 1000), 0) << step.ident << " " << step.filter;
        EXPECT_EQ(kqueue_watch_count(kq), step.count_after) << step.ident << " " << step.filter << " " << step.flags;
    }

    ASSERT_EQ(apply(kq, uint64_t(sv[1]), EVFILT_READ, EV_ADD), 0);
    EXPECT_EQ(kqueue_watch_count(kq), 1u);
    // No EV_DELETE is sent for sv[1], so the drop from 1 to 0 comes from this call.
    kqueue_forget_fd(kq, sv[1]);
    EXPECT_EQ(kqueue_watch_count(kq), 0u);

    for (int fd : {sv[0], sv[1], pipe_ends[0], pipe_ends[1]})
        close(fd);
    EXPECT_EQ(kqueue_close(kq), 0);
    // A closed queue counts 0.
    EXPECT_EQ(kqueue_watch_count(kq), 0u);
}

}  // namespace
}  // namespace kiv::plat
