#include "sys/buffered_writer.h"
#include "sys/output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <string>
#include <unistd.h>

namespace kiv {
namespace {

struct Pipe {
    int read_end = -1, write_end = -1;
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe()
    {
        if (read_end >= 0)
            close(read_end);
        if (write_end >= 0)
            close(write_end);
    }
    std::string drain()
    {
        std::string out;
        char buffer[65536];
        ssize_t n;
        while ((n = read(read_end, buffer, sizeof buffer)) > 0)
            out.append(buffer, size_t(n));
        return out;
    }
};

TEST(PrettyFmt, MarkupWithColoursOnAndOff)
{
    struct Case {
        const char* input;
        const char* plain;
        const char* colored;
    } cases[] = {
        { "<r><red>error<r>: x", "error: x", "\x1b[0m\x1b[31merror\x1b[0m: x" },
        { "<b>bold</b>", "bold", "\x1b[1mbold\x1b[0m" },
        { "<d>dim</nope>", "dim", "\x1b[2mdim\x1b[0m" },
        { "<nope>x", "x", "x" },
        { "a > b", "a  b", "a  b" },
        { "\\<b>", "<b", "<b" },
        { "\\<b\\>", "<b>", "<b>" },
        { "<red>x</red>", "x", "\x1b[31mx\x1b[0m" },
        { "x<b", "x", "x" },
        { "{<b>}", "{<b>}", "{<b>}" },
        { "{<b>", "{<b>", "{<b>" },
        { "end\\", "end", "end" },
        { "a\\nb", "a\\nb", "a\\nb" },
        { "<i><u><black><green><yellow><blue><magenta><cyan><white><bgred><bggreen>", "",
            "\x1b[3m\x1b[4m\x1b[30m\x1b[32m\x1b[33m\x1b[34m\x1b[35m\x1b[36m\x1b[37m\x1b[41m\x1b[42m" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Output::pretty_fmt(c.input, false), c.plain) << c.input;
        EXPECT_EQ(Output::pretty_fmt(c.input, true), c.colored) << c.input;
    }
}

TEST(BufferedFdWriter, BuffersUntilFullThenWritesDirectly)
{
    Pipe pipe;
    fcntl(pipe.write_end, F_SETPIPE_SZ, 1 << 20);
    char buffer[4096];
    BufferedFdWriter writer { pipe.write_end, buffer, sizeof buffer, 0 };

    writer.write_all(std::string(10, 'a'));
    writer.write_all(std::string(4086, 'b'));   // exactly fills the free space: still buffered
    EXPECT_EQ(writer.length, 4096u);
    EXPECT_EQ(pipe.drain(), "");
    writer.flush();
    EXPECT_EQ(pipe.drain().size(), 4096u);

    writer.write_all(std::string(10, 'c'));
    writer.write_all(std::string(5000, 'd'));   // flushes the 10, then writes the 5,000 directly
    EXPECT_EQ(writer.length, 0u);
    EXPECT_EQ(pipe.drain(), std::string(10, 'c') + std::string(5000, 'd'));

    writer.write_all(std::string(10, 'e'));
    writer.write_all(std::string(4090, 'f'));   // flushes the 10, buffers the 4,090
    EXPECT_EQ(writer.length, 4090u);
    EXPECT_EQ(pipe.drain(), std::string(10, 'e'));
}

TEST(BufferedFdWriter, ClosedPipeLosesBytesButLaterWritesGoOn)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[0]);
    signal(SIGPIPE, SIG_IGN);
    BufferedFdWriter writer { fds[1], nullptr, 0, 0 };
    writer.write_all("lost");   // EPIPE: dropped, no report
    close(fds[1]);

    Pipe pipe;
    writer.fd = pipe.write_end;
    writer.write_all("kept");
    EXPECT_EQ(pipe.drain(), "kept");
}

TEST(Output, WritesThroughThreadSourceAndElapsed)
{
    Pipe out, err;
    Output::init(out.write_end, err.write_end);
    ASSERT_TRUE(Output::is_thread_source_set_up());
    Output::write_str(true, "hello ");
    Output::write_fmt(true, "%d %s", 42, "x");
    Output::write_fmt(false, "no placeholders");
    EXPECT_EQ(out.drain(), "");   // buffered until flushed
    Output::flush();
    EXPECT_EQ(out.drain(), "hello 42 x");
    EXPECT_EQ(err.drain(), "no placeholders");   // a template without placeholders is written unchanged

    struct Case {
        double ms;
        const char* text;
    } cases[] = { { 1500.4, "[1500.40ms]" }, { 1500.5, "[1.50s]" }, { 12.5, "[12.50ms]" }, { 2500, "[2.50s]" } };
    bool saved = Output::stderr_colors;
    Output::stderr_colors = false;
    for (const auto& c : cases) {
        Output::print_elapsed(c.ms);
        Output::flush();
        EXPECT_EQ(err.drain(), c.text) << c.ms;
    }
    Output::stderr_colors = true;
    Output::print_elapsed(3);
    Output::flush();
    EXPECT_EQ(err.drain(), "\x1b[0m\x1b[2m[\x1b[1m3.00ms\x1b[0m\x1b[2m]\x1b[0m");
    Output::stderr_colors = saved;
}

TEST(Output, FlushOnThreadWithoutSourceDoesNothing)
{
    bool set_up = true;
    std::thread([&] {
        set_up = Output::is_thread_source_set_up();
        Output::flush();
    }).join();
    EXPECT_FALSE(set_up);
}

}
}
