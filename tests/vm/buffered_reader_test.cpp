/*
 * Runs a BufferedReader over a real pipe on the thread's MiniEventLoop and checks what its parent
 * callbacks are told. The fixture registers a streaming parent, which receives chunks, and a
 * buffering one, for which the bytes stay in the reader; both record into a TestParent reached
 * through a void pointer. Reader tests write to the pipe, start a reader on its read end and then
 * turn the loop or call read() directly. The last test exercises handle closing and buffer
 * shrinking without a reader.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "vm/io/buffered_reader.h"
#include "vm/loop/mini_event_loop.h"
#include "io/loop/socket_loop.h"

namespace kiv {
namespace {

// A parent of either nature, on the thread's small loop.
struct TestParent {
    std::vector<std::pair<size_t, ReadStatus>> chunks;
    std::string received;
    // A counter rather than a flag, so that a second completion call would show.
    int done = 0;
    int limit_exceeded = 0;
    std::vector<SysError> errors;
};

// The parent pointer is ignored because every parent uses the thread's one loop. The kind has to
// be set along with the result, since a void pointer does not tell which loop type it points to.
void* loop_of(void*, FilePoll::LoopKind& kind)
{
    kind = FilePoll::LoopKind::mini;
    return MiniEventLoop::init_global(nullptr, nullptr);
}

class BufferedReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BufferedReader::register_with_poll_layer();
        BufferedReader::Parent streaming;
        // The callbacks capture nothing and find their TestParent through p, so registering them
        // again for each test leaves no pointer to an earlier fixture.
        streaming.on_read_chunk = [](void* p, std::span<const uint8_t> bytes, ReadStatus status) {
            auto* parent = static_cast<TestParent*>(p);
            parent->chunks.push_back({ bytes.size(), status });
            parent->received.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return true;
        };
        streaming.on_reader_done = [](void* p) { static_cast<TestParent*>(p)->done++; };
        streaming.on_reader_error = [](void* p, SysError e) { static_cast<TestParent*>(p)->errors.push_back(e); };
        streaming.loop_owner = loop_of;
        BufferedReader::register_parent(ReaderParentKind::chunk_consumer, streaming);
        // Copied after the callbacks are set, so both kinds share them. on_read_chunk is thus
        // present here too, and an empty chunks list shows that it was not called.
        BufferedReader::Parent buffering = streaming;
        buffering.streaming = false;
        buffering.on_limit_exceeded = [](void* p) { static_cast<TestParent*>(p)->limit_exceeded++; };
        BufferedReader::register_parent(ReaderParentKind::output_collector, buffering);
        loop = MiniEventLoop::init_global(nullptr, nullptr);
        ASSERT_EQ(::pipe(fds), 0);
    }
    void TearDown() override
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
    // A pipe reports end of file only once its write end is closed, so tests that wait for done
    // need this call.
    void close_writer()
    {
        ::close(fds[1]);
        // Keeps TearDown from closing the same number again, which could by then belong to another
        // descriptor.
        fds[1] = -1;
    }
    void turn_until(const std::function<bool()>& done)
    {
        // The condition is tested before each round, so one that already holds costs no turn.
        // After 50 rounds the loop gives up and the expectations that follow report the failure.
        for (int i = 0; i < 50 && !done(); ++i) {
            loop->socket_loop()->run_once(200);
            loop->tick(nullptr);
        }
    }

    MiniEventLoop* loop = nullptr;
    int fds[2] = { -1, -1 };
};

TEST_F(BufferedReaderTest, ABufferingParentGetsShortOutputOnceInAnExactBuffer)
{
    TestParent parent;
    BufferedReader reader(&parent, ReaderParentKind::output_collector);
    reader.flags |= BufferedReader::close_handle;
    ASSERT_EQ(::write(fds[1], "0123456789", 10), 10);
    // Data and end of file are both waiting before the reader starts.
    close_writer();
    reader.start(fds[0], true);
    turn_until([&] { return parent.done > 0; });
    EXPECT_EQ(parent.done, 1);
    EXPECT_TRUE(parent.chunks.empty());
    EXPECT_EQ(std::string(reader.buffer().begin(), reader.buffer().end()), "0123456789");
    // The capacity equals the size: no slack from buffer growth is left behind.
    EXPECT_EQ(reader.buffer().capacity(), 10u);
    EXPECT_TRUE(reader.has(BufferedReader::is_done));
    EXPECT_FALSE(reader.handle().is_open());
}

TEST_F(BufferedReaderTest, AStreamingParentGetsBigBatchesFromTheSharedBuffer)
{
    // The write below happens before anything reads, on a blocking descriptor, so the pipe must
    // hold all 300000 bytes or the test would hang. F_SETPIPE_SZ returns the size actually set.
    ASSERT_GE(::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20), 300000);
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    std::string data(300000, 'x');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(::write(fds[1], data.data(), data.size()), ssize_t(data.size()));
    TestParent parent;
    BufferedReader reader(&parent, ReaderParentKind::chunk_consumer);
    reader.flags |= BufferedReader::nonblocking;
    reader.start(fds[0], true);
    turn_until([&] { return parent.received.size() == data.size(); });
    ASSERT_EQ(parent.received, data);
    ASSERT_GE(parent.chunks.size(), 2u);
    // The last chunk is exempt because it holds the remainder. With 300000 bytes, at most two
    // batches above 131072 can precede it.
    for (size_t i = 0; i + 1 < parent.chunks.size(); ++i)
        EXPECT_GT(parent.chunks[i].first, 131072u);
    EXPECT_EQ(parent.chunks.back().second, ReadStatus::drained);
    // Drained: the poll waits again, keeping the loop alive while the pipe is open.
    ASSERT_EQ(reader.handle().tag, PollOrFd::Tag::poll);
    EXPECT_TRUE(reader.handle().poll->is_registered());
    close_writer();
    turn_until([&] { return parent.done > 0; });
    EXPECT_EQ(parent.done, 1);
}

TEST_F(BufferedReaderTest, WouldBlockAfterSomeBytesDeliversThemAndPollsAgain)
{
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    std::string data(5000, 'q');
    ASSERT_EQ(::write(fds[1], data.data(), data.size()), 5000);
    TestParent parent;
    BufferedReader reader(&parent, ReaderParentKind::chunk_consumer);
    reader.flags |= BufferedReader::nonblocking | BufferedReader::pollable;
    reader.start(fds[0], true);
    // Called directly, without turning the loop: the 5000 bytes must arrive within this call. The
    // pipe is then empty but its writer is open, which has to end as drained and not as done.
    reader.read();
    ASSERT_EQ(parent.chunks.size(), 1u);
    EXPECT_EQ(parent.chunks[0].first, 5000u);
    EXPECT_EQ(parent.chunks[0].second, ReadStatus::drained);
    EXPECT_TRUE(reader.handle().poll->is_registered());
    EXPECT_EQ(parent.done, 0);
}

TEST_F(BufferedReaderTest, ALimitIsChargedAndAnOutputCollectorIsToldOnce)
{
    std::string data(150, 'z');
    ASSERT_EQ(::write(fds[1], data.data(), data.size()), 150);
    close_writer();
    TestParent parent;
    ReadLimit limit { 100, true };
    BufferedReader reader(&parent, ReaderParentKind::output_collector);
    reader.limit = &limit;
    reader.start(fds[0], true);
    turn_until([&] { return parent.done > 0; });
    // 150 bytes against a limit of 100 leave -1, not -50. The buffer still keeps all 150 bytes.
    EXPECT_EQ(limit.remaining, -1);
    EXPECT_EQ(parent.limit_exceeded, 1);
    EXPECT_EQ(reader.buffer().size(), 150u);
    EXPECT_EQ(reader.offset, 150u);
}

TEST_F(BufferedReaderTest, APausedReaderReadsNothingAndAReadErrorNamesItsCall)
{
    TestParent parent;
    BufferedReader reader(&parent, ReaderParentKind::chunk_consumer);
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    reader.start(fds[0], true);
    reader.pause();
    EXPECT_FALSE(reader.handle().poll->is_registered());
    // Three bytes are waiting, yet an explicit read on a paused reader must deliver nothing.
    reader.read();
    EXPECT_TRUE(parent.chunks.empty());

    // A descriptor that is not readable at all: read() fails with EBADF through the error handler.
    TestParent other;
    // A duplicate, so the fixture keeps its own write end.
    int writer_only = ::dup(fds[1]);
    BufferedReader broken(&other, ReaderParentKind::chunk_consumer);
    broken.start(writer_only, false);
    broken.read();
    ASSERT_EQ(other.errors.size(), 1u);
    EXPECT_EQ(other.errors[0].errnum, EBADF);
    EXPECT_EQ(other.errors[0].syscall, SyscallTag::read);
}

TEST_F(BufferedReaderTest, ClosingAHandleTwiceSchedulesOneCloseAndLeavesStandardStreamsOpen)
{
    // The count is shared beyond this test, so only the difference is compared.
    uint64_t before = PollOrFd::pool_closes();
    PollOrFd handle = PollOrFd::of_fd(::dup(fds[0]));
    handle.close();
    handle.close();
    EXPECT_EQ(PollOrFd::pool_closes(), before + 1);
    PollOrFd standard = PollOrFd::of_fd(1);
    standard.close();
    EXPECT_EQ(::fcntl(1, F_GETFD), ::fcntl(1, F_GETFD));
    // F_GETFD gives -1 for a closed descriptor.
    EXPECT_GE(::fcntl(1, F_GETFD), 0);

    // A 10 MiB buffer shrinks to one page, whereas the 100 bytes below fit in a page and are kept.
    std::vector<uint8_t> big(10 << 20, 1);
    shrink_to_retained(big);
    EXPECT_EQ(big.capacity(), page_size());
    std::vector<uint8_t> small(100, 1);
    small.shrink_to_fit();
    shrink_to_retained(small);
    EXPECT_EQ(small.size(), 100u);
}

}  // namespace
}  // namespace kiv
