#!/usr/bin/env bash
# node:crypto on large inputs side by side with node: SHA-256, SHA-1, MD5 and BLAKE2b-512 over 1 GB
# (a 16 MB buffer fed 64 times into one hash, so memory stays small), and
# createCipheriv('aes-256-gcm') over one 100 MB buffer (update, final, getAuthTag). Each case is the
# best time of a few runs inside one script.
# Usage: bench/crypto_bulk_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 3), SCALE (divides the sizes, for a quick look; default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work

cat > "$work/bulk.mjs" <<'JS'
import crypto from "node:crypto";
const scale = Number(process.env.SCALE || 1);
const chunk = Buffer.alloc(16 << 20, 7);
const plain = Buffer.alloc(Math.floor((100 << 20) / scale), 9);
const key = Buffer.alloc(32, 1);
const iv = Buffer.alloc(12, 2);
const feeds = Math.max(1, Math.floor(64 / scale));
let sink = 0;
function best(body) {
  body();
  let fastest = Infinity;
  for (let r = 0; r < 3; r++) {
    const start = process.hrtime.bigint();
    body();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start));
  }
  return fastest;
}
const rows = [];
for (const algorithm of ["sha256", "sha1", "md5", "blake2b512"]) {
  rows.push([`${algorithm} 1 GB`, best(() => {
    const hash = crypto.createHash(algorithm);
    for (let i = 0; i < feeds; i++) hash.update(chunk);
    sink += hash.digest()[0];
  })]);
}
rows.push(["aes-256-gcm 100 MB", best(() => {
  const cipher = crypto.createCipheriv("aes-256-gcm", key, iv);
  sink += cipher.update(plain)[0] + cipher.final().length + cipher.getAuthTag()[0];
})]);
console.log(JSON.stringify({ rows, sink: sink > 0 }));
JS

bench_rows_vs_node "$work/bulk.mjs" "Large inputs, per whole case" "ms" 1000000
