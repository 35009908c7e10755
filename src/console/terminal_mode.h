#pragma once
// Switches a terminal between its normal settings and two raw modes, for the interactive parts of
// the runtime (key-by-key reading) and the script side of `tty`'s raw mode. One process-wide state:
// the settings before the first switch are saved once and put back by `ttyResetMode` and, after any
// raw mode was used, at exit.

#include <cstdint>

struct termios;

namespace kiv::console {

// Modes: 0 normal, 1 raw (no echo, no line editing or signals, output still translated), 2 input
// and output raw (`cfmakeraw`); any other value leaves the settings as they are and is recorded as
// the current mode. Returns 0 or the errno value of the failed terminal call. Asking for the mode
// that is already current returns 0 at once, whatever the descriptor.
int32_t ttySetMode(int32_t fd, int32_t mode);
// Writes back the settings saved at the first switch: 0 (also when nothing was saved), 16 (EBUSY)
// when another reset holds the state, else the errno value. Never waits and keeps errno, so it can
// run in a signal handler or during exit.
int32_t ttyResetMode();
// The same for the exit list; failures are ignored.
void ttyResetModeAtExit();
// Mode 1's change to a set of settings: no echo, line editing or signals, output still translated.
void make_raw_keeping_output(struct termios& settings);

}
