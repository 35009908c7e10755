/*
 * Checks how descriptors are displayed and how formatted text is sent to them, either directly
 * through a sink or through a buffered writer whose content is looked at before and after its
 * flush.
 */
#include "sys/fd_sinks.h"

#include "base/format_sink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kiv::fmt {
namespace {

TEST(FdDisplay, InvalidMarkerAndSignedValues)
{
    EXPECT_EQ(to_string(fd { fd_none }), "[invalid_fd]");
    // The smallest int shares the marker with `fd_none`, while other negative values print as
    // numbers.
    EXPECT_EQ(to_string(fd { -2147483647 - 1 }), "[invalid_fd]");
    EXPECT_EQ(to_string(fd { -2 }), "-2");
    EXPECT_EQ(to_string(fd { 0 }), "0");
    EXPECT_EQ(to_string(fd { 17 }), "17");
}

TEST(FdSink, ClosedDescriptorReportsSuccess)
{
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Writes to the closed descriptor fail, but the sink still reports success, so formatting
    // carries on.
    close(fd);
    FdSink sink(fd);
    EXPECT_TRUE(sink.write("dropped"));
    EXPECT_TRUE(write_char(sink, U'\u00e9'));
    EXPECT_TRUE(format(sink, "%d", 1));
}

TEST(OutputSinkAdapter, FormatsIntoTheWriter)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    char buffer[4096];
    BufferedFdWriter writer { fds[1], buffer, sizeof buffer, 0 };
    OutputSinkAdapter sink(writer);
    EXPECT_TRUE(format(sink, "%s %d", "x", 1));
    EXPECT_TRUE(write_char(sink, U'\u00e9'));
    // The accented letter takes two bytes, so five are waiting here and the pipe receives them at
    // the flush.
    EXPECT_EQ(std::string_view(writer.buffer, writer.length), "x 1\xc3\xa9");
    writer.flush();
    char out[64];
    EXPECT_EQ(read(fds[0], out, sizeof out), 5);
    close(fds[0]);
    close(fds[1]);
}

}
}
