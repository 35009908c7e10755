#!/usr/bin/env bash
# Copying one large file (SIZE_MB, default 1024): Kiv.write(Kiv.file(dst), Kiv.file(src)) against
# node's fs.promises.copyFile and a stream pipe, best of ROUNDS (default 3), with the peak memory of
# each process. Usage: bench/file_copy_vs_node.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
size=${SIZE_MB:-1024}
head -c $((size * 1024 * 1024)) /dev/urandom > "$work/src.bin"
cat > "$work/kiv_copy.mjs" <<'EOF2'
const [src, dst] = process.argv.slice(2);
let best = Infinity;
for (let i = 0; i < Number(process.env.ROUNDS || 3); i++) {
  const t = performance.now();
  await Kiv.write(Kiv.file(dst), Kiv.file(src));
  best = Math.min(best, performance.now() - t);
}
console.log(best.toFixed(1));
EOF2
cat > "$work/node_copy.mjs" <<'EOF2'
import fs from "node:fs";
import { pipeline } from "node:stream/promises";
const [src, dst, how] = process.argv.slice(2);
let best = Infinity;
for (let i = 0; i < Number(process.env.ROUNDS || 3); i++) {
  const t = performance.now();
  if (how === "stream") await pipeline(fs.createReadStream(src), fs.createWriteStream(dst));
  else await fs.promises.copyFile(src, dst);
  best = Math.min(best, performance.now() - t);
}
console.log(best.toFixed(1));
EOF2
# run <name> <command...>: prints "<ms> ms, <peak> MB peak" and keeps the milliseconds in ms_<name>.
run() {
  local name=$1
  shift
  /usr/bin/time -f "%M" -o "$work/rss" "$@" > "$work/ms.$name"
  echo "$(cat "$work/ms.$name") ms, $(( $(cat "$work/rss") / 1024 )) MB peak"
}
echo "copy of ${size} MB (best of ${ROUNDS:-3}):"
echo "  kiv  Kiv.write(file, file)     $(run kiv "$kiv" "$work/kiv_copy.mjs" "$work/src.bin" "$work/k.bin")"
echo "  node fs.promises.copyFile      $(run copy node "$work/node_copy.mjs" "$work/src.bin" "$work/n.bin")"
echo "  node stream pipeline           $(run stream node "$work/node_copy.mjs" "$work/src.bin" "$work/s.bin" stream)"
cmp -s "$work/src.bin" "$work/k.bin" || { echo "kiv's copy differs from the source"; exit 1; }
bench_row "copy of $size MB: Kiv.write against fs.promises.copyFile" "$(cat "$work/ms.kiv")" "$(cat "$work/ms.copy")" ms
bench_row "copy of $size MB: Kiv.write against a stream pipeline" "$(cat "$work/ms.kiv")" "$(cat "$work/ms.stream")" ms
