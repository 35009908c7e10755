#pragma once
// Terminal output of every thread that prints: per thread a 4,096-byte buffered writer for standard
// output and one for standard error, plus unbuffered twins; a process-wide buffering switch and one
// colour flag per stream. Messages are written once with colour markup (`<r>`, `<red>`, `<b>`...),
// which `pretty_fmt` turns into ANSI sequences when the stream has colours and removes otherwise.
// Output errors are never reported: a failing write drops its bytes.

#include "sys/buffered_writer.h"
#include "sys/sys_error.h"

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kiv::Output {

inline constexpr size_t buffer_size = 4096;

// Colour flags of the two streams; both on until the first `init` makes the decision.
extern bool stdout_colors;
extern bool stderr_colors;

// Sets up the calling thread's writers on the two descriptors; the first call in the process also
// makes the colour decision and records the descriptors for other threads. Descriptors must be open.
void init(Fd stdout_fd, Fd stderr_fd);

// Sets up the calling thread's writers on the process descriptors; skipped when already done.
void init_thread_source();
bool is_thread_source_set_up();
// Names the calling thread; then, only if its writers are not set up yet, sets them up and records
// the thread's stack bounds for the stack-overflow checks. Threads that print call it when they start.
void configure_named_thread(const char* name);

// The terminal colour depth, 0 (none), 1 (16 colours), 2 (256) or 3 (16 million); computed once.
uint8_t color_depth();

// Whether descriptor 1 (2) is a terminal: what start-up found, told to `init`, else asked once.
bool stdout_is_terminal();
bool stderr_is_terminal();

// Writes to standard output (`to_stdout` true) or standard error through the writer the buffering
// switch selects. Write failures are not reported.
void write_str(bool to_stdout, std::string_view text);
// printf-style, formatted straight into the writer; a template without '%' is written as it stands.
void write_fmt(bool to_stdout, const char* format, ...) __attribute__((format(printf, 2, 3)));
void write_vfmt(bool to_stdout, const char* format, va_list args);

// The print entry of packed callers: `packed` with its lowest bit set says `text` is literal, its
// length `packed >> 1` (see `literal`); otherwise `text` is a printf format and `packed` points at
// its `va_list`.
inline uintptr_t literal(size_t length) { return (static_cast<uintptr_t>(length) << 1) | 1; }
void print_to(bool to_stdout, const char* text, uintptr_t packed);

// Formatted text to standard error, no newline added.
void print_error_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The markup converted into ANSI sequences (`colors`) or removed.
std::string pretty_fmt(std::string_view text, bool colors);

// Flushes the calling thread's buffered standard output, then standard error; nothing when this
// thread's writers were never set up.
void flush();

// Buffering switch of all threads; `disable_buffering` flushes the calling thread first.
void disable_buffering();
void enable_buffering();
bool is_buffering_enabled();

// Clears the screen and scroll-back of every stream whose colours are on (stderr first), through the
// direct writers; nothing is flushed first.
void clear_terminal();

// Echoes a command line: "$ " and the command (dim magenta "$", dim bold command with colours on),
// a newline, then flushes the calling thread's writers.
void print_command(std::string_view command, bool to_stdout);
void print_command(std::span<const std::string_view> words, bool to_stdout);

// "[12.34ms]" / "[1.50s]" with dim brackets when colours are on; no newline. The trimmed form
// prints the shortest decimal that reads back as the same value ("[12.5ms]").
void print_elapsed(double milliseconds);
void print_elapsed_stdout(double milliseconds);
void print_elapsed_stdout_trim(double milliseconds);

// ESC "[" n "A" to standard output, whatever the colour flags.
void cursor_up(uint32_t count);

// The calling thread's unbuffered writers, for callers that format into a writer themselves.
BufferedFdWriter& raw_stdout_writer();
BufferedFdWriter& raw_stderr_writer();

// A write to standard output failed with EPIPE (its reader has gone): the writer notes it and the
// main script thread takes the note after a turn, to end a program that keeps writing as Node
// does. `take` answers whether a failure was noted since the last call.
void note_broken_pipe(Fd fd);
bool take_stdout_broken_pipe();

// The process descriptors recorded by the first `init` (fd_none before it).
Fd stdout_fd();
Fd stderr_fd();

}

// A format template shown without its arguments (the error-line printer's failures at exit):
// "{{" and "}}" give one brace, each "{...}" group is left out, a lone "}" and an unclosed "{" stay
// as they are.
namespace kiv::format_template {
std::string display_without_arguments(std::string_view text);
}
