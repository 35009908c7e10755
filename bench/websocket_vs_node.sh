#!/usr/bin/env bash
# Echo of small WebSocket messages, client and server in two processes on loopback: kiv's Kiv.serve
# server with kiv's WebSocket client, against node with the npm `ws` package for both sides (from
# the set scripts/setup installs). Prints messages per second pipelined (100 in flight) and one at a
# time, and the ratios to node. Usage: bench/websocket_vs_node.sh [messages]   (KIV picks the kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$bench_root
count=${1:-200000}
kiv=${KIV:-$root/build/kiv}
packages=$(sed -n 's/^KIV_NPM_PACKAGES_DIR:PATH=//p' "$root/build/CMakeCache.txt")/node_modules
[ -d "$packages/ws" ] || { echo "the npm ws package is missing (scripts/setup installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
ln -s "$packages" "$work/node_modules"
cat > "$work/kiv_server.js" <<'JS'
const server = Kiv.serve({
  port: 0,
  fetch: (request, server) => (server.upgrade(request) ? undefined : new Response("", { status: 400 })),
  websocket: { message: (ws, message) => ws.send(message) },
});
console.log(server.port);
JS
cat > "$work/node_server.mjs" <<'JS'
import { WebSocketServer } from "ws";
const server = new WebSocketServer({ host: "127.0.0.1", port: 0, perMessageDeflate: false });
server.on("listening", () => console.log(server.address().port));
server.on("connection", (ws) => ws.on("message", (data, isBinary) => ws.send(data, { binary: isBinary })));
JS
cat > "$work/client.mjs" <<'JS'
// Sends `count` messages with `window` in flight; prints messages per second.
const [port, count, window] = process.argv.slice(2).map(Number);
const WS = typeof WebSocket === "function" ? WebSocket : (await import("ws")).default;
const ws = new WS(`ws://127.0.0.1:${port}/`, { perMessageDeflate: false });
let sent = 0, received = 0, start = 0;
const send = () => ws.send("hello world " + sent++);
ws.onopen = () => {
  start = performance.now();
  while (sent < window) send();
};
ws.onmessage = () => {
  if (++received === count) {
    console.log(Math.round(count / ((performance.now() - start) / 1000)));
    ws.close();
  } else if (sent < count) {
    send();
  }
};
ws.onerror = (event) => { console.error("client error", event.message); process.exit(1); };
JS
# run <server command...> -- <client runtime>: prints "<pipelined> <one at a time>".
measure() {
  local server=$1 client=$2 port
  $server > "$work/port" &
  local pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  port=$(head -1 "$work/port")
  local pipelined sequential
  pipelined=$(cd "$work" && $client client.mjs "$port" "$count" 100)
  sequential=$(cd "$work" && $client client.mjs "$port" $((count / 10)) 1)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  : > "$work/port"
  echo "$pipelined $sequential"
}
read -r kiv_pipe kiv_seq <<<"$(measure "$kiv $work/kiv_server.js" "$kiv")"
read -r node_pipe node_seq <<<"$(measure "node $work/node_server.mjs" node)"
read -r mixed_pipe mixed_seq <<<"$(measure "$kiv $work/kiv_server.js" node)"
printf '%-26s %14s %14s\n' "" "pipelined/s" "one-at-a-time/s"
printf '%-26s %14s %14s\n' "kiv server + kiv client" "$kiv_pipe" "$kiv_seq"
printf '%-26s %14s %14s\n' "node ws server + ws client" "$node_pipe" "$node_seq"
printf '%-26s %14s %14s\n' "kiv server + node ws client" "$mixed_pipe" "$mixed_seq"
awk -v a="$kiv_pipe" -v b="$node_pipe" -v c="$kiv_seq" -v d="$node_seq" \
  'BEGIN { printf "ratio kiv/node: pipelined %.2fx, one at a time %.2fx\n", a / b, c / d }'
bench_row "kiv server and client, 100 in flight" "$kiv_pipe" "$node_pipe" messages/s
bench_row "kiv server and client, one at a time" "$kiv_seq" "$node_seq" messages/s
bench_row "kiv server, node ws client, 100 in flight" "$mixed_pipe" "$node_pipe" messages/s
bench_row "kiv server, node ws client, one at a time" "$mixed_seq" "$node_seq" messages/s
