#!/usr/bin/env bash
# Echo round trips through the `ws` package, client and server in two processes on loopback: kiv
# with its built-in ws on both sides against node with the npm package (the set scripts/setup
# installs). Prints messages per second one at a time and pipelined (100 in flight), for small
# text and 64 KiB binary messages, and the ratio to node.
# Usage: bench/ws_package_vs_node.sh [path to kiv] [messages]   (default build/kiv, 100000)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
count=${2:-100000}
packages=$(sed -n 's/^KIV_NPM_PACKAGES_DIR:PATH=//p' "$bench_root/build/CMakeCache.txt")/node_modules
[ -d "$packages/ws" ] || { echo "the npm ws package is missing (scripts/setup installs it)" >&2; exit 1; }
bench_work
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
ln -s "$packages" "$work/node_modules"

cat > "$work/server.cjs" <<'JS'
const { WebSocketServer } = require("ws");
const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
server.on("listening", () => console.log(server.address().port));
server.on("connection", (ws) => ws.on("message", (data, isBinary) => ws.send(data, { binary: isBinary })));
JS
cat > "$work/client.cjs" <<'JS'
// Sends `count` messages of `size` bytes (0: a short text) with `window` in flight; prints messages per second.
const WebSocket = require("ws");
const [port, count, window, size] = process.argv.slice(2).map(Number);
const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { perMessageDeflate: false });
const payload = size ? Buffer.alloc(size, 7) : null;
let sent = 0, received = 0, start = 0;
const send = () => {
  ws.send(payload || "hello world " + sent);
  sent++;
};
ws.on("open", () => {
  start = performance.now();
  while (sent < window) send();
});
ws.on("message", () => {
  if (++received === count) {
    console.log(Math.round(count / ((performance.now() - start) / 1000)));
    ws.close();
  } else if (sent < count) {
    send();
  }
});
JS

# run <runtime>: prints messages per second for each workload.
run() {
  local host=$1 port_file=$work/port.$RANDOM
  "$host" "$work/server.cjs" >"$port_file" &
  local server=$!
  for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
  local port
  port=$(cat "$port_file")
  local results=()
  for workload in "$count 1 0" "$count 100 0" "$((count / 10)) 1 65536" "$((count / 10)) 16 65536"; do
    results+=("$("$host" "$work/client.cjs" "$port" $workload)")
  done
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  echo "${results[@]}"
}

read -r -a kiv_rates <<<"$(run "$kiv")"
read -r -a node_rates <<<"$(run node)"
echo "ws echo, messages per second (load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-34s %10s %10s %9s\n' workload kiv node kiv/node
labels=("short text, one at a time" "short text, 100 in flight" "64 KiB binary, one at a time" "64 KiB binary, 16 in flight")
for i in 0 1 2 3; do
  printf '%-34s %10s %10s %8.2fx\n' "${labels[$i]}" "${kiv_rates[$i]}" "${node_rates[$i]}" "$(echo "${kiv_rates[$i]} / ${node_rates[$i]}" | bc -l)"
  bench_row "${labels[$i]}" "${kiv_rates[$i]}" "${node_rates[$i]}" messages/s
done
