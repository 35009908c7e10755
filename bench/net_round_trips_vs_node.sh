#!/usr/bin/env bash
# Round trips between two processes on loopback, one small message in flight at a time: a client
# sends 22 bytes, the server echoes them, the client sends the next on arrival. Rows: node:net
# under node, node:net under kiv, Kiv.connect/Kiv.listen, each against its own kind of server; a
# baseline kiv (second argument) adds its rows. Prints round trips per second and the CPU time of
# both processes per round trip (user + system, from /proc): on a loaded machine the wake-ups bound
# the first figure, the second still compares the runtimes. Takes the best of ROUNDS (default 3).
# Usage: bench/net_round_trips_vs_node.sh [kiv] [baseline kiv]   (COUNT=50000 round trips)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}" "${2:-}"
bench_work
count=${COUNT:-50000}
rounds=${ROUNDS:-3}
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

cat > "$work/server.cjs" <<'JS'
const net = require("net");
const server = net.createServer((c) => c.on("data", (d) => c.write(d)));
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
cat > "$work/client.cjs" <<'JS'
const net = require("net");
const [port, count] = process.argv.slice(2).map(Number);
const message = Buffer.from("hello world 0123456789");
const c = net.connect(port, "127.0.0.1");
let left = count, started = 0;
c.on("connect", () => { started = performance.now(); c.write(message); });
c.on("data", () => {
  if (--left > 0) return void c.write(message);
  console.log(Math.round(count / ((performance.now() - started) / 1000)));
  c.destroy();
});
JS
cat > "$work/native_server.mjs" <<'JS'
const server = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: { data(s, d) { s.write(d); } } });
console.log(server.port);
JS
cat > "$work/native_client.mjs" <<'JS'
const [port, count] = process.argv.slice(2).map(Number);
const message = Buffer.from("hello world 0123456789");
let left = count, started = 0;
await new Promise((resolve) => Kiv.connect({ hostname: "127.0.0.1", port, socket: {
  open(s) { started = performance.now(); s.write(message); },
  data(s) {
    if (--left > 0) return void s.write(message);
    console.log(Math.round(count / ((performance.now() - started) / 1000)));
    s.end();
    resolve();
  },
} }));
JS

# The CPU ticks (user + system) a process has used so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure <host> <server script> <client script>: "<round trips/s> <CPU us per round trip>"
measure() {
  local host=$1 port_file=$work/port.$RANDOM
  timeout 120 "$host" "$work/$2" >"$port_file" &
  local server=$!
  for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
  local port before rate after
  port=$(cat "$port_file")
  # The runtime under `timeout` is its child.
  local pid
  pid=$(pgrep -P "$server" || echo "$server")
  before=$(ticks "$pid")
  local started_client
  started_client=$(date +%s%N)
  rate=$(timeout 120 bash -c '"$1" "$2" "$3" "$4"; awk "{ print \$14 + \$15 + \$16 + \$17 }" /proc/$$/stat >&2' _ "$host" "$work/$3" "$port" "$count" 2>"$work/client_ticks")
  after=$(ticks "$pid")
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  local hz
  hz=$(getconf CLK_TCK)
  awk -v r="$rate" -v s=$((after - before)) -v c="$(cat "$work/client_ticks")" -v hz="$hz" -v n="$count" \
    'BEGIN { printf "%d %.1f\n", r, (s + c) / hz * 1e6 / n }'
}

rows=("node:net (node)|node|server.cjs|client.cjs" "node:net (kiv)|$kiv|server.cjs|client.cjs" "Kiv.listen/connect (kiv)|$kiv|native_server.mjs|native_client.mjs")
if [ -n "$base" ]; then
  rows+=("node:net (baseline)|$base|server.cjs|client.cjs" "Kiv.listen/connect (baseline)|$base|native_server.mjs|native_client.mjs")
fi
declare -A best_rate best_cpu
for _ in $(seq "$rounds"); do
  for row in "${rows[@]}"; do
    IFS='|' read -r name host server client <<<"$row"
    read -r rate cpu <<<"$(measure "$host" "$server" "$client")"
    if [ -z "${best_rate[$name]:-}" ] || [ "$rate" -gt "${best_rate[$name]}" ]; then best_rate[$name]=$rate; fi
    if [ -z "${best_cpu[$name]:-}" ] || awk -v a="$cpu" -v b="${best_cpu[$name]}" 'BEGIN { exit !(a < b) }'; then best_cpu[$name]=$cpu; fi
  done
done
echo "round trips of 22 bytes between two processes, $count per run, best of $rounds (load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-32s %12s %14s %10s %10s\n' row "trips/s" "CPU us/trip" "rate/node" "node CPU/x"
node_rate=${best_rate["node:net (node)"]}
node_cpu=${best_cpu["node:net (node)"]}
for row in "${rows[@]}"; do
  name=${row%%|*}
  printf '%-32s %12s %14s %9.2fx %9.2fx\n' "$name" "${best_rate[$name]}" "${best_cpu[$name]}" \
    "$(awk -v a="${best_rate[$name]}" -v b="$node_rate" 'BEGIN { print a / b }')" \
    "$(awk -v a="$node_cpu" -v b="${best_cpu[$name]}" 'BEGIN { print a / b }')"
  if [[ $name == *"(kiv)" ]]; then
    bench_row "${name% (*}, round trips" "${best_rate[$name]}" "$node_rate" trips/s
    bench_row "${name% (*}, CPU per round trip" "${best_cpu[$name]}" "$node_cpu" us
  fi
done
