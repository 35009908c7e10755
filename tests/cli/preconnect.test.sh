#!/usr/bin/env bash
# --fetch-preconnect opens a connection to the origin with no request of the entry's; URLs
# fetch.preconnect would refuse end the run before it starts.
# --redis-preconnect and --sql-preconnect connect while the entry loads: a failure is reported as
# an uncaught error.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exec python3 - "$KIV" "$work" <<'PY'
import http.server, socket, subprocess, sys, threading
kiv, work = sys.argv[1], sys.argv[2]
failures = []
def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)

connections = []
class Counting(http.server.ThreadingHTTPServer):
    def get_request(self):
        conn, address = super().get_request()
        connections.append(address)
        open(f"{work}/seen", "w").close()
        return conn, address
class Hello(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Length", "2"); self.end_headers(); self.wfile.write(b"hi")
    def log_message(self, *args): pass
server = Counting(("127.0.0.1", 0), Hello)
threading.Thread(target=server.serve_forever, daemon=True).start()
url = f"http://127.0.0.1:{server.server_address[1]}/"
# The entry makes no request: it waits until the server saw a connection.
open(f"{work}/entry.mjs", "w").write(f"""
import {{ existsSync }} from "node:fs";
const until = Date.now() + 30000;
while (!existsSync("{work}/seen") && Date.now() < until) await new Promise(r => setTimeout(r, 20));
console.log(existsSync("{work}/seen") ? "connected" : "no connection", process.argv[2]);
""")
out = subprocess.run([kiv, "--fetch-preconnect", url, f"{work}/entry.mjs", "x"], capture_output=True, text=True, timeout=60)
check(out.returncode == 0 and out.stdout == "connected x\n", f"preconnected run: {out.returncode} {out.stdout!r} {out.stderr!r}")
check(len(connections) == 1, f"one connection: {len(connections)}")

open(f"{work}/plain.js", "w").write("console.log('ran')\n")
for bad, message in [("ftp://h:1/", "URL must be HTTP or HTTPS"), ("http://h/", "Invalid port"), ("http://h:0/", "Invalid port"),
                     ("http://h:_80/", "Invalid port"), ("http://:80/", "URL must have a host")]:
    out = subprocess.run([kiv, "--fetch-preconnect", bad, f"{work}/plain.js"], capture_output=True, text=True, timeout=60)
    check(out.returncode == 1 and out.stdout == "" and message in out.stderr, f"{bad}: {out.returncode} {out.stdout!r} {out.stderr!r}")
out = subprocess.run([kiv, "--fetch-preconnect", "http://h:+8_0/", f"{work}/plain.js"], capture_output=True, text=True, timeout=60)
check(out.returncode == 0 and out.stdout == "ran\n", f"+8_0 is port 80: {out.returncode} {out.stderr!r}")

# Nothing listens on the port: the entry still runs, then the failure is reported.
closed = socket.socket(); closed.bind(("127.0.0.1", 0)); port = closed.getsockname()[1]; closed.close()
env = {"REDIS_URL": f"redis://127.0.0.1:{port}", "DATABASE_URL": f"postgres://u@127.0.0.1:{port}/db"}
import os
for flag, code in [("--redis-preconnect", "ERR_REDIS_CONNECTION_CLOSED"), ("--sql-preconnect", "ERR_POSTGRES_CONNECTION_FAILED")]:
    out = subprocess.run([kiv, flag, f"{work}/plain.js"], capture_output=True, text=True, timeout=60, env=dict(os.environ, **env))
    check(out.returncode == 1 and "ran" in out.stdout and code in out.stderr, f"{flag}: {out.returncode} {out.stdout!r} {out.stderr!r}")
server.shutdown()
sys.exit(1 if failures else 0)
PY
