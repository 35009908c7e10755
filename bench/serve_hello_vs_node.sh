#!/usr/bin/env bash
# Kiv.serve against node 20's http side by side under wrk (4 threads, 64 connections): hello world
# from the fetch handler, a 1 MB file served from a file route (sendfile; node: res.end of the
# file's bytes read at start-up), and a JSON echo of a 10 KB body (POST, parse, stringify). Deno's
# Deno.serve joins when scripts/setup installed it (or `deno` is on PATH), allowed loopback and
# reading only. Prints requests per second and the ratios to node.
# Then hello world on several loops sharing one port (LOOPS, default 4): Kiv.serve with reusePort on
# the main thread and LOOPS-1 Workers, node's http as a node:cluster of LOOPS workers, and LOOPS Deno
# processes with Deno.serve's reusePort; with wrk's own CPU (cores busy), which says when wrk is the
# limit (WRK_THREADS, default 4, tries more client threads; the connections stay 64).
# Also prints the server's CPU time per request (user + system, from /proc): on a loaded machine wrk
# itself bounds the requests per second, the CPU cost per request still compares the servers.
# Before each row its port must be free and no server of an earlier row alive: with port reuse a
# leftover server would silently take part of the load (the row fails, the others go on, exit 1).
# Usage: bench/serve_hello_vs_node.sh [seconds]   (KIV picks the kiv; default build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$bench_root
seconds=${1:-10}
command -v wrk >/dev/null || { echo "wrk is needed (scripts/setup installs it)" >&2; exit 1; }
command -v ss >/dev/null || { echo "ss is needed to see who holds a port (iproute2)" >&2; exit 1; }
loops=${LOOPS:-4}
wrk_threads=${WRK_THREADS:-4}
# A server outlives no row by more than this, whatever happens to this script.
bound=$(( seconds * 4 + 60 ))
work=$(mktemp -d)
# The running row's first processes and, once it listens, all of its processes.
started=()
row_pids=""
failed=()
cleanup() {
  [ "${#started[@]}" = 0 ] || stop "${started[@]}"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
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
cat > "$work/kiv_loops.mjs" <<'JS'
import { Worker, isMainThread, workerData } from "node:worker_threads";
const port = isMainThread ? Number(process.argv[2]) : workerData.port;
if (isMainThread)
  for (let i = 1; i < Number(process.argv[3]); i++) new Worker(new URL(import.meta.url), { workerData: { port } });
Kiv.serve({
  port,
  hostname: "127.0.0.1",
  development: false,
  reusePort: true,
  fetch() { return new Response("Hello World!"); },
});
console.log("ready");
JS
cat > "$work/node_loops.js" <<'JS'
const cluster = require("cluster");
const http = require("http");
if (cluster.isPrimary) {
  for (let i = 0; i < Number(process.argv[3]); i++) cluster.fork();
} else {
  http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/plain" });
    res.end("Hello World!");
  }).listen(Number(process.argv[2]), "127.0.0.1", () => console.log("ready"));
}
JS
cat > "$work/deno_loops.js" <<'JS'
Deno.serve({ port: Number(Deno.args[0]), hostname: "127.0.0.1", reusePort: true, onListen() { console.log("ready"); } },
  () => new Response("Hello World!"));
JS
# tree <pid>...: the processes and all their descendants (node's cluster workers, timeout's child).
tree() {
  ps -e -o pid=,ppid= | awk -v roots="$*" '
    BEGIN { n = split(roots, r, " "); for (i = 1; i <= n; i++) member[r[i]] = 1 }
    { pid[NR] = $1; parent[NR] = $2 }
    END {
      do { grown = 0; for (i = 1; i <= NR; i++) if (!(pid[i] in member) && (parent[i] in member)) { member[pid[i]] = 1; grown = 1 } } while (grown)
      for (p in member) print p
    }'
}
# stop <pid>...: TERM to the row's processes, KILL to what is left after 2 s.
stop() {
  local pids alive pid
  pids=$(echo $(tree "$@") $row_pids | tr ' ' '\n' | sort -u)
  kill $pids 2>/dev/null || true
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
  started=()
  row_pids=""
  for _ in $(seq 20); do
    alive=$(for pid in $pids; do kill -0 "$pid" 2>/dev/null && echo "$pid"; done || true)
    [ -n "$alive" ] || return 0
    sleep 0.1
  done
  kill -KILL $alive 2>/dev/null || true
}
# CPU ticks (user + system) of the processes, all their threads; a process gone counts nothing.
ticks() {
  local total=0 pid
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] && total=$(( total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0) ))
  done
  echo "$total"
}
# run_wrk <output> <wrk arguments...>: the wrk report, then the CPU ticks the row's servers took,
# wrk's own elapsed, user and system seconds and the load average at its end.
run_wrk() {
  local out=$1 before TIMEFORMAT='wrk %R %U %S'
  shift
  before=$(ticks $row_pids)
  { time wrk -t"$wrk_threads" -c64 -d"${seconds}s" "$@" > "$out" 2>&1; } 2> "$out.time"
  echo "ticks $(( $(ticks $row_pids) - before ))" >> "$out"
  cat "$out.time" >> "$out"
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >> "$out"
}
# port_free <row> <port>: fails the row when a server of an earlier row is still alive or anything
# listens on the port; with port reuse either would share the load and inflate the figure.
port_free() {
  local row=$1 port=$2 alive holders
  # Every server of this run names a file of the scratch folder on its command line.
  alive=$(pgrep -f -- "$work/" | tr '\n' ' ' || true)
  if [ -n "$alive" ]; then
    echo "row $row not run: a server of an earlier row is still alive (pids $alive)" >&2
    failed+=("$row")
    return 1
  fi
  holders=$(ss -Hltnp "sport = :$port")
  if [ -n "$holders" ]; then
    echo "row $row not run: port $port is taken (a leftover server would share it): $holders" >&2
    failed+=("$row")
    return 1
  fi
}
# give_up <row> <why>: the row's servers stopped, the row failed with their output.
give_up() {
  echo "row $1 not run: $2; its output:" >&2
  grep -v "^ready$" "$work/$1.out" | head -20 >&2 || true
  stop "${started[@]}"
  failed+=("$1")
}
# measure <row> <port> <command...>: hello, the file and the JSON echo from one server.
measure() {
  local name=$1 port=$2 pid
  shift 2
  port_free "$name" "$port" || return 0
  timeout -k 5 "$bound" "$@" "$port" "$work/file.bin" > "$work/$name.out" 2>&1 &
  pid=$!
  started+=("$pid")
  for _ in $(seq 100); do curl -s -m 2 -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  curl -s -m 2 -o /dev/null "http://127.0.0.1:$port/" || { give_up "$name" "no answer on port $port within 10 s"; return 0; }
  row_pids=$(tree "$pid")
  run_wrk "$work/$name.hello" "http://127.0.0.1:$port/"
  run_wrk "$work/$name.file" "http://127.0.0.1:$port/file"
  run_wrk "$work/$name.json" -s "$work/post.lua" "http://127.0.0.1:$port/json"
  stop "$pid"
}
# measure_loops <row> <port> <processes> <sockets> <command...>: hello world from $loops loops on one
# port; the command (started <processes> times) gets the port and $loops and prints "ready" once a
# loop listens; <sockets> listening sockets must be there (one per loop with port reuse).
measure_loops() {
  local name=$1 port=$2 processes=$3 sockets=$4 roots=() listening
  shift 4
  port_free "$name" "$port" || return 0
  : > "$work/$name.out"
  for _ in $(seq "$processes"); do
    timeout -k 5 "$bound" "$@" "$port" "$loops" >> "$work/$name.out" 2>&1 &
    roots+=("$!")
    started+=("$!")
  done
  for _ in $(seq 300); do
    [ "$(grep -c '^ready$' "$work/$name.out")" -ge "$loops" ] && break
    sleep 0.1
  done
  [ "$(grep -c '^ready$' "$work/$name.out")" -ge "$loops" ] || { give_up "$name" "fewer than $loops loops listening within 30 s"; return 0; }
  listening=$(ss -Hltn "sport = :$port" | wc -l)
  [ "$listening" = "$sockets" ] || { give_up "$name" "$listening sockets listen on port $port, $sockets expected"; return 0; }
  curl -s -m 2 -o /dev/null "http://127.0.0.1:$port/" || { give_up "$name" "no answer on port $port"; return 0; }
  row_pids=$(tree "${roots[@]}")
  # Each loop's engine compiles the handler for itself: a second of load first, not counted, so
  # the row does not measure four compilations at once.
  wrk -t"$wrk_threads" -c64 -d1s "http://127.0.0.1:$port/" > /dev/null 2>&1 || true
  run_wrk "$work/$name.hello" "http://127.0.0.1:$port/"
  stop "${roots[@]}"
}
servers=(kiv node)
kiv=${KIV:-$root/build/kiv}
measure kiv 3811 "$kiv" "$work/kiv.mjs"
measure node 3812 node "$work/node.js"
bench_deno
if [ -n "$deno" ]; then
  servers+=(deno)
  # --no-config: Deno would read the report $work/deno.json as its configuration.
  measure deno 3813 "$deno" run --no-config --allow-net=127.0.0.1 --allow-read "$work/deno.js"
fi
measure_loops kiv-loops 3814 1 "$loops" "$kiv" "$work/kiv_loops.mjs"
# node:cluster's primary takes the connections and hands them to the workers (its default on Linux).
measure_loops node-loops 3815 1 1 node "$work/node_loops.js"
if [ -n "$deno" ]; then
  measure_loops deno-loops 3816 "$loops" "$loops" "$deno" run --no-config --unstable-net --allow-net=127.0.0.1 "$work/deno_loops.js"
fi
rps() { awk '/Requests\/sec/ { r = $2 } END { print r == "" ? "-" : r }' "$work/$1" 2>/dev/null || echo -; }
# CPU microseconds of the server per request served.
cpu() { awk -v hz="$(getconf CLK_TCK)" '/requests in/ {n = $1} /^ticks/ {t = $2} END { if (n) printf "%.1f", t * 1e6 / hz / n; else printf "-" }' "$work/$1" 2>/dev/null || echo -; }
# wrk's cores busy: its user + system seconds over its elapsed ones.
wrk_cores() { awk '/^wrk / { if ($2 > 0) printf "%.2f", ($3 + $4) / $2; f = 1 } END { if (!f) printf "-" }' "$work/$1" 2>/dev/null || echo -; }
load() { awk '/^load / { print $2; f = 1 } END { if (!f) print "-" }' "$work/$1" 2>/dev/null || echo -; }
# ratio <a> <b>: a / b, or "-" when either is missing.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2fx", a / b }'; }
printf '%-6s %14s %14s %14s %12s %12s %12s\n' server hello/s "1MB file/s" "json echo/s" "hello us" "file us" "json us"
for name in "${servers[@]}"; do
  printf '%-6s %14s %14s %14s %12s %12s %12s\n' "$name" "$(rps $name.hello)" "$(rps $name.file)" "$(rps $name.json)" \
    "$(cpu $name.hello)" "$(cpu $name.file)" "$(cpu $name.json)"
done
for name in "${servers[@]}"; do
  [ "$name" = node ] && continue
  for kind in hello file json; do
    printf 'ratio %-5s %-6s %s node\n' "$name" "$kind" "$(ratio "$(rps $name.$kind)" "$(rps node.$kind)")"
  done
done
declare -A shapes=([kiv]="one loop" [kiv-loops]="main thread + $(( loops - 1 )) Workers" [node]="one process"
  [node-loops]="cluster of $loops" [deno]="one process" [deno-loops]="$loops processes")
echo
echo "hello world on one loop and on $loops loops sharing a port (wrk -t$wrk_threads -c64; wrk cores: its CPU over its time)"
printf '%-12s %-26s %12s %10s %10s %6s\n' server shape hello/s "hello us" "wrk cores" load
for name in "${servers[@]}"; do
  for row in "$name" "$name-loops"; do
    printf '%-12s %-26s %12s %10s %10s %6s\n' "$row" "${shapes[$row]}" "$(rps $row.hello)" "$(cpu $row.hello)" "$(wrk_cores $row.hello)" "$(load $row.hello)"
  done
done
printf 'ratio kiv-loops hello %s node-loops, %s node (one process), %s kiv (one loop)\n' \
  "$(ratio "$(rps kiv-loops.hello)" "$(rps node-loops.hello)")" "$(ratio "$(rps kiv-loops.hello)" "$(rps node.hello)")" \
  "$(ratio "$(rps kiv-loops.hello)" "$(rps kiv.hello)")"
if [[ " ${servers[*]} " == *" deno "* ]]; then
  printf 'ratio kiv-loops hello %s deno-loops\n' "$(ratio "$(rps kiv-loops.hello)" "$(rps deno-loops.hello)")"
fi
# row <what> <kiv file> <peer file> [peer name]: a bench row when both figures are there.
row() {
  local a b
  a=$(rps "$2")
  b=$(rps "$3")
  [ "$a" = - ] || [ "$b" = - ] || bench_row "$1" "$a" "$b" requests/s "${4:-node}"
}
declare -A labels=([hello]="hello world" [file]="a 1 MB file" [json]="a 10 KB JSON echo")
for kind in hello file json; do
  row "Kiv.serve, ${labels[$kind]}" kiv.$kind node.$kind
  if [[ " ${servers[*]} " == *" deno "* ]]; then
    row "Kiv.serve, ${labels[$kind]}" kiv.$kind deno.$kind deno
  fi
done
row "Kiv.serve, hello world on $loops loops sharing a port (node: a cluster of $loops)" kiv-loops.hello node-loops.hello
if [[ " ${servers[*]} " == *" deno "* ]]; then
  row "Kiv.serve, hello world on $loops loops sharing a port (Deno: $loops processes)" kiv-loops.hello deno-loops.hello deno
fi
if [ "${#failed[@]}" != 0 ]; then
  echo "rows not run: ${failed[*]}" >&2
  exit 1
fi
