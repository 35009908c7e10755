#!/usr/bin/env bash
# Construction of the built-in classes made per connection, request or operation (TLS sockets,
# servers, agents, compression streams, digests, readline interfaces), timed inside one script run
# by kiv and by node: nanoseconds per construction, the best of ROUNDS batches after a warm-up.
# Usage: bench/construct_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 15).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/construct.cjs" <<'JS'
const tls = require("tls"), http = require("http"), https = require("https"), net = require("net"), dgram = require("dgram");
const zlib = require("zlib"), crypto = require("crypto"), readline = require("readline"), fs = require("fs");
const { PassThrough } = require("stream");
const rounds = Number(process.env.ROUNDS || 15);
const cases = [
  ["tls.TLSSocket", 500, () => new tls.TLSSocket(), (s) => s.destroy()],
  ["tls.Server", 300, () => new tls.Server()],
  ["https.Server", 300, () => new https.Server()],
  ["net.Server", 5000, () => new net.Server()],
  ["http.Agent", 5000, () => new http.Agent()],
  ["https.Agent", 5000, () => new https.Agent()],
  ["dgram.Socket", 2000, () => dgram.createSocket("udp4")],
  ["fs.ReadStream", 500, () => fs.createReadStream(__filename), (s) => s.destroy()],
  ["zlib.Gzip", 300, () => zlib.createGzip(), (z) => z.close()],
  ["zlib.Inflate", 300, () => zlib.createInflate(), (z) => z.close()],
  ["zlib.BrotliCompress", 100, () => zlib.createBrotliCompress(), (z) => z.close()],
  ["crypto.Hmac", 2000, () => crypto.createHmac("sha256", "key")],
  ["readline.Interface", 300, () => readline.createInterface({ input: new PassThrough(), terminal: false }), (r) => r.close()],
];
for (const [name, n, make, done] of cases) {
  const keep = new Array(n);
  for (let i = 0; i < 200; i++) { const o = make(); if (done) done(o); }
  let best = Infinity;
  for (let round = 0; round < rounds; round++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < n; i++) keep[i] = make();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / n);
    if (done) for (const o of keep) done(o);
  }
  console.log(name, best.toFixed(0));
}
setTimeout(() => process.exit(0), 10);
JS

timeout 300 "$kiv" run "$work/construct.cjs" > "$work/kiv.txt"
timeout 300 node "$work/construct.cjs" > "$work/node.txt"
echo "Construction, ns each (best of ${ROUNDS:-15} batches; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-20s %8s %8s %8s\n' class kiv node node/kiv
while read -r name k && read -r _ n <&3; do
  printf '%-20s %8s %8s %7.2fx\n' "$name" "$k" "$n" "$(echo "$n / $k" | bc -l)"
  bench_row "new $name" "$k" "$n" ns
done < "$work/kiv.txt" 3< "$work/node.txt"
