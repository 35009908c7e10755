# `kiv repl` follows the terminal's width: the cursor is placed with a column move only while the
# column fits the window, and a resize of the window changes that from the next redraw on.
# Usage: repl_resize_pty.py KIV
import fcntl
import os
import struct
import sys
import termios

sys.path.insert(0, os.path.dirname(__file__))
from repl_pty_session import Session


def set_size(descriptor, columns):
    fcntl.ioctl(descriptor, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


session = Session(sys.argv[1], in_child=lambda: set_size(0, 100))
fd = session.fd
wait_for = session.wait_for

# 30 characters after the two-column prompt: column 32 fits 100 columns.
session.type(b"x" * 30)
wait_for(b"x" * 30 + b"\r\x1b[32C")

# Narrowed to 20 columns: the cursor stays after the text (column 33 does not fit).
set_size(fd, 20)
session.type(b"y\x01")
between = wait_for(b"\r\x1b[2C")
if b"\x1b[33C" in between:
    sys.exit("the cursor was moved past a 20-column window: %r" % between)

# Widened again: the column move comes back.
set_size(fd, 100)
session.type(b"\x05")
wait_for(b"y\r\x1b[33C")

session.type(b"\x15\x04")
session.ended(0)
