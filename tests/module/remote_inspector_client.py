#!/usr/bin/env python3
"""A client of the engine's remote inspector server as kiv:jsc's startRemoteDebugger starts it, and
the cases that need one: where the server listens, what a failed start says, the target list, a
session evaluating through the Runtime domain (main thread and worker), and the process lifetime
(a listening server does not keep kiv alive, a session does until it closes).

The server's framing: each message is a 4-byte big-endian length and that many bytes of JSON, an
object whose "event" names it (SetupInspectorClient, Setup, SendMessageToBackend, FrontendDidClose
from the client; BackendCommands, SetTargetList, SendMessageToFrontend from the server).

Usage: remote_inspector_client.py <kiv> <scratch dir>; prints what failed, exits 1 if anything did.
"""

import base64
import json
import os
import re
import socket
import struct
import subprocess
import sys
import time

KIV, WORK = sys.argv[1], sys.argv[2]
failures = []


def fail(case, what):
    failures.append(f"{case}: {what}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_is_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


class Client:
    def __init__(self, port, timeout=30):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""
        self.connection_id = None
        self.listing = None  # the last target list the server pushed

    def send(self, event, **fields):
        data = json.dumps(dict(event=event, **fields)).encode()
        self.sock.sendall(struct.pack(">I", len(data)) + data)

    def receive(self):
        while True:
            if len(self.buffer) >= 4:
                (size,) = struct.unpack(">I", self.buffer[:4])
                if len(self.buffer) >= 4 + size:
                    data, self.buffer = self.buffer[4 : 4 + size], self.buffer[4 + size :]
                    message = json.loads(data)
                    if message.get("event") == "SetTargetList":
                        self.listing = json.loads(message["message"])
                    return message
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("server closed the connection")
            self.buffer += chunk

    def receive_event(self, name):
        while True:
            message = self.receive()
            if message.get("event") == name:
                return message

    def targets(self):
        self.send("SetupInspectorClient")
        listing = self.receive_event("SetTargetList")
        self.connection_id = listing["connectionID"]
        return json.loads(listing["message"])

    def setup(self, target_id):
        self.send("Setup", connectionID=self.connection_id, targetID=target_id)

    def call(self, target_id, call_id, method, **params):
        message = json.dumps({"id": call_id, "method": method, "params": params})
        self.send("SendMessageToBackend", connectionID=self.connection_id, targetID=target_id, message=message)
        while True:
            event = self.receive_event("SendMessageToFrontend")
            answer = json.loads(event["message"])
            if answer.get("id") == call_id and event.get("targetID") == target_id:
                return answer

    def post(self, target_id, call_id, method, **params):
        message = json.dumps({"id": call_id, "method": method, "params": params})
        self.send("SendMessageToBackend", connectionID=self.connection_id, targetID=target_id, message=message)

    def answer(self, target_id, call_id):
        while True:
            event = self.receive_event("SendMessageToFrontend")
            answer = json.loads(event["message"])
            if answer.get("id") == call_id and event.get("targetID") == target_id:
                return answer

    def notification(self, target_id, method):
        while True:
            event = self.receive_event("SendMessageToFrontend")
            message = json.loads(event["message"])
            if message.get("method") == method and event.get("targetID") == target_id:
                return message

    def listing_of(self, count, seconds=30):
        """Waits for a pushed target list of `count` targets; the last list seen otherwise."""
        deadline = time.monotonic() + seconds
        self.sock.settimeout(0.2)
        try:
            while (self.listing is None or len(self.listing) != count) and time.monotonic() < deadline:
                try:
                    self.receive()
                except socket.timeout:
                    pass
        finally:
            self.sock.settimeout(30)
        return self.listing

    def evaluate(self, target_id, call_id, expression):
        answer = self.call(target_id, call_id, "Runtime.evaluate", expression=expression, returnByValue=True)
        return answer.get("result", {}).get("result", {}).get("value", answer)

    def close(self):
        self.sock.close()


class WebSocketFrontEnd:
    """A front end of kiv's own inspector (--inspect), over a plain WebSocket."""

    def __init__(self, url, timeout=30):
        host_port, _, path = url[len("ws://"):].partition("/")
        host, port = host_port.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {host_port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self._read()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise ValueError(f"no upgrade: {head[:80]!r}")
        self.last_id = 0
        self.events = []

    def _read(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("the inspector closed the connection")
        self.buffer += chunk

    def _take(self, count):
        while len(self.buffer) < count:
            self._read()
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def receive(self):
        text = b""
        while True:
            first, second = self._take(2)
            size = second & 0x7F
            if size == 126:
                (size,) = struct.unpack(">H", self._take(2))
            elif size == 127:
                (size,) = struct.unpack(">Q", self._take(8))
            payload = self._take(size)
            opcode = first & 0x0F
            if opcode == 8:
                raise EOFError("the inspector sent a close")
            if opcode in (0, 1):
                text += payload
                if first & 0x80:
                    return json.loads(text)

    def post(self, method, **params):
        self.last_id += 1
        data = json.dumps({"id": self.last_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        else:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))
        return self.last_id

    def answer(self, call_id):
        while True:
            message = self.receive()
            if message.get("id") == call_id:
                return message
            self.events.append(message)

    def call(self, method, **params):
        return self.answer(self.post(method, **params))

    def evaluate(self, expression):
        answer = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return answer.get("result", {}).get("result", {}).get("value", answer)

    def event(self, method):
        for n, message in enumerate(self.events):
            if message.get("method") == method:
                return self.events.pop(n)
        while True:
            message = self.receive()
            if message.get("method") == method:
                return message
            self.events.append(message)

    def close(self):
        self.sock.close()


class Kiv:
    """A kiv process running a script, its output gathered in files."""

    def __init__(self, name, source, options=()):
        path = os.path.join(WORK, name + ".mjs")
        with open(path, "w") as f:
            f.write(source)
        self.out_path = os.path.join(WORK, name + ".out")
        self.err_path = os.path.join(WORK, name + ".err")
        self.process = subprocess.Popen(
            [KIV, *options, path], stdin=subprocess.DEVNULL, stdout=open(self.out_path, "w"), stderr=open(self.err_path, "w")
        )

    def lines(self):
        with open(self.out_path) as f:
            return f.read().splitlines()

    def wait_for_lines(self, count, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if len(self.lines()) >= count or self.process.poll() is not None:
                break
            time.sleep(0.05)
        return self.lines()

    def wait(self, seconds=60):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()


def start_script(call, after=""):
    return f"""import {{ startRemoteDebugger }} from "kiv:jsc";
try {{
  {call};
  console.log("listening");
}} catch (error) {{
  console.log(`${{error.constructor.name}}: ${{error.message}}`);
}}
{after}
"""


# Where a start listens. Each process starts the server once; it then stays up until a client
# connects (the script waits for the client's evaluation) so that the port can be probed.
def listen_case(name, call, port, listens=True, message=None):
    keeper = "globalThis.keeper = setInterval(() => {}, 1000);\nconsole.log('ready');" if listens else ""
    kiv = Kiv(name, start_script(call, keeper))
    try:
        lines = kiv.wait_for_lines(2 if listens else 1)
        want_first = "listening" if listens else message
        if not lines or lines[0] != want_first:
            fail(name, f"printed {lines!r}, wanted {want_first!r} first; stderr {kiv.stderr()!r}")
            return
        if not listens:
            return
        client = Client(port)
        targets = client.targets()
        if len(targets) != 1 or targets[0].get("type") != "javascript":
            fail(name, f"target list {targets!r}")
            return
        target = targets[0]["targetID"]
        client.setup(target)
        pid = client.evaluate(target, 1, "clearInterval(keeper), process.pid")
        if pid != kiv.process.pid:
            fail(name, f"the server on {port} answered for process {pid!r}, not {kiv.process.pid}")
        client.close()
    finally:
        if kiv.wait(30) is None:
            fail(name, "kiv did not end after its client left")
        kiv.stop()


p = free_port()
listen_case("undefined host", f"startRemoteDebugger(undefined, {p})", p)
p = free_port()
listen_case("empty host, fractional port", f'startRemoteDebugger("", {p} + 0.9)', p)
p = free_port()
listen_case("host name", f'startRemoteDebugger("localhost", {p})', p)
p = free_port()
listen_case("port past 2^32", f'startRemoteDebugger("127.0.0.1", 2 ** 32 + {p})', p)
# The defaults: 127.0.0.1 port 9230, unless another program has that port (then the failure names
# it).
if port_is_free(9230):
    listen_case("defaults", "startRemoteDebugger()", 9230)
else:
    listen_case("defaults (port taken)", "startRemoteDebugger()", 9230, False,
                'Error: Failed to start server "127.0.0.1:9230". Is port already in use?')

# A host that names no IPv4 address fails instead of opening the server on every interface.
p = free_port()
listen_case("unknown host", f'startRemoteDebugger("no-such-host.invalid", {p})', p, False,
            f'Error: Failed to start server "no-such-host.invalid:{p}". Is port already in use?')

# A port another process listens on: one that is not kiv, and another kiv's remote inspector.
with socket.socket() as held:
    held.bind(("127.0.0.1", 0))
    held.listen()
    p = held.getsockname()[1]
    listen_case("port held by another process", f'startRemoteDebugger("127.0.0.1", {p})', p, False,
                f'Error: Failed to start server "127.0.0.1:{p}". Is port already in use?')
p = free_port()
first = Kiv("first server", start_script(f'startRemoteDebugger("127.0.0.1", {p})',
                                         "globalThis.keeper = setInterval(() => {}, 1000);"))
try:
    if first.wait_for_lines(1) != ["listening"]:
        fail("first server", f"printed {first.lines()!r}; stderr {first.stderr()!r}")
    else:
        listen_case("port held by another kiv", f'startRemoteDebugger("127.0.0.1", {p})', p, False,
                    f'Error: Failed to start server "127.0.0.1:{p}". Is port already in use?')
finally:
    first.stop()

# A listening server does not keep a finished program alive.
p = free_port()
ended = Kiv("no keep-alive", start_script(f"startRemoteDebugger(undefined, {p})"))
code = ended.wait(30)
if code != 0 or ended.lines() != ["listening"]:
    fail("no keep-alive", f"exit {code}, printed {ended.lines()!r}; stderr {ended.stderr()!r}")
ended.stop()

# A session: the main thread's global object and a worker's (listed by the worker's own call, which
# fails since the server listens), evaluation in each, a second call of the main thread, the
# worker's session closed before the worker ends, and the process kept alive by the session alone,
# without spinning, until the client leaves.
p = free_port()
session = Kiv("session", f"""import {{ startRemoteDebugger }} from "kiv:jsc";
import {{ Worker }} from "node:worker_threads";
globalThis.where = "main";
startRemoteDebugger("127.0.0.1", {p});
try {{
  startRemoteDebugger();
}} catch (error) {{
  console.log(error.message);
}}
const worker = new Worker(`
  const {{ startRemoteDebugger }} = require("kiv:jsc");
  const {{ parentPort }} = require("node:worker_threads");
  globalThis.where = "worker";
  try {{ startRemoteDebugger("127.0.0.1", {p}); }} catch (error) {{ parentPort.postMessage(error.message); }}
  globalThis.keeper = setInterval(() => {{}}, 1000);
`, {{ eval: true }});
worker.on("message", message => console.log("worker:", message));
globalThis.keeper = setInterval(() => {{}}, 1000);
globalThis.release = () => {{ clearInterval(keeper); worker.terminate(); return "released"; }};
""")
try:
    lines = session.wait_for_lines(2)
    want = ['Failed to start server "127.0.0.1:9230". Is port already in use?',
            f'worker: Failed to start server "127.0.0.1:{p}". Is port already in use?']
    if lines != want:
        fail("session", f"printed {lines!r}, wanted {want!r}; stderr {session.stderr()!r}")
    client = Client(p)
    targets = client.targets()
    if sorted(t.get("type") for t in targets) != ["javascript", "javascript"]:
        fail("session", f"target list {targets!r}")
    found = {}
    for n, target in enumerate(targets):
        client.setup(target["targetID"])
        found[client.evaluate(target["targetID"], 10 + n, "where")] = target["targetID"]
    if sorted(found) != ["main", "worker"]:
        fail("session", f"the targets answered {sorted(found)!r}")
    elif (value := client.evaluate(found["worker"], 20, "6 * 7")) != 42:
        fail("session", f"worker evaluation gave {value!r}")
    elif not client.send("FrontendDidClose", connectionID=client.connection_id, targetID=found["worker"]) and \
            (value := client.evaluate(found["main"], 21, "release()")) != "released":
        fail("session", f"release gave {value!r}")
    else:
        # Nothing of the program's own is left: the session keeps it, asleep.
        time.sleep(0.5)
        before = session.cpu_seconds()
        time.sleep(1.5)
        spent = session.cpu_seconds() - before
        if session.process.poll() is not None:
            fail("session", f"kiv ended (exit {session.process.returncode}) while the session was open")
        elif spent > 0.2:
            fail("session", f"kiv used {spent:.2f} s of processor time in 1.5 s waiting for the client")
        elif (value := client.evaluate(found["main"], 22, "where + ' still'")) != "main still":
            fail("session", f"evaluation after the wait gave {value!r}")
    client.close()
    code = session.wait(30)
    if code != 0:
        fail("session", f"after the client left: exit {code}; stderr {session.stderr()!r}")
except (OSError, EOFError, KeyError, ValueError) as error:
    fail("session", f"{type(error).__name__}: {error}; stderr {session.stderr()!r}")
finally:
    session.stop()


def idle_cpu(kiv, seconds=1.5):
    time.sleep(0.3)
    before = kiv.cpu_seconds()
    time.sleep(seconds)
    return kiv.cpu_seconds() - before


# Workers that end while a remote session to them is open: one ends by itself, one is terminated
# from the main thread, one is terminated while the remote debugger holds it paused. Each reports
# its exit, leaves the target list, and the process ends when the client leaves. A paused program
# (a worker, then the main thread) sleeps while it waits for the front end.
p = free_port()
ending = Kiv("sessions at a worker's end", f"""import {{ startRemoteDebugger }} from "kiv:jsc";
import {{ Worker }} from "node:worker_threads";
globalThis.where = "main";
startRemoteDebugger("127.0.0.1", {p});
globalThis.workers = {{}};
for (const name of ["ends", "terminated", "paused"]) {{
  const worker = new Worker(`
    const {{ startRemoteDebugger }} = require("kiv:jsc");
    const {{ parentPort }} = require("node:worker_threads");
    globalThis.where = "${{name}}";
    try {{ startRemoteDebugger("127.0.0.1", {p}); }} catch {{}}
    globalThis.keeper = setInterval(() => {{}}, 1000);
    parentPort.postMessage("up");
  `, {{ eval: true }});
  worker.on("message", message => console.log(name, message));
  worker.on("exit", code => console.log(name, "exit", code));
  workers[name] = worker;
}}
globalThis.keeper = setInterval(() => {{}}, 1000);
""")
case = "sessions at a worker's end"


def wait_line(kiv, line, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and line not in kiv.lines() and kiv.process.poll() is None:
        time.sleep(0.05)
    return line in kiv.lines()


try:
    if sorted(ending.wait_for_lines(3)) != ["ends up", "paused up", "terminated up"]:
        raise ValueError(f"printed {ending.lines()!r}")
    client = Client(p)
    found = {}
    for n, target in enumerate(client.targets()):
        client.setup(target["targetID"])
        found[client.evaluate(target["targetID"], 100 + n, "where")] = target["targetID"]
    if sorted(found) != ["ends", "main", "paused", "terminated"]:
        raise ValueError(f"the targets answered {sorted(found)!r}")
    call = 200
    # Paused by a debugger statement, in the worker and then on the main thread (whose pause loop
    # also carries the client's messages to the worker).
    for name in ("paused", "main"):
        target = found[name]
        for method, params in (("Debugger.enable", {}), ("Debugger.setBreakpointsActive", {"active": True}),
                               ("Debugger.setPauseOnDebuggerStatements", {"enabled": True})):
            call += 1
            client.call(target, call, method, **params)
        call += 1
        client.post(target, call, "Runtime.evaluate", expression="debugger; where", returnByValue=True)
        client.notification(target, "Debugger.paused")
        spent = idle_cpu(ending)
        if spent > 0.2:
            fail(case, f"kiv used {spent:.2f} s of processor time in 1.5 s paused in {name}")
        if name == "main":
            client.post(target, call + 1, "Debugger.resume")
            answers = {}
            while len(answers) < 2:
                event = client.receive_event("SendMessageToFrontend")
                message = json.loads(event["message"])
                if event.get("targetID") == target and message.get("id") in (call, call + 1):
                    answers[message["id"]] = message
            value = answers[call].get("result", {}).get("result", {}).get("value")
            if value != "main":
                fail(case, f"the paused evaluation answered {value!r} after the resume")
            call += 1
    if client.evaluate(found["ends"], 300, "clearInterval(keeper), 'ending'") != "ending":
        fail(case, "the worker that ends did not answer")
    for n, (name, how) in enumerate((("ends", None), ("terminated", "workers.terminated.terminate()"),
                                     ("paused", "workers.paused.terminate()"))):
        if how:
            client.evaluate(found["main"], 310 + n, f"{how}, 'terminating'")
        want = f"{name} exit {0 if name == 'ends' else 1}"
        if not wait_line(ending, want):
            fail(case, f"no '{want}' with its session open; printed {ending.lines()!r}")
    listing = client.listing_of(1)
    if [t.get("targetID") for t in listing or []] != [found["main"]]:
        fail(case, f"the target list after the workers ended: {listing!r}")
    if (value := client.evaluate(found["main"], 400, "clearInterval(keeper), where")) != "main":
        fail(case, f"the main thread answered {value!r} after the workers ended")
    client.close()
    code = ending.wait(30)
    if code != 0:
        fail(case, f"after the client left: exit {code}; stderr {ending.stderr()!r}")
except (OSError, EOFError, KeyError, ValueError) as error:
    fail(case, f"{type(error).__name__}: {error}; printed {ending.lines()!r}; stderr {ending.stderr()!r}")
finally:
    ending.stop()

# kiv's own inspector (--inspect) beside the remote one, on the main thread. Both evaluate. The
# thread has one debugger: while the remote front end's is attached, enabling the Debugger domain
# through --inspect or a node:inspector session's breakpoint fails with a clear error instead of
# taking the thread from it; a command of the --inspect front end sent while the remote debugger
# holds the program paused is answered once it resumes; once the remote debugger lets go, the
# --inspect front end's debugger works. The process ends when both front ends left.
p, q = free_port(), free_port()
case = "--inspect beside the remote inspector"
both = Kiv("beside inspect", f"""import {{ startRemoteDebugger }} from "kiv:jsc";
import {{ Session }} from "node:inspector";
globalThis.where = "main";
startRemoteDebugger("127.0.0.1", {p});
globalThis.keeper = setInterval(() => {{}}, 1000);
globalThis.stopAt = () => {{ debugger; return "went on"; }};
globalThis.sessionBreakpoint = () => {{
  const session = new Session();
  session.connect();
  let answer;
  session.post("Debugger.enable");
  session.post("Debugger.setBreakpointByUrl", {{ lineNumber: 0, url: "file:///nowhere.js" }}, (error) => (answer = error ? error.message : "set"));
  session.disconnect();
  return answer;
}};
console.log("ready");
""", (f"--inspect=127.0.0.1:{q}",))
held = "Another debugger is attached to this program (kiv:jsc's remote inspector)"
try:
    if both.wait_for_lines(1) != ["ready"]:
        raise ValueError(f"printed {both.lines()!r}")
    url = re.search(r"ws://\S+", both.stderr()).group(0)
    front = WebSocketFrontEnd(url)
    remote = Client(p)
    target = remote.targets()[0]["targetID"]
    remote.setup(target)
    if (front.evaluate("where"), remote.evaluate(target, 1, "where")) != ("main", "main"):
        raise ValueError("the two front ends did not both evaluate")
    for n, (method, params) in enumerate((("Debugger.enable", {}), ("Debugger.setBreakpointsActive", {"active": True}),
                                          ("Debugger.setPauseOnDebuggerStatements", {"enabled": True}))):
        remote.call(target, 10 + n, method, **params)
    refused = front.call("Debugger.enable")
    if refused.get("error", {}).get("message") != held:
        fail(case, f"--inspect's Debugger.enable beside the remote debugger answered {refused!r}")
    if (value := front.evaluate("sessionBreakpoint()")) != f"Inspector error -32000: {held}":
        fail(case, f"a node:inspector session's breakpoint beside the remote debugger gave {value!r}")
    remote.post(target, 20, "Runtime.evaluate", expression="stopAt()", returnByValue=True)
    remote.notification(target, "Debugger.paused")
    waiting = front.post("Runtime.evaluate", expression="where + ' after the pause'", returnByValue=True)
    remote.call(target, 21, "Debugger.resume")
    if (value := remote.answer(target, 20).get("result", {}).get("result", {}).get("value")) != "went on":
        fail(case, f"the remotely paused call gave {value!r}")
    answer = front.answer(waiting)
    if answer.get("result", {}).get("result", {}).get("value") != "main after the pause":
        fail(case, f"--inspect's evaluation sent during the remote pause answered {answer!r}")
    remote.call(target, 22, "Debugger.disable")
    if "error" in (enabled := front.call("Debugger.enable")):
        fail(case, f"--inspect's Debugger.enable after the remote debugger left answered {enabled!r}")
    else:
        front.call("Debugger.setBreakpointsActive", active=True)
        front.call("Debugger.setPauseOnDebuggerStatements", enabled=True)
        paused_call = front.post("Runtime.evaluate", expression="stopAt()", returnByValue=True)
        front.event("Debugger.paused")
        front.call("Debugger.resume")
        if (value := front.answer(paused_call).get("result", {}).get("result", {}).get("value")) != "went on":
            fail(case, f"the call paused through --inspect gave {value!r}")
    if remote.evaluate(target, 30, "clearInterval(keeper), where") != "main":
        fail(case, "the remote front end no longer answered")
    remote.close()
    time.sleep(0.3)
    if both.process.poll() is not None:
        fail(case, f"kiv ended (exit {both.process.returncode}) while --inspect's front end was connected")
    front.close()
    code = both.wait(30)
    if code != 0:
        fail(case, f"after both front ends left: exit {code}; stderr {both.stderr()!r}")
except (OSError, EOFError, KeyError, ValueError, AttributeError) as error:
    fail(case, f"{type(error).__name__}: {error}; printed {both.lines()!r}; stderr {both.stderr()!r}")
finally:
    both.stop()

for line in failures:
    print(line)
sys.exit(1 if failures else 0)
