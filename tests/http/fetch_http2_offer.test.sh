#!/usr/bin/env bash
# --experimental-http2-fetch (or KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP2_CLIENT=1): fetch offers h2 beside
# HTTP/1.1 on TLS and goes over HTTP/2 when the server picks it, its later requests to the origin on
# the same session; HTTP/1.1 otherwise, or when the request asks for it. Servers: node's http2
# (allowHTTP1) and https.
set -u
command -v node >/dev/null || { echo "node is missing"; exit 77; }
work=$(mktemp -d)
trap '[ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 -subj /CN=localhost 2>/dev/null || exit 1
cat > server.cjs <<'JS'
const http2 = require("http2"), https = require("https"), fs = require("fs");
const options = { key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem"), allowHTTP1: true };
let sessions = 0;
const both = http2.createSecureServer(options, (req, res) => res.end(req.httpVersion));
both.on("session", () => sessions++);
const h1 = https.createServer(options, (req, res) => res.end(req.httpVersion));
both.listen(0, "127.0.0.1", () => h1.listen(0, "127.0.0.1", () => console.log(both.address().port, h1.address().port)));
require("readline").createInterface({ input: process.stdin }).on("line", () => console.log(sessions));
JS
cat > client.mjs <<'JS'
const [both, h1] = process.argv.slice(2);
const get = async (port, init = {}) => (await (await fetch(`https://127.0.0.1:${port}/`, { tls: { rejectUnauthorized: false }, ...init })).text());
console.log(await get(both), await get(both), await get(both, { protocol: "http1.1" }), await get(h1));
JS
coproc S { exec node server.cjs 2> server.log; }
server_pid=$S_PID
read -r both h1 <&"${S[0]}" || exit 1
failures=0
sessions=0
# run <env> <args...>: the four answers, then how many sessions the h2 server opened for them.
run() {
  local want=$1 want_sessions=$2 env=$3
  shift 3
  local got
  got=$(env $env "$KIV" "$@" client.mjs "$both" "$h1" 2>&1)
  echo >&"${S[1]}"
  local now
  read -r now <&"${S[0]}"
  if [ "$got" != "$want" ] || [ $((now - sessions)) != "$want_sessions" ]; then
    echo "kiv $env $*: got '$got' with $((now - sessions)) h2 sessions, want '$want' with $want_sessions"
    failures=$((failures + 1))
  fi
  sessions=$now
}
run "1.1 1.1 1.1 1.1" 0 "X=1"
run "2.0 2.0 1.1 1.1" 1 "X=1" --experimental-http2-fetch
run "2.0 2.0 1.1 1.1" 1 "KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP2_CLIENT=1"
run "1.1 1.1 1.1 1.1" 0 "KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP2_CLIENT=0"
exit $((failures > 0))
