# Types a whole input into `kiv repl` on a pseudo-terminal, followed by Ctrl+D, and writes what the
# terminal received, for repl_screen.py to replay; exits with the session's exit code. The input
# goes in one write once the first prompt is drawn, so all of it arrives while the terminal is in
# the session's raw mode. Usage: repl_pty_feed.py KIV < input
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from repl_pty_session import Session

keys = sys.stdin.buffer.read()
session = Session(sys.argv[1], wait_for_banner=False)
prompt = b"\x1b[2K> "
out = session.wait_for(prompt) + prompt
session.type(keys + b"\x04")
out += session.rest()
_, status = os.waitpid(session.pid, 0)
sys.stdout.buffer.write(out)
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128)
