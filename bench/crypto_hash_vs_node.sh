#!/usr/bin/env bash
# Hashing calls side by side with node, the per-call costs above the digest itself: createHash and
# createHmac over a small string or Buffer with Buffer and hex output, crypto.hash, a copy, and
# throughput over 64 KB. ns per call (lower is faster); node / kiv above 1 means kiv is faster.
# Usage: bench/crypto_hash_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 3), SCALE (multiplies the call counts, default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/hash.cjs" <<'JS'
const crypto = require("crypto");
const scale = Number(process.env.SCALE || 1);
const text = "a small input text";
const bytes = Buffer.from(text);
const large = Buffer.alloc(64 * 1024, 7);
const rows = [];
let sink = 0;
function time(name, count, body) {
  count *= scale;
  body(Math.max(1, count / 10));
  let fastest = Infinity;
  for (let round = 0; round < 3; round++) {
    const start = process.hrtime.bigint();
    body(count);
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start) / count);
  }
  rows.push([name, fastest]);
}
time("sha256 text -> Buffer", 500000, (n) => { for (let i = 0; i < n; i++) sink += crypto.createHash("sha256").update(text).digest()[0]; });
time("sha256 text -> hex", 500000, (n) => { for (let i = 0; i < n; i++) sink += crypto.createHash("sha256").update(text).digest("hex").length; });
time("sha256 Buffer -> base64", 500000, (n) => { for (let i = 0; i < n; i++) sink += crypto.createHash("sha256").update(bytes).digest("base64").length; });
time("md5 text -> hex", 500000, (n) => { for (let i = 0; i < n; i++) sink += crypto.createHash("md5").update(text).digest("hex").length; });
time("sha1 two updates -> hex", 500000, (n) => { for (let i = 0; i < n; i++) sink += crypto.createHash("sha1").update(text).update(bytes).digest("hex").length; });
time("hmac sha256 text -> hex", 300000, (n) => { for (let i = 0; i < n; i++) sink += crypto.createHmac("sha256", "secret").update(text).digest("hex").length; });
time("crypto.hash sha256 hex", 500000, (n) => { for (let i = 0; i < n; i++) sink += crypto.hash("sha256", text).length; });
const base = crypto.createHash("sha256").update(text);
time("copy() -> Buffer", 300000, (n) => { for (let i = 0; i < n; i++) sink += base.copy().digest()[0]; });
time("sha256 64 KB -> Buffer", 2000, (n) => { for (let i = 0; i < n; i++) sink += crypto.createHash("sha256").update(large).digest()[0]; });
console.log(JSON.stringify({ rows, sink: sink > 0 }));
JS

bench_rows_vs_node "$work/hash.cjs" "node:crypto hashing calls" ns 1
