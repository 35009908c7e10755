#!/usr/bin/env bash
# TCP echo on loopback, side by side with node and the machine's ceiling: MB (default 1024)
# megabytes written by a client in 1 MB chunks and echoed back by a server in the same process,
# through Kiv.connect/Kiv.listen and through node:net (node runs the node:net form), beside a C
# epoll loop making the same system calls (bench/tcp_echo_ceiling.c, built here: 1 MB writes,
# 64 KB reads) and, for node:net, the same loop reading as a runtime that hands each read to script
# must (a fresh 512 KB buffer a read, written back in 64 KB chunks: the "fresh" row, node:net's
# floor); then 10,000 connections opened and closed one after another. The four take turns,
# ROUNDS rounds (default 5, at least 5); prints the medians in MB/s, node / kiv and kiv's share of C.
# Usage: bench/tcp_echo_vs_node.sh [kiv]   Environment: MB, ROUNDS, ROWS (runs only the rows whose
# name holds this text: "Kiv.connect", "node:net", "connections"; an echo row brings C and node).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node cc
bench_kiv "${1:-}"
bench_work
mb=${MB:-1024}
rounds=$(( ${ROUNDS:-5} < 5 ? 5 : ${ROUNDS:-5} ))
only=${ROWS:-}
wanted() { [[ "$1" == *"$only"* ]]; }
cat > "$work/native.mjs" <<'JS'
const total = Number(process.argv[2]) * 1024 * 1024, chunk = Buffer.alloc(1 << 20, 1);
// The server echoes what the kernel takes and keeps the rest, reading nothing more until it is out.
const server = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: {
  open(s) { s.data = { rest: null }; },
  data(s, d) {
    if (s.data.rest) { s.data.rest = Buffer.concat([s.data.rest, d]); return; }
    const n = s.write(d);
    if (n < d.length) { s.data.rest = d.subarray(Math.max(n, 0)); s.pause(); }
  },
  drain(s) {
    const rest = s.data.rest;
    if (!rest) return;
    const n = s.write(rest);
    if (n < rest.length) s.data.rest = rest.subarray(Math.max(n, 0));
    else { s.data.rest = null; s.resume(); }
  },
}});
const started = performance.now();
let received = 0, sent = 0;
await new Promise((resolve) => {
  const pump = (s) => {
    while (sent < total) { const n = s.write(chunk); if (n <= 0) return; sent += n; if (n < chunk.length) return; }
  };
  Kiv.connect({ hostname: "127.0.0.1", port: server.port, socket: {
    open: pump, drain: pump, data(s, d) { received += d.length; if (received >= sent && sent >= total) { s.end(); resolve(); } },
  }});
});
server.stop(true);
console.log(((performance.now() - started) / 1000).toFixed(3));
JS
cat > "$work/net.cjs" <<'JS'
const net = require("net");
const total = Number(process.argv[2]) * 1024 * 1024, chunk = Buffer.alloc(1 << 20, 1);
const server = net.createServer((c) => c.pipe(c));
server.listen(0, "127.0.0.1", () => {
  const started = performance.now();
  const client = net.connect(server.address().port, "127.0.0.1");
  let sent = 0, received = 0;
  const pump = () => { while (sent < total) { sent += chunk.length; if (!client.write(chunk)) return client.once("drain", pump); } };
  client.on("connect", pump);
  client.on("data", (d) => { received += d.length; if (received >= total) { client.destroy(); server.close(); console.log(((performance.now() - started) / 1000).toFixed(3)); } });
});
JS
cat > "$work/connections.cjs" <<'JS'
const net = require("net");
const server = net.createServer((c) => c.end());
server.listen(0, "127.0.0.1", () => {
  const started = performance.now();
  let left = 10000;
  const next = () => {
    if (left-- === 0) { server.close(); console.log(((performance.now() - started) / 1000).toFixed(3)); return; }
    const c = net.connect(server.address().port, "127.0.0.1");
    c.resume();
    c.on("close", next);
  };
  next();
});
JS
cc -O2 -o "$work/ceiling" "$bench_root/bench/tcp_echo_ceiling.c"
echo_rows=0
if wanted Kiv.connect || wanted node:net; then echo_rows=1; fi
if [ "$echo_rows" = 0 ] && ! wanted connections; then
  echo "ROWS=$only names no row (Kiv.connect, node:net, connections)" >&2
  exit 1
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$rounds"); do
  if [ "$echo_rows" = 1 ]; then
    "$work/ceiling" "$mb" >> "$work/c.txt"
    node "$work/net.cjs" "$mb" >> "$work/node_net.txt"
    if wanted node:net; then "$work/ceiling" "$mb" fresh >> "$work/c_fresh.txt"; fi
  fi
  if wanted Kiv.connect; then "$kiv" "$work/native.mjs" "$mb" >> "$work/native.txt"; fi
  if wanted node:net; then "$kiv" "$work/net.cjs" "$mb" >> "$work/kiv_net.txt"; fi
  if wanted connections; then
    "$kiv" "$work/connections.cjs" >> "$work/kiv_conn.txt"
    node "$work/connections.cjs" >> "$work/node_conn.txt"
  fi
done
median() { [ -s "$work/$1.txt" ] && sort -g "$work/$1.txt" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mbps() { [ -n "$1" ] && awk -v mb="$mb" -v s="$1" 'BEGIN { printf "%.0f", mb / s }'; }
c=$(mbps "$(median c || true)" || true)
node_net=$(mbps "$(median node_net || true)" || true)
if [ "$echo_rows" = 1 ]; then
  echo "echo of $mb MB, MB/s, medians of $rounds rounds (load before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '%-32s %8s %8s %8s %10s %9s\n' row node C kiv "kiv/node" "kiv/C"
fi
table_row() { # name, kiv figure
  [ -n "$2" ] || return 0
  awk -v name="$1" -v k="$2" -v n="$node_net" -v c="$c" 'BEGIN {
    printf "%-32s %8s %8s %8s %9.2fx %8.0f%%\n", name, n, c, k, k / n, 100 * k / c }'
}
native=$(mbps "$(median native || true)" || true)
kiv_net=$(mbps "$(median kiv_net || true)" || true)
table_row "Kiv.connect/Kiv.listen" "$native"
table_row "node:net" "$kiv_net"
c_fresh=$(mbps "$(median c_fresh || true)" || true)
if [ -n "$c_fresh" ] && [ -n "$kiv_net" ]; then
  awk -v k="$kiv_net" -v f="$c_fresh" -v c="$c" 'BEGIN {
    printf "C, a fresh 512 KB buffer a read, 64 KB writes: %s MB/s (%.0f%% of C); node:net %.0f%% of it\n", f, 100 * f / c, 100 * k / f }'
fi
if [ -n "$native" ]; then
  bench_row "echo of $mb MB, Kiv.connect/Kiv.listen against node:net" "$native" "$node_net" MB/s
  bench_row "echo of $mb MB, Kiv.connect/Kiv.listen against C epoll" "$native" "$c" MB/s "C epoll"
fi
if [ -n "$kiv_net" ]; then
  bench_row "echo of $mb MB, node:net" "$kiv_net" "$node_net" MB/s
  bench_row "echo of $mb MB, node:net against C epoll" "$kiv_net" "$c" MB/s "C epoll"
  [ -z "$c_fresh" ] || bench_row "echo of $mb MB, node:net against C epoll with a fresh buffer a read" "$kiv_net" "$c_fresh" MB/s "C epoll, fresh buffers"
fi
if wanted connections; then
  kiv_conn=$(median kiv_conn) node_conn=$(median node_conn)
  echo "10,000 connections opened and closed: kiv ${kiv_conn} s, node ${node_conn} s, node / kiv: $(awk -v a="$node_conn" -v b="$kiv_conn" 'BEGIN { printf "%.2f", a / b }')"
  bench_row "10,000 connections opened and closed" "$(awk -v s="$kiv_conn" 'BEGIN { print s * 1000 }')" "$(awk -v s="$node_conn" 'BEGIN { print s * 1000 }')" ms
fi
