#!/usr/bin/env bash
# TCP echo on loopback, side by side with node: MB (default 1024) megabytes written by a client and
# echoed back by a server in the same process, through Kiv.connect/Kiv.listen and through node:net
# (node runs the node:net form); then 10,000 connections opened and closed one after another.
# Prints the seconds, the throughput and node / kiv.   bench/tcp_echo_vs_node.sh [kiv] (MB=256 ...)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
mb=${MB:-1024}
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
native=$("$kiv" "$work/native.mjs" "$mb")
kiv_net=$("$kiv" "$work/net.cjs" "$mb")
node_net=$(node "$work/net.cjs" "$mb")
kiv_conn=$("$kiv" "$work/connections.cjs")
node_conn=$(node "$work/connections.cjs")
rate() { awk -v mb="$mb" -v s="$1" 'BEGIN { printf "%.0f MB/s", mb / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "echo of $mb MB (load $(cut -d' ' -f1-3 /proc/loadavg)):"
echo "  Kiv.connect/Kiv.listen (kiv)  ${native} s  $(rate "$native")  node:net(node) / this: $(ratio "$node_net" "$native")"
echo "  node:net (kiv)                ${kiv_net} s  $(rate "$kiv_net")  node / kiv: $(ratio "$node_net" "$kiv_net")"
echo "  node:net (node)               ${node_net} s  $(rate "$node_net")"
echo "10,000 connections opened and closed: kiv ${kiv_conn} s, node ${node_conn} s, node / kiv: $(ratio "$node_conn" "$kiv_conn")"
mbps() { awk -v mb="$mb" -v s="$1" 'BEGIN { printf "%.0f", mb / s }'; }
bench_row "echo of $mb MB, Kiv.connect/Kiv.listen against node:net" "$(mbps "$native")" "$(mbps "$node_net")" MB/s
bench_row "echo of $mb MB, node:net" "$(mbps "$kiv_net")" "$(mbps "$node_net")" MB/s
bench_row "10,000 connections opened and closed" "$(awk -v s="$kiv_conn" 'BEGIN { print s * 1000 }')" "$(awk -v s="$node_conn" 'BEGIN { print s * 1000 }')" ms
