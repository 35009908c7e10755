#!/usr/bin/env bash
# Resizing 12-megapixel JPEG photos to 800 pixels wide (lanczos3, JPEG quality 80): the image
# pipeline (in a C++ driver, and through Kiv.Image from script) against sharp on the same files, one
# at a time and four at once.
#   bench/image_resize_vs_sharp.sh [build dir] [photo count]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$bench_root
build=${1:-$root/build}
count=${2:-${PHOTOS:-20}}
addons=$(sed -n 's/^KIV_NPM_ADDONS_DIR:PATH=//p' "$build/CMakeCache.txt")
[ -d "$addons/node_modules/sharp" ] || { echo "sharp is not installed (run scripts/setup)" >&2; exit 1; }
photos=${TMPDIR:-/tmp}/kiv-image-bench
node "$root/bench/image_make_photos.cjs" "$addons" "$photos" "$count"
files=$(ls "$photos"/photo-*.jpg | head -n "$count")
driver=$build/image_resize_driver
# field <line> <word>: the number after <word> ("median" or "batch") in a runner's line.
field() { sed -n "s/.*$2 \([0-9.]*\) ms.*/\1/p" <<<"$1"; }
for parallel in 1 4; do
  echo "== $count photos, $parallel at a time"
  ours=$("$driver" 800 "$parallel" $files)
  echo "kiv:   $ours"
  script=$("$build/kiv" "$root/bench/image_resize_kiv.mjs" 800 "$parallel" $files)
  echo "Kiv.Image: $script"
  peer=$(UV_THREADPOOL_SIZE=$parallel node "$root/bench/image_resize_sharp.cjs" "$addons" 800 "$parallel" $files)
  echo "sharp: $peer"
  if [ "$parallel" = 1 ]; then
    bench_row "image pipeline, 12 MP JPEG to 800 px, one at a time (median)" "$(field "$ours" median)" "$(field "$peer" median)" ms sharp
    bench_row "Kiv.Image, 12 MP JPEG to 800 px, one at a time (median)" "$(field "$script" median)" "$(field "$peer" median)" ms sharp
  else
    bench_row "image pipeline, $count of them $parallel at a time (wall)" "$(field "$ours" batch)" "$(field "$peer" batch)" ms sharp
    bench_row "Kiv.Image, $count of them $parallel at a time (wall)" "$(field "$script" batch)" "$(field "$peer" batch)" ms sharp
  fi
done
