/*
 * Puts text, printf-style messages and colour escapes on standard output and standard error. A
 * thread's writers live in thread-local storage, so printing takes no lock here; threads share the
 * buffering switch, the colour flags, the recorded descriptors and a few facts worked out once. A
 * print holds the thread's writers through a Borrow, picks the buffered or the direct one by the
 * switch, and writes. The first init decides the colours and records the descriptors, while a
 * thread that prints before any set-up gets its writers on first use. A flush reaches the calling
 * thread's buffers, not those of other threads.
 */
#include "sys/output.h"

#include "base/format_sink.h"
#include "base/once_value.h"
#include "base/panic.h"
#include "platform/thread.h"
#include "sys/env_switches.h"
#include "sys/fd_sinks.h"
#include "sys/global.h"
#include "sys/stack_check.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kiv::Output {

bool stdout_colors = true;
bool stderr_colors = true;

namespace {

// Stays fd_none until the first init; code that builds writers before then falls back to
// descriptors 1 and 2.
Fd process_stdout_fd = fd_none;
Fd process_stderr_fd = fd_none;
// Set by the first init. Later calls rebuild the calling thread's writers but leave the flags and
// the recorded descriptors as they are.
bool color_decision_done = false;
// Relaxed ordering is enough because the switch guards no other data; another thread may notice a
// change slightly later.
std::atomic<bool> buffering_enabled { true };
std::atomic<bool> stdout_broken_pipe { false };
constinit OnceValue<uint8_t> depth_once;

// Lazily known terminal facts of descriptors 1 and 2: -1 not known yet, else 0 or 1.
std::atomic<int8_t> stdout_terminal { -1 };
std::atomic<int8_t> stderr_terminal { -1 };

// Threads may ask at the same moment. The first to swap -1 for its answer wins, and a loser finds
// the stored value in `expected` and returns that, so callers agree even if their own isatty calls
// differed.
bool terminal_fact(std::atomic<int8_t>& fact, int fd)
{
    int8_t known = fact.load(std::memory_order_acquire);
    if (known >= 0)
        return known != 0;
    int8_t answer = isatty(fd) ? 1 : 0;
    int8_t expected = -1;
    if (!fact.compare_exchange_strong(expected, answer, std::memory_order_acq_rel))
        return expected != 0;
    return answer != 0;
}

// Moves a fact from -1 to 1 and keeps one that is already known. A stream not found to be a
// terminal at start-up stays at -1 and is asked through isatty on first need.
void learn_terminal(std::atomic<int8_t>& fact)
{
    int8_t expected = -1;
    fact.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
}

// The per-thread output source. Plain data so that thread-local storage needs no constructor.
struct ThreadSource {
    // 0 while nobody holds the source, otherwise the mark of the Borrow that does.
    int64_t use_count;
    bool set_up;
    // The buffered writers point into these arrays of the same object, so their text belongs to
    // this thread and ends with it.
    char stdout_buffer[buffer_size];
    char stderr_buffer[buffer_size];
    BufferedFdWriter buffered_stdout;
    BufferedFdWriter buffered_stderr;
    BufferedFdWriter direct_stdout;
    BufferedFdWriter direct_stderr;
};

thread_local constinit ThreadSource source {};

void set_up_writers(Fd out, Fd err)
{
    source.buffered_stdout = { out, source.stdout_buffer, buffer_size, 0 };
    source.buffered_stderr = { err, source.stderr_buffer, buffer_size, 0 };
    // A null buffer of size 0 makes the direct twins; they share the descriptor with the buffered
    // ones, so text still buffered can appear after text written directly.
    source.direct_stdout = { out, nullptr, 0, 0 };
    source.direct_stderr = { err, nullptr, 0, 0 };
    source.set_up = true;
}

// Every writer access holds the source; re-entering it on the same thread (a signal handler that
// prints in the middle of a write) is an internal error. `clear_terminal` marks it -1 (held alone).
class Borrow {
public:
    explicit Borrow(int64_t mark = 1)
    {
        if (source.use_count != 0)
            panic_with_message("already borrowed");
        source.use_count = mark;
    }
    ~Borrow() { source.use_count = 0; }
};

// Takes no Borrow itself; functions that write through the result take one first. The reference is
// to thread-local data and must stay on this thread.
BufferedFdWriter& writer_for(bool to_stdout)
{
    // A thread that prints without setting up first gets its writers here rather than losing the text.
    if (!source.set_up)
        set_up_writers(process_stdout_fd == fd_none ? 1 : process_stdout_fd, process_stderr_fd == fd_none ? 2 : process_stderr_fd);
    bool buffered = buffering_enabled.load(std::memory_order_relaxed);
    if (to_stdout)
        return buffered ? source.buffered_stdout : source.direct_stdout;
    return buffered ? source.buffered_stderr : source.direct_stderr;
}

struct ColorTag {
    std::string_view name;
    std::string_view sequence;
};

// Names are matched whole and by exact case in pretty_fmt; a name missing here produces no bytes,
// but its tag is still removed.
constexpr ColorTag color_tags[] = {
    { "r", "\x1b[0m" },
    { "b", "\x1b[1m" },
    { "d", "\x1b[2m" },
    { "i", "\x1b[3m" },
    { "u", "\x1b[4m" },
    { "black", "\x1b[30m" },
    { "red", "\x1b[31m" },
    { "green", "\x1b[32m" },
    { "yellow", "\x1b[33m" },
    { "blue", "\x1b[34m" },
    { "magenta", "\x1b[35m" },
    { "cyan", "\x1b[36m" },
    { "white", "\x1b[37m" },
    { "bgred", "\x1b[41m" },
    { "bggreen", "\x1b[42m" },
};

struct TermDepth {
    std::string_view term;
    uint8_t depth;
};

// Compared with the whole of TERM. "konsole" hits its row, whereas "konsole-256color" misses the
// table and gets 1 from the later search for "color".
constexpr TermDepth term_depths[] = {
    { "st", 1 }, { "hurd", 1 }, { "eterm", 1 }, { "gnome", 1 }, { "kterm", 1 }, { "mosh", 3 },
    { "putty", 1 }, { "cons25", 1 }, { "cygwin", 1 }, { "dtterm", 1 }, { "mlterm", 1 },
    { "console", 1 }, { "jfbterm", 1 }, { "konsole", 1 }, { "terminator", 3 },
    { "xterm-ghostty", 3 }, { "rxvt-unicode-24bit", 3 },
};

// The first test that matches decides, so the order is the priority: a forced level beats
// NO_COLOR, and both beat what the terminal variables say.
uint8_t compute_color_depth()
{
    if (auto level = env_var::FORCE_COLOR())
        return uint8_t(*level > 3 ? 3 : *level);
    if (env_var::NO_COLOR())
        return 0;
    const char* term_env = std::getenv("TERM");
    std::string_view term = term_env ? term_env : "";
    if (term_env && term == "dumb")
        return 0;
    // Asked before TERM_PROGRAM and COLORTERM, so a session inside tmux gets 2 even where those
    // would give 3.
    if (std::getenv("TMUX"))
        return 2;
    // What counts is that a value is present, not what it is.
    if (env_var::CI().has_value())
        return 1;
    if (const char* program = std::getenv("TERM_PROGRAM")) {
        std::string_view p = program;
        if (p == "ghostty" || p == "MacTerm" || p == "WezTerm" || p == "HyperTerm" || p == "iTerm.app")
            return 3;
    }
    const char* colorterm = std::getenv("COLORTERM");
    if (colorterm && (std::string_view(colorterm) == "24bit" || std::string_view(colorterm) == "truecolor"))
        return 3;
    if (term.empty())
        return colorterm ? 1 : 0;
    // Must come before the substring search, where "xterm-256color" would match "xterm" and get 1
    // instead of 2.
    if (term.size() >= 9 && term.starts_with("xterm-256"))
        return 2;
    for (const auto& row : term_depths)
        if (row.term == term)
            return row.depth;
    for (std::string_view part : { "con", "ansi", "rxvt", "color", "linux", "vt100", "xterm", "screen" })
        if (term.find(part) != std::string_view::npos)
            return 1;
    return colorterm ? 1 : 0;
}

// Both renderings of the markup "<r><d>[<b>" and "<r><d>]<r>", prepared ahead.
constexpr std::string_view elapsed_open_colored = "\x1b[0m\x1b[2m[\x1b[1m";
constexpr std::string_view elapsed_close_colored = "\x1b[0m\x1b[2m]\x1b[0m";

// Rounding serves the choice of unit alone; the printed value keeps its fraction. 1500.4 rounds to
// 1500 and prints as "1500.40ms", while 1500.5 rounds to 1501 and prints as "1.50s".
void print_elapsed_to(bool to_stdout, bool colors, double ms, bool trim)
{
    // Rounded half away from zero and compared as unsigned: a negative time counts as above 1,500.
    double rounded = std::round(ms);
    // The negated range test also sends NaN to the seconds branch, since comparisons with NaN are
    // false. A time of -20 ms prints as "-0.02s".
    bool seconds = !(rounded >= 0 && rounded <= 1500);
    double value = seconds ? ms / 1000 : ms;
    char number[64];
    size_t length = 0;
    if (trim) {
        // The two bytes held back leave room for the unit appended below; no terminator is needed
        // because the text goes on as a view.
        auto result = std::to_chars(number, number + sizeof number - 2, value);
        length = size_t(result.ptr - number);
    } else {
        int n = std::snprintf(number, sizeof number - 2, "%.2f", value);
        length = n > 0 ? size_t(n) : 0;
    }
    std::memcpy(number + length, seconds ? "s" : "ms", seconds ? 1 : 2);
    length += seconds ? 1 : 2;
    std::string_view text(number, length);
    if (colors) {
        write_str(to_stdout, elapsed_open_colored);
        write_str(to_stdout, text);
        write_str(to_stdout, elapsed_close_colored);
    } else {
        write_str(to_stdout, "[");
        write_str(to_stdout, text);
        write_str(to_stdout, "]");
    }
}

// Rendering of "<r><d><magenta>$<r> <d><b>".
constexpr std::string_view command_prefix_colored = "\x1b[0m\x1b[2m\x1b[35m$\x1b[0m \x1b[2m\x1b[1m";

// The command is written through a callback so that both public forms share prefix and ending.
// Each piece takes its own Borrow, so nothing here may hold one while calling write_str or flush.
template<typename WriteCommand>
void print_command_to(bool to_stdout, WriteCommand write_command)
{
    bool colors = to_stdout ? stdout_colors : stderr_colors;
    write_str(to_stdout, colors ? command_prefix_colored : "$ ");
    write_command();
    write_str(to_stdout, colors ? "\x1b[0m\n" : "\n");
    flush();
}

}

// The writers are set up before the once-only part, so a later call with other descriptors still
// redirects the calling thread.
void init(Fd out, Fd err)
{
    set_up_writers(out, err);
    if (color_decision_done)
        return;
    color_decision_done = true;
    bool out_tty = stdio_is_terminal[1] != 0;
    bool err_tty = stdio_is_terminal[2] != 0;
    if (out_tty)
        learn_terminal(stdout_terminal);
    if (err_tty)
        learn_terminal(stderr_terminal);
    auto force = env_var::FORCE_COLOR();
    if (force && *force != 0) {
        stdout_colors = stderr_colors = true;
    } else if (env_var::NO_COLOR()) {
        stdout_colors = stderr_colors = false;
    } else if ((out_tty || err_tty) && color_depth() > 0) {
        // A piped stdout is coloured too while stderr is a terminal with colour depth.
        stdout_colors = stderr_colors = true;
    } else {
        stdout_colors = out_tty;
        stderr_colors = err_tty;
    }
    process_stdout_fd = out;
    process_stderr_fd = err;
}

void init_thread_source()
{
    if (source.set_up)
        return;
    set_up_writers(process_stdout_fd == fd_none ? 1 : process_stdout_fd, process_stderr_fd == fd_none ? 2 : process_stderr_fd);
}

bool is_thread_source_set_up() { return source.set_up; }

// Failures on other descriptors, standard error included, are ignored. Before the first init,
// descriptor 1 counts as standard output.
void note_broken_pipe(Fd fd)
{
    if (fd == (process_stdout_fd == fd_none ? 1 : process_stdout_fd))
        stdout_broken_pipe.store(true, std::memory_order_relaxed);
}

bool take_stdout_broken_pipe()
{
    // The plain load keeps the usual case, no failure, free of an atomic write; the exchange then
    // lets just one of several callers take the note.
    return stdout_broken_pipe.load(std::memory_order_relaxed) && stdout_broken_pipe.exchange(false, std::memory_order_relaxed);
}
bool is_buffering_enabled() { return buffering_enabled.load(std::memory_order_relaxed); }

void configure_named_thread(const char* name)
{
    // Happens on each call, so a thread already set up can still be renamed.
    plat::set_current_thread_name(name);
    if (source.set_up)
        return;
    init_thread_source();
    StackCheck::configure_thread();
}

// The environment is read during the first call; changing TERM or NO_COLOR afterwards has no
// effect on the depth.
uint8_t color_depth() { return depth_once.get(compute_color_depth); }

bool stdout_is_terminal() { return terminal_fact(stdout_terminal, 1); }
bool stderr_is_terminal() { return terminal_fact(stderr_terminal, 2); }

void write_str(bool to_stdout, std::string_view text)
{
    Borrow borrow;
    writer_for(to_stdout).write_all(text);
}

void write_vfmt(bool to_stdout, const char* format, va_list args)
{
    // Held while the arguments are formatted as well, so formatting code that printed on this
    // thread would panic.
    Borrow borrow;
    fmt::OutputSinkAdapter sink(writer_for(to_stdout));
    fmt::vformat(sink, format, args);
}

void write_fmt(bool to_stdout, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_vfmt(to_stdout, format, args);
    va_end(args);
}

void print_error_fmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_vfmt(false, format, args);
    va_end(args);
}

// Works in one pass, where "<red>a</red>" gives ESC[31m, "a" and ESC[0m with colours, or just "a"
// without. A backslash before an angle bracket makes it ordinary text, and "{...}" groups pass
// through unchanged.
std::string pretty_fmt(std::string_view text, bool colors)
{
    std::string out;
    out.reserve(text.size() * 4);
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '<') {
            size_t start = i + 1;
            bool closing = start < text.size() && text[start] == '/';
            if (closing)
                start++;
            size_t end = text.find('>', start);
            // An unterminated tag ends the text and produces nothing.
            if (end == std::string_view::npos)
                break;
            std::string_view name = text.substr(start, end - start);
            i = end + 1;
            if (!colors)
                continue;
            // The name of a closing tag is not looked at: it resets all attributes, so an outer
            // colour does not come back after an inner tag closes.
            if (closing) {
                out += "\x1b[0m";
                continue;
            }
            for (const auto& tag : color_tags) {
                if (tag.name == name) {
                    out += tag.sequence;
                    break;
                }
            }
        } else if (c == '>') {
            // A stray '>' outside a tag is dropped; to print one it must be written with a
            // backslash.
            i++;
        } else if (c == '\\') {
            // A lone backslash at the end of the text is dropped. Elsewhere it disappears only
            // before an angle bracket; otherwise both bytes are kept.
            if (i + 1 >= text.size()) {
                i++;
                continue;
            }
            char next = text[i + 1];
            if (next != '<' && next != '>')
                out += c;
            out += next;
            i += 2;
        } else if (c == '{') {
            // Copied whole so that angle brackets inside a placeholder are not taken for tags.
            // Without a closing brace the rest of the text is copied.
            size_t end = text.find('}', i);
            if (end == std::string_view::npos)
                end = text.size();
            out.append(text.substr(i, end - i));
            i = end;
            if (i < text.size()) {
                out += '}';
                i++;
            }
        } else {
            out += c;
            i++;
        }
    }
    return out;
}

void flush()
{
    if (!source.set_up)
        return;
    Borrow borrow;
    source.buffered_stdout.flush();
    source.buffered_stderr.flush();
}

void disable_buffering()
{
    // Sends out what this thread has buffered before its later direct writes. Other threads keep
    // their pending text until they flush it themselves.
    flush();
    buffering_enabled.store(false, std::memory_order_relaxed);
}

void enable_buffering() { buffering_enabled.store(true, std::memory_order_relaxed); }

void clear_terminal()
{
    // Clears the screen (2J) and the scroll-back (3J), then moves the cursor to the top left
    // corner (H).
    constexpr std::string_view clear = "\x1b[2J\x1b[3J\x1b[H";
    Borrow borrow(-1);
    // Called for its side effect: it sets up the writers if the thread has none yet. The result is
    // not needed.
    writer_for(false);
    if (stderr_colors)
        source.direct_stderr.write_all(clear);
    if (stdout_colors)
        source.direct_stdout.write_all(clear);
}

void print_command(std::string_view command, bool to_stdout)
{
    print_command_to(to_stdout, [&] { write_str(to_stdout, command); });
}

void print_command(std::span<const std::string_view> words, bool to_stdout)
{
    // Words are joined by single spaces without quoting, so a word that contains a space looks
    // like two.
    print_command_to(to_stdout, [&] {
        for (size_t i = 0; i < words.size(); i++) {
            if (i)
                write_str(to_stdout, " ");
            write_str(to_stdout, words[i]);
        }
    });
}

void print_elapsed(double milliseconds) { print_elapsed_to(false, stderr_colors, milliseconds, false); }
void print_elapsed_stdout(double milliseconds) { print_elapsed_to(true, stdout_colors, milliseconds, false); }
void print_elapsed_stdout_trim(double milliseconds) { print_elapsed_to(true, stdout_colors, milliseconds, true); }

void cursor_up(uint32_t count)
{
    // The largest count, 4294967295, needs 13 bytes and a terminator, so 16 are enough.
    char sequence[16];
    int n = std::snprintf(sequence, sizeof sequence, "\x1b[%uA", count);
    write_str(true, std::string_view(sequence, size_t(n)));
}

BufferedFdWriter& raw_stdout_writer()
{
    // Makes sure the writers exist. No Borrow is kept for the caller, so its use of the returned
    // writer is not checked for re-entry.
    writer_for(true);
    return source.direct_stdout;
}

BufferedFdWriter& raw_stderr_writer()
{
    writer_for(false);
    return source.direct_stderr;
}

Fd stdout_fd() { return process_stdout_fd; }
Fd stderr_fd() { return process_stderr_fd; }

}

namespace kiv::Output {

void print_to(bool to_stdout, const char* text, uintptr_t packed)
{
    // literal(5) is 11: the low bit is set and 11 >> 1 gives back 5. A va_list pointer is aligned
    // and therefore has that bit clear.
    if (packed & 1) {
        write_str(to_stdout, std::string_view(text, packed >> 1));
        return;
    }
    write_vfmt(to_stdout, text, *reinterpret_cast<va_list*>(packed));
}

}

namespace kiv::format_template {

// For example, "a {s} {{b}}" becomes "a  {b}": the group vanishes but the spaces on both sides of
// it stay.
std::string display_without_arguments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Tested before the group case, otherwise "{{" would be read as the start of a group.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        if (c == '{') {
            size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                // Left on the closing brace; the loop's own step moves past it.
                i = close;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}
