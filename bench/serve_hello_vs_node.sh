#!/usr/bin/env bash
# Kiv.serve against node 20's http side by side under wrk (4 threads, 64 connections): hello world
# from the fetch handler, a 1 MB file served from a file route (sendfile; node: res.end of the
# file's bytes read at start-up), and a JSON echo of a 10 KB body (POST, parse, stringify). Deno's
# Deno.serve joins when scripts/setup installed it (or `deno` is on PATH), allowed loopback and
# reading only. Prints requests per second and the ratios to node.
# Also prints the server's CPU time per request (user + system, from /proc): on a loaded machine wrk
# itself bounds the requests per second, the CPU cost per request still compares the servers.
# Usage: bench/serve_hello_vs_node.sh [seconds]   (KIV picks the kiv; default build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$bench_root
seconds=${1:-10}
command -v wrk >/dev/null || { echo "wrk is needed (scripts/setup installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
head -c 1048576 /dev/urandom > "$work/file.bin"
node -e 'const o = { items: [] }; let i = 0; while (JSON.stringify(o).length < 10240) o.items.push({ id: i, name: "item " + i++ }); require("fs").writeFileSync(process.argv[1], JSON.stringify(o))' "$work/body.json"
cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = io.open("$work/body.json", "rb")
wrk.body = f:read("*a")
f:close()
LUA
cat > "$work/kiv.mjs" <<'JS'
Kiv.serve({
  port: Number(process.argv[2]),
  hostname: "127.0.0.1",
  development: false,
  routes: {
    "/file": Kiv.file(process.argv[3], { type: "application/octet-stream" }),
    "/json": { POST: async (req) => Response.json(await req.json()) },
  },
  fetch() { return new Response("Hello World!"); },
});
JS
cat > "$work/node.js" <<'JS'
const http = require("http");
const file = require("fs").readFileSync(process.argv[3]);
http.createServer((req, res) => {
  if (req.url === "/file") {
    res.writeHead(200, { "Content-Type": "application/octet-stream" });
    res.end(file);
  } else if (req.url === "/json") {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = JSON.stringify(JSON.parse(Buffer.concat(chunks)));
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(body);
    });
  } else {
    res.writeHead(200, { "Content-Type": "text/plain" });
    res.end("Hello World!");
  }
}).listen(Number(process.argv[2]), "127.0.0.1");
JS
cat > "$work/deno.js" <<'JS'
const file = Deno.readFileSync(Deno.args[1]);
Deno.serve({ port: Number(Deno.args[0]), hostname: "127.0.0.1", onListen() {} }, async (req) => {
  const path = new URL(req.url).pathname;
  if (path === "/file") return new Response(file, { headers: { "content-type": "application/octet-stream" } });
  if (path === "/json") return Response.json(await req.json());
  return new Response("Hello World!");
});
JS
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# run_wrk <pid> <output> <wrk arguments...>: the wrk report, then the server's CPU ticks it took.
run_wrk() {
  local pid=$1 out=$2 before
  shift 2
  before=$(ticks "$pid")
  wrk -t4 -c64 -d"${seconds}s" "$@" > "$out"
  echo "ticks $(( $(ticks "$pid") - before ))" >> "$out"
}
measure() {
  local name=$1 port=$2
  shift 2
  "$@" "$port" "$work/file.bin" > /dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  run_wrk "$pid" "$work/$name.hello" "http://127.0.0.1:$port/"
  run_wrk "$pid" "$work/$name.file" "http://127.0.0.1:$port/file"
  run_wrk "$pid" "$work/$name.json" -s "$work/post.lua" "http://127.0.0.1:$port/json"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
servers=(kiv node)
measure kiv 3811 "${KIV:-$root/build/kiv}" "$work/kiv.mjs"
measure node 3812 node "$work/node.js"
bench_deno
if [ -n "$deno" ]; then
  servers+=(deno)
  measure deno 3813 "$deno" run --allow-net=127.0.0.1 --allow-read "$work/deno.js"
fi
rps() { awk '/Requests\/sec/ {print $2}' "$work/$1"; }
# CPU microseconds of the server per request served.
cpu() { awk -v hz="$(getconf CLK_TCK)" '/requests in/ {n = $1} /^ticks/ {t = $2} END { printf "%.1f", n ? t * 1e6 / hz / n : 0 }' "$work/$1"; }
printf '%-6s %14s %14s %14s %12s %12s %12s\n' server hello/s "1MB file/s" "json echo/s" "hello us" "file us" "json us"
for name in "${servers[@]}"; do
  printf '%-6s %14s %14s %14s %12s %12s %12s\n' "$name" "$(rps $name.hello)" "$(rps $name.file)" "$(rps $name.json)" \
    "$(cpu $name.hello)" "$(cpu $name.file)" "$(cpu $name.json)"
done
for name in "${servers[@]}"; do
  [ "$name" = node ] && continue
  for kind in hello file json; do
    awk -v n="$name" -v k="$kind" -v a="$(rps $name.$kind)" -v b="$(rps node.$kind)" 'BEGIN { printf "ratio %-5s %-6s %.2fx node\n", n, k, a / b }'
  done
done
declare -A labels=([hello]="hello world" [file]="a 1 MB file" [json]="a 10 KB JSON echo")
for kind in hello file json; do
  bench_row "Kiv.serve, ${labels[$kind]}" "$(rps kiv.$kind)" "$(rps node.$kind)" requests/s
  if [[ " ${servers[*]} " == *" deno "* ]]; then
    bench_row "Kiv.serve, ${labels[$kind]}" "$(rps kiv.$kind)" "$(rps deno.$kind)" requests/s deno
  fi
done
