/*
 * Checks a kqueue-style event queue, mostly through one fixture that opens a fresh queue for each
 * test. Tests register filters with change(), cause activity on sockets, pipes, files, timers or
 * processes, then collect events with wait() and compare filter, udata, flags and data. A wait
 * with timeout 0 asserts that nothing, or nothing more, is pending, so the order of waits matters:
 * each one consumes one-shot, dispatched or edge-triggered state. A derived fixture adds a
 * temporary directory for the file-watch tests, which compare accumulated note bits. Descriptors
 * are tracked and closed before the queue is.
 */
#include "platform/kqueue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kiv::plat {
namespace {

using Clock = std::chrono::steady_clock;

// Owns the queue and the tracked descriptors. A test that closes a tracked descriptor early has to
// go through close_tracked(), or teardown would close that number a second time.
class Kqueue : public ::testing::Test {
protected:
    void SetUp() override {
        kq = kqueue();
        ASSERT_GE(kq, 0);
    }
    void TearDown() override {
        // Entries already closed by close_tracked() are -1 here, and closing -1 merely fails with
        // EBADF.
        for (int fd : fds) close(fd);
        EXPECT_EQ(kqueue_close(kq), 0);
    }

    int track(int fd) {
        fds.push_back(fd);
        return fd;
    }
    // Both ends are non-blocking and belong to the fixture. A failed ASSERT leaves only this
    // helper, not the calling test.
    void socket_pair(int& a, int& b) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
        a = track(sv[0]);
        b = track(sv[1]);
    }
    void pipe_pair(int& r, int& w) {
        int p[2];
        ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
        r = track(p[0]);
        w = track(p[1]);
    }
    // Blanks the entry before closing, because the number may be handed out again at once and
    // teardown must not close its new owner through the stale entry.
    void close_tracked(int fd) {
        for (auto& f : fds)
            if (f == fd) f = -1;
        close(fd);
    }

    // Applies one change; returns its errno (0 on success).
    int change(uint64_t ident, int16_t filter, uint16_t flags, uint64_t udata = 0, uint32_t fflags = 0,
               int64_t data = 0) {
        kevent64_s ch{};
        ch.ident = ident;
        ch.filter = filter;
        ch.flags = flags;
        ch.fflags = fflags;
        ch.data = data;
        ch.udata = udata;
        kevent64_s err{};
        // KEVENT_FLAG_ERROR_EVENTS limits the output to errors, so events already pending on the
        // queue neither land in err nor get consumed here. A return of 1 therefore means the
        // change was rejected, with the errno in data.
        int n = kevent64(kq, &ch, 1, &err, 1, KEVENT_FLAG_ERROR_EVENTS, nullptr);
        if (n < 0) return errno;
        if (n == 0) return 0;
        EXPECT_EQ(err.flags, EV_ERROR);
        EXPECT_EQ(err.udata, udata);
        return static_cast<int>(err.data);
    }

    // Collects events without applying changes. A negative timeout waits without limit, 0 polls,
    // and capacity caps how many events one call may return.
    std::vector<kevent64_s> wait(int timeout_ms, int capacity = 64) {
        std::vector<kevent64_s> events(static_cast<size_t>(capacity));
        // 1500 ms becomes 1 s plus 500 * 1000000 = 500000000 ns, which keeps the nanosecond part
        // below one second.
        timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        int n;
        do {
            // An interrupted call is repeated with the full timeout, so a signal can lengthen the
            // wait but not cut it short.
            n = kevent64(kq, nullptr, 0, events.data(), capacity, 0, timeout_ms < 0 ? nullptr : &ts);
        } while (n < 0 && errno == EINTR);
        EXPECT_GE(n, 0) << strerror(errno);
        events.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return events;
    }

    // Matches on filter and udata together, since event order is not fixed. The result points into
    // evs, so the vector must outlive it.
    static const kevent64_s* find(const std::vector<kevent64_s>& evs, int16_t filter, uint64_t udata) {
        for (auto& ev : evs)
            if (ev.filter == filter && ev.udata == udata) return &ev;
        return nullptr;
    }

    int kq = -1;
    std::vector<int> fds;
};

TEST_F(Kqueue, ReadAndWriteOnOneDescriptorKeepTheirOwnUdata) {
    int a, b;
    socket_pair(a, b);
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD, 11), 0);
    ASSERT_EQ(change(a, EVFILT_WRITE, EV_ADD, 22), 0);
    // Re-adding an existing registration updates it; EEXIST never shows.
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD, 12), 0);
    ASSERT_EQ(write(b, "hello", 5), 5);
    auto evs = wait(1000);
    // One descriptor yields two separate events: it has five bytes to read and an empty send
    // buffer. The read side must carry 12, the udata of the second EV_ADD.
    ASSERT_EQ(evs.size(), 2u);
    const kevent64_s* r = find(evs, EVFILT_READ, 12);
    const kevent64_s* w = find(evs, EVFILT_WRITE, 22);
    ASSERT_TRUE(r && w);
    EXPECT_EQ(r->ident, static_cast<uint64_t>(a));
    EXPECT_FALSE(r->flags & EV_EOF);
    EXPECT_EQ(w->data, 0);
}

TEST_F(Kqueue, OneShotWriteRearmsWithoutLosingRead) {
    int a, b;
    socket_pair(a, b);
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD, 1), 0);
    ASSERT_EQ(change(a, EVFILT_WRITE, EV_ADD | EV_ONESHOT, 2), 0);
    auto evs = wait(1000);
    // Nothing has been written to b yet, so only the write filter can be ready.
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].filter, EVFILT_WRITE);
    EXPECT_TRUE(evs[0].flags & EV_ONESHOT);
    // The socket is still writable, so an empty result proves that the filter was removed and not
    // just idle.
    EXPECT_TRUE(wait(0).empty()) << "the one-shot write filter fired again";
    // Deleting a filter that already fired is ENOENT, as on Darwin.
    EXPECT_EQ(change(a, EVFILT_WRITE, EV_DELETE, 2), ENOENT);

    ASSERT_EQ(write(b, "x", 1), 1);
    evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].filter, EVFILT_READ);
    EXPECT_EQ(evs[0].udata, 1u);

    ASSERT_EQ(change(a, EVFILT_WRITE, EV_ADD | EV_ONESHOT, 3), 0);
    evs = wait(1000);
    EXPECT_EQ(evs.size(), 2u);
    EXPECT_TRUE(find(evs, EVFILT_READ, 1) && find(evs, EVFILT_WRITE, 3));
    // The byte was never read, so the level-triggered read filter reports again, while the
    // one-shot write filter is gone.
    evs = wait(0);
    ASSERT_EQ(evs.size(), 1u) << "the persistent read filter must stay armed";
    EXPECT_EQ(evs[0].filter, EVFILT_READ);
}

TEST_F(Kqueue, DispatchDisablesTheFilterUntilEnabled) {
    int a, b;
    socket_pair(a, b);
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD | EV_ENABLE | EV_DISPATCH, 7), 0);
    ASSERT_EQ(write(b, "abc", 3), 3);
    ASSERT_EQ(wait(1000).size(), 1u);
    EXPECT_TRUE(wait(0).empty()) << "a dispatched filter stays disabled while data is pending";
    // The three bytes are still unread, so enabling alone must bring the event back without a new
    // write.
    ASSERT_EQ(change(a, EVFILT_READ, EV_ENABLE, 7), 0);
    auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    // EV_ADD again re-enables too (the file-poll re-registration).
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD | EV_ENABLE | EV_DISPATCH, 8), 0);
    evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].udata, 8u);
}

TEST_F(Kqueue, DeletingOneFilterKeepsTheOther) {
    int a, b;
    socket_pair(a, b);
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD, 1), 0);
    ASSERT_EQ(change(a, EVFILT_WRITE, EV_ADD, 2), 0);
    ASSERT_EQ(change(a, EVFILT_WRITE, EV_DELETE, 2), 0);
    // The socket is writable but has nothing to read, so any event here would come from the
    // deleted write filter.
    EXPECT_TRUE(wait(0).empty());
    ASSERT_EQ(write(b, "z", 1), 1);
    auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].filter, EVFILT_READ);
    EXPECT_EQ(change(a, EVFILT_WRITE, EV_DELETE, 2), ENOENT);
    ASSERT_EQ(change(a, EVFILT_READ, EV_DELETE, 1), 0);
    EXPECT_TRUE(wait(0).empty());
    EXPECT_EQ(change(a, EVFILT_READ, EV_DELETE, 1), ENOENT);
    // Enabling does not create a registration; it fails just as a delete does once the filter is
    // gone.
    EXPECT_EQ(change(a, EVFILT_READ, EV_ENABLE, 1), ENOENT);
}

TEST_F(Kqueue, EndOfFileOnPeerClose) {
    int a, b;
    socket_pair(a, b);
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD, 1), 0);
    ASSERT_EQ(write(b, "bye", 3), 3);
    close_tracked(b);
    auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_TRUE(evs[0].flags & EV_EOF);

    int pr, pw;
    pipe_pair(pr, pw);
    ASSERT_EQ(change(pr, EVFILT_READ, EV_ADD, 4), 0);
    ASSERT_EQ(write(pw, "bye", 3), 3);
    close_tracked(pw);
    evs = wait(1000);
    // The socket's read filter above is persistent and keeps reporting its end of file, so the
    // pipe event is looked up by udata instead of by counting events.
    const kevent64_s* pe = find(evs, EVFILT_READ, 4);
    ASSERT_TRUE(pe);
    EXPECT_TRUE(pe->flags & EV_EOF);
    EXPECT_EQ(pe->data, 3) << "bytes still readable after the writer closed";
    // Removes the pipe's read filter, which would otherwise stay ready at end of file and mix into
    // the next wait.
    ASSERT_EQ(change(pr, EVFILT_READ, EV_DELETE, 4), 0);

    int r, w;
    pipe_pair(r, w);
    // The write end of an empty pipe is ready anyway, so the check below rests on the EV_EOF flag
    // and not on the event's mere presence.
    ASSERT_EQ(change(w, EVFILT_WRITE, EV_ADD, 5), 0);
    ASSERT_EQ(change(r, EVFILT_READ, EV_ADD | EV_ONESHOT, 6), 0);
    close_tracked(r);  // close without deleting: the kernel drops that registration itself
    evs = wait(1000);
    const kevent64_s* we = find(evs, EVFILT_WRITE, 5);
    ASSERT_TRUE(we);
    EXPECT_TRUE(we->flags & EV_EOF) << "writer sees the reader gone";
}

TEST_F(Kqueue, IdleDescriptorHangupIsNotReportedAndDoesNotSpin) {
    int a, b;
    socket_pair(a, b);
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD | EV_DISPATCH, 1), 0);
    ASSERT_EQ(write(b, "x", 1), 1);
    // This event disables the filter through EV_DISPATCH, which sets up the hang-up below to
    // arrive with nobody listening for it.
    ASSERT_EQ(wait(1000).size(), 1u);
    close_tracked(b);  // hang-up arrives while the filter is disabled
    auto start = Clock::now();
    // The wait must last its full time as well as return nothing. An implementation that wakes for
    // the hang-up and finds no event to report would come back early or spin.
    EXPECT_TRUE(wait(30).empty());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25)) << "the wait returned early (spurious wake-up)";
    ASSERT_EQ(change(a, EVFILT_READ, EV_ENABLE, 1), 0);
    auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_TRUE(evs[0].flags & EV_EOF);
}

TEST_F(Kqueue, RegularFilesAndDevNullAreAlwaysReady) {
    char path[] = "/tmp/kiv-kqueue-XXXXXX";
    int file = track(mkstemp(path));
    ASSERT_GE(file, 0);
    // The name goes at once, but the open descriptor keeps the file usable until teardown.
    unlink(path);
    ASSERT_EQ(write(file, "0123456789", 10), 10);
    // The read event's data depends on this offset: 10 bytes written, position 4, so 6 remain.
    ASSERT_EQ(lseek(file, 4, SEEK_SET), 4);
    int null = track(open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(change(file, EVFILT_READ, EV_ADD | EV_ONESHOT, 1), 0);
    ASSERT_EQ(change(null, EVFILT_WRITE, EV_ADD | EV_DISPATCH, 2), 0);
    auto evs = wait(-1);  // no limit: must not block
    ASSERT_EQ(evs.size(), 2u);
    const kevent64_s* r = find(evs, EVFILT_READ, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, 6) << "bytes from the offset to the end";
    EXPECT_TRUE(find(evs, EVFILT_WRITE, 2));
    // The file's filter was one-shot and is gone; the other was dispatched and is disabled, so
    // neither may report.
    EXPECT_TRUE(wait(0).empty());
    ASSERT_EQ(change(null, EVFILT_WRITE, EV_ENABLE, 2), 0);
    // Enabling makes the filter report on the very next poll, and EV_DISPATCH disables it again
    // after that event.
    EXPECT_EQ(wait(0).size(), 1u);
    ASSERT_EQ(change(null, EVFILT_WRITE, EV_DELETE, 2), 0);
    EXPECT_TRUE(wait(0).empty());
}

TEST_F(Kqueue, AlwaysReadyFilesDoNotStarveOtherDescriptors) {
    char path[] = "/tmp/kiv-kqueue-XXXXXX";
    int file = track(mkstemp(path));
    ASSERT_GE(file, 0);
    unlink(path);
    int a, b;
    socket_pair(a, b);
    ASSERT_EQ(write(b, "x", 1), 1);
    ASSERT_EQ(change(file, EVFILT_READ, EV_ADD, 1), 0);  // persistent: ready on every call
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD, 2), 0);
    bool saw_file = false, saw_socket = false;
    for (int i = 0; i < 4; i++) {
        // With room for one event, a queue that served the always-ready file first every time
        // would never show the socket. Four rounds must show both.
        auto evs = wait(0, 1);
        ASSERT_EQ(evs.size(), 1u);
        (evs[0].udata == 1 ? saw_file : saw_socket) = true;
    }
    EXPECT_TRUE(saw_file && saw_socket);
    // With room for eight, the file must still appear only once, although it is ready all the
    // time.
    auto evs = wait(0, 8);
    EXPECT_EQ(evs.size(), 2u) << "each registration once per call";
}

TEST_F(Kqueue, ChangeErrors) {
    int a, b;
    socket_pair(a, b);
    // Each row is one rejected change. The ident 1 << 40 must be judged at full width: cut to 32
    // bits it would be 0, a number that is usually an open descriptor. The EVFILT_PROC row with
    // NOTE_EXIT relies on no process having pid 4000000.
    struct Case {
        uint64_t ident;
        int16_t filter;
        uint16_t flags;
        uint32_t fflags;
        int expected;
    } cases[] = {
        {static_cast<uint64_t>(a), EVFILT_READ, EV_DELETE, 0, ENOENT},
        {999999, EVFILT_READ, EV_ADD, 0, EBADF},
        {static_cast<uint64_t>(1) << 40, EVFILT_WRITE, EV_ADD, 0, EBADF},
        {static_cast<uint64_t>(a), 42, EV_ADD, 0, EINVAL},
        {static_cast<uint64_t>(getpid()), EVFILT_PROC, EV_ADD, NOTE_FORK | NOTE_EXIT, ENOTSUP},
        {4000000, EVFILT_PROC, EV_ADD, NOTE_EXIT, ESRCH},
        {1, EVFILT_TIMER, EV_ADD, NOTE_ABSOLUTE, EINVAL},
        {77, EVFILT_TIMER, EV_DELETE, 0, ENOENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(change(c.ident, c.filter, c.flags, 9, c.fflags), c.expected) << "ident " << c.ident << " filter " << c.filter;

    // Without room for an error event the call itself fails and stops at that change.
    kevent64_s chs[2]{};
    // The first change deletes a filter that was never added and fails; the second is valid. The
    // two calls below differ in whether there is room to report the failure.
    chs[0].ident = static_cast<uint64_t>(a);
    chs[0].filter = EVFILT_WRITE;
    chs[0].flags = EV_DELETE;
    chs[1].ident = static_cast<uint64_t>(a);
    chs[1].filter = EVFILT_READ;
    chs[1].flags = EV_ADD;
    errno = 0;
    EXPECT_EQ(kevent64(kq, chs, 2, nullptr, 0, KEVENT_FLAG_ERROR_EVENTS, nullptr), -1);
    EXPECT_EQ(errno, ENOENT);
    // ENOENT here shows that the valid second change was not applied by the failing call.
    EXPECT_EQ(change(a, EVFILT_READ, EV_DELETE), ENOENT) << "the change after the failing one was applied";

    // With room, every failing change comes back and the others are applied.
    kevent64_s out[4]{};
    // Returns 1, the error event alone: the read filter is added, but a has no data and so adds no
    // event of its own.
    EXPECT_EQ(kevent64(kq, chs, 2, out, 4, 0, nullptr), 1);
    EXPECT_EQ(out[0].flags, EV_ERROR);
    EXPECT_EQ(out[0].data, ENOENT);
    EXPECT_EQ(change(a, EVFILT_READ, EV_DELETE), 0);

    // Assumes that no descriptor is open at this number.
    EXPECT_EQ(kevent64(kq + 1000, nullptr, 0, nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(Kqueue, PipeWriteDataIsTheRoomLeft) {
    int r, w;
    pipe_pair(r, w);
    int size = fcntl(w, F_GETPIPE_SZ);
    ASSERT_GT(size, 4096);
    ASSERT_EQ(change(w, EVFILT_WRITE, EV_ADD | EV_DISPATCH, 1), 0);
    auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    // An empty pipe reports its whole capacity as room.
    EXPECT_EQ(evs[0].data, size);
    ASSERT_EQ(write(w, "abcdefgh", 8), 8);
    ASSERT_EQ(change(w, EVFILT_WRITE, EV_ENABLE, 1), 0);
    evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    // Eight bytes occupy one 4096-byte page, and the rest of that page is not counted. A
    // 65536-byte pipe would report 61440.
    EXPECT_EQ(evs[0].data, size - 4096) << "room counts whole free pages";

    ASSERT_EQ(change(r, EVFILT_READ, EV_ADD, 2), 0);
    evs = wait(1000);
    // The write filter was disabled by its last event, so the read event stands alone.
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].data, 8);
}

TEST_F(Kqueue, EventsAreNeverLostWhenTheListIsShort) {
    int a, b;
    socket_pair(a, b);
    ASSERT_EQ(write(b, "r", 1), 1);
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD | EV_ONESHOT, 1), 0);
    ASSERT_EQ(change(a, EVFILT_WRITE, EV_ADD | EV_ONESHOT, 2), 0);
    // Both filters are ready, but there is room for one. The event that does not fit must stay
    // armed, even though both filters are one-shot.
    auto first = wait(1000, 1);
    ASSERT_EQ(first.size(), 1u);
    auto second = wait(1000, 1);
    ASSERT_EQ(second.size(), 1u) << "the other half of a split event must come next";
    EXPECT_NE(first[0].filter, second[0].filter);
    EXPECT_TRUE(wait(0).empty());

    // Many ready descriptors, a small list: every call fills at most its room.
    std::vector<int> ends;
    // Six sockets with two ready one-shot filters each make 12 events. At three per call that
    // takes at least four calls.
    for (int i = 0; i < 6; i++) {
        int x, y;
        socket_pair(x, y);
        ASSERT_EQ(change(x, EVFILT_READ, EV_ADD | EV_ONESHOT, 100 + i), 0);
        ASSERT_EQ(change(x, EVFILT_WRITE, EV_ADD | EV_ONESHOT, 200 + i), 0);
        ASSERT_EQ(write(y, "d", 1), 1);
    }
    size_t total = 0;
    // The cap of 20 rounds ends the loop if an event is lost, so the total check fails instead of
    // the test hanging.
    for (int round = 0; round < 20 && total < 12; round++) {
        auto evs = wait(100, 3);
        EXPECT_LE(evs.size(), 3u);
        total += evs.size();
    }
    EXPECT_EQ(total, 12u);
}

TEST_F(Kqueue, ClearMakesTheFilterEdgeTriggered) {
    int a, b;
    socket_pair(a, b);
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD | EV_CLEAR, 1), 0);
    ASSERT_EQ(write(b, "1", 1), 1);
    ASSERT_EQ(wait(1000).size(), 1u);
    // The first byte is still unread; a level-triggered filter would report it again.
    EXPECT_TRUE(wait(0).empty()) << "no new data, no new event";
    ASSERT_EQ(write(b, "2", 1), 1);
    EXPECT_EQ(wait(1000).size(), 1u);
}

TEST_F(Kqueue, ForgetBeforeCloseStopsEventsFromDuplicates) {
    int a, b;
    socket_pair(a, b);
    // The copy refers to the same open socket, so closing a alone does not close the socket, and
    // data from b can still arrive on it.
    int copy = track(dup(a));
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD, 1), 0);
    // Must come before the close, while the number still names the registered socket.
    kqueue_forget_fd(kq, a);
    close_tracked(a);
    ASSERT_EQ(write(b, "x", 1), 1);
    EXPECT_TRUE(wait(20).empty()) << "the duplicate keeps the file open, but the registration is gone";
    (void)copy;
}

TEST_F(Kqueue, ReusedDescriptorNumberStartsFresh) {
    int a, b;
    socket_pair(a, b);
    ASSERT_EQ(change(a, EVFILT_READ, EV_ADD, 1), 0);
    close_tracked(a);  // closed without telling the queue: kqueue would drop the filters
    int c, d;
    socket_pair(c, d);
    // The new socket has to get the old number for the test to mean anything. POSIX hands out the
    // lowest free descriptor, which is the one just closed.
    ASSERT_EQ(c, a) << "test assumes the lowest free number is reused";
    ASSERT_EQ(change(c, EVFILT_WRITE, EV_ADD | EV_ONESHOT, 2), 0);
    // Makes the new descriptor readable, so a surviving read registration would show up as a
    // second event.
    ASSERT_EQ(write(d, "x", 1), 1);
    auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u) << "the old read filter must not survive on the new descriptor";
    EXPECT_EQ(evs[0].filter, EVFILT_WRITE);
    EXPECT_EQ(evs[0].udata, 2u);
}

TEST_F(Kqueue, TimersFireOnceOrRepeat) {
    // Without a unit flag the delay is in milliseconds. The check allows 4 ms for a 5 ms timer.
    ASSERT_EQ(change(0x1000, EVFILT_TIMER, EV_ADD | EV_ONESHOT, 1, 0, 5), 0);
    auto start = Clock::now();
    auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4));
    EXPECT_EQ(evs[0].ident, 0x1000u);
    EXPECT_EQ(evs[0].filter, EVFILT_TIMER);
    EXPECT_EQ(evs[0].data, 1);
    EXPECT_TRUE(wait(20).empty()) << "a one-shot timer fires once";
    // Firing removed the one-shot timer, so there is nothing left to delete.
    EXPECT_EQ(change(0x1000, EVFILT_TIMER, EV_DELETE), ENOENT);

    // Repeating, in nanoseconds; expirations that were not collected are counted in data.
    ASSERT_EQ(change(0x2000, EVFILT_TIMER, EV_ADD, 2, NOTE_NSECONDS, 2000000), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    // A 2 ms period over a 12 ms sleep gives about six expirations, delivered as one event with
    // the count in data. The bound of 4 leaves room for timing.
    evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_GE(evs[0].data, 4);
    // Collecting the event reset the count, so this wait reports newer expirations only.
    evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_GE(evs[0].data, 1);
    ASSERT_EQ(change(0x2000, EVFILT_TIMER, EV_DELETE), 0);
    EXPECT_TRUE(wait(10).empty());

    // Zero delay fires at once; re-adding a pending timer replaces it.
    ASSERT_EQ(change(0x3000, EVFILT_TIMER, EV_ADD | EV_ONESHOT, 3, 0, 10000), 0);
    // Same ident, so this replaces the 10 s timer. The single event must carry the new udata, 4.
    ASSERT_EQ(change(0x3000, EVFILT_TIMER, EV_ADD | EV_ONESHOT, 4, 0, 0), 0);
    evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].udata, 4u);
    ASSERT_EQ(change(0x3000, EVFILT_TIMER, EV_DELETE), ENOENT);
}

// A timer's descriptor never takes the number a program's file just freed (a stale close of that
// number would stop the timer), and a timer re-armed through delete and add keeps no old expiry.
TEST_F(Kqueue, TimerDescriptorsStayOffFreedNumbersAndStartClean) {
    int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    close(file);
    ASSERT_EQ(change(0x5000, EVFILT_TIMER, EV_ADD | EV_ONESHOT, 1, 0, 1), 0);
    int again = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The timer was created while this number was free. Since open takes the lowest free number,
    // getting it back shows that the timer did not use it.
    EXPECT_EQ(again, file) << "the timer took the freed number";
    close(again);

    // Expired but never collected, then deleted: the next timer must not report that expiry.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(change(0x5000, EVFILT_TIMER, EV_DELETE), 0);
    ASSERT_EQ(change(0x5001, EVFILT_TIMER, EV_ADD | EV_ONESHOT, 2, 0, 10000), 0);
    // The new timer is due in 10 s, so an event within 20 ms could only be the old timer's expiry.
    EXPECT_TRUE(wait(20).empty());
    ASSERT_EQ(change(0x5001, EVFILT_TIMER, EV_DELETE), 0);

    // Deleted and added again many times, the timer still fires once with its new data.
    for (int i = 0; i < 40; i++) {
        // The delay of 10 s keeps these timers from firing during the loop; only the last one,
        // with 1 ms, can produce an event.
        ASSERT_EQ(change(0x5002, EVFILT_TIMER, EV_ADD | EV_ONESHOT, uint64_t(i), 0, 10000), 0);
        ASSERT_EQ(change(0x5002, EVFILT_TIMER, EV_DELETE), 0);
    }
    ASSERT_EQ(change(0x5002, EVFILT_TIMER, EV_ADD | EV_ONESHOT, 99, 0, 1), 0);
    auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].udata, 99u);
    EXPECT_TRUE(wait(10).empty());
}

TEST_F(Kqueue, DispatchedTimerHoldsItsExpirationsUntilEnabled) {
    ASSERT_EQ(change(0x4000, EVFILT_TIMER, EV_ADD | EV_DISPATCH, 1, NOTE_USECONDS, 2000), 0);
    auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    // The timer keeps running while its filter is disabled. These 10 ms cover about five periods
    // of 2 ms, which the check after enabling expects as a count of at least 3.
    EXPECT_TRUE(wait(10).empty()) << "disabled after its event";
    ASSERT_EQ(change(0x4000, EVFILT_TIMER, EV_ENABLE, 1), 0);
    evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_GE(evs[0].data, 3) << "expirations while disabled are counted";
    ASSERT_EQ(change(0x4000, EVFILT_TIMER, EV_DISABLE, 1), 0);
    EXPECT_TRUE(wait(5).empty());
    ASSERT_EQ(change(0x4000, EVFILT_TIMER, EV_DELETE), 0);
}

TEST_F(Kqueue, TimeoutsAreNotRoundedDown) {
    // 1.5 ms is chosen because cutting it to whole milliseconds would wait only 1 ms and fail the
    // check.
    timespec ts{0, 1500000};
    kevent64_s ev;
    auto start = Clock::now();
    EXPECT_EQ(kevent64(kq, nullptr, 0, &ev, 1, 0, &ts), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(1500));
    start = Clock::now();
    // A null timeout would normally block without limit; KEVENT_FLAG_IMMEDIATE has to override
    // that.
    EXPECT_EQ(kevent64(kq, nullptr, 0, &ev, 1, KEVENT_FLAG_IMMEDIATE, nullptr), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(Kqueue, ProcessExitIsReportedWithoutReaping) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Keeps the child alive for a while so that the watch is normally added before it exits.
        // The second half of the test covers the opposite order.
        usleep(20000);
        _exit(7);
    }
    ASSERT_EQ(change(static_cast<uint64_t>(child), EVFILT_PROC, EV_ADD | EV_ONESHOT, 5, NOTE_EXIT), 0);
    auto evs = wait(5000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].ident, static_cast<uint64_t>(child));
    EXPECT_EQ(evs[0].fflags, NOTE_EXIT);
    EXPECT_TRUE(evs[0].flags & EV_EOF);
    // data holds a status in the same encoding that wait4 fills in, so the usual W* macros work on
    // it.
    int status = static_cast<int>(evs[0].data);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    int reaped_status = 0;
    // WNOHANG returns the pid only if the child has exited and nobody has reaped it, so the watch
    // must not have consumed its status.
    EXPECT_EQ(wait4(child, &reaped_status, WNOHANG, nullptr), child) << "the child must still be there to reap";
    EXPECT_EQ(WEXITSTATUS(reaped_status), 7);
    EXPECT_EQ(change(static_cast<uint64_t>(child), EVFILT_PROC, EV_DELETE), ENOENT) << "exit ends the watch";

    // A child that is already a zombie when the watch is added; killed by a signal.
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        raise(SIGKILL);
        _exit(0);
    }
    siginfo_t info{};
    // Waits until the child is dead but leaves it as a zombie, so the watch below is sure to be
    // added after the exit.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(change(static_cast<uint64_t>(child), EVFILT_PROC, EV_ADD, 6, NOTE_EXIT | NOTE_EXITSTATUS), 0);
    evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    status = static_cast<int>(evs[0].data);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    // The zombie is still there to collect after the event, and the test has to reap it itself.
    EXPECT_EQ(waitpid(child, &status, 0), child);
}

TEST_F(Kqueue, ProcessThatIsNotOurChildCanBeWatched) {
    // The no-orphans parent watch: the watched process is not a child of the watcher.
    pid_t target = fork();
    ASSERT_GE(target, 0);
    if (target == 0) {
        for (;;) pause();
    }
    pid_t watcher = fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) {
        // The watcher opens its own queue and reports through its exit code: 0 for the right
        // event, 2 if the watch was refused, 3 for a missing or wrong event. Using _exit keeps it
        // from running the test program's exit handlers.
        int q = kqueue();
        kevent64_s ch{};
        ch.ident = static_cast<uint64_t>(target);
        ch.filter = EVFILT_PROC;
        ch.flags = EV_ADD | EV_ONESHOT;
        ch.fflags = NOTE_EXIT;
        kevent64_s ev{};
        if (kevent64(q, &ch, 1, &ev, 1, KEVENT_FLAG_ERROR_EVENTS, nullptr) != 0) _exit(2);
        timespec ts{5, 0};
        int n = kevent64(q, nullptr, 0, &ev, 1, 0, &ts);
        _exit(n == 1 && ev.fflags == NOTE_EXIT && ev.ident == static_cast<uint64_t>(target) ? 0 : 3);
    }
    // Gives the watcher time to register. Once the target has been killed and reaped, its pid no
    // longer names a process to watch.
    usleep(20000);
    kill(target, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(target, &status, 0), target);
    ASSERT_EQ(waitpid(watcher, &status, 0), watcher);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Kqueue, ChangeFromAnotherThreadWakesAWaiter) {
    std::thread adder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A zero delay makes the timer ready as soon as it is added, so the waiter blocked on the
        // same queue must wake for a change made after its wait began.
        EXPECT_EQ(change(0x77, EVFILT_TIMER, EV_ADD | EV_ONESHOT, 1, 0, 0), 0);
    });
    auto evs = wait(2000);
    adder.join();
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].ident, 0x77u);
}

// Adds a private directory to the queue fixture. Tests change files there by name and check which
// notes reach the watched descriptors.
class VnodeWatch : public Kqueue {
protected:
    void SetUp() override {
        Kqueue::SetUp();
        char tmpl[] = "/tmp/kiv-vnode-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        // mkdtemp has replaced the X characters in place, so the real name is copied only after it
        // succeeds.
        dir = tmpl;
    }
    void TearDown() override {
        // Closes the descriptors and the queue first, so that removing the directory cannot
        // disturb live watches.
        Kqueue::TearDown();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Creates the file if needed. The descriptor stays open until teardown unless close_tracked()
    // is used, which keeps the inode alive after a rename or unlink.
    int open_file(const std::string& name) {
        int fd = open((dir + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        return track(fd);
    }
    // Writes through a descriptor of its own, so the change reaches the watch by way of the file
    // and not through the watched descriptor.
    void append(const std::string& name, const char* text) {
        int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
        close(fd);
    }
    // Merges the notes of all events for one udata from a single wait. Events with another udata
    // are consumed and dropped, so a test that needs both calls wait() directly.
    uint32_t notes_of(uint64_t udata, int timeout_ms = 1000) {
        uint32_t notes = 0;
        for (auto& ev : wait(timeout_ms)) {
            EXPECT_EQ(ev.filter, EVFILT_VNODE);
            if (ev.udata == udata) notes |= ev.fflags;
        }
        return notes;
    }
    std::string dir;
};

constexpr uint32_t watched = NOTE_DELETE | NOTE_WRITE | NOTE_RENAME;
// EV_CLEAR resets the collected notes on delivery, so each wait sees only what happened since the
// previous event.
constexpr uint16_t watch_flags = EV_ADD | EV_ENABLE | EV_CLEAR;

TEST_F(VnodeWatch, WritesAreCoalescedIntoOneEvent) {
    int fd = open_file("a.txt");
    ASSERT_EQ(change(fd, EVFILT_VNODE, watch_flags, 5, watched), 0);
    for (int i = 0; i < 5; i++) append("a.txt", "x");
    auto evs = wait(1000);
    // Five separate appends lead to one event, and its fflags hold just NOTE_WRITE because notes
    // are bits and not counts.
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].ident, static_cast<uint64_t>(fd));
    EXPECT_EQ(evs[0].fflags, NOTE_WRITE);
    EXPECT_TRUE(wait(20).empty());
}

TEST_F(VnodeWatch, RenameAndDeleteWhileTheDescriptorStaysOpen) {
    int fd = open_file("a.txt");
    ASSERT_EQ(change(fd, EVFILT_VNODE, watch_flags, 5, watched | NOTE_ATTRIB), 0);
    ASSERT_EQ(rename((dir + "/a.txt").c_str(), (dir + "/b.txt").c_str()), 0);
    EXPECT_EQ(notes_of(5), NOTE_RENAME);
    // The watch follows the inode, as kqueue's does.
    append("b.txt", "y");
    // This watch also asks for NOTE_ATTRIB, so only the bit of interest is compared; other notes
    // may accompany it.
    EXPECT_EQ(notes_of(5) & NOTE_WRITE, NOTE_WRITE);
    ASSERT_EQ(unlink((dir + "/b.txt").c_str()), 0);
    // The descriptor is still open, so the inode lives on. Losing its last name must be enough for
    // NOTE_DELETE.
    EXPECT_EQ(notes_of(5) & NOTE_DELETE, NOTE_DELETE);
}

TEST_F(VnodeWatch, SaveByRenameReplacesTheWatchedFile) {
    int fd = open_file("a.txt");
    ASSERT_EQ(change(fd, EVFILT_VNODE, watch_flags, 5, watched), 0);
    int tmp = open_file("a.txt.tmp");
    ASSERT_EQ(write(tmp, "new", 3), 3);
    // The rename drops the old a.txt without an unlink call, while fd still refers to the replaced
    // inode.
    ASSERT_EQ(rename((dir + "/a.txt.tmp").c_str(), (dir + "/a.txt").c_str()), 0);
    EXPECT_EQ(notes_of(5) & NOTE_DELETE, NOTE_DELETE) << "the old inode lost its last name";
}

TEST_F(VnodeWatch, DirectoryEntriesChangingIsAWrite) {
    int dfd = track(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(change(dfd, EVFILT_VNODE, watch_flags, 9, watched), 0);
    open_file("new.txt");
    EXPECT_EQ(notes_of(9), NOTE_WRITE);
    ASSERT_EQ(unlink((dir + "/new.txt").c_str()), 0);
    EXPECT_EQ(notes_of(9), NOTE_WRITE);
}

TEST_F(VnodeWatch, RemovedDirectoryIsADeleteWhileItStaysOpen) {
    std::string sub = dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    int dfd = track(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int sfd = track(open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The watch is added after the subdirectory was made, so that creation is not among its notes.
    ASSERT_EQ(change(dfd, EVFILT_VNODE, watch_flags, 1, watched | NOTE_LINK), 0);
    ASSERT_EQ(change(sfd, EVFILT_VNODE, watch_flags, 2, watched), 0);
    ASSERT_EQ(mkdir((sub + "/inner").c_str(), 0755), 0);
    // Creating a directory inside sub also changes the link count of sub, but this watch did not
    // ask for NOTE_LINK, so only the write shows.
    EXPECT_EQ(notes_of(2), NOTE_WRITE);
    ASSERT_EQ(rmdir((sub + "/inner").c_str()), 0);
    EXPECT_EQ(notes_of(2), NOTE_WRITE);
    ASSERT_EQ(rmdir(sub.c_str()), 0);
    uint32_t parent = 0, removed = 0;
    // One rmdir touches both watches, so a single wait is split by udata. Calling notes_of() twice
    // would lose one side.
    for (auto& ev : wait(1000)) (ev.udata == 1 ? parent : removed) |= ev.fflags;
    EXPECT_EQ(removed, NOTE_DELETE);
    // A subdirectory's ".." entry counts as a link to its parent, so removing it lowers the
    // parent's link count as well as changing its entries.
    EXPECT_EQ(parent, NOTE_WRITE | NOTE_LINK) << "a subdirectory left the parent";
}

TEST_F(VnodeWatch, DisabledWatchKeepsItsNotesUntilEnabled) {
    int fd = open_file("a.txt");
    ASSERT_EQ(change(fd, EVFILT_VNODE, watch_flags | EV_DISPATCH, 5, watched), 0);
    append("a.txt", "1");
    EXPECT_EQ(notes_of(5), NOTE_WRITE);
    append("a.txt", "2");  // dispatched: held
    EXPECT_TRUE(wait(20).empty());
    ASSERT_EQ(rename((dir + "/a.txt").c_str(), (dir + "/b.txt").c_str()), 0);
    EXPECT_TRUE(wait(0).empty());
    // Enabling passes no fflags, yet the mask from the original EV_ADD must stay in force for both
    // held notes to appear.
    ASSERT_EQ(change(fd, EVFILT_VNODE, EV_ENABLE, 5), 0);
    // The append and the rename made while disabled arrive merged in one event.
    EXPECT_EQ(notes_of(5), NOTE_WRITE | NOTE_RENAME);
}

TEST_F(VnodeWatch, TwoDescriptorsOfOneFileKeepSeparateRegistrations) {
    int first = open_file("a.txt");
    // A second descriptor for the same inode. Registrations are kept per descriptor, so each has
    // its own mask and udata although the file is shared.
    int second = track(open((dir + "/a.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(change(first, EVFILT_VNODE, watch_flags, 1, NOTE_WRITE), 0);
    ASSERT_EQ(change(second, EVFILT_VNODE, watch_flags, 2, NOTE_RENAME), 0);
    append("a.txt", "z");
    auto evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u) << "only the write watcher asked for writes";
    EXPECT_EQ(evs[0].udata, 1u);
    ASSERT_EQ(change(first, EVFILT_VNODE, EV_DELETE, 1), 0);
    // The first registration is gone by now, and its removal must not take away the inode watch
    // that the second one still needs.
    ASSERT_EQ(rename((dir + "/a.txt").c_str(), (dir + "/c.txt").c_str()), 0);
    evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u) << "removing one registration keeps the other's watch";
    EXPECT_EQ(evs[0].udata, 2u);
    EXPECT_EQ(evs[0].fflags, NOTE_RENAME);
    // Re-adding with a new udata updates the registration (the watcher's index moves).
    ASSERT_EQ(change(second, EVFILT_VNODE, watch_flags, 3, NOTE_RENAME), 0);
    ASSERT_EQ(rename((dir + "/c.txt").c_str(), (dir + "/d.txt").c_str()), 0);
    evs = wait(1000);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].udata, 3u);
}

TEST_F(VnodeWatch, LostEventsReportEveryWatchAsChanged) {
    // Used when the limit cannot be read from /proc.
    int max_queued = 16384;
    if (FILE* f = fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (fscanf(f, "%d", &max_queued) != 1) max_queued = 16384;
        fclose(f);
    }
    if (max_queued > 200000) GTEST_SKIP() << "queue too large to overflow quickly";
    int busy = open_file("busy.txt");
    int quiet = open_file("quiet.txt");
    ASSERT_EQ(change(busy, EVFILT_VNODE, watch_flags, 1, NOTE_WRITE | NOTE_ATTRIB), 0);
    ASSERT_EQ(change(quiet, EVFILT_VNODE, watch_flags, 2, NOTE_WRITE | NOTE_DELETE), 0);
    // Alternating kinds are not merged by the kernel, so this overflows its queue.
    for (int i = 0; i < max_queued / 2 + 16; i++) {
        ASSERT_EQ(pwrite(busy, "x", 1, 0), 1);
        ASSERT_EQ(fchmod(busy, (i & 1) ? 0644 : 0600), 0);
    }
    uint32_t busy_notes = 0, quiet_notes = 0;
    // Collects until a wait comes back empty, with ten rounds as the upper limit. Only the first
    // wait may block.
    for (int round = 0; round < 10; round++) {
        auto evs = wait(round == 0 ? 1000 : 0);
        if (evs.empty()) break;
        for (auto& ev : evs) (ev.udata == 1 ? busy_notes : quiet_notes) |= ev.fflags;
    }
    EXPECT_EQ(busy_notes, NOTE_WRITE | NOTE_ATTRIB);
    // The quiet file was never touched. After lost events it must be reported as written, but not
    // as deleted, although its mask includes NOTE_DELETE.
    EXPECT_EQ(quiet_notes, NOTE_WRITE) << "after an overflow every watch may have changed";
}

TEST_F(VnodeWatch, ClosedDescriptorDropsItsWatch) {
    int fd = open_file("a.txt");
    ASSERT_EQ(change(fd, EVFILT_VNODE, watch_flags, 5, watched), 0);
    close_tracked(fd);
    // The file still exists and does change, so silence shows that the watch ended with the
    // descriptor.
    append("a.txt", "x");
    EXPECT_TRUE(wait(20).empty());

    int kept = open_file("b.txt");
    ASSERT_EQ(change(kept, EVFILT_VNODE, watch_flags, 6, watched), 0);
    kqueue_forget_fd(kq, kept);
    append("b.txt", "x");
    EXPECT_TRUE(wait(20).empty()) << "forgotten while still open";
    // Forgetting removed the registration itself and did not just silence it, so there is nothing
    // left to delete.
    EXPECT_EQ(change(kept, EVFILT_VNODE, EV_DELETE, 6), ENOENT);
}

}  // namespace
}  // namespace kiv::plat
