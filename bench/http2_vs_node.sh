#!/usr/bin/env bash
# Requests per second of a hello-world h2c server (node:http2, the 'stream' event; with API=compat
# the 'request' event's Http2ServerRequest/Http2ServerResponse pair) run by kiv and by node, each
# driven by a kiv and by a node client: REQUESTS requests (default 20000) over one session,
# CONCURRENCY (default 32) in flight; the best of ROUNDS rounds (default 3) per pairing.
# Usage: bench/http2_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
requests=${REQUESTS:-20000}
concurrency=${CONCURRENCY:-32}
rounds=${ROUNDS:-3}
api=${API:-stream}
case $api in stream|compat) ;; *) echo "API is stream or compat, not '$api'" >&2; exit 2 ;; esac

cat > "$work/server.cjs" <<'JS'
const http2 = require("http2");
const server = http2.createServer();
if (process.argv[2] === "compat") {
  server.on("request", (req, res) => {
    res.setHeader("content-type", "text/plain");
    res.end("Hello, World!");
  });
} else {
  server.on("stream", (stream) => {
    stream.respond({ ":status": 200, "content-type": "text/plain" });
    stream.end("Hello, World!");
  });
}
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
cat > "$work/client.cjs" <<'JS'
const http2 = require("http2");
const [port, total, width] = process.argv.slice(2).map(Number);
const client = http2.connect(`http://127.0.0.1:${port}`);
let started = 0, done = 0, bytes = 0, begin;
function one() {
  if (started >= total) return;
  started++;
  const req = client.request({ ":path": "/" });
  req.on("data", (d) => (bytes += d.length));
  req.on("end", () => {
    if (++done === total) {
      const seconds = Number(process.hrtime.bigint() - begin) / 1e9;
      console.log(Math.round(total / seconds));
      client.close();
    } else {
      one();
    }
  });
}
client.on("connect", () => {
  begin = process.hrtime.bigint();
  for (let i = 0; i < width; i++) one();
});
JS

run_pair() {
  local server_host=$1 client_host=$2 best=0 port pid result
  for _ in $(seq "$rounds"); do
    "$server_host" "$work/server.cjs" "$api" > "$work/port" &
    pid=$!
    for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
    port=$(head -1 "$work/port")
    result=$("$client_host" "$work/client.cjs" "$port" "$requests" "$concurrency")
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    : > "$work/port"
    [ "$result" -gt "$best" ] && best=$result
  done
  echo "$best"
}

printf '%-12s %-12s %12s\n' server client 'requests/s'
declare -A rate
for server in kiv node; do
  for client in kiv node; do
    s=$kiv; [ "$server" = node ] && s=node
    c=$kiv; [ "$client" = node ] && c=node
    rate[$server.$client]=$(run_pair "$s" "$c")
    printf '%-12s %-12s %12s\n' "$server" "$client" "${rate[$server.$client]}"
  done
done
bench_row "server and client both kiv against both node" "${rate[kiv.kiv]}" "${rate[node.node]}" requests/s
bench_row "kiv server, node client" "${rate[kiv.node]}" "${rate[node.node]}" requests/s
bench_row "kiv client, node server" "${rate[node.kiv]}" "${rate[node.node]}" requests/s
echo "($api API, $requests requests, $concurrency in flight, one h2c session; load average $(cut -d' ' -f1-3 /proc/loadavg))"
