#!/usr/bin/env bash
# Kiv.serve against node's http.createServer with the same answers, side by side under wrk
# (2 threads, 64 keep-alive connections): a small text response from the fetch handler, a JSON
# response, a static route (a Response value in `routes`; node answers from a buffer made at
# start-up) and a 1 KiB POST echoed back. The same node:http program also runs under kiv, over
# node:net and over the native server core (KIV_NODE_HTTP_NATIVE=1).
# Prints requests per second, p99 latency and the server's CPU time per request (user + system,
# from /proc: on a loaded machine wrk bounds the requests per second, the CPU per request still
# compares the servers), then each server's ratio to node.
# Usage: bench/serve_vs_node.sh [seconds] [kiv]   (SERVERS="serve node" picks the rows)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
seconds=${1:-5}
bench_kiv "${2:-}"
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
  local name=$1 port=$2 pid kind before
  shift 2
  "$@" "$port" > /dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  for kind in "${kinds[@]}"; do
    local extra=()
    [ "$kind" = echo ] && extra=(-s "$work/post.lua")
    before=$(ticks "$pid")
    wrk -t2 -c64 -d"${seconds}s" --latency "${extra[@]}" "http://127.0.0.1:$port$(path_of "$kind")" > "$work/$name.$kind"
    echo "ticks $(( $(ticks "$pid") - before ))" >> "$work/$name.$kind"
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
servers=(${SERVERS:-serve node kiv-http kiv-http-native})
port=3821
for name in "${servers[@]}"; do
  port=$((port + 1))
  case $name in
    serve) measure serve $port "$kiv" "$work/serve.mjs" ;;
    node) measure node $port node "$work/node.js" ;;
    kiv-http) measure kiv-http $port "$kiv" "$work/node.js" ;;
    kiv-http-native) measure kiv-http-native $port env KIV_NODE_HTTP_NATIVE=1 "$kiv" "$work/node.js" ;;
  esac
done
rps() { awk '/Requests\/sec/ {print $2}' "$work/$1"; }
p99() { awk '$1 == "99%" {print $2}' "$work/$1"; }
# CPU microseconds of the server per request served.
cpu() { awk -v hz="$(getconf CLK_TCK)" '/requests in/ {n = $1} /^ticks/ {t = $2} END { printf "%.1f", n ? t * 1e6 / hz / n : 0 }' "$work/$1"; }
echo "load $(cut -d' ' -f1-3 /proc/loadavg); wrk -t2 -c64 -d${seconds}s"
printf '%-16s' server
for kind in "${kinds[@]}"; do printf ' %12s %8s %6s' "$kind/s" p99 "us"; done
echo
for name in "${servers[@]}"; do
  printf '%-16s' "$name"
  for kind in "${kinds[@]}"; do printf ' %12s %8s %6s' "$(rps $name.$kind)" "$(p99 $name.$kind)" "$(cpu $name.$kind)"; done
  echo
done
if [[ " ${servers[*]} " == *" node "* ]]; then
  for name in "${servers[@]}"; do
    [ "$name" = node ] && continue
    printf 'ratio %-16s' "$name"
    for kind in "${kinds[@]}"; do
      awk -v k="$kind" -v a="$(rps $name.$kind)" -v b="$(rps node.$kind)" 'BEGIN { printf " %s %.2fx", k, (b > 0 ? a / b : 0) }'
    done
    echo
  done
fi
