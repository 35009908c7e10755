#!/usr/bin/env bash
# express 5's hello world under wrk (4 threads, 64 connections): kiv with node:http over node:net
# (KIV_NODE_HTTP_NATIVE=0), kiv with node:http on the native HTTP core (its default road) and node, each with the express
# of the npm packages scripts/setup installs. Prints requests per second, the server's CPU time per
# request and the ratios to node. BASE=<kiv> adds the same two rows for another kiv.
# Usage: bench/express_hello_vs_node.sh [seconds]   (KIV picks the kiv; default build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node wrk curl
seconds=${1:-10}
kiv=${KIV:-$bench_root/build/kiv}
packages=$(sed -n 's/^KIV_NPM_PACKAGES_DIR:PATH=//p' "$bench_root/build/CMakeCache.txt")/node_modules
[ -d "$packages/express" ] || { echo "the npm express package is missing (scripts/setup installs it)" >&2; exit 1; }
bench_work
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
ln -s "$packages" "$work/node_modules"
cat > "$work/hello.cjs" <<'JS'
const express = require('express');
const app = express();
app.get('/', (req, res) => res.send('Hello World!'));
app.listen(Number(process.argv[2]), '127.0.0.1');
JS
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
run() { # name port: the server just started in the background
  local name=$1 port=$2 pid=$! before
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  before=$(ticks "$pid")
  wrk -t4 -c64 -d"${seconds}s" "http://127.0.0.1:$port/" > "$work/$name.txt"
  echo "ticks $(( $(ticks "$pid") - before ))" >> "$work/$name.txt"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
names=(kiv kiv-native)
KIV_NODE_HTTP_NATIVE=0 "$kiv" "$work/hello.cjs" 3811 & run kiv 3811
KIV_NODE_HTTP_NATIVE=1 "$kiv" "$work/hello.cjs" 3812 & run kiv-native 3812
if [ -n "${BASE:-}" ]; then
  names+=(base base-native)
  KIV_NODE_HTTP_NATIVE=0 "$BASE" "$work/hello.cjs" 3813 & run base 3813
  KIV_NODE_HTTP_NATIVE=1 "$BASE" "$work/hello.cjs" 3814 & run base-native 3814
fi
node "$work/hello.cjs" 3815 & run node 3815
rps() { awk '/Requests\/sec/ {print $2}' "$work/$1.txt"; }
cpu() { awk -v hz="$(getconf CLK_TCK)" '/requests in/ {n = $1} /^ticks/ {t = $2} END { printf "%.1f", n ? t * 1e6 / hz / n : 0 }' "$work/$1.txt"; }
printf '%-14s %12s %8s %8s\n' server requests/s "cpu us" "x node"
for name in "${names[@]}" node; do
  printf '%-14s %12s %8s %8s\n' "$name" "$(rps "$name")" "$(cpu "$name")" \
    "$(awk -v a="$(rps "$name")" -v b="$(rps node)" 'BEGIN { printf "%.2f", a / b }')"
done
bench_row "express 5 hello world" "$(rps kiv)" "$(rps node)" requests/s
bench_row "express 5 hello world on the native core" "$(rps kiv-native)" "$(rps node)" requests/s
