#!/usr/bin/env bash
# Kiv.serve against node's http.createServer with the same answers, side by side under wrk
# (2 threads, 64 keep-alive connections): a small text response from the fetch handler, a JSON
# response, a static route (a Response value in `routes`; node answers from a buffer made at
# start-up) and a 1 KiB POST echoed back. The same node:http program also runs under kiv, over
# node:net (KIV_NODE_HTTP_NATIVE=0) and over the native server core, and under a baseline kiv when
# one is given.
# The servers take turns ROUNDS times (default 3), so a change in the machine's load falls on all of
# them; each cell is the median over the rounds of requests per second, p99 latency and the
# server's CPU time per request (user + system, from /proc: on a loaded machine wrk bounds the
# requests per second, the CPU per request still compares the servers), then each server's ratio
# to node. The load average is printed before and after.
# Usage: bench/serve_vs_node.sh [seconds] [kiv] [baseline kiv]   (SERVERS="serve node" picks the rows)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
seconds=${1:-5}
bench_kiv "${2:-}" "${3:-}"
bench_need wrk curl node
bench_work
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
head -c 1024 /dev/urandom | base64 -w0 | head -c 1024 > "$work/body.txt"
cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/plain"
local f = io.open("$work/body.txt", "rb")
wrk.body = f:read("*a")
f:close()
LUA
cat > "$work/serve.mjs" <<'JS'
const message = { message: "Hello, World!", items: [1, 2, 3], ok: true };
Kiv.serve({
  port: Number(process.argv[2]),
  hostname: "127.0.0.1",
  development: false,
  routes: {
    "/json": () => Response.json(message),
    "/static": new Response("Hello World!"),
    "/echo": { POST: async (req) => new Response(await req.arrayBuffer()) },
  },
  fetch() {
    return new Response("Hello World!");
  },
});
JS
cat > "$work/node.js" <<'JS'
const http = require("http");
const message = { message: "Hello, World!", items: [1, 2, 3], ok: true };
const fixed = Buffer.from("Hello World!");
http.createServer((req, res) => {
  if (req.url === "/json") {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify(message));
  } else if (req.url === "/static") {
    res.writeHead(200, { "Content-Type": "text/plain" });
    res.end(fixed);
  } else if (req.url === "/echo") {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      res.writeHead(200, { "Content-Type": "application/octet-stream" });
      res.end(Buffer.concat(chunks));
    });
  } else {
    res.writeHead(200, { "Content-Type": "text/plain" });
    res.end("Hello World!");
  }
}).listen(Number(process.argv[2]), "127.0.0.1");
JS
kinds=(text json static echo)
path_of() { case $1 in text) echo /;; json) echo /json;; static) echo /static;; echo) echo /echo;; esac; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
measure() {
  local name=$1 port=$2 round=$3 pid kind before
  shift 3
  "$@" "$port" > /dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  # A second of load first, or the first row also pays for the compilers' warm-up.
  wrk -t1 -c16 -d1s "http://127.0.0.1:$port/" > /dev/null
  for kind in "${kinds[@]}"; do
    local extra=()
    [ "$kind" = echo ] && extra=(-s "$work/post.lua")
    before=$(ticks "$pid")
    wrk -t2 -c64 -d"${seconds}s" --latency "${extra[@]}" "http://127.0.0.1:$port$(path_of "$kind")" > "$work/$name.$kind.$round"
    echo "ticks $(( $(ticks "$pid") - before ))" >> "$work/$name.$kind.$round"
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
default_servers="serve node kiv-http kiv-http-native"
[ -n "$base" ] && default_servers="$default_servers base-http"
servers=(${SERVERS:-$default_servers})
rounds=${ROUNDS:-3}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
port=3821
for round in $(seq "$rounds"); do
  for name in "${servers[@]}"; do
    port=$((port + 1))
    case $name in
      serve) measure serve $port "$round" "$kiv" "$work/serve.mjs" ;;
      node) measure node $port "$round" node "$work/node.js" ;;
      kiv-http) measure kiv-http $port "$round" env KIV_NODE_HTTP_NATIVE=0 "$kiv" "$work/node.js" ;;
      kiv-http-native) measure kiv-http-native $port "$round" env KIV_NODE_HTTP_NATIVE=1 "$kiv" "$work/node.js" ;;
      base-http) measure base-http $port "$round" "$base" "$work/node.js" ;;
    esac
  done
done
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The median over the rounds of one figure of a server's runs of one kind.
over_rounds() {
  local file
  for file in "$work/$2".*; do "$1" "$file"; done | median
}
rps_of() { awk '/Requests\/sec/ {print $2}' "$1"; }
# p99 in milliseconds, whatever unit wrk chose.
p99_of() { awk '$1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v); print (u == "us" ? v / 1000 : u == "s" ? v * 1000 : v) }' "$1"; }
# CPU microseconds of the server per request served.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '/requests in/ {n = $1} /^ticks/ {t = $2} END { printf "%.1f\n", n ? t * 1e6 / hz / n : 0 }' "$1"; }
echo "load $load_before -> $(cut -d' ' -f1-3 /proc/loadavg); wrk -t2 -c64 -d${seconds}s; median of $rounds rounds"
printf '%-16s' server
for kind in "${kinds[@]}"; do printf ' %12s %8s %6s' "$kind/s" p99ms "us"; done
echo
for name in "${servers[@]}"; do
  printf '%-16s' "$name"
  for kind in "${kinds[@]}"; do
    printf ' %12.0f %8.2f %6.1f' "$(over_rounds rps_of "$name.$kind")" "$(over_rounds p99_of "$name.$kind")" "$(over_rounds cpu_of "$name.$kind")"
  done
  echo
done
if [[ " ${servers[*]} " == *" node "* ]]; then
  for name in "${servers[@]}"; do
    [ "$name" = node ] && continue
    case $name in
      serve) label=Kiv.serve ;; kiv-http) label="node:http program" ;; kiv-http-native) label="node:http on the native core" ;; *) label=$name ;;
    esac
    for kind in "${kinds[@]}"; do
      bench_row "$label, $kind" "$(over_rounds rps_of "$name.$kind")" "$(over_rounds rps_of "node.$kind")" requests/s
    done
  done
  for name in "${servers[@]}"; do
    [ "$name" = node ] && continue
    printf 'ratio %-16s' "$name"
    for kind in "${kinds[@]}"; do
      awk -v k="$kind" -v a="$(over_rounds rps_of "$name.$kind")" -v b="$(over_rounds rps_of "node.$kind")" \
        -v ca="$(over_rounds cpu_of "$name.$kind")" -v cb="$(over_rounds cpu_of "node.$kind")" \
        'BEGIN { printf " %s %.2fx (cpu %.2fx)", k, (b > 0 ? a / b : 0), (ca > 0 ? cb / ca : 0) }'
    done
    echo
  done
fi
