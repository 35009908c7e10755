#!/usr/bin/env bash
# node:crypto's authenticated ciphers side by side with node, timed inside one script run by kiv
# and by node (the median of ROUNDS rounds after a warm-up): AES-256-GCM and ChaCha20-Poly1305
# encrypting and decrypting 1 MB in one update (MB/s), a whole encryption of 1 KB (ns per call), and
# ChaCha20-Poly1305 streamed: a 16 MiB message fed to update in 64 KB chunks, then final and the
# tag (MB/s, encrypting and decrypting).
# Usage: bench/crypto_aead_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 7, at least 5), SCALE (multiplies the call counts, default 1), ROWS
# (runs only the rows whose name holds this text, e.g. ROWS=streamed).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/aead.cjs" <<'JS'
const crypto = require("crypto");
const rounds = Math.max(5, Number(process.env.ROUNDS || 7));
const scale = Number(process.env.SCALE || 1);
const only = process.env.ROWS || "";
const mb = Buffer.alloc(1 << 20, 7);
const kb = Buffer.alloc(1024, 7);
const chunk = Buffer.alloc(64 * 1024, 7);
const chunksPerMessage = 256;
const key = Buffer.alloc(32, 1), iv = Buffer.alloc(12, 2);
let sink = 0;
// ns per call: the median of the rounds, after a warm-up of a tenth.
function median(n, body) {
  body(Math.max(1, n / 10));
  const times = [];
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    body(n);
    times.push(Number(process.hrtime.bigint() - start) / n);
  }
  times.sort((a, b) => a - b);
  return times[rounds >> 1];
}
function seal(name, data) {
  const cipher = crypto.createCipheriv(name, key, iv);
  const out = cipher.update(data);
  cipher.final();
  return [out, cipher.getAuthTag()];
}
const streamOptions = { authTagLength: 16 };
function sealStreamed() {
  const cipher = crypto.createCipheriv("chacha20-poly1305", key, iv, streamOptions);
  const parts = [];
  for (let i = 0; i < chunksPerMessage; i++) parts.push(cipher.update(chunk));
  cipher.final();
  return [parts, cipher.getAuthTag()];
}
const rows = [];
function row(name, unit, measure) {
  if (name.includes(only)) rows.push([`${name} (${unit})`, measure()]);
}
const mbPerSecond = (bytes) => (nsPerCall) => (1e9 / nsPerCall * bytes / 1e6).toFixed(0);
for (const name of ["aes-256-gcm", "chacha20-poly1305"]) {
  const rate = mbPerSecond(1 << 20);
  row(`${name} encrypt 1 MB`, "MB/s", () => rate(median(100 * scale, (n) => { for (let i = 0; i < n; i++) sink += seal(name, mb)[1][0]; })));
  row(`${name} decrypt 1 MB`, "MB/s", () => {
    const [sealed, tag] = seal(name, mb);
    return rate(median(100 * scale, (n) => {
      for (let i = 0; i < n; i++) {
        const decipher = crypto.createDecipheriv(name, key, iv);
        decipher.setAuthTag(tag);
        sink += decipher.update(sealed)[0];
        decipher.final();
      }
    }));
  });
  row(`${name} encrypt 1 KB`, "ns/call", () => median(100000 * scale, (n) => { for (let i = 0; i < n; i++) sink += seal(name, kb)[1][0]; }).toFixed(0));
}
const messageRate = mbPerSecond(chunksPerMessage * chunk.length);
row("chacha20-poly1305 streamed encrypt, 64 KB updates", "MB/s", () => messageRate(median(4 * scale, (n) => {
  for (let m = 0; m < n; m++) {
    const cipher = crypto.createCipheriv("chacha20-poly1305", key, iv, streamOptions);
    for (let i = 0; i < chunksPerMessage; i++) sink += cipher.update(chunk)[0];
    cipher.final();
    sink += cipher.getAuthTag()[0];
  }
})));
row("chacha20-poly1305 streamed decrypt, 64 KB updates", "MB/s", () => {
  const [parts, tag] = sealStreamed();
  return messageRate(median(4 * scale, (n) => {
    for (let m = 0; m < n; m++) {
      const decipher = crypto.createDecipheriv("chacha20-poly1305", key, iv, streamOptions);
      decipher.setAuthTag(tag);
      for (let i = 0; i < chunksPerMessage; i++) sink += decipher.update(parts[i])[0];
      decipher.final();
    }
  }));
});
for (const [name, value] of rows) console.log(`${name}\t${value}`);
if (!sink) console.log("unused");
JS

"$kiv" run "$work/aead.cjs" > "$work/kiv.txt"
node "$work/aead.cjs" > "$work/node.txt"
echo "node:crypto AEAD ciphers, medians of $(( ${ROUNDS:-7} < 5 ? 5 : ${ROUNDS:-7} )) rounds (load $(cut -d' ' -f1-3 /proc/loadavg)); MB/s: higher is faster, ns: lower is faster"
printf '%-58s %10s %10s %10s\n' case kiv node "kiv/node"
paste "$work/kiv.txt" "$work/node.txt" | while IFS=$'\t' read -r name k _ n; do
  unit=${name##*(}
  unit=${unit%)}
  if [ "$unit" = MB/s ]; then ratio=$(awk -v a="$k" -v b="$n" 'BEGIN { printf "%.2fx", a / b }')
  else ratio=$(awk -v a="$k" -v b="$n" 'BEGIN { printf "%.2fx", b / a }'); fi
  printf '%-58s %10s %10s %10s\n' "$name" "$k" "$n" "$ratio"
  bench_row "${name% (*}" "$k" "$n" "${unit%/call}"
done
