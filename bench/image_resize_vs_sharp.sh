#!/usr/bin/env bash
# A 12-megapixel JPEG photo-like image resized to 800 px wide and encoded as JPEG: Kiv.Image against
# npm's sharp (libvips) under node, both timed in-process. Medians of RUNS images one at a time, then
# the wall time of a batch of BATCH images in flight together (both libraries use several threads).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work "the image bench"
runs=${RUNS:-15}
batch=${BATCH:-16}
packages=${KIV_NPM_ADDONS_DIR:-${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-addons/$(ls "${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-addons" 2>/dev/null | head -n 1)}/node_modules
if [ ! -d "$packages/sharp" ]; then
  echo "sharp is not installed (scripts/setup installs it with the addon packages)" >&2
  exit 1
fi
ln -s "$packages" "$work/node_modules"

# The input: smooth gradients with noise on top, so the encoder has real detail to keep.
cat > "$work/make.cjs" <<'JS'
const sharp = require("sharp");
const [width, height] = [4000, 3000];
const raw = Buffer.alloc(width * height * 3);
let seed = 1;
for (let y = 0; y < height; y++) {
  for (let x = 0; x < width; x++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    const noise = (seed >>> 24) & 31;
    const i = (y * width + x) * 3;
    raw[i] = (x * 255 / width + noise) & 255;
    raw[i + 1] = (y * 255 / height + noise) & 255;
    raw[i + 2] = ((x + y) * 127 / (width + height) + noise) & 255;
  }
}
sharp(raw, { raw: { width, height, channels: 3 } }).jpeg({ quality: 90 }).toFile(process.argv[2]);
JS
node "$work/make.cjs" "$work/photo.jpg"

# One timing script for both: under kiv it resizes with Kiv.Image, under node with sharp.
cat > "$work/resize.cjs" <<'JS'
const bytes = require("fs").readFileSync(process.argv[2]);
const [runs, batch] = [Number(process.argv[3]), Number(process.argv[4])];
const once = typeof Kiv === "object"
  ? () => new Kiv.Image(bytes).resize(800).jpeg({ quality: 80 }).bytes()
  : (sharp => () => sharp(bytes).resize(800).jpeg({ quality: 80 }).toBuffer())(require("sharp"));
(async () => {
  await once();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    await once();
    times.push(performance.now() - start);
  }
  const start = performance.now();
  await Promise.all(Array.from({ length: batch }, once));
  console.log(JSON.stringify({ times, batch: performance.now() - start }));
})();
JS

summary() {
  node -e '
const { times, batch } = JSON.parse(process.argv[1]);
times.sort((a, b) => a - b);
console.log(times[times.length >> 1].toFixed(1), batch.toFixed(1));
' "$1"
}
read -r kiv_one kiv_batch < <(summary "$(cd "$work" && "$kiv" resize.cjs photo.jpg "$runs" "$batch")")
read -r sharp_one sharp_batch < <(summary "$(cd "$work" && node resize.cjs photo.jpg "$runs" "$batch")")
printf '%-34s %10s %10s\n' "12 MP JPEG -> 800 px JPEG" "Kiv.Image" "sharp"
printf '%-34s %8s ms %8s ms\n' "one at a time (median of $runs)" "$kiv_one" "$sharp_one"
printf '%-34s %8s ms %8s ms\n' "$batch in flight (wall time)" "$kiv_batch" "$sharp_batch"
printf 'load average %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
bench_row "image resize 12 MP -> 800 px" "$kiv_one" "$sharp_one" ms sharp
