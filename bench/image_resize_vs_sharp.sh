#!/usr/bin/env bash
# Resizing 12-megapixel JPEG photos to 800 pixels wide (lanczos3, JPEG quality 80): the image
# pipeline (in a C++ driver, and through Kiv.Image from script) against sharp on the same files, one
# at a time and four at once.
#   bench/image_resize_vs_sharp.sh [build dir] [photo count]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-${PHOTOS:-20}}
addons=$(sed -n 's/^KIV_NPM_ADDONS_DIR:PATH=//p' "$build/CMakeCache.txt")
[ -d "$addons/node_modules/sharp" ] || { echo "sharp is not installed (run scripts/setup)" >&2; exit 1; }
photos=${TMPDIR:-/tmp}/kiv-image-bench
node "$root/bench/image_make_photos.cjs" "$addons" "$photos" "$count"
files=$(ls "$photos"/photo-*.jpg | head -n "$count")
driver=$build/image_resize_driver
for parallel in 1 4; do
  echo "== $count photos, $parallel at a time"
  echo -n "kiv:   "; "$driver" 800 "$parallel" $files
  echo -n "Kiv.Image: "; "$build/kiv" "$root/bench/image_resize_kiv.mjs" 800 "$parallel" $files
  echo -n "sharp: "; UV_THREADPOOL_SIZE=$parallel node "$root/bench/image_resize_sharp.cjs" "$addons" 800 "$parallel" $files
done
