#!/bin/bash
# S3 requests through the environment's proxy: a local moto server behind a small forwarding proxy
# (both on free loopback ports, stopped after); the proxy's log shows the requests that went
# through it, and NO_PROXY naming the endpoint sends them directly. $1 is kiv. Skipped (77)
# without moto.
set -euo pipefail
kiv=$1
python3 -c 'import moto.server' 2>/dev/null || { echo "skipped: moto is not installed"; exit 77; }
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill $p 2>/dev/null; wait $p 2>/dev/null || true; done; rm -rf "$work"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for() { for _ in $(seq 150); do curl -s -o /dev/null --noproxy '*' "$1" && return 0; sleep 0.1; done; echo "no server at $1"; exit 1; }
port=$(free_port)
python3 -m moto.server -H 127.0.0.1 -p "$port" >"$work/moto.log" 2>&1 &
pids+=($!)
wait_for "http://127.0.0.1:$port/"
curl -sf --noproxy '*' -X PUT "http://127.0.0.1:$port/kiv-test" >/dev/null
proxy_port=$(free_port)
cat > "$work/proxy.py" <<'PY'
# A forwarding proxy for absolute-form http requests: each request line is logged, then sent on.
import http.client, http.server, sys, urllib.parse
log = open(sys.argv[2], "a", buffering=1)
class Forward(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def relay(self):
        log.write(self.command + " " + urllib.parse.urlsplit(self.path).path + "\n")
        target = urllib.parse.urlsplit(self.path)
        body = self.rfile.read(int(self.headers.get("content-length", 0) or 0))
        upstream = http.client.HTTPConnection(target.hostname, target.port)
        upstream.request(self.command, target.path + (("?" + target.query) if target.query else ""), body, dict(self.headers))
        answer = upstream.getresponse()
        data = answer.read()
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() not in ("transfer-encoding", "content-length", "connection"):
                self.send_header(name, value)
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    do_GET = do_PUT = do_HEAD = do_DELETE = do_POST = relay
    def log_message(self, *args): pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Forward).serve_forever()
PY
python3 "$work/proxy.py" "$proxy_port" "$work/proxy.log" &
pids+=($!)
for _ in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $proxy_port))" 2>/dev/null && break; sleep 0.1; done
cat > "$work/run.mjs" <<'JS'
const client = new Kiv.S3Client({ accessKeyId: "a", secretAccessKey: "b", endpoint: process.env.ENDPOINT, bucket: "kiv-test", region: "us-east-1" });
await client.write(process.env.KEY, "through " + process.env.KEY);
console.log(await client.file(process.env.KEY).text(), await client.exists(process.env.KEY));
JS
failures=0
out=$(ENDPOINT="http://127.0.0.1:$port" KEY=proxied https_proxy="http://127.0.0.1:$proxy_port" "$kiv" "$work/run.mjs" 2>&1)
[ "$out" = "through proxied true" ] || { echo "FAIL through the proxy: $out"; failures=$((failures + 1)); }
[ "$(cat "$work/proxy.log")" = $'PUT /kiv-test/proxied\nGET /kiv-test/proxied\nHEAD /kiv-test/proxied' ] || { echo "FAIL the proxy saw: $(cat "$work/proxy.log")"; failures=$((failures + 1)); }
out=$(ENDPOINT="http://127.0.0.1:$port" KEY=direct HTTPS_PROXY="http://127.0.0.1:$proxy_port" NO_PROXY=127.0.0.1 "$kiv" "$work/run.mjs" 2>&1)
[ "$out" = "through direct true" ] || { echo "FAIL directly: $out"; failures=$((failures + 1)); }
[ "$(grep -c direct "$work/proxy.log")" = 0 ] || { echo "FAIL NO_PROXY went through the proxy: $(cat "$work/proxy.log")"; failures=$((failures + 1)); }
[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
