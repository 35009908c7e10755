# `kiv repl` on a pseudo-terminal: raw mode (Enter arrives as a carriage return), Ctrl+C while an
# input awaits a promise that never settles returns to the prompt, the next await works, and Ctrl+D
# on an empty line ends the session with exit code 0. Usage: repl_pty.py KIV
import os
import pty
import select
import sys
import time

kiv = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    os.execv(kiv, [kiv, "repl"])

seen = b""


def wait_for(token, timeout=30):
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
    seen = seen[seen.index(token) + len(token):]


wait_for(b"for more info.")
os.write(fd, b"await new Promise(() => {})\r")
wait_for(b"await new Promise(() => {})")
# The echo comes before the evaluation starts: give a loaded machine time to reach the wait.
time.sleep(1.5)
os.write(fd, b"\x03")
time.sleep(1.5)
os.write(fd, b"await new Promise(r => setTimeout(() => r(6 * 7), 10))\r")
wait_for(b"42")
os.write(fd, b"\x04")
_, status = os.waitpid(pid, 0)
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    sys.exit("exit status %r; output after the last check: %r" % (status, seen))
