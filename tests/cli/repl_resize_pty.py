# `kiv repl` follows the terminal's width: the cursor is placed with a column move only while the
# column fits the window, and a resize of the window changes that from the next redraw on.
# Usage: repl_resize_pty.py KIV
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

kiv = sys.argv[1]
# Plain output: values are matched as text.
os.environ["NO_COLOR"] = "1"


def set_size(descriptor, columns):
    fcntl.ioctl(descriptor, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


pid, fd = pty.fork()
if pid == 0:
    set_size(0, 100)
    os.execv(kiv, [kiv, "repl"])

seen = b""


def wait_for(token, timeout=60):
    """Waits for `token` in the output and returns what came before it."""
    global seen
    end = time.time() + timeout
    while token not in seen:
        left = end - time.time()
        ready, _, _ = select.select([fd], [], [], max(0.0, left))
        if not ready:
            sys.exit("timed out waiting for %r; output so far: %r" % (token, seen))
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            chunk = b""
        if not chunk:
            sys.exit("output ended before %r; output so far: %r" % (token, seen))
        seen += chunk
    at = seen.index(token)
    before = seen[:at]
    seen = seen[at + len(token):]
    return before


wait_for(b"for more info.")
# 30 characters after the two-column prompt: column 32 fits 100 columns.
os.write(fd, b"x" * 30)
wait_for(b"x" * 30 + b"\r\x1b[32C")

# Narrowed to 20 columns: the cursor stays after the text (column 33 does not fit).
set_size(fd, 20)
os.write(fd, b"y\x01")
between = wait_for(b"\r\x1b[2C")
if b"\x1b[33C" in between:
    sys.exit("the cursor was moved past a 20-column window: %r" % between)

# Widened again: the column move comes back.
set_size(fd, 100)
os.write(fd, b"\x05")
wait_for(b"y\r\x1b[33C")

os.write(fd, b"\x15\x04")
_, status = os.waitpid(pid, 0)
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    sys.exit("exit status %r; output after the last check: %r" % (status, seen))
