#!/usr/bin/env bash
# A large served body (SIZE_MB, default 256) read through fetch().body, Kiv.serve against node 20's
# http server with node's fetch: the body as a ReadableStream of 1 MiB chunks, as one Uint8Array,
# as an in-memory Blob, and (kiv only) as a direct stream written in one call; the client in the
# same process and in another one. Prints the best and the median time of ROUNDS runs (default 5)
# and, for the other-process rows, the server's peak RSS: a body that outruns the socket must wait
# for it instead of piling up in the server's buffers. The node:http rows run kiv's node:http server
# (res.end of the bytes) on both of its roads: the runtime's own server (KIV_NODE_HTTP_NATIVE=1) and
# node:net; node's column is node's res.end again.
# Usage: bench/serve_large_body_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work
size_mb=${SIZE_MB:-256}
rounds=${ROUNDS:-5}

cat > "$work/server.mjs" <<JS
import fs from "node:fs";
const size = $size_mb * 1048576;
const bytes = new Uint8Array(size).fill(7);
const piece = 1 << 20;
const isKiv = typeof Kiv !== "undefined" && process.env.BENCH_NODE_HTTP !== "1";
const mode = process.argv[2];
function stream() {
  let sent = 0;
  return new ReadableStream({ pull(c) { if (sent >= size) return c.close(); c.enqueue(bytes.subarray(sent, sent + piece)); sent += piece; } });
}
function body(kind) {
  if (kind === "stream") return stream();
  if (kind === "bytes") return bytes;
  if (kind === "blob") return new Blob([bytes]);
  return new ReadableStream({ type: "direct", async pull(c) { c.write(bytes); await c.end(); } });
}
const peak = () => /VmHWM:\s*(\d+)/.exec(fs.readFileSync("/proc/self/status", "utf8"))[1];
export async function start(port) {
  if (isKiv) {
    return Kiv.serve({ port, hostname: "127.0.0.1", fetch(req) {
      const kind = new URL(req.url).pathname.slice(1);
      return new Response(kind === "rss" ? peak() : body(kind));
    } });
  }
  const http = await import("node:http");
  const { Readable } = await import("node:stream");
  const server = http.createServer((req, res) => {
    const kind = req.url.slice(1);
    if (kind === "rss") return res.end(peak());
    if (kind === "stream") return Readable.from((function* () { for (let s = 0; s < size; s += piece) yield bytes.subarray(s, s + piece); })()).pipe(res);
    if (kind === "blob") { const blob = new Blob([bytes]); return Readable.fromWeb(blob.stream()).pipe(res); }
    res.end(bytes);
  });
  await new Promise(r => server.listen(port, "127.0.0.1", r));
  return { stop() { server.close(); } };
}
if (mode === "serve") {
  await start(Number(process.argv[3]));
  console.log("ready");
}
JS
cat > "$work/client.mjs" <<JS
const size = $size_mb * 1048576;
const [mode, kind, portText] = process.argv.slice(2);
let server;
const port = Number(portText);
if (mode === "same") server = await (await import("./server.mjs")).start(port);
const start = performance.now();
const response = await fetch("http://127.0.0.1:" + port + "/" + kind);
let total = 0;
for await (const chunk of response.body) total += chunk.byteLength;
const ms = performance.now() - start;
if (total !== size) throw new Error("short body: " + total);
let rss = "-";
if (mode === "other") rss = await (await fetch("http://127.0.0.1:" + port + "/rss")).text();
console.log(ms.toFixed(0) + " " + rss);
if (server) server.stop(true);
process.exit(0);
JS

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "%s/%s", v[1], v[int((NR + 1) / 2)] }'; }
server_pid=
trap '[ -n "$server_pid" ] && kill $server_pid 2>/dev/null; rm -rf "$work"' EXIT
run_other() {
  local runtime=$1 kind=$2 port
  port=$(free_port)
  # The last server's "ready" must not be taken for this one's.
  rm -f "$work/ready"
  # shellcheck disable=SC2086
  env $(road_env "$runtime" "$kind") \
  "$runtime" "$work/server.mjs" serve "$port" > "$work/ready" &
  server_pid=$!
  for _ in $(seq 400); do grep -q ready "$work/ready" 2>/dev/null && break; sleep 0.05; done
  "$runtime" "$work/client.mjs" other "$(path_of "$kind")" "$port"
  kill $server_pid; wait $server_pid 2>/dev/null || true
  server_pid=
}
# The node:http rows: the environment of kiv's run and the path they read.
road_env() {
  case "$1:$2" in
    node:*) echo "BENCH_NODE_HTTP=0" ;;
    *:http-native) echo "BENCH_NODE_HTTP=1 KIV_NODE_HTTP_NATIVE=1" ;;
    *:http-net) echo "BENCH_NODE_HTTP=1 KIV_NODE_HTTP_NATIVE=0" ;;
    *) echo "BENCH_NODE_HTTP=0" ;;
  esac
}
path_of() { case "$1" in http-*) echo bytes ;; *) echo "$1" ;; esac; }
echo "${size_mb} MiB served body read through fetch().body, ms min/median of $rounds; server peak RSS (KB, median) in another process; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %16s %16s %12s %12s\n' case kiv node "kiv RSS" "node RSS"
for place in same other; do
  for kind in ${KINDS:-stream bytes blob direct http-native http-net}; do
    : > "$work/kiv"; : > "$work/node"
    for _ in $(seq "$rounds"); do
      if [ "$place" = same ]; then
        # shellcheck disable=SC2046
        env $(road_env kiv "$kind") "$kiv" "$work/client.mjs" same "$(path_of "$kind")" "$(free_port)" >> "$work/kiv"
        [ "$kind" = direct ] || node "$work/client.mjs" same "$(path_of "$kind")" "$(free_port)" >> "$work/node"
      else
        run_other "$kiv" "$kind" >> "$work/kiv"
        [ "$kind" = direct ] || run_other node "$kind" >> "$work/node"
      fi
    done
    k=$(cut -d' ' -f1 "$work/kiv" | stats); n=$( [ -s "$work/node" ] && cut -d' ' -f1 "$work/node" | stats || echo -)
    kr=$(cut -d' ' -f2 "$work/kiv" | stats | cut -d/ -f2); nr=$( [ -s "$work/node" ] && cut -d' ' -f2 "$work/node" | stats | cut -d/ -f2 || echo -)
    printf '%-22s %16s %16s %12s %12s\n' "$kind, $place process" "$k" "$n" "$kr" "$nr"
    bench_row "${size_mb} MiB $kind body served and fetched ($place process)" "${k#*/}" "${n#*/}" ms
  done
done
