/*
 * Checks FilePoll against a real pipe and a real SocketLoop: slot reuse, registration, firing,
 * unregistration and delayed release. A typical test takes a poll on the pipe's read end,
 * registers it, makes the pipe ready and runs the socket loop; the callback set for the
 * buffered_reader tag then appends to the global seen list, which the test reads. Alongside the
 * events, the tests compare the loop's num_polls and active counters with the values saved in
 * SetUp, so a registration counted twice or not given back shows up.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

#include "vm/io/file_poll.h"
#include "vm/loop/mini_event_loop.h"
#include "io/loop/socket_loop.h"

namespace kiv {
namespace {

// A snapshot of one callback. The flags are copied while the callback runs, because a later
// registration changes poll->flags: needs_rearm, for one, is cleared again.
struct Seen {
    FilePoll* poll;
    uint32_t flags;
    int64_t data;
};
// Global because the callback captures nothing and has no other way to hand over its results.
// SetUp empties it for the next test.
std::vector<Seen> seen;

class FilePollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FilePoll::register_owner(PollOwnerTag::buffered_reader, [](FilePoll* poll, int64_t data) { seen.push_back({ poll, poll->flags, data }); });
        seen.clear();
        loop = MiniEventLoop::init();
        socket = loop->socket_loop();
        // Saved so that tests can expect base + 1 or base again, whatever the fresh loop already
        // counts.
        base_polls = socket->num_polls;
        base_active = socket->active;
        ASSERT_EQ(::pipe(fds), 0);
    }
    void TearDown() override
    {
        ::close(fds[0]);
        // A test that closes the write end itself sets it to -1. Closing the same number twice
        // could hit a descriptor opened in between.
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
    FilePoll* take() { return FilePoll::init(loop.get(), FilePoll::LoopKind::mini, fds[0], 0, this, PollOwnerTag::buffered_reader); }

    // Owns the loop; socket below is a plain pointer obtained from it. Both outlive TearDown, so
    // the pipe is closed while the loop still exists.
    std::unique_ptr<MiniEventLoop> loop;
    SocketLoop* socket = nullptr;
    uint32_t base_polls = 0;
    uint32_t base_active = 0;
    int fds[2] = { -1, -1 };
};

TEST_F(FilePollTest, SlotsAreTakenLowestFirstAndThe129thComesFromTheAllocator)
{
    std::vector<FilePoll*> polls;
    // The store has 128 slots, so indexes 0 to 127 fill it and index 128 must come from elsewhere.
    // All share one descriptor, which works because none of them is registered.
    for (int i = 0; i < 129; ++i)
        polls.push_back(take());
    FilePollStore* store = loop->file_poll_store();
    ASSERT_NE(store, nullptr);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(polls[i], &store->slots[i]);
    EXPECT_FALSE(store->owns(polls[128]));
    // Never registered: back at once, and its slot is the next one taken.
    polls[70]->deinit(loop.get(), false);
    polls[5]->deinit(loop.get(), false);
    // Slot 70 was given back first and slot 5 last, so this order shows a search for the lowest
    // free slot; the next take, with 5 in use again, gets 70.
    EXPECT_EQ(take(), &store->slots[5]);
    EXPECT_EQ(take(), &store->slots[70]);
    polls[128]->deinit(loop.get(), false);
}

TEST_F(FilePollTest, ADispatchPollFiresOnceThenNeedsRearmingAndKeepsItsCounters)
{
    FilePoll* poll = take();
    // Taking the reference before registering makes active rise here. The registration below then
    // raises num_polls but must leave active at base + 1.
    poll->ref(*socket);
    EXPECT_EQ(socket->active, base_active + 1);
    ASSERT_TRUE(poll->register_with_fd(*socket, FilePoll::Kind::readable, FilePoll::Mode::dispatch, fds[0]));
    EXPECT_EQ(socket->num_polls, base_polls + 1);
    EXPECT_EQ(socket->active, base_active + 1);
    EXPECT_TRUE(poll->has(FilePoll::one_shot));

    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    socket->run_once(1000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].poll, poll);
    // For a readable pipe the data is the number of unread bytes, here the three of "abc".
    EXPECT_EQ(seen[0].data, 3);
    EXPECT_TRUE(seen[0].flags & FilePoll::readable);
    EXPECT_FALSE(seen[0].flags & FilePoll::hup);
    EXPECT_TRUE(poll->has(FilePoll::needs_rearm));

    // Disarmed: the unread bytes do not fire again until the owner registers once more.
    socket->run_once(0);
    EXPECT_EQ(seen.size(), 1u);
    ASSERT_TRUE(poll->register_with_fd(*socket, FilePoll::Kind::readable, FilePoll::Mode::dispatch, fds[0]));
    EXPECT_FALSE(poll->has(FilePoll::needs_rearm));
    // Rearming renews the existing registration, so neither counter goes up a second time.
    EXPECT_EQ(socket->num_polls, base_polls + 1);
    EXPECT_EQ(socket->active, base_active + 1);
    ::close(fds[1]);
    fds[1] = -1;
    socket->run_once(1000);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].flags & FilePoll::hup);

    // Fired one-shot: no kernel call needed; the counters go back and never below the base.
    ASSERT_TRUE(poll->unregister_with_fd(*socket, fds[0], false));
    EXPECT_FALSE(poll->is_registered());
    EXPECT_EQ(socket->num_polls, base_polls);
    EXPECT_EQ(socket->active, base_active);
    poll->unref(*socket);
    // Unregistering already gave the active count back, so this unref must not subtract again.
    EXPECT_EQ(socket->active, base_active);
    poll->deinit(loop.get(), false);
}

TEST_F(FilePollTest, ForcedUnregisterOfAGoneRegistrationSucceedsAndBothFiltersAreDeleted)
{
    FilePoll* poll = take();
    ASSERT_TRUE(poll->register_with_fd(*socket, FilePoll::Kind::readable, FilePoll::Mode::one_shot, fds[0]));
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    socket->run_once(1000);
    ASSERT_EQ(seen.size(), 1u);
    // The kernel dropped the one-shot registration: deleting it again answers ENOENT, which is fine.
    EXPECT_TRUE(poll->unregister_with_fd(*socket, fds[0], true));
    EXPECT_EQ(socket->num_polls, base_polls);

    // One poll on the write end carries two registrations, so that a single unregister has two
    // filters to remove.
    FilePoll* both = FilePoll::init(loop.get(), FilePoll::LoopKind::mini, fds[1], 0, this, PollOwnerTag::buffered_reader);
    ASSERT_TRUE(both->register_with_fd(*socket, FilePoll::Kind::writable, FilePoll::Mode::keep, fds[1]));
    ASSERT_TRUE(both->register_with_fd(*socket, FilePoll::Kind::readable, FilePoll::Mode::keep, fds[1]));
    EXPECT_TRUE(both->has(FilePoll::poll_readable) && both->has(FilePoll::poll_writable));
    EXPECT_TRUE(both->unregister_with_fd(*socket, fds[1], false));
    EXPECT_FALSE(both->is_registered());
    seen.clear();
    socket->run_once(0);
    // The pipe holds at most one byte, so its write end is ready at once; a write filter left
    // behind would fire in this run.
    EXPECT_TRUE(seen.empty()) << "the write filter was deleted too";
    both->deinit(loop.get(), false);
    poll->deinit(loop.get(), false);
}

TEST_F(FilePollTest, ARegisteredPollIsReleasedAfterTheTurnAndItsLateEventsAreIgnored)
{
    FilePoll* poll = take();
    ASSERT_TRUE(poll->register_with_fd(*socket, FilePoll::Kind::readable, FilePoll::Mode::keep, fds[0]));
    FilePollStore* store = loop->file_poll_store();
    poll->deinit(loop.get(), false);
    EXPECT_TRUE(poll->has(FilePoll::ignore_updates));
    EXPECT_EQ(poll->fd, FilePoll::no_fd);
    EXPECT_EQ(store->pending_release_head, poll);
    // The first poll of a fresh store sits in slot 0, which is bit 0 of the first word. It stays
    // marked as used until the tick, so no new poll can take the memory while stale events may
    // still point to it.
    EXPECT_TRUE(store->used[0] & 1);
    // A stale event of this turn (the kernel reported it before the delete) is dropped.
    plat::kevent64_s stale {};
    stale.filter = plat::EVFILT_READ;
    // The event carries the poll's address with a tag in the high bits; the handler needs both to
    // recognise one of its own polls.
    stale.udata = reinterpret_cast<uint64_t>(poll) | (FilePoll::udata_tag << FilePoll::udata_tag_shift);
    FilePoll::on_kqueue_event(socket, stale);
    EXPECT_TRUE(seen.empty());
    // Other tags are not the poll layer's.
    stale.udata = reinterpret_cast<uint64_t>(poll);
    FilePoll::on_kqueue_event(socket, stale);
    EXPECT_TRUE(seen.empty());
    loop->tick(nullptr);
    EXPECT_EQ(store->pending_release_head, nullptr);
    EXPECT_FALSE(store->used[0] & 1);
}

TEST_F(FilePollTest, AFailedRegistrationReturnsAKqueueErrorAndGivesTheCountersBack)
{
    FilePoll* poll = take();
    poll->ref(*socket);
    // Duplicating and closing yields a plausible descriptor number that is no longer open, so the
    // kernel answers EBADF.
    int closed = ::dup(fds[0]);
    ::close(closed);
    auto result = poll->register_with_fd(*socket, FilePoll::Kind::readable, FilePoll::Mode::dispatch, closed);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().syscall, SyscallTag::kqueue);
    EXPECT_EQ(result.error().errnum, EBADF);
    EXPECT_EQ(socket->num_polls, base_polls);
    // The earlier ref had raised active to base + 1; the failure takes that back as well, and
    // keeps_alive goes with it.
    EXPECT_EQ(socket->active, base_active);
    EXPECT_FALSE(poll->has(FilePoll::keeps_alive));
    EXPECT_TRUE(poll->has(FilePoll::ever_registered));
    poll->deinit(loop.get(), false);
}

}  // namespace
}  // namespace kiv
