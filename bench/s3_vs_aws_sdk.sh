#!/usr/bin/env bash
# The S3 client against @aws-sdk/client-s3 under node (scripts/setup installs it with the s3 test
# packages), both on one local S3 server started here on a loopback port (moto, or s3rver with
# S3_BENCH_SERVER=s3rver): 200 objects of 100 KB put, then got, 10 at a time. Each process times
# each workload five times and reports the median; prints milliseconds and SDK / kiv.
#   bench/s3_vs_aws_sdk.sh [kiv]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node curl python3
bench_kiv "${1:-}"
bench_work
packages=$(find "${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-s3" -maxdepth 8 -type d -path "*/node_modules/@aws-sdk/client-s3" 2>/dev/null | head -n 1 || true)
packages=${packages%/@aws-sdk/client-s3}
[ -n "$packages" ] && [ -d "$packages/@aws-sdk/client-s3" ] || { echo "@aws-sdk/client-s3 is missing (scripts/setup installs tests/s3/npm-s3.txt)" >&2; exit 1; }
ln -s "$packages" "$work/node_modules"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
if [ "${S3_BENCH_SERVER:-moto}" = s3rver ]; then
  mkdir "$work/data"
  node --openssl-legacy-provider -e "
    const S3rver = require('$packages/s3rver');
    new S3rver({ port: $port, address: '127.0.0.1', silent: true, directory: '$work/data', configureBuckets: [{ name: 'bench' }] }).run();" \
    >"$work/server.log" 2>&1 &
else
  python3 -m moto.server -H 127.0.0.1 -p "$port" >"$work/server.log" 2>&1 &
fi
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 150); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
[ "${S3_BENCH_SERVER:-moto}" = s3rver ] || curl -sf -X PUT "http://127.0.0.1:$port/bench" >/dev/null

cat > "$work/s3_bench.mjs" <<'JS'
const endpoint = `http://127.0.0.1:${process.env.S3_BENCH_PORT}`;
const kiv = typeof Kiv !== "undefined";
const N = 200, WIDTH = 10;
const body = new Uint8Array(100 * 1024).map((_, i) => i & 255);
let put, get;
if (kiv) {
  const client = new Kiv.S3Client({ accessKeyId: "S3RVER", secretAccessKey: "S3RVER", endpoint, bucket: "bench", region: "us-east-1" });
  put = key => client.write(key, body);
  get = key => client.file(key).bytes();
} else {
  const { S3Client, PutObjectCommand, GetObjectCommand } = await import("@aws-sdk/client-s3");
  const client = new S3Client({ endpoint, region: "us-east-1", forcePathStyle: true, credentials: { accessKeyId: "S3RVER", secretAccessKey: "S3RVER" } });
  put = key => client.send(new PutObjectCommand({ Bucket: "bench", Key: key, Body: body }));
  get = async key => (await client.send(new GetObjectCommand({ Bucket: "bench", Key: key }))).Body.transformToByteArray();
}
// Ten workers take the next key until all are done.
async function run(op) {
  let next = 0;
  const worker = async () => { while (next < N) await op(`object-${next++}`); };
  await Promise.all(Array.from({ length: WIDTH }, worker));
}
async function time(op) {
  await run(op);
  const times = [];
  for (let i = 0; i < 5; i++) {
    const started = performance.now();
    await run(op);
    times.push(performance.now() - started);
  }
  return times.sort((a, b) => a - b)[2] * 1e6;
}
const check = await (async () => { await put("check"); return (await get("check")).length; })();
if (check !== body.length) throw new Error("read back " + check + " bytes");
const rows = [["200 PUTs of 100 KB, 10 at a time", await time(put)], ["200 GETs of 100 KB, 10 at a time", await time(get)]];
console.log(JSON.stringify({ rows }));
JS
cd "$work"
export S3_BENCH_PORT=$port
ROUNDS=${ROUNDS:-3} bench_rows_vs_node "$work/s3_bench.mjs" "S3 client against @aws-sdk/client-s3 on ${S3_BENCH_SERVER:-moto} (median of 5 in one process)" ms 1e6
