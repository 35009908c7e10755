#!/usr/bin/env bash
# Hello-world HTTP servers side by side under wrk (4 threads, 64 connections): the native server on
# the HTTP core's flat interface (build/http_hello_server) on one loop and on 4 loops (4 threads, one
# port with port reuse), the same `http` module program in kiv (node:http over node:net with
# KIV_NODE_HTTP_NATIVE=0, and over the native HTTP core, its default road) and in node.
# Prints requests per second, the server's CPU time per request, the ratios to node, latency
# percentiles and the load average at the end of each run.
# BASE=<kiv> adds the node:http rows for another kiv (before and after in one run).
# Usage: bench/http_hello_vs_node.sh [seconds]   (KIV picks the kiv; default build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$bench_root
seconds=${1:-10}
ninja -C "$root/build" http_hello_server >/dev/null
command -v wrk >/dev/null || { echo "wrk is needed (scripts/setup installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cat > "$work/node_hello.js" <<'JS'
const http = require('http');
http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/plain' });
  res.end('Hello World!');
}).listen(Number(process.argv[2]), '127.0.0.1');
JS
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
run() {
  local name=$1 port=$2 pid=$! before
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  before=$(ticks "$pid")
  wrk -t4 -c64 -d"${seconds}s" --latency "http://127.0.0.1:$port/" > "$work/$name.txt"
  echo "ticks $(( $(ticks "$pid") - before ))" >> "$work/$name.txt"
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >> "$work/$name.txt"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
"$root/build/http_hello_server" 3801 & run kiv 3801
"$root/build/http_hello_server" 3805 --threads 4 & run kiv-4loops 3805
KIV_NODE_HTTP_NATIVE=0 "${KIV:-$root/build/kiv}" "$work/node_hello.js" 3803 & run kiv-http 3803
KIV_NODE_HTTP_NATIVE=1 "${KIV:-$root/build/kiv}" "$work/node_hello.js" 3804 & run kiv-http-native 3804
names=(kiv kiv-4loops kiv-http kiv-http-native)
if [ -n "${BASE:-}" ]; then
  names+=(base-http base-http-native)
  KIV_NODE_HTTP_NATIVE=0 "$BASE" "$work/node_hello.js" 3806 & run base-http 3806
  KIV_NODE_HTTP_NATIVE=1 "$BASE" "$work/node_hello.js" 3807 & run base-http-native 3807
fi
node "$work/node_hello.js" 3802 & run node 3802
rps() { awk '/Requests\/sec/ {print $2}' "$work/$1.txt"; }
pct() { awk -v p="$2" '$1 == p {print $2}' "$work/$1.txt"; }
# CPU microseconds of the server per request served.
cpu() { awk -v hz="$(getconf CLK_TCK)" '/requests in/ {n = $1} /^ticks/ {t = $2} END { printf "%.1f", n ? t * 1e6 / hz / n : 0 }' "$work/$1.txt"; }
load() { awk '/^load/ {print $2}' "$work/$1.txt"; }
printf '%-16s %14s %10s %10s %10s %10s %6s\n' server requests/s "cpu us" p50 p90 p99 load
for name in "${names[@]}" node; do
  printf '%-16s %14s %10s %10s %10s %10s %6s\n' "$name" "$(rps $name)" "$(cpu $name)" "$(pct $name 50%)" "$(pct $name 90%)" "$(pct $name 99%)" "$(load $name)"
done
for name in "${names[@]}"; do
  awk -v n="$name" -v a="$(rps $name)" -v b="$(rps node)" 'BEGIN { printf "ratio %-16s %.2fx node\n", n, a / b }'
done
bench_row "the server core's flat interface (native, no script)" "$(rps kiv)" "$(rps node)" requests/s
bench_row "the server core's flat interface, native, 4 loops" "$(rps kiv-4loops)" "$(rps node)" requests/s
# On loopback the kernel's send (which delivers to the client and wakes it) is most of the native
# server's time, so requests/s follows the machine's load; CPU per request shows the core's cost.
bench_row "the server core's flat interface, CPU per request" "$(cpu kiv)" "$(cpu node)" us
bench_row "a node:http program" "$(rps kiv-http)" "$(rps node)" requests/s
bench_row "a node:http program on the native core" "$(rps kiv-http-native)" "$(rps node)" requests/s
