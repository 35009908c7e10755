#include "sys/output.h"

#include "platform/thread.h"
#include "sys/env_switches.h"
#include "sys/global.h"
#include "sys/panic.h"
#include "sys/stack_check.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kiv::Output {

bool stdout_colors = true;
bool stderr_colors = true;

namespace {

Fd process_stdout_fd = fd_none;
Fd process_stderr_fd = fd_none;
bool color_decision_done = false;
std::atomic<bool> buffering_enabled { true };

// The per-thread output source. Plain data so that thread-local storage needs no constructor.
struct ThreadSource {
    int64_t use_count;
    bool set_up;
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
    source.direct_stdout = { out, nullptr, 0, 0 };
    source.direct_stderr = { err, nullptr, 0, 0 };
    source.set_up = true;
}

// Every writer access holds the source alone; re-entering it on the same thread (a signal handler
// that prints in the middle of a write) is an internal error.
class Borrow {
public:
    Borrow()
    {
        if (source.use_count != 0)
            panic_with_message("already borrowed");
        source.use_count = 1;
    }
    ~Borrow() { source.use_count = 0; }
};

BufferedFdWriter& writer_for(bool to_stdout)
{
    if (!source.set_up)
        set_up_writers(process_stdout_fd == fd_none ? 1 : process_stdout_fd, process_stderr_fd == fd_none ? 2 : process_stderr_fd);
    bool buffered = buffering_enabled.load(std::memory_order_relaxed);
    if (to_stdout)
        return buffered ? source.buffered_stdout : source.direct_stdout;
    return buffered ? source.buffered_stderr : source.direct_stderr;
}

void write_vfmt(bool to_stdout, const char* format, va_list args)
{
    if (!std::strchr(format, '%')) {
        write_str(to_stdout, format);
        return;
    }
    char stack[1024];
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(stack, sizeof stack, format, copy);
    va_end(copy);
    if (needed < 0)
        return;
    if (size_t(needed) < sizeof stack) {
        write_str(to_stdout, std::string_view(stack, size_t(needed)));
        return;
    }
    std::string text(size_t(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
    write_str(to_stdout, text);
}

struct ColorTag {
    std::string_view name;
    std::string_view sequence;
};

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

constexpr TermDepth term_depths[] = {
    { "st", 1 }, { "hurd", 1 }, { "eterm", 1 }, { "gnome", 1 }, { "kterm", 1 }, { "mosh", 3 },
    { "putty", 1 }, { "cons25", 1 }, { "cygwin", 1 }, { "dtterm", 1 }, { "mlterm", 1 },
    { "console", 1 }, { "jfbterm", 1 }, { "konsole", 1 }, { "terminator", 3 },
    { "xterm-ghostty", 3 }, { "rxvt-unicode-24bit", 3 },
};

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
    if (std::getenv("TMUX"))
        return 2;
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

void print_elapsed_to(bool to_stdout, bool colors, double ms)
{
    double rounded = std::round(ms);
    bool seconds = !(rounded >= 0 && rounded <= 1500);
    char number[64];
    int n = std::snprintf(number, sizeof number, "%.2f%s", seconds ? ms / 1000 : ms, seconds ? "s" : "ms");
    std::string_view value(number, n > 0 ? size_t(n) : 0);
    if (colors) {
        write_str(to_stdout, "\x1b[0m\x1b[2m[\x1b[1m");
        write_str(to_stdout, value);
        write_str(to_stdout, "\x1b[0m\x1b[2m]\x1b[0m");
    } else {
        write_str(to_stdout, "[");
        write_str(to_stdout, value);
        write_str(to_stdout, "]");
    }
}

}

void init(Fd out, Fd err)
{
    set_up_writers(out, err);
    if (color_decision_done)
        return;
    color_decision_done = true;
    bool out_tty = stdio_is_terminal[1] != 0;
    bool err_tty = stdio_is_terminal[2] != 0;
    auto force = env_var::FORCE_COLOR();
    if (force && *force != 0) {
        stdout_colors = stderr_colors = true;
    } else if (env_var::NO_COLOR()) {
        stdout_colors = stderr_colors = false;
    } else if ((out_tty || err_tty) && color_depth() > 0) {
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

void configure_named_thread(const char* name)
{
    plat::set_current_thread_name(name);
    if (source.set_up)
        return;
    init_thread_source();
    StackCheck::configure_thread();
}

uint8_t color_depth()
{
    static std::once_flag once;
    static uint8_t depth;
    std::call_once(once, [] { depth = compute_color_depth(); });
    return depth;
}

void write_str(bool to_stdout, std::string_view text)
{
    Borrow borrow;
    writer_for(to_stdout).write_all(text);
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
            i++;
        } else if (c == '\\') {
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
    flush();
    buffering_enabled.store(false, std::memory_order_relaxed);
}

void enable_buffering() { buffering_enabled.store(true, std::memory_order_relaxed); }

void clear_terminal()
{
    constexpr std::string_view clear = "\x1b[2J\x1b[3J\x1b[H";
    Borrow borrow;
    if (stderr_colors)
        writer_for(false), source.direct_stderr.write_all(clear);
    if (stdout_colors)
        writer_for(true), source.direct_stdout.write_all(clear);
}

void print_elapsed(double milliseconds) { print_elapsed_to(false, stderr_colors, milliseconds); }
void print_elapsed_stdout(double milliseconds) { print_elapsed_to(true, stdout_colors, milliseconds); }

BufferedFdWriter& raw_stdout_writer()
{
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
