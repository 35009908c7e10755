#!/usr/bin/env bash
# Whole bodies through the Web classes: SIZE bytes (default 1 GiB) in 64 KiB chunks read from a
# Response's body stream, the same as one `await response.arrayBuffer()` of a 64 MiB stream, a
# Response made of a Uint8Array (up to 256 MiB) and read through its body, and a
# SIZE-byte file read through a file Blob's stream (Kiv.file in kiv, fs.openAsBlob in node) in a
# run of its own, so that its peak resident memory shows that the file is never loaded whole.
# Timed inside the script by kiv and by node: milliseconds and MB/s, the best of ROUNDS rounds.
# Usage: bench/response_body_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: SIZE (bytes, default 1073741824), ROUNDS (default 3).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

size=${SIZE:-1073741824}
cat > "$work/body.mjs" <<'JS'
const size = Number(process.env.SIZE || 1073741824);
const rounds = Number(process.env.ROUNDS || 3);
const chunk = new Uint8Array(65536).fill(97);
function source(total) {
  let left = total;
  return new ReadableStream({
    pull(controller) {
      if (left <= 0) return controller.close();
      left -= chunk.length;
      controller.enqueue(chunk);
    },
  }, { highWaterMark: 4 });
}
async function bodyOnce() {
  const start = performance.now();
  const reader = new Response(source(size)).body.getReader();
  let seen = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    seen += value.length;
  }
  if (seen !== size) throw new Error("lost bytes");
  return performance.now() - start;
}
const whole = Math.min(size, 67108864);
async function wholeOnce() {
  const start = performance.now();
  const buffer = await new Response(source(whole)).arrayBuffer();
  if (buffer.byteLength !== whole) throw new Error("lost bytes");
  return performance.now() - start;
}
// A Response made of bytes, read through its body: the copy the constructor takes and the reads.
const owned = new Uint8Array(Math.min(size, 268435456)).fill(97);
async function bytesOnce() {
  const start = performance.now();
  const reader = new Response(owned).body.getReader();
  let seen = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    seen += value.length;
  }
  if (seen !== owned.length) throw new Error("lost bytes");
  return performance.now() - start;
}
let bodyBest = Infinity, wholeBest = Infinity, bytesBest = Infinity;
for (let round = 0; round < rounds; round++) bodyBest = Math.min(bodyBest, await bodyOnce());
for (let round = 0; round < rounds; round++) wholeBest = Math.min(wholeBest, await wholeOnce());
for (let round = 0; round < rounds; round++) bytesBest = Math.min(bytesBest, await bytesOnce());
const mb = (bytes, ms) => (bytes / 1e6 / (ms / 1000)).toFixed(0);
console.log(bodyBest.toFixed(1), mb(size, bodyBest), wholeBest.toFixed(1), mb(whole, wholeBest), bytesBest.toFixed(1), mb(owned.length, bytesBest));
JS

cat > "$work/file.mjs" <<'JS'
const path = process.argv[2];
const blob = typeof Kiv !== "undefined" ? Kiv.file(path) : await (await import("node:fs")).openAsBlob(path);
const start = performance.now();
let seen = 0;
for await (const c of blob.stream()) seen += c.length;
const ms = performance.now() - start;
if (seen !== Number(process.env.SIZE || 1073741824)) throw new Error("lost bytes: " + seen);
console.log(ms.toFixed(1), (seen / 1e6 / (ms / 1000)).toFixed(0));
JS
head -c "$size" /dev/zero > "$work/big.bin"

run() { /usr/bin/time -f '%M' -o "$work/rss" "$@"; }
read -r kbms kbmbs kwms kwmbs kyms kymbs <<<"$(run "$kiv" run "$work/body.mjs")"; krss=$(cat "$work/rss")
read -r nbms nbmbs nwms nwmbs nyms nymbs <<<"$(run node "$work/body.mjs")"; nrss=$(cat "$work/rss")
read -r kfms kfmbs <<<"$(run "$kiv" run "$work/file.mjs" "$work/big.bin")"; kfrss=$(cat "$work/rss")
read -r nfms nfmbs <<<"$(run node "$work/file.mjs" "$work/big.bin")"; nfrss=$(cat "$work/rss")
echo "Response bodies and a file Blob, $((size / 1048576)) MiB (best of ${ROUNDS:-3}; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-6s %10s %8s %14s %8s %10s %8s %10s %10s %8s %10s\n' "" "body ms" MB/s "arrayBuffer ms" MB/s "bytes ms" MB/s "RSS KB" "file ms" MB/s "RSS KB"
printf '%-6s %10s %8s %14s %8s %10s %8s %10s %10s %8s %10s\n' kiv "$kbms" "$kbmbs" "$kwms" "$kwmbs" "$kyms" "$kymbs" "$krss" "$kfms" "$kfmbs" "$kfrss" \
  node "$nbms" "$nbmbs" "$nwms" "$nwmbs" "$nyms" "$nymbs" "$nrss" "$nfms" "$nfmbs" "$nfrss"
printf 'Response.body: kiv is %.2fx node'"'"'s speed\n' "$(echo "$nbms / $kbms" | bc -l)"
bench_row "$((size / 1048576)) MiB read from Response.body" "$kbmbs" "$nbmbs" MB/s
bench_row "64 MiB stream as Response.arrayBuffer()" "$kwmbs" "$nwmbs" MB/s
bench_row "$((size < 268435456 ? size / 1048576 : 256)) MiB Uint8Array made a Response and read from its body" "$kymbs" "$nymbs" MB/s
bench_row "$((size / 1048576)) MiB file Blob stream" "$kfmbs" "$nfmbs" MB/s
bench_row "peak RSS reading a $((size / 1048576)) MiB file Blob" "$kfrss" "$nfrss" KB
