# `kiv repl` on a pseudo-terminal. Ctrl+C stops an input that never ends (a synchronous loop, one
# inside try/catch, an await that never settles) and the session goes on with its state; a SIGINT
# listener of the session still hears the signal afterwards; Ctrl+D on an empty line ends the
# session with exit code 0. Each input that is interrupted first prints a token, so the key is sent
# only once the input runs. Usage: repl_pty.py KIV
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(__file__))
from repl_pty_session import Session

session = Session(sys.argv[1])
prompt = b"\x1b[2K> "
wait_for = session.wait_for
result = session.result


def interrupt(line, started):
    """Types an input that prints `started` and then never ends, and stops it with Ctrl+C."""
    session.type(line + b"\r")
    wait_for(started)
    session.type(b"\x03")
    return wait_for(prompt)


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

# A SIGINT listener of the session keeps its handler: the signal reaches it while the session
# waits at the prompt, and the next input runs as usual.
result(b'process.on("SIGINT", () => console.log("got " + "signal")); 1', b"1")
os.kill(session.pid, signal.SIGINT)
wait_for(b"got signal")
result(b"2", b"2")

# Ctrl+D on the empty line of the next prompt: a key typed while an input still runs reaches the
# terminal in its line mode, where it is the end-of-file character and never arrives as a key.
wait_for(prompt)
session.type(b"\x04")
session.ended(0)
