/*
 * Drives an IOWriter over real pipes and inspects the Yield that enqueue returns: io_chunk when
 * the chunk is settled at once, whether written or failed, and suspended when it has to wait. Each
 * test sets up a loop, a pipe and a writer, and gives up its writer reference with deref. The read
 * end stays with the test, which closes it itself.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "shell/interp/io_writer.h"
#include "vm/loop/mini_event_loop.h"

namespace kiv::shell {
namespace {

WriterChild child(uint32_t node)
{
    return WriterChild { WriterChild::Kind::builtin, node, nullptr };
}

TEST(IOWriter, WritesAtOnceInOrderAndCapturesWhatIsWritten)
{
    auto loop = MiniEventLoop::init();
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    IOWriter* writer = IOWriter::create(ends[1], ShellLoop::for_mini(loop.get()), nullptr);
    std::string capture;
    Yield first = writer->enqueue(child(1), &capture, "one ");
    Yield second = writer->enqueue(child(2), nullptr, "two");
    ASSERT_EQ(first.kind, Yield::Kind::io_chunk);
    EXPECT_EQ(first.child.node, 1u);
    EXPECT_EQ(first.written, 4u);
    ASSERT_EQ(second.kind, Yield::Kind::io_chunk);
    EXPECT_EQ(second.child.node, 2u);
    EXPECT_EQ(capture, "one ");
    Yield empty = writer->enqueue(child(3), nullptr, "");
    EXPECT_EQ(empty.kind, Yield::Kind::io_chunk);
    EXPECT_EQ(empty.written, 0u);
    writer->deref();  // closes the write end
    // The chunks total 4 + 3 = 7 bytes, so the zeroed buffer still holds a terminator for the
    // std::string built from it.
    char buffer[16] = {};
    EXPECT_EQ(read(ends[0], buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer), "one two");
    // End of file is reported only once no write end is open; if the writer had kept its
    // descriptor, this read would block.
    EXPECT_EQ(read(ends[0], buffer, sizeof buffer), 0);
    close(ends[0]);
}

TEST(IOWriter, AGoneReaderFailsThisAndEveryLaterChunkWithEpipe)
{
    // As in kiv itself, a write to a gone reader reports EPIPE instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    auto loop = MiniEventLoop::init();
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    IOWriter* writer = IOWriter::create(ends[1], ShellLoop::for_mini(loop.get()), nullptr);
    Yield failed = writer->enqueue(child(1), nullptr, "lost");
    ASSERT_EQ(failed.kind, Yield::Kind::io_chunk);
    EXPECT_EQ(failed.errnum, EPIPE);
    EXPECT_TRUE(writer->is_dead());
    // The dead writer answers with the same error, but under the node of the child that asked, not
    // the one that failed first.
    Yield later = writer->enqueue(child(2), nullptr, "also lost");
    EXPECT_EQ(later.errnum, EPIPE);
    EXPECT_EQ(later.child.node, 2u);
    writer->deref();
}

TEST(IOWriter, AFullPipeWaitsWithoutBlocking)
{
    auto loop = MiniEventLoop::init();
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // The pipe is made without O_NONBLOCK, so it is up to the writer not to block.
    IOWriter* writer = IOWriter::create_for_pipe(ends[1], ShellLoop::for_mini(loop.get()), nullptr);
    std::string large(1 << 20, 'x');
    Yield yield = writer->enqueue(child(1), nullptr, large);
    // A megabyte does not fit a pipe: the writer waits for room instead of blocking the thread.
    EXPECT_EQ(yield.kind, Yield::Kind::suspended);
    // The loop is not run here, so the chunk is still waiting when the test drops its reference.
    writer->deref();
    close(ends[0]);
}

}  // namespace
}  // namespace kiv::shell
