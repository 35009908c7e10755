/*
 * Derives each new terminal mode from the settings read when mode 0 was left, and writes the first
 * settings ever read back on reset. `last` is refreshed whenever mode 0 is left and is the base of
 * a switch, while `saved` and its descriptor are filled once and serve both reset functions. The
 * setter spins for the lock around that pair; a reset that finds it taken gives up.
 */
#include "console/terminal_mode.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <termios.h>

#include "sys/global.h"

namespace kiv::console {

namespace {

struct TtyModeState {
    int32_t current_mode = 0;
    // Guards the saved settings and descriptor; resets only try it, so a signal handler never waits.
    std::atomic<uint32_t> lock { 0 };
    int32_t saved_fd = -1;
    struct termios saved {};
    struct termios last {};
    std::once_flag exit_hook;
};

TtyModeState state;

int32_t get_settings(int32_t fd, struct termios& out)
{
    while (::tcgetattr(fd, &out) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int32_t set_settings(int32_t fd, int32_t when, const struct termios& settings)
{
    while (::tcsetattr(fd, when, &settings) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Restores the saved settings unless another reset is under way: 0, EBUSY or the errno value.
int32_t reset_saved()
{
    // The terminal calls may change errno, which code interrupted by a signal handler may be about
    // to read.
    const int saved_errno = errno;
    if (state.lock.exchange(1, std::memory_order_acquire) != 0)
        return EBUSY;
    int32_t result = 0;
    if (state.saved_fd >= 0)
        result = set_settings(state.saved_fd, TCSANOW, state.saved);
    state.lock.store(0, std::memory_order_release);
    errno = saved_errno;
    return result;
}

}

int32_t ttySetMode(int32_t fd, int32_t mode)
{
    if (mode == state.current_mode)
        return 0;
    // Read only when leaving mode 0, so going from 1 to 2 starts from the normal settings again
    // instead of stacking two raw modes, and going back to 0 writes them unchanged.
    if (mode != 0 && state.current_mode == 0) {
        if (int32_t error = get_settings(fd, state.last))
            return error;
        uint32_t expected = 0;
        while (!state.lock.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            expected = 0;
        if (state.saved_fd < 0) {
            state.saved = state.last;
            state.saved_fd = fd;
        }
        state.lock.store(0, std::memory_order_release);
    }
    struct termios settings = state.last;
    if (mode == 1) {
        make_raw_keeping_output(settings);
    } else if (mode == 2) {
        ::cfmakeraw(&settings);
    }
    // Registered before the settings change, so the restore at exit is in place by the time the
    // terminal turns raw.
    if (mode == 1 || mode == 2)
        std::call_once(state.exit_hook, [] { Global::add_exit_callback(&ttyResetModeAtExit); });
    if (fd >= 0 && fd <= 2)
        stdio_mode_changed[fd] = 1;
    if (int32_t error = set_settings(fd, TCSADRAIN, settings))
        return error;
    state.current_mode = mode;
    return 0;
}

void make_raw_keeping_output(struct termios& settings)
{
    settings.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    settings.c_oflag |= ONLCR;
    settings.c_cflag |= CS8;
    settings.c_lflag &= ~tcflag_t(ECHO | ISIG | ICANON | IEXTEN);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

int32_t ttyResetMode() { return reset_saved(); }

void ttyResetModeAtExit() { (void)reset_saved(); }

}
