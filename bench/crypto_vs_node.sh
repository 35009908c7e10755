#!/usr/bin/env bash
# node:crypto side by side with node, each case timed inside one script run by kiv and by node (the
# best of ROUNDS rounds after a warm-up): SHA-256, SHA-1, MD5 and BLAKE2b-512 over a 1 MB buffer
# (MB/s), createHash('sha256').update(<1 KB or 32 bytes>).digest() (ns per call), randomBytes(32),
# randomUUID() and getRandomValues() (ns per call), and crypto.subtle.digest of 1 KB (ns per call).
# Usage: bench/crypto_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 5), SCALE (multiplies the call counts, default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/crypto.cjs" <<'JS'
const crypto = require("crypto");
const rounds = Number(process.env.ROUNDS || 5);
const scale = Number(process.env.SCALE || 1);
const mb = Buffer.alloc(1 << 20, 7);
const kb = Buffer.alloc(1024, 7);
const small = "a small input text";
let sink = 0;
function best(n, body) {
  body(Math.max(1, n / 10));
  let fastest = Infinity;
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    body(n);
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start));
  }
  return fastest / n;
}
const rows = [];
for (const algorithm of ["sha256", "sha1", "md5", "blake2b512"])
  rows.push([`${algorithm} 1 MB (MB/s)`, (1e9 / best(64 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.createHash(algorithm).update(mb).digest()[0]; }) * (1 << 20) / 1e6).toFixed(0)]);
rows.push(["sha256 1 KB (ns/call)", best(200000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.createHash("sha256").update(kb).digest()[0]; }).toFixed(0)]);
rows.push(["sha256 small hex (ns/call)", best(1000000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.createHash("sha256").update(small).digest("hex").length; }).toFixed(0)]);
rows.push(["randomBytes(32) (ns/call)", best(500000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.randomBytes(32)[0]; }).toFixed(0)]);
rows.push(["randomUUID (ns/call)", best(1000000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.randomUUID().length; }).toFixed(0)]);
const values = new Uint8Array(64);
rows.push(["getRandomValues 64 B (ns/call)", best(1000000 * scale, (n) => { for (let i = 0; i < n; i++) sink += globalThis.crypto.getRandomValues(values)[0]; }).toFixed(0)]);
(async () => {
  const n = 100000 * scale;
  await globalThis.crypto.subtle.digest("SHA-256", kb);
  let fastest = Infinity;
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < n; i++) sink += (await globalThis.crypto.subtle.digest("SHA-256", kb)).byteLength;
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start));
  }
  rows.push(["subtle.digest SHA-256 1 KB (ns/call)", (fastest / n).toFixed(0)]);
  for (const [name, value] of rows) console.log(`${name}\t${value}`);
  if (!sink) console.log("unused");
})();
JS

"$kiv" run "$work/crypto.cjs" > "$work/kiv.txt"
node "$work/crypto.cjs" > "$work/node.txt"
echo "node:crypto, best of ${ROUNDS:-5} rounds (load $(cut -d' ' -f1-3 /proc/loadavg)); MB/s: higher is faster, ns: lower is faster"
printf '%-38s %10s %10s\n' case kiv node
paste "$work/kiv.txt" "$work/node.txt" | while IFS=$'\t' read -r name k _ n; do
  printf '%-38s %10s %10s\n' "$name" "$k" "$n"
  unit=${name##*(}
  unit=${unit%)}
  bench_row "${name% (*}" "$k" "$n" "${unit%/call}"
done
