#!/usr/bin/env bash
# Ed448 and X448 side by side with node (kiv's own curve448 code against node's OpenSSL): one-shot
# sign and verify, diffieHellman, generateKeyPairSync, and crypto.subtle.sign. Keys are made before
# timing; each case is the best per-call time of a few runs inside one script.
# Usage: bench/curve448_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 3), SCALE (multiplies the call counts, default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work

cat > "$work/curve448.mjs" <<'JS'
import crypto from "node:crypto";
const scale = Number(process.env.SCALE || 1);
const data = Buffer.alloc(256, 7);
let sink = 0;
async function best(n, body) {
  await body(Math.max(1, n / 10));
  let fastest = Infinity;
  for (let r = 0; r < 3; r++) {
    const start = process.hrtime.bigint();
    await body(n);
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start));
  }
  return fastest / n;
}
const ed = crypto.generateKeyPairSync("ed448");
const x = crypto.generateKeyPairSync("x448");
const peer = crypto.generateKeyPairSync("x448");
const signature = crypto.sign(null, data, ed.privateKey);
const subtle = globalThis.crypto.subtle;
const webEd = await subtle.generateKey({ name: "Ed448" }, false, ["sign", "verify"]);
const rows = [];
rows.push(["Ed448 sign", await best(2000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.sign(null, data, ed.privateKey)[0]; })]);
rows.push(["Ed448 verify", await best(1000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.verify(null, data, ed.publicKey, signature) ? 1 : 0; })]);
rows.push(["X448 diffieHellman", await best(1000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.diffieHellman({ privateKey: x.privateKey, publicKey: peer.publicKey })[0]; })]);
rows.push(["generateKeyPairSync ed448", await best(1000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.generateKeyPairSync("ed448").publicKey.type.length; })]);
rows.push(["generateKeyPairSync x448", await best(1000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.generateKeyPairSync("x448").publicKey.type.length; })]);
rows.push(["subtle.sign Ed448", await best(1000 * scale, async (n) => { for (let i = 0; i < n; i++) sink += (await subtle.sign({ name: "Ed448" }, webEd.privateKey, data)).byteLength; })]);
console.log(JSON.stringify({ rows, sink: sink > 0 }));
JS

bench_rows_vs_node "$work/curve448.mjs" "Ed448 and X448, per call" "us" 1000
