/*
 * Drives the I/O watcher with real pipe descriptors and checks that a task is resumed, closed or
 * failed as asked. A test hands the watcher the request inside a ReadTask, the watcher calls ask
 * to learn what is wanted, and the owner callbacks registered in SetUp report back by raising the
 * task's counters. Nothing in the tests drives the watcher, so they wait for those counters with
 * eventually.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <unistd.h>

#include "sys/thread_pool.h"
#include "vm/io/io_watcher.h"

namespace kiv {
namespace {

// A pool-side read task as the file subsystem lays it out: its pool node, then its poll.
struct ReadTask {
    // Has to stay the first member: the resume callback casts the node's address straight to a
    // ReadTask.
    ThreadPoolTask node;
    WatcherPoll poll;
    IOWatcher::Request request;
    int fd = -1;
    IOWatcher::Action::Kind kind = IOWatcher::Action::Kind::readable;
    // The counters are atomic because the watcher's callbacks change them while the test thread is
    // reading.
    std::atomic<int> resumed { 0 };
    std::atomic<int> closed { 0 };
    std::atomic<int> error { 0 };
};

ReadTask* task_of_poll(WatcherPoll* poll) { return reinterpret_cast<ReadTask*>(reinterpret_cast<char*>(poll) - offsetof(ReadTask, poll)); }

IOWatcher::Action ask(IOWatcher::Request* request)
{
    // The request is embedded in its task, so stepping back by the member's offset finds the task
    // without a lookup.
    auto* task = reinterpret_cast<ReadTask*>(reinterpret_cast<char*>(request) - offsetof(ReadTask, request));
    IOWatcher::Action action;
    action.kind = task->kind;
    action.fd = task->fd;
    action.poll = &task->poll;
    action.tag = PollableTag::read_file;
    action.on_closed = [](void* context) { static_cast<ReadTask*>(context)->closed++; };
    action.context = task;
    return action;
}

template<typename F> bool eventually(F&& done)
{
    // Gives up after 2000 sleeps of 1 ms, so a failing condition costs at least two seconds.
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class IOWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IOWatcher::Owner owner;
        owner.pool_node = [](WatcherPoll* poll) { return &task_of_poll(poll)->node; };
        owner.resume = [](ThreadPoolTask* node) { reinterpret_cast<ReadTask*>(node)->resumed++; };
        owner.on_error = [](WatcherPoll* poll, SysError error) { task_of_poll(poll)->error = error.errnum; };
        // The tag must match the one ask puts in its actions, as it ties a poll to these
        // callbacks.
        IOWatcher::register_owner(PollableTag::read_file, owner);
        ASSERT_EQ(::pipe(fds), 0);
    }
    void TearDown() override
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void schedule(ReadTask& task, IOWatcher::Action::Kind kind, int fd)
    {
        // Everything ask reads is set before the request is handed over. The task must then
        // outlive the request, so each test waits for its callback before returning.
        task.kind = kind;
        task.fd = fd;
        task.request.callback = ask;
        IOWatcher::schedule(&task.request);
    }
    int fds[2] = { -1, -1 };
};

TEST_F(IOWatcherTest, AReadyDescriptorPutsItsTaskBackOnThePoolOnce)
{
    ReadTask task;
    schedule(task, IOWatcher::Action::Kind::readable, fds[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(task.resumed.load(), 0) << "nothing to read yet";
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_TRUE(eventually([&] { return task.resumed.load() == 1; }));
    // One-shot: still readable, but not scheduled again until asked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(task.resumed.load(), 1);
    EXPECT_EQ(task.poll.flags, 0);
    // The byte was never read, so asking again resumes the task without another write.
    schedule(task, IOWatcher::Action::Kind::readable, fds[0]);
    EXPECT_TRUE(eventually([&] { return task.resumed.load() == 2; }));
}

TEST_F(IOWatcherTest, CloseDropsARegistrationOrJustCallsBack)
{
    ReadTask never;
    // This task was never registered, yet its close callback still runs. The descriptor itself
    // stays open and is used again below.
    schedule(never, IOWatcher::Action::Kind::close, fds[0]);
    EXPECT_TRUE(eventually([&] { return never.closed.load() == 1; }));

    ReadTask waiting;
    schedule(waiting, IOWatcher::Action::Kind::readable, fds[0]);
    // Wait until the poll is registered, so that the close has a registration to drop.
    ASSERT_TRUE(eventually([&] { return waiting.poll.flags == 1; }));
    schedule(waiting, IOWatcher::Action::Kind::close, fds[0]);
    ASSERT_TRUE(eventually([&] { return waiting.closed.load() == 1; }));
    EXPECT_EQ(waiting.poll.flags, 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(waiting.resumed.load(), 0);
}

TEST_F(IOWatcherTest, AKernelErrorForTheDescriptorGoesToTheOwner)
{
    // A number nothing opens meanwhile (the watcher's own kqueue could take a freshly freed one).
    IOWatcher::get();
    // dup2 fails if the process may not open descriptor 1000, hence the assertion after it.
    int gone = ::dup2(fds[0], 1000);
    ASSERT_EQ(gone, 1000);
    ::close(gone);
    ReadTask task;
    schedule(task, IOWatcher::Action::Kind::writable, gone);
    EXPECT_TRUE(eventually([&] { return task.error.load() != 0; }));
    EXPECT_EQ(task.error.load(), EBADF);
    EXPECT_EQ(task.resumed.load(), 0);
}

}  // namespace
}  // namespace kiv
