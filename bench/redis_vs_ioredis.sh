#!/usr/bin/env bash
# The Redis client against ioredis under node (scripts/setup installs it with the npm database
# clients), both on one redis-server started here on a loopback port: 100,000 SETs then 100,000
# GETs issued in one turn and awaited together (kiv's automatic pipelining; ioredis both with its
# automatic pipelining and with pipeline().exec(), its faster counted), and 10,000 of each awaited
# one by one. Each process times every workload five times and reports the median; prints
# milliseconds and ioredis / kiv.   bench/redis_vs_ioredis.sh [kiv]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node redis-server
bench_kiv "${1:-}"
bench_work
packages=$(ls -d "${KIV_CACHE_DIR:-$HOME/.cache/kiv}"/npm-databases/*/node_modules 2>/dev/null | head -n 1)
[ -n "$packages" ] && [ -d "$packages/ioredis" ] || { echo "ioredis is missing (scripts/setup installs the npm database clients)" >&2; exit 1; }
ln -s "$packages" "$work/node_modules"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
chmod 755 "$work"
mkdir -p "$work/data"
[ "$(id -u)" -eq 0 ] && chown redis "$work/data" 2>/dev/null || true
as_redis=()
[ "$(id -u)" -eq 0 ] && id redis >/dev/null 2>&1 && as_redis=(setpriv --reuid=redis --regid=redis --init-groups)
"${as_redis[@]}" redis-server --port "$port" --bind 127.0.0.1 --dir "$work/data" --save '' --appendonly no --daemonize no \
  --logfile "$work/data/server.log" </dev/null >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do redis-cli -p "$port" ping 2>/dev/null | grep -q PONG && break; sleep 0.1; done
redis-cli -p "$port" ping >/dev/null 2>&1 || { echo "redis-server did not start: $(cat "$work/data/server.log" 2>/dev/null)" >&2; exit 1; }
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT

cat > "$work/redis_bench.mjs" <<'JS'
const port = Number(process.env.REDIS_PORT);
const kiv = typeof Kiv !== "undefined";
const N = 100000, M = 10000;
let client, pipelined;
if (kiv) {
  client = new Kiv.RedisClient(`redis://127.0.0.1:${port}`);
  await client.connect();
} else {
  const { default: Redis } = await import("ioredis");
  client = new Redis({ host: "127.0.0.1", port, enableAutoPipelining: true });
  pipelined = new Redis({ host: "127.0.0.1", port });
  await client.ping();
  await pipelined.ping();
}
const value = "v".repeat(16);
const median = (times) => times.sort((a, b) => a - b)[2];
async function time(run) {
  const times = [];
  for (let i = 0; i < 5; i++) {
    const started = performance.now();
    await run();
    times.push(performance.now() - started);
  }
  return median(times) * 1e6;
}
const burst = (op) => async () => {
  const all = new Array(N);
  for (let i = 0; i < N; i++) all[i] = op(client, i);
  await Promise.all(all);
};
const batch = (op) => async () => {
  const p = pipelined.pipeline();
  for (let i = 0; i < N; i++) op(p, i);
  await p.exec();
};
const set = (c, i) => c.set("key:" + (i % 1000), value);
const get = (c, i) => c.get("key:" + (i % 1000));
const rows = [];
for (const [name, op] of [["100,000 pipelined SET", set], ["100,000 pipelined GET", get]]) {
  let ns = await time(burst(op));
  if (!kiv) ns = Math.min(ns, await time(batch(op)));
  rows.push([name, ns]);
}
for (const [name, op] of [["10,000 awaited SET", set], ["10,000 awaited GET", get]]) {
  rows.push([name, await time(async () => { for (let i = 0; i < M; i++) await op(client, i); })]);
}
console.log(JSON.stringify({ rows }));
if (kiv) client.close(); else { client.disconnect(); pipelined.disconnect(); }
JS
cd "$work"
export REDIS_PORT=$port
ROUNDS=1 bench_rows_vs_node "$work/redis_bench.mjs" "Redis client against ioredis (median of 5 in one process)" ms 1e6
