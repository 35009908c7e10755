# `kiv repl` on a pseudo-terminal. Ctrl+C stops an input that never ends (a synchronous loop, one
# inside try/catch, an await that never settles) and the session goes on with its state; a SIGINT
# listener of the session still hears the signal afterwards; Ctrl+D on an empty line ends the
# session with exit code 0. Each input that is interrupted first prints a token, so the key is sent
# only once the input runs. Usage: repl_pty.py KIV
import os
import pty
import select
import signal
import sys
import time

kiv = sys.argv[1]
# Plain output: values are matched as text.
os.environ["NO_COLOR"] = "1"
pid, fd = pty.fork()
if pid == 0:
    os.execv(kiv, [kiv, "repl"])

seen = b""
prompt = b"\x1b[2K> "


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


def result(line, value):
    os.write(fd, line + b"\r")
    wait_for(b"\r\n" + value + b"\r\n")


def interrupt(line, started):
    """Types an input that prints `started` and then never ends, and stops it with Ctrl+C."""
    os.write(fd, line + b"\r")
    wait_for(started)
    os.write(fd, b"\x03")
    return wait_for(prompt)


wait_for(b"for more info.")
result(b"kept = 41", b"41")

# A synchronous loop: stopped, and neither `_` nor the session's names are lost.
interrupt(b'console.log("sp" + "in!"); while (true) {}', b"spin!")
result(b"_ + kept", b"82")
result(b"1+1", b"2")

# The stop cannot be caught by the script.
after = interrupt(b'console.log("lo" + "op!"); try { while (true) {} } catch { console.log("caught") }', b"loop!")
if b"caught" in after:
    sys.exit("the stop was caught: %r" % after)
result(b'"after " + kept', b'"after 41"')

# An await that never settles, then an await that does.
interrupt(b'console.log("wa" + "it!"); await new Promise(() => {})', b"wait!")
result(b"await new Promise(r => setTimeout(() => r(6 * 7), 10))", b"42")

# A second stop in the same session works as the first.
interrupt(b'console.log("ag" + "ain!"); for (;;) {}', b"again!")
result(b"kept * 2", b"82")

# A SIGINT listener of the session keeps its handler: the signal reaches it at the next input.
result(b'process.on("SIGINT", () => console.log("got " + "signal")); 1', b"1")
os.kill(pid, signal.SIGINT)
os.write(fd, b"2\r")
wait_for(b"got signal")

# Ctrl+D on the empty line of the next prompt: a key typed while an input still runs reaches the
# terminal in its line mode, where it is the end-of-file character and never arrives as a key.
wait_for(prompt)
os.write(fd, b"\x04")
_, status = os.waitpid(pid, 0)
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    sys.exit("exit status %r; output after the last check: %r" % (status, seen))
