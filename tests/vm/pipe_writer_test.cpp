/*
 * Drives a PipeWriter over a real pipe within one thread: a test writes at one end, turns the mini
 * event loop by hand and reads the other end back. The writer reports through a callback table to
 * a Sink, so what it reported can be checked against the bytes that arrived. The fixture's loop
 * and the loop callback both come from MiniEventLoop::init_global. Buffered bytes move only when a
 * test runs that loop.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "vm/io/pipe_writer.h"
#include "vm/loop/mini_event_loop.h"
#include "io/loop/socket_loop.h"

namespace kiv {
namespace {

struct Sink {
    std::vector<std::pair<size_t, WriteStatus>> writes;
    std::vector<SysError> errors;
    int closes = 0;
};

// The entries are matched by position: write, error, close, loop. The first three cast their
// pointer back to Sink, so a writer using this table must be built with a Sink's address.
const PipeWriter::Parent sink_callbacks = {
    [](void* p, size_t amount, WriteStatus status) { static_cast<Sink*>(p)->writes.push_back({ amount, status }); },
    [](void* p, SysError error) { static_cast<Sink*>(p)->errors.push_back(error); },
    [](void* p) { static_cast<Sink*>(p)->closes++; },
    [](void*, FilePoll::LoopKind& kind) -> void* {
        // The loop is returned as a bare void*, so `kind` has to tell the caller which type it
        // points to.
        kind = FilePoll::LoopKind::mini;
        return MiniEventLoop::init_global(nullptr, nullptr);
    },
};

class PipeWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writing to a pipe with no reader raises SIGPIPE, which by default ends the process.
        // Ignored, it lets the write fail with EPIPE instead.
        std::signal(SIGPIPE, SIG_IGN);
        PipeWriter::register_with_poll_layer();
        loop = MiniEventLoop::init_global(nullptr, nullptr);
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    }
    void TearDown() override
    {
        // A test that closes the read end itself must set it to -1, or the same number would be
        // closed twice.
        if (fds[0] >= 0)
            ::close(fds[0]);
    }
    std::string drain()
    {
        std::string out;
        char chunk[65536];
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ssize_t n;
        // The read end is nonblocking by now, so an empty pipe makes read return -1 and the result
        // is "" instead of a hang.
        while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0)
            out.append(chunk, static_cast<size_t>(n));
        return out;
    }
    MiniEventLoop* loop = nullptr;
    int fds[2] = { -1, -1 };
};

TEST_F(PipeWriterTest, SmallWritesAreCollectedAndGoOutOnTheWritableEvent)
{
    Sink sink;
    PipeWriter writer(&sink, &sink_callbacks);
    writer.start(fds[1], true, FilePoll::nonblocking);
    std::string piece(1000, 'w');
    for (int i = 0; i < 10; ++i) {
        WriteResult result = writer.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
        EXPECT_EQ(result.kind, WriteResult::Kind::pending);
    }
    EXPECT_EQ(writer.pending(), 10000u);
    // Each of the ten writes is reported although no byte has reached the pipe; the flush then
    // adds one report for all 10000 bytes.
    EXPECT_EQ(sink.writes.size(), 10u);
    EXPECT_EQ(drain(), "");
    loop->socket_loop()->run_once(1000);
    EXPECT_EQ(writer.pending(), 0u);
    EXPECT_EQ(drain().size(), 10000u);
    ASSERT_EQ(sink.writes.size(), 11u);
    EXPECT_EQ(sink.writes.back().first, 10000u);
    EXPECT_EQ(sink.writes.back().second, WriteStatus::taken);
}

TEST_F(PipeWriterTest, ALargeWriteToAFullPipeIsBufferedWhole)
{
    std::vector<uint8_t> filler(65536, 'f');
    // Ends when the nonblocking write fails because the pipe is full.
    while (::write(fds[1], filler.data(), filler.size()) > 0) {
    }
    Sink sink;
    PipeWriter writer(&sink, &sink_callbacks);
    writer.start(fds[1], true, FilePoll::nonblocking);
    std::vector<uint8_t> mebibyte(1 << 20, 'm');
    WriteResult result = writer.write(mebibyte);
    EXPECT_EQ(result.kind, WriteResult::Kind::pending);
    EXPECT_EQ(result.amount, 0u);
    EXPECT_EQ(writer.pending(), mebibyte.size());
    ASSERT_EQ(writer.handle().tag, PollOrFd::Tag::poll);
    EXPECT_TRUE(writer.handle().poll->has(FilePoll::poll_writable));
    // The reader takes everything; the writable events carry the rest out.
    size_t received = 0;
    // Each round empties the pipe to make room, then lets the loop write more. `received` counts
    // the filler too, so the last check is a lower bound.
    for (int i = 0; i < 200 && (writer.pending() > 0 || received < filler.size()); ++i) {
        received += drain().size();
        loop->socket_loop()->run_once(50);
    }
    received += drain().size();
    EXPECT_EQ(writer.pending(), 0u);
    EXPECT_GE(received, mebibyte.size());
}

TEST_F(PipeWriterTest, AClosedReaderGivesEpipeAndEndingTwiceReportsOnce)
{
    ::close(fds[0]);
    fds[0] = -1;
    Sink sink;
    PipeWriter writer(&sink, &sink_callbacks);
    writer.start(fds[1], false);
    std::vector<uint8_t> big(PipeWriter::collect_threshold, 'x');
    // A write of collect_threshold bytes is tried at once, so the error comes back from this call
    // without a loop turn.
    WriteResult result = writer.write(big);
    ASSERT_EQ(result.kind, WriteResult::Kind::err);
    EXPECT_EQ(result.error.errnum, EPIPE);
    EXPECT_EQ(result.error.syscall, SyscallTag::write);

    writer.close();
    EXPECT_TRUE(writer.closed_without_reporting);
    // Once closed, the writer answers with done and does not repeat the earlier EPIPE.
    EXPECT_EQ(writer.write(big).kind, WriteResult::Kind::done);
    uint64_t closes_before = PollOrFd::pool_closes();
    writer.end();
    writer.end();
    EXPECT_EQ(sink.closes, 2);
    EXPECT_EQ(PollOrFd::pool_closes(), closes_before);
}

}  // namespace
}  // namespace kiv
