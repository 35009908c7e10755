#pragma once
// The ends of the process: orderly exit, exit by a re-raised signal, re-execution for reloads, and
// the parking of threads while a crash report is written. Also the standard-stream state that
// start-up records (which descriptors were terminals, their saved modes), because every way out of
// the process puts the terminal back.

#include <cstdint>
#include <termios.h>

extern "C" {
// Puts the saved terminal modes back. Safe to call more than once and from a signal handler.
void kiv_restore_stdio();
}

namespace kiv {

// One flag per standard descriptor 0, 1, 2; written during start-up before other threads exist.
extern int32_t stdio_is_terminal[3];
extern int32_t stdio_was_closed[3];
// Set by the terminal mode switch whenever it changes a standard descriptor's mode.
extern int32_t stdio_mode_changed[3];
extern struct termios stdio_saved_termios[3];
// Whether the modes of a terminal were read at start-up; only those are ever written back.
extern int32_t stdio_modes_saved[3];

namespace Global {

using ExitCallback = void (*)();

// Flushes the calling thread's output and exits through libc `exit` (which runs the exit hook).
[[noreturn]] void exit(uint32_t code);

// Parks the calling thread for ever while a crash report is being written.
void park_if_crashing();

// The C library exit hook: the early list, the main list, the output flush, the terminal restore.
void run_exit_callbacks();
// Adds a function to the main (or early) exit-callback list unless it is already there.
void add_exit_callback(ExitCallback callback);
void add_early_exit_callback(ExitCallback callback);

// Ends the process by `signal`, so that it dies the way the program it ran for the user died: flushes
// the calling thread's output, restores the terminal modes, resets the crash handler's signals
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE) when it is installed, sets `signal` to its default action with
// SA_RESETHAND and raises it; aborts if the process survives. Never returns.
[[noreturn]] void raise_signal(uint8_t signal);
[[noreturn]] void raise_signal(int32_t signal);
// The same, under the name of the testing paths.
[[noreturn]] void raise_ignoring_crash_handler(int signal);

// Shutdown callbacks, run by a virtual machine's teardown: in insertion order, from a copy of the
// list taken under its lock; the list itself is not changed by a run.
void add_shutdown_callback(ExitCallback callback);
void run_shutdown_callbacks();

// Work that must end before the process image is replaced, as exit callbacks run before an exit
// (threads holding bytes for the process's descriptors): run by reload_process, in insertion order,
// kept for a later reload when execve fails. Added once each.
void add_reload_callback(ExitCallback callback);
void run_reload_callbacks();

// Replaces the process with a fresh copy of the executable (same raw arguments, current
// environment), after the reload callbacks. Returns only when execve failed and `may_return` is set.
void reload_process(bool clear_terminal, bool may_return);
// On a thread other than the reloading one, while a reload is under way: flush and end the thread.
void exit_thread_if_reloading();
bool is_reloading();
bool is_reloading_thread();

}

}
