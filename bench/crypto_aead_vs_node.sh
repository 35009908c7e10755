#!/usr/bin/env bash
# node:crypto's authenticated ciphers side by side with node, timed inside one script run by kiv
# and by node (the best of ROUNDS rounds after a warm-up): AES-256-GCM and ChaCha20-Poly1305
# encrypting and decrypting 1 MB in one update (MB/s), and a whole encryption of 1 KB (ns per call).
# Usage: bench/crypto_aead_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 5), SCALE (multiplies the call counts, default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/aead.cjs" <<'JS'
const crypto = require("crypto");
const rounds = Number(process.env.ROUNDS || 5);
const scale = Number(process.env.SCALE || 1);
const mb = Buffer.alloc(1 << 20, 7);
const kb = Buffer.alloc(1024, 7);
const key = Buffer.alloc(32, 1), iv = Buffer.alloc(12, 2);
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
function seal(name, data) {
  const cipher = crypto.createCipheriv(name, key, iv);
  const out = cipher.update(data);
  cipher.final();
  return [out, cipher.getAuthTag()];
}
const rows = [];
for (const name of ["aes-256-gcm", "chacha20-poly1305"]) {
  const mbPerSecond = (nsPerCall) => (1e9 / nsPerCall * (1 << 20) / 1e6).toFixed(0);
  rows.push([`${name} encrypt 1 MB (MB/s)`, mbPerSecond(best(100 * scale, (n) => { for (let i = 0; i < n; i++) sink += seal(name, mb)[1][0]; }))]);
  const [sealed, tag] = seal(name, mb);
  rows.push([`${name} decrypt 1 MB (MB/s)`, mbPerSecond(best(100 * scale, (n) => {
    for (let i = 0; i < n; i++) {
      const decipher = crypto.createDecipheriv(name, key, iv);
      decipher.setAuthTag(tag);
      sink += decipher.update(sealed)[0];
      decipher.final();
    }
  }))]);
  rows.push([`${name} encrypt 1 KB (ns/call)`, best(100000 * scale, (n) => { for (let i = 0; i < n; i++) sink += seal(name, kb)[1][0]; }).toFixed(0)]);
}
for (const [name, value] of rows) console.log(`${name}\t${value}`);
if (!sink) console.log("unused");
JS

"$kiv" run "$work/aead.cjs" > "$work/kiv.txt"
node "$work/aead.cjs" > "$work/node.txt"
echo "node:crypto AEAD ciphers, best of ${ROUNDS:-5} rounds (load $(cut -d' ' -f1-3 /proc/loadavg)); MB/s: higher is faster, ns: lower is faster"
printf '%-42s %10s %10s\n' case kiv node
paste "$work/kiv.txt" "$work/node.txt" | while IFS=$'\t' read -r name k _ n; do
  printf '%-42s %10s %10s\n' "$name" "$k" "$n"
  unit=${name##*(}
  unit=${unit%)}
  bench_row "${name% (*}" "$k" "$n" "${unit%/call}"
done
