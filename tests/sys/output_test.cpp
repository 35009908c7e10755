/*
 * Checks how text travels to stdout and stderr: markup turned into escape codes, the buffer in
 * front of a descriptor, and the decision whether a stream gets colours. Tests of Output hand the
 * write ends of two pipes to Output::init, write, and drain the read ends, so bytes that are still
 * buffered show up as missing until a flush. The colour flags are static, so tests that change
 * them put the old values back. The colour decision is cached per process, so its tests run this
 * binary again as a child and read the answer from the exit code.
 */
#include "sys/buffered_writer.h"
#include "sys/output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <vector>
#include "sys/global.h"
#include <thread>
#include <string>
#include <unistd.h>

namespace kiv {
namespace {

// Both ends are non-blocking, so draining an empty pipe returns at once and a write to a full one
// fails instead of hanging the test. The destructor closes both, hence a test must not close them
// itself.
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
    // Takes out whatever has arrived and stops at the first read that gives no bytes, whether from
    // an empty pipe or an error. The bytes are consumed, so the next call shows only later output.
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
    // Each input is rendered twice. A known tag becomes its escape code or, with colours off,
    // nothing; an unknown opening tag vanishes in both, and a closing tag is a reset whatever its
    // name, as "</nope>" shows. A backslash keeps the bracket after it: in "\<b>" the "<" survives
    // while the bare ">" is dropped, which leaves "<b". Text between braces passes through
    // untouched, tags included.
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
    // 5,000 exceeds the whole capacity and can never be buffered; the waiting 10 must go first or
    // the output would change order.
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
    // Without this, writing to a pipe that has no reader would kill the process by signal. The
    // setting stays in force for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    // With no buffer, write_all goes straight to the descriptor, which is why the drain below
    // needs no flush.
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
    // init ties this thread's two writers to the pipes. The bool in the write calls picks the
    // stream: true is stdout, false is stderr.
    Output::init(out.write_end, err.write_end);
    ASSERT_TRUE(Output::is_thread_source_set_up());
    Output::write_str(true, "hello ");
    Output::write_fmt(true, "%d %s", 42, "x");
    Output::write_fmt(false, "no placeholders");
    EXPECT_EQ(out.drain(), "");   // buffered until flushed
    Output::flush();
    EXPECT_EQ(out.drain(), "hello 42 x");
    EXPECT_EQ(err.drain(), "no placeholders");   // a template without placeholders is written unchanged

    // The switch from milliseconds to seconds lies between 1500.4 and 1500.5, not at 1500 sharp.
    // Seconds keep two decimals, so 1500.5 ms, or 1.5005 s, prints as 1.50s.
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
    // The reset after the bold number also ends the dim style, so dim is switched on again for the
    // closing bracket.
    EXPECT_EQ(err.drain(), "\x1b[0m\x1b[2m[\x1b[1m3.00ms\x1b[0m\x1b[2m]\x1b[0m");
    Output::stderr_colors = saved;
}

TEST(Output, ElapsedForms)
{
    Pipe out, err;
    Output::init(out.write_end, err.write_end);
    bool saved_out = Output::stdout_colors, saved_err = Output::stderr_colors;
    Output::stdout_colors = Output::stderr_colors = false;
    // The fixed form keeps two decimals and may round digits away, while the trimmed one drops
    // trailing zeros and keeps the rest: 1500.5 ms gives 1.50s and 1.5005s, and 2000 gives 2.00s
    // and 2s.
    struct Case {
        double ms;
        const char* fixed;
        const char* trimmed;
    } cases[] = {
        { 12.5, "[12.50ms]", "[12.5ms]" },
        { 0, "[0.00ms]", "[0ms]" },
        { 1500.4, "[1500.40ms]", "[1500.4ms]" },
        { 1500.5, "[1.50s]", "[1.5005s]" },
        { 2000, "[2.00s]", "[2s]" },
        { -1, "[-0.00s]", "[-0.001s]" },   // a negative time counts as above 1,500
    };
    for (const Case& c : cases) {
        Output::print_elapsed_stdout(c.ms);
        Output::flush();
        EXPECT_EQ(out.drain(), c.fixed) << c.ms;
        Output::print_elapsed_stdout_trim(c.ms);
        Output::flush();
        EXPECT_EQ(out.drain(), c.trimmed) << c.ms;
    }
    Output::stdout_colors = true;
    Output::print_elapsed_stdout_trim(12.5);
    Output::flush();
    EXPECT_EQ(out.drain(), "\x1b[0m\x1b[2m[\x1b[1m12.5ms\x1b[0m\x1b[2m]\x1b[0m");
    Output::stdout_colors = saved_out;
    Output::stderr_colors = saved_err;
}

TEST(Output, CommandEchoFlushes)
{
    Pipe out, err;
    Output::init(out.write_end, err.write_end);
    bool saved_out = Output::stdout_colors, saved_err = Output::stderr_colors;
    Output::stdout_colors = false;
    Output::stderr_colors = true;
    Output::print_command("kiv run dev", true);
    EXPECT_EQ(out.drain(), "$ kiv run dev\n");   // no explicit flush: the echo flushes
    std::string_view words[] = { "node", "a.js", "--x" };
    Output::print_command(words, false);
    EXPECT_EQ(err.drain(), "\x1b[0m\x1b[2m\x1b[35m$\x1b[0m \x1b[2m\x1b[1mnode a.js --x\x1b[0m\n");
    EXPECT_EQ(err.drain(), "");
    EXPECT_EQ(Output::pretty_fmt("<r><d><magenta>$<r> <d><b>", true), "\x1b[0m\x1b[2m\x1b[35m$\x1b[0m \x1b[2m\x1b[1m");
    Output::stdout_colors = saved_out;
    Output::stderr_colors = saved_err;
}

TEST(Output, ClearTerminalAndCursorUp)
{
    Pipe out, err;
    Output::init(out.write_end, err.write_end);
    bool saved_out = Output::stdout_colors, saved_err = Output::stderr_colors;
    // The three codes clear the screen, clear the scrollback and move the cursor home. A stream
    // whose colours are off gets none of them, and the two streams are judged separately.
    struct Case {
        bool out_colors, err_colors;
        const char* out, *err;
    } cases[] = {
        { true, true, "\x1b[2J\x1b[3J\x1b[H", "\x1b[2J\x1b[3J\x1b[H" },
        { false, true, "", "\x1b[2J\x1b[3J\x1b[H" },
        { false, false, "", "" },
    };
    for (const Case& c : cases) {
        Output::stdout_colors = c.out_colors;
        Output::stderr_colors = c.err_colors;
        Output::write_str(true, "pending");
        Output::clear_terminal();   // direct writers: the pending text stays buffered
        EXPECT_EQ(out.drain(), c.out);
        EXPECT_EQ(err.drain(), c.err);
        Output::flush();
        EXPECT_EQ(out.drain(), "pending");
    }
    Output::stdout_colors = false;
    Output::cursor_up(3);
    Output::cursor_up(12);
    Output::flush();
    EXPECT_EQ(out.drain(), "\x1b[3A\x1b[12A");
    Output::stdout_colors = saved_out;
    Output::stderr_colors = saved_err;
}

TEST(Output, BufferingSwitchAndLongFormattedText)
{
    Pipe out, err;
    fcntl(out.write_end, F_SETPIPE_SZ, 1 << 20);
    Output::init(out.write_end, err.write_end);
    Output::write_str(true, "before ");
    Output::disable_buffering();   // flushes first
    EXPECT_FALSE(Output::is_buffering_enabled());
    EXPECT_EQ(out.drain(), "before ");
    Output::write_fmt(true, "%s-%d", "direct", 1);
    EXPECT_EQ(out.drain(), "direct-1");
    Output::enable_buffering();
    Output::write_str(true, "held");
    EXPECT_EQ(out.drain(), "");
    Output::flush();
    EXPECT_EQ(out.drain(), "held");

    // The result is 10,008 bytes, so formatting must not cut at a small fixed size. "%5d" pads 7
    // to five places.
    std::string long_text(10000, 'q');
    Output::write_fmt(true, "<%s|%5d>", long_text.c_str(), 7);
    Output::flush();
    EXPECT_EQ(out.drain(), "<" + long_text + "|    7>");
}

TEST(Output, FlushOnThreadWithoutSourceDoesNothing)
{
    // Starts as true so that only the new thread can make it false. init was never called on that
    // thread, and flush must cope with that.
    bool set_up = true;
    std::thread([&] {
        set_up = Output::is_thread_source_set_up();
        Output::flush();
    }).join();
    EXPECT_FALSE(set_up);
}

}
}

namespace kiv {
namespace {

struct Environment {
    std::vector<std::pair<const char*, const char*>> set;
};

// The colour logic reads each variable once per process, so every case runs in a fresh process:
// this test binary again, running only the probe below, which exits with its answer.
int probe_with(const Environment& environment, const char* question)
{
    pid_t pid = fork();
    if (pid == 0) {
        // Every variable the cases use is cleared first, or a setting of the machine running the
        // tests would leak into the answer. A new variable in the colour logic belongs in this
        // list too.
        for (const char* name : { "FORCE_COLOR", "NO_COLOR", "TERM", "TMUX", "CI", "TERM_PROGRAM", "COLORTERM" })
            unsetenv(name);
        for (auto [name, value] : environment.set)
            setenv(name, value, 1);
        setenv("KIV_OUTPUT_COLOUR_PROBE", question, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        char filter[] = "--gtest_filter=OutputColourProbe.Answer";
        char* argv[] = { const_cast<char*>("probe"), filter, nullptr };
        // A fork alone would inherit values already cached by the parent; executing the binary
        // anew starts with none. The filter matters as well: without it the child would run the
        // whole suite and fork again.
        execv("/proc/self/exe", argv);
        // Reached only when execv fails. 99 equals no expected answer, and _exit skips the exit
        // handlers inherited from the parent.
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutputColourProbe, Answer)
{
    const char* question = getenv("KIV_OUTPUT_COLOUR_PROBE");
    if (!question)
        GTEST_SKIP() << "runs only as the colour probe of the tests below";
    std::string_view q = question;
    // _exit leaves from inside the test, so the exit code is the answer itself and not the test
    // framework's pass or fail.
    if (q == "depth")
        _exit(Output::color_depth());
    if (q == "learned") {
        // Start-up saw a terminal on 1 (stdout here is /dev/null): init makes that the known fact.
        stdio_is_terminal[1] = 1;
        stdio_is_terminal[2] = 0;
        dup2(1, 2);   // stderr not a terminal either, whatever ran the tests
        Output::init(1, 2);
        // Bit 0 is stdout and bit 1 is stderr, so the expected 1 means stdout counts as a terminal
        // although descriptor 1 is /dev/null.
        _exit(int(Output::stdout_is_terminal()) | int(Output::stderr_is_terminal()) << 1);
    }
    // "tty:<stdout><stderr>": bits 1 stdout colours, 2 stderr colours.
    stdio_is_terminal[1] = q[4] == '1';
    // With "tty:01", q[4] is '0' for stdout and q[5] is '1' for stderr. Both flags must be in
    // place before init, which works the colours out from them.
    stdio_is_terminal[2] = q[5] == '1';
    Output::init(1, 2);
    _exit(int(Output::stdout_colors) | int(Output::stderr_colors) << 1);
}

TEST(Output, ColorDepthFromTheEnvironment)
{
    // Rows with several variables pin the precedence: FORCE_COLOR=2 beats COLORTERM, NO_COLOR and
    // TERM=dumb beat TMUX, TMUX beats CI and COLORTERM, and CI beats TERM_PROGRAM. Forced numbers
    // are capped at 3, so 7 gives 3. TMUX and CI count when merely present, even empty, whereas
    // NO_COLOR set to "" or "0" is ignored.
    struct Case {
        Environment environment;
        int depth;
    } cases[] = {
        { {}, 0 },
        { { { { "FORCE_COLOR", "0" } } }, 0 },
        { { { { "FORCE_COLOR", "" } } }, 1 },
        { { { { "FORCE_COLOR", "7" } } }, 3 },
        { { { { "FORCE_COLOR", "false" } } }, 0 },
        { { { { "NO_COLOR", "1" }, { "TERM", "xterm-256color" } } }, 0 },
        { { { { "TERM", "dumb" }, { "COLORTERM", "truecolor" } } }, 0 },
        { { { { "TMUX", "" } } }, 2 },
        { { { { "CI", "false" } } }, 1 },
        { { { { "TERM_PROGRAM", "WezTerm" } } }, 3 },
        { { { { "COLORTERM", "24bit" } } }, 3 },
        { { { { "COLORTERM", "yes" } } }, 1 },
        { { { { "TERM", "xterm-256color" } } }, 2 },
        { { { { "TERM", "xterm-kitty" } } }, 1 },
        { { { { "TERM", "st" } } }, 1 },
        { { { { "TERM", "mosh" } } }, 3 },
        { { { { "TERM", "unknown-terminal" } } }, 0 },
        { { { { "FORCE_COLOR", "-0" } } }, 0 },
        { { { { "FORCE_COLOR", "OFF" }, { "TERM", "xterm-256color" } } }, 0 },
        { { { { "FORCE_COLOR", "No" } } }, 0 },
        { { { { "FORCE_COLOR", "yes" } } }, 1 },
        { { { { "FORCE_COLOR", "2" }, { "COLORTERM", "truecolor" } } }, 2 },
        { { { { "FORCE_COLOR", "1_0" } } }, 3 },
        { { { { "FORCE_COLOR", "0" }, { "TERM", "xterm-256color" } } }, 0 },   // a level of 0 is still a level
        { { { { "NO_COLOR", "0" }, { "TERM", "xterm-256color" } } }, 2 },
        { { { { "NO_COLOR", "" }, { "TERM", "xterm-256color" } } }, 2 },
        { { { { "NO_COLOR", "yes" }, { "TMUX", "1" } } }, 0 },
        { { { { "TERM", "dumb" }, { "TMUX", "1" } } }, 0 },
        { { { { "TMUX", "1" }, { "CI", "true" }, { "COLORTERM", "truecolor" } } }, 2 },
        { { { { "CI", "" }, { "TERM_PROGRAM", "iTerm.app" } } }, 1 },
        { { { { "TERM_PROGRAM", "ghostty" } } }, 3 },
        { { { { "TERM_PROGRAM", "MacTerm" } } }, 3 },
        { { { { "TERM_PROGRAM", "HyperTerm" } } }, 3 },
        { { { { "TERM_PROGRAM", "iTerm.app" } } }, 3 },
        { { { { "TERM_PROGRAM", "wezterm" } } }, 0 },   // exact, case-sensitive
        { { { { "COLORTERM", "truecolor" }, { "TERM", "dumb-ish" } } }, 3 },
        { { { { "TERM", "" } } }, 0 },
        { { { { "TERM", "" }, { "COLORTERM", "" } } }, 1 },
        { { { { "TERM", "xterm-256" } } }, 2 },
        { { { { "TERM", "xterm-25" } } }, 1 },
        { { { { "TERM", "hurd" } } }, 1 },
        { { { { "TERM", "konsole" } } }, 1 },
        { { { { "TERM", "terminator" } } }, 3 },
        { { { { "TERM", "xterm-ghostty" } } }, 3 },
        { { { { "TERM", "rxvt-unicode-24bit" } } }, 3 },
        { { { { "TERM", "rxvt-unicode" } } }, 1 },
        { { { { "TERM", "screen" } } }, 1 },
        { { { { "TERM", "vt100" } } }, 1 },
        { { { { "TERM", "linux" } } }, 1 },
        { { { { "TERM", "ansi" } } }, 1 },
        { { { { "TERM", "cons25" } } }, 1 },
        { { { { "TERM", "Xterm" } } }, 0 },   // substrings are case-sensitive
        { { { { "TERM", "Xterm" }, { "COLORTERM", "x" } } }, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe_with(c.environment, "depth"), c.depth)
            << (c.environment.set.empty() ? "" : c.environment.set[0].first);
}

TEST(Output, ColourDecision)
{
    EXPECT_EQ(probe_with({ { { "TERM", "xterm-256color" } } }, "tty:00"), 0);
    // FORCE_COLOR=1 colours both streams, 1 + 2 = 3, though neither is a terminal.
    EXPECT_EQ(probe_with({ { { "FORCE_COLOR", "1" } } }, "tty:00"), 3);
    // A forced level of 0 is depth 0, not a ban: real terminals still get colours. NO_COLOR in the
    // next line is the ban.
    EXPECT_EQ(probe_with({ { { "FORCE_COLOR", "0" } } }, "tty:11"), 3);
    EXPECT_EQ(probe_with({ { { "NO_COLOR", "1" } } }, "tty:11"), 0);
    EXPECT_EQ(probe_with({ { { "NO_COLOR", "false" }, { "TERM", "xterm" } } }, "tty:11"), 3);
    // A piped stdout gets colours too while stderr is a terminal with colour depth.
    EXPECT_EQ(probe_with({ { { "TERM", "xterm-256color" } } }, "tty:01"), 3);
    // Depth 0: each stream by whether it is a terminal.
    EXPECT_EQ(probe_with({ { { "TERM", "dumb" } } }, "tty:01"), 2);
    EXPECT_EQ(probe_with({ { { "TERM", "dumb" } } }, "tty:11"), 3);
    EXPECT_EQ(probe_with({ { { "TERM", "xterm" } } }, "tty:10"), 3);
    EXPECT_EQ(probe_with({ { { "FORCE_COLOR", "" } } }, "tty:00"), 3);
    EXPECT_EQ(probe_with({ { { "FORCE_COLOR", "0" } } }, "tty:00"), 0);
    EXPECT_EQ(probe_with({ { { "FORCE_COLOR", "0" } } }, "tty:10"), 1);   // depth 0: only the terminal
    EXPECT_EQ(probe_with({ { { "FORCE_COLOR", "1" }, { "NO_COLOR", "1" } } }, "tty:00"), 3);
    EXPECT_EQ(probe_with({ { { "NO_COLOR", "0" }, { "TERM", "dumb" } } }, "tty:11"), 3);
    EXPECT_EQ(probe_with({ { { "TERM", "xterm-256color" }, { "CI", "1" } } }, "tty:00"), 0);
}

TEST(Output, StartupTerminalFlagsBecomeTheKnownFacts)
{
    EXPECT_EQ(probe_with({}, "learned"), 1);
}

}
}

TEST(FormatTemplate, PrintsWithoutItsArguments)
{
    // A placeholder disappears with everything inside it, doubled braces become one, and a lone
    // brace stays. "{{{}}}" reads as "{{", "{}", "}}" and so leaves "{}".
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        { "plain", "plain" },
        { "failed to write {s}: {}", "failed to write : " },
        { "{{literal}}", "{literal}" },
        { "a } b", "a } b" },
        { "open { never closed", "open { never closed" },
        { "{}{}x{any:>8}", "x" },
        { "{{{}}}", "{}" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(kiv::format_template::display_without_arguments(row.in), row.out) << row.in;
}

