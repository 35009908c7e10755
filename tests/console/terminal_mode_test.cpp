// The process-wide terminal mode switch on a pseudo-terminal: raw and normal settings, the settings
// saved at the first switch, and the calls that must not touch the terminal.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "console/terminal_mode.h"

namespace kiv::console {
namespace {

struct Pty {
    int master = -1;
    int slave = -1;
    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        if (const char* name = ::ptsname(master))
            slave = ::open(name, O_RDWR | O_NOCTTY);
    }
    ~Pty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

struct termios settings_of(int fd)
{
    struct termios t {};
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    return t;
}

bool canonical(int fd) { return (settings_of(fd).c_lflag & ICANON) != 0; }

// One test: the state is the process's and every step depends on the ones before.
TEST(TerminalMode, SwitchesAndRestoresOneProcessWideState)
{
    Pty pty;
    ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const struct termios original = settings_of(pty.slave);
    ASSERT_TRUE(original.c_lflag & ICANON);

    EXPECT_EQ(ttyResetMode(), 0) << "nothing saved yet";
    EXPECT_EQ(ttySetMode(pipe_fds[0], 1), ENOTTY) << "not a terminal";
    EXPECT_EQ(ttySetMode(-1, 0), 0) << "mode 0 is still current";

    ASSERT_EQ(ttySetMode(pty.slave, 1), 0);
    struct termios raw = settings_of(pty.slave);
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_TRUE(raw.c_oflag & ONLCR);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(ttySetMode(-1, 1), 0) << "the current mode again touches no descriptor";

    ASSERT_EQ(ttySetMode(pty.slave, 0), 0);
    EXPECT_TRUE(canonical(pty.slave));

    ASSERT_EQ(ttySetMode(pty.slave, 2), 0);
    EXPECT_FALSE(settings_of(pty.slave).c_oflag & OPOST) << "mode 2 is raw output too";
    errno = 1234;
    EXPECT_EQ(ttyResetMode(), 0);
    EXPECT_EQ(errno, 1234);
    EXPECT_TRUE(canonical(pty.slave)) << "the settings saved at the first switch";
    EXPECT_EQ(settings_of(pty.slave).c_oflag, original.c_oflag);

    // The state still says mode 2: back to 0 writes the settings last read.
    ASSERT_EQ(ttySetMode(pty.slave, 0), 0);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

}
}
