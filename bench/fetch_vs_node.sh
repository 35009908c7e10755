#!/usr/bin/env bash
# fetch against node's fetch, side by side in one run, both talking to the same local nginx (node's
# http server when nginx is not installed): 10,000 sequential requests, 10,000 requests 64 at a time,
# and a large download (SIZE_MB, default 1024) streamed to a file. Prints requests per second (and
# MB/s for the download), the best of ROUNDS rounds (default 3), with kiv / node.
# Usage: bench/fetch_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work
size_mb=${SIZE_MB:-1024}
rounds=${ROUNDS:-3}
count=${COUNT:-10000}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
server_pid=
trap '[ -n "$server_pid" ] && kill $server_pid 2>/dev/null; rm -rf "$work"' EXIT
if [ -x "$nginx_bin" ]; then
  mkdir -p "$work/html" "$work/logs" "$work/tmp"
  chmod 755 "$work" "$work/html"
  printf 'hello world\n' > "$work/html/index.html"
  cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$port;
    root $work/html;
  }
}
CONF
  # The download is a sparse file: no disk is used for it.
  truncate -s "${size_mb}M" "$work/html/big.bin"
  chmod 644 "$work/html/big.bin"
  "$nginx_bin" -p "$work" -c "$work/nginx.conf" &
  server_pid=$!
  server_name=nginx
else
  cat > "$work/server.js" <<JS
const http = require("http");
const chunk = Buffer.alloc(1 << 20);
http.createServer((req, res) => {
  if (req.url === "/big.bin") {
    res.setHeader("content-length", String($size_mb * chunk.length));
    let left = $size_mb;
    const more = () => { while (left > 0) { left--; if (!res.write(chunk)) return res.once("drain", more); } res.end(); };
    return more();
  }
  res.end("hello world\n");
}).listen($port, "127.0.0.1");
JS
  node "$work/server.js" &
  server_pid=$!
  server_name="node http"
fi
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done

cat > "$work/fetch.mjs" <<JS
import fs from "node:fs";
const base = "http://127.0.0.1:$port";
const mode = process.argv[2];
const count = $count;
const start = performance.now();
if (mode === "sequential") {
  for (let i = 0; i < count; i++) await (await fetch(base + "/")).text();
} else if (mode === "concurrent") {
  let next = 0;
  const worker = async () => { while (next++ < count) await (await fetch(base + "/")).text(); };
  await Promise.all(Array.from({ length: 64 }, worker));
} else {
  const out = process.argv[3];
  const fd = fs.openSync(out, "w");
  const response = await fetch(base + "/big.bin");
  let total = 0;
  for await (const chunk of response.body) { fs.writeSync(fd, chunk); total += chunk.length; }
  fs.closeSync(fd);
  fs.unlinkSync(out);
  if (total !== $size_mb * 1048576) throw new Error("short download: " + total);
}
const seconds = (performance.now() - start) / 1000;
console.log(mode === "download" ? ($size_mb / seconds).toFixed(1) : (count / seconds).toFixed(0));
JS

best() { sort -g | tail -1; }
declare -A results
for mode in sequential concurrent download; do
  for runtime in kiv node; do : > "$work/$mode.$runtime"; done
  for _ in $(seq "$rounds"); do
    "$kiv" "$work/fetch.mjs" "$mode" "$work/out.kiv" >> "$work/$mode.kiv"
    node "$work/fetch.mjs" "$mode" "$work/out.node" >> "$work/$mode.node" 2>/dev/null
  done
  results[$mode.kiv]=$(best < "$work/$mode.kiv")
  results[$mode.node]=$(best < "$work/$mode.node")
done
echo "server: $server_name; $count requests; download ${size_mb} MB; best of $rounds rounds; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-24s %12s %12s %10s\n' case kiv node kiv/node
for mode in sequential concurrent download; do
  unit=requests/s
  [ "$mode" = download ] && unit=MB/s
  awk -v m="$mode ($unit)" -v a="${results[$mode.kiv]}" -v b="${results[$mode.node]}" 'BEGIN { printf "%-24s %12s %12s %9.2fx\n", m, a, b, a / b }'
  case $mode in
    sequential) what="$count requests one after another" ;; concurrent) what="$count requests, 64 at a time" ;; *) what="a $size_mb MB download to a file" ;;
  esac
  bench_row "$what ($server_name server)" "${results[$mode.kiv]}" "${results[$mode.node]}" "$unit"
done
