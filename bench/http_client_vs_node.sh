#!/usr/bin/env bash
# node:http's client: a program making COUNT GET requests over a keep-alive agent, one at a time
# and 32 in flight, against one hello-world node:http server run by node (the same server for every
# client, so the rows compare the clients). Rows: the client under node, under kiv, and under a
# baseline kiv (second argument). Prints requests per second and the client's CPU time per request
# (user + system, from /proc). Takes the best of ROUNDS (default 3).
# Usage: bench/http_client_vs_node.sh [kiv] [baseline kiv]   (COUNT=20000 requests a run)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}" "${2:-}"
bench_work
count=${COUNT:-20000}
rounds=${ROUNDS:-3}
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

cat > "$work/server.cjs" <<'JS'
const http = require("http");
const server = http.createServer((req, res) => {
  res.writeHead(200, { "Content-Type": "text/plain" });
  res.end("Hello World!");
});
server.keepAliveTimeout = 60000;
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
cat > "$work/client.cjs" <<'JS'
const http = require("http");
const [port, count, inFlight] = process.argv.slice(2).map(Number);
const agent = new http.Agent({ keepAlive: true, maxSockets: inFlight });
let started = 0, finished = 0;
function one() {
  if (started === count) return;
  started++;
  http.get({ host: "127.0.0.1", port, path: "/", agent }, (res) => {
    res.on("data", () => {});
    res.on("end", () => {
      if (++finished === count) {
        console.log(Math.round(count / ((performance.now() - begin) / 1000)));
        agent.destroy();
      } else {
        one();
      }
    });
  });
}
const begin = performance.now();
for (let i = 0; i < inFlight; i++) one();
JS

port_file=$work/port
node "$work/server.cjs" >"$port_file" &
server=$!
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
port=$(cat "$port_file")

# measure <host> <in flight>: "<requests/s> <client CPU us per request>"
measure() {
  local rate
  rate=$(timeout 120 bash -c '"$1" "$2" "$3" "$4" "$5"; awk "{ print \$16 + \$17 }" /proc/$$/stat >&2' _ "$1" "$work/client.cjs" "$port" "$count" "$2" 2>"$work/client_ticks")
  awk -v r="$rate" -v c="$(cat "$work/client_ticks")" -v hz="$(getconf CLK_TCK)" -v n="$count" \
    'BEGIN { printf "%d %.1f\n", r, c / hz * 1e6 / n }'
}

hosts=("node|node" "kiv|$kiv")
[ -n "$base" ] && hosts+=("baseline|$base")
declare -A best_rate best_cpu
for _ in $(seq "$rounds"); do
  for flight in 1 32; do
    for entry in "${hosts[@]}"; do
      IFS='|' read -r name host <<<"$entry"
      read -r rate cpu <<<"$(measure "$host" "$flight")"
      key="$name|$flight"
      if [ -z "${best_rate[$key]:-}" ] || [ "$rate" -gt "${best_rate[$key]}" ]; then best_rate[$key]=$rate; fi
      if [ -z "${best_cpu[$key]:-}" ] || awk -v a="$cpu" -v b="${best_cpu[$key]}" 'BEGIN { exit !(a < b) }'; then best_cpu[$key]=$cpu; fi
    done
  done
done
echo "node:http client, $count GETs a run against a node server, best of $rounds (load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-24s %12s %16s %10s\n' client requests/s "CPU us/request" rate/node
for flight in 1 32; do
  for entry in "${hosts[@]}"; do
    name=${entry%%|*}
    key="$name|$flight"
    printf '%-24s %12s %16s %9.2fx\n' "$name, $flight in flight" "${best_rate[$key]}" "${best_cpu[$key]}" \
      "$(awk -v a="${best_rate[$key]}" -v b="${best_rate[node|$flight]}" 'BEGIN { print a / b }')"
  done
  bench_row "node:http client, $flight in flight" "${best_rate[kiv|$flight]}" "${best_rate[node|$flight]}" requests/s
  bench_row "node:http client, $flight in flight, CPU per request" "${best_cpu[kiv|$flight]}" "${best_cpu[node|$flight]}" us
done
