# A `kiv repl` session on a pseudo-terminal for the REPL's pty tests: start it, wait for texts in
# its output, type keys, and check how it ended.
import os
import pty
import select
import sys
import time


class Session:
    def __init__(self, kiv, environment=None, wait_for_banner=True, in_child=None):
        # Plain values: matched as text.
        os.environ["NO_COLOR"] = "1"
        for name, value in (environment or {}).items():
            os.environ[name] = value
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if in_child:
                in_child()
            os.execv(kiv, [kiv, "repl"])
        self.seen = b""
        if wait_for_banner:
            self.wait_for(b"for more info.")

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return None
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:
            chunk = b""
        return chunk

    def wait_for(self, token, timeout=60):
        """Waits for `token` in the output and returns what came before it."""
        end = time.time() + timeout
        while token not in self.seen:
            chunk = self.read_some(end - time.time())
            if chunk is None:
                sys.exit("timed out waiting for %r; output so far: %r" % (token, self.seen))
            if not chunk:
                sys.exit("output ended before %r; output so far: %r" % (token, self.seen))
            self.seen += chunk
        at = self.seen.index(token)
        before = self.seen[:at]
        self.seen = self.seen[at + len(token):]
        return before

    def quiet_for(self, seconds):
        """What the session writes within `seconds`."""
        end = time.time() + seconds
        while True:
            chunk = self.read_some(end - time.time())
            if not chunk:
                break
            self.seen += chunk
        out, self.seen = self.seen, b""
        return out

    def type(self, keys):
        os.write(self.fd, keys)

    def result(self, line, value):
        """Types a line and waits for `value` on a line of its own after it."""
        self.type(line + b"\r")
        return self.wait_for(b"\r\n" + value + b"\r\n")

    def rest(self, timeout=30):
        """Everything written until the session ends (all of it, the part already seen included)."""
        end = time.time() + timeout
        while True:
            chunk = self.read_some(end - time.time())
            if chunk is None:
                os.kill(self.pid, 9)
                sys.exit("the session did not end; output: %r" % self.seen)
            if not chunk:
                return self.seen
            self.seen += chunk

    def ended(self, code=0):
        _, status = os.waitpid(self.pid, 0)
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != code:
            sys.exit("exit status %r, wanted exit code %d; output after the last check: %r" % (status, code, self.seen))
