#!/usr/bin/env bash
# A node:http hello world in a cluster of WORKERS workers (default 4) under wrk (4 threads, 64
# connections): the primary accepts and hands each connection to a worker (round-robin), which
# serves it (kiv: on the native HTTP core). kiv, node and, with BASE=<kiv>, another kiv take turns
# ROUNDS times (default 3); prints the median requests per second of each and the ratios to node.
# Usage: bench/http_cluster_hello_vs_node.sh [seconds]   (KIV picks the kiv; default build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node wrk curl
bench_kiv "${KIV:-}" "${BASE:-}"
seconds=${1:-5}
rounds=${ROUNDS:-3}
workers=${WORKERS:-4}
bench_work
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cat > "$work/hello.cjs" <<'JS'
const cluster = require('cluster');
const http = require('http');
if (cluster.isPrimary) {
  for (let i = 0; i < Number(process.argv[3]); i++) cluster.fork();
} else {
  http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end('Hello World!');
  }).listen(Number(process.argv[2]), '127.0.0.1');
}
JS
port=3840
run() { # name command...: the requests per second of one run, appended to $work/<name>
  local name=$1 pid
  shift
  port=$((port + 1))
  "$@" "$work/hello.cjs" "$port" "$workers" &
  pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  # Every worker listening (the first answer may come while the others start).
  sleep 0.5
  wrk -t4 -c64 -d"${seconds}s" "http://127.0.0.1:$port/" | awk '/Requests\/sec/ {print $2}' >> "$work/$name"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
names=(kiv)
[ -n "$base" ] && names+=(base)
for _ in $(seq "$rounds"); do
  run kiv "$kiv"
  [ -n "$base" ] && run base "$base"
  run node node
done
median() { sort -n "$work/$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-8s %14s %s\n' server requests/s "runs"
for name in "${names[@]}" node; do
  printf '%-8s %14s %s\n' "$name" "$(median $name)" "$(sort -n "$work/$name" | tr '\n' ' ')"
done
for name in "${names[@]}"; do
  awk -v n="$name" -v a="$(median $name)" -v b="$(median node)" 'BEGIN { printf "ratio %-8s %.2fx node\n", n, a / b }'
done
echo "load $(cut -d' ' -f1 /proc/loadavg)"
bench_row "a node:http program in a cluster of $workers workers" "$(median kiv)" "$(median node)" requests/s
