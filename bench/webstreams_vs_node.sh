#!/usr/bin/env bash
# Web streams: SIZE bytes (default 1 GiB) in 64 KiB chunks from a ReadableStream through a chain of
# DEPTH TransformStreams (default 3; each touches every chunk) into a WritableStream, and the same
# bytes read back from a Blob's stream; timed inside one script run by kiv and by node: milliseconds
# and MB/s, the best of ROUNDS rounds, with the peak resident memory of each run.
# Usage: bench/webstreams_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: SIZE (bytes, default 1073741824), DEPTH (default 3), ROUNDS (default 3).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/webstreams.mjs" <<'JS'
const size = Number(process.env.SIZE || 1073741824);
const depth = Number(process.env.DEPTH || 3);
const rounds = Number(process.env.ROUNDS || 3);
const chunk = new Uint8Array(65536).fill(97);
async function pipeOnce() {
  let left = size, seen = 0, sum = 0;
  let stream = new ReadableStream({
    pull(controller) {
      if (left <= 0) return controller.close();
      left -= chunk.length;
      controller.enqueue(chunk);
    },
  }, { highWaterMark: 4 });
  for (let i = 0; i < depth; i++)
    stream = stream.pipeThrough(new TransformStream({ transform(c, controller) { sum += c[c.length - 1]; controller.enqueue(c); } }));
  const start = performance.now();
  await stream.pipeTo(new WritableStream({ write(c) { seen += c.length; } }));
  if (seen !== size || sum !== 97 * depth * (size / chunk.length)) throw new Error("lost bytes");
  return performance.now() - start;
}
async function blobOnce(blob) {
  const start = performance.now();
  let seen = 0;
  for await (const c of blob.stream()) seen += c.length;
  if (seen !== blob.size) throw new Error("lost bytes");
  return performance.now() - start;
}
let pipeBest = Infinity, blobBest = Infinity;
for (let round = 0; round < rounds; round++) pipeBest = Math.min(pipeBest, await pipeOnce());
const blob = new Blob([new Uint8Array(Math.min(size, 268435456)).fill(98)]);
for (let round = 0; round < rounds; round++) blobBest = Math.min(blobBest, await blobOnce(blob));
const mb = (bytes, ms) => (bytes / 1e6 / (ms / 1000)).toFixed(0);
console.log(pipeBest.toFixed(1), mb(size, pipeBest), blobBest.toFixed(1), mb(blob.size, blobBest));
JS

run() { /usr/bin/time -f '%M' -o "$work/rss" "$@" "$work/webstreams.mjs"; }
read -r kpms kpmbs kbms kbmbs <<<"$(run "$kiv" run)"; krss=$(cat "$work/rss")
read -r npms npmbs nbms nbmbs <<<"$(run node)"; nrss=$(cat "$work/rss")
echo "Web streams, $((${SIZE:-1073741824} / 1048576)) MiB in 64 KiB chunks through ${DEPTH:-3} TransformStreams, and a Blob's stream (best of ${ROUNDS:-3}; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-6s %10s %8s %12s %8s %12s\n' "" "pipe ms" MB/s "blob ms" MB/s "peak RSS KB"
printf '%-6s %10s %8s %12s %8s %12s\n' kiv "$kpms" "$kpmbs" "$kbms" "$kbmbs" "$krss" node "$npms" "$npmbs" "$nbms" "$nbmbs" "$nrss"
printf 'pipe: kiv is %.2fx node'"'"'s speed\n' "$(echo "$npms / $kpms" | bc -l)"
bench_row "$((${SIZE:-1073741824} / 1048576)) MiB through ${DEPTH:-3} TransformStreams" "$kpmbs" "$npmbs" MB/s
bench_row "a Blob's stream read" "$kbmbs" "$nbmbs" MB/s
