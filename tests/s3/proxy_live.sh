#!/bin/bash
# S3 requests through the environment's proxy: a local moto server behind a small forwarding proxy
# (both on free loopback ports, stopped after); the proxy's log shows the requests that went
# through it. An http endpoint takes http_proxy/HTTP_PROXY, never the https one, and NO_PROXY
# naming the endpoint sends its requests directly. $1 is kiv. Skipped (77)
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
const key = process.env.KEY;
await client.write(key, "through " + key);
const listed = (await client.list({ prefix: key })).contents.map(c => c.key).join(",");
console.log(await client.file(key).text(), await client.exists(key), listed);
JS
# The requests a case sends, as the proxy logs them when they go through it.
expected_requests() { printf 'PUT /kiv-test/%s\nGET /kiv-test/\nGET /kiv-test/%s\nHEAD /kiv-test/%s\n' "$1" "$1" "$1"; }
proxy="http://127.0.0.1:$proxy_port"
# An https proxy on a port nothing listens on: a plain-http request sent to it would fail.
unused="http://127.0.0.1:$(free_port)"
# name | environment | through the proxy?
cases=(
  "lower|http_proxy=$proxy|yes"
  "upper|HTTP_PROXY=$proxy|yes"
  "beside_https|http_proxy=$proxy https_proxy=$unused|yes"
  "https_only|https_proxy=$proxy|no"
  "no_proxy_host|http_proxy=$proxy NO_PROXY=127.0.0.1|no"
  "no_proxy_port|http_proxy=$proxy no_proxy=other.test,127.0.0.1:$port|no"
  "no_proxy_other_port|http_proxy=$proxy no_proxy=127.0.0.1:1|yes"
  "no_proxy_star|HTTP_PROXY=$proxy NO_PROXY=*|no"
)
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r key environment through <<<"$row"
  : > "$work/proxy.log"
  out=$(env -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY -u no_proxy -u NO_PROXY \
    ENDPOINT="http://127.0.0.1:$port" KEY="$key" $environment "$kiv" "$work/run.mjs" 2>&1) || true
  [ "$out" = "through $key true $key" ] || { echo "FAIL $key: $out"; failures=$((failures + 1)); }
  if [ "$through" = yes ]; then want=$(expected_requests "$key"); else want=""; fi
  [ "$(cat "$work/proxy.log")" = "$want" ] || { echo "FAIL $key: the proxy saw: $(cat "$work/proxy.log")"; failures=$((failures + 1)); }
done
[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
