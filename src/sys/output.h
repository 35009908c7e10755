#pragma once
// Terminal output of every thread that prints: per thread a 4,096-byte buffered writer for standard
// output and one for standard error, plus unbuffered twins; one process-wide colour flag per stream.
// Messages are written once with colour markup (`<r>`, `<red>`, `<b>`...), which `pretty_fmt` turns
// into ANSI sequences when the stream has colours and removes otherwise.

#include "sys/buffered_writer.h"
#include "sys/sys_error.h"

#include <cstdint>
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
// Threads that print (the worker pool's, for one) call it when they start.
void init_thread_source();
bool is_thread_source_set_up();
// Names the calling thread; then, only if its writers are not set up yet, sets them up and records
// the thread's stack bounds for the stack-overflow checks.
void configure_named_thread(const char* name);

// The terminal colour depth, 0 (none) to 3 (16 million colours); computed once.
uint8_t color_depth();

// Writes to standard output (`to_stdout` true) or standard error. Write failures are not reported.
void write_str(bool to_stdout, std::string_view text);
void write_fmt(bool to_stdout, const char* format, ...) __attribute__((format(printf, 2, 3)));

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

// Clears the screen and scroll-back of every stream whose colours are on.
void clear_terminal();

// "[12.34ms]" / "[1.50s]" with dim brackets when colours are on; no newline.
void print_elapsed(double milliseconds);
void print_elapsed_stdout(double milliseconds);

// The calling thread's unbuffered writers (set up or not, they write to the process descriptors).
BufferedFdWriter& raw_stdout_writer();
BufferedFdWriter& raw_stderr_writer();

// The process descriptors recorded by the first `init` (fd_none before it).
Fd stdout_fd();
Fd stderr_fd();

}
