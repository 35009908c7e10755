#!/usr/bin/env bash
# kiv build against esbuild with minification and source maps, side by side in one run (medians of
# RUNS runs, default 5, the two taking turns): three.js copied ten times into one entry that imports
# and re-exports every copy (npm `three`, installed by scripts/setup), and the synthetic graph of
# MODULES TypeScript modules (default 1,000) of bench/bundle_vs_esbuild.sh. Both write one minified
# ES-module bundle with an external map; the bundles are checked to give the same result before
# timing, and each row shows the times and the bundle sizes. KEEP_NAMES=1 builds both with
# --keep-names.
# Usage: bench/bundle_minified_vs_esbuild.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
RUNS=${RUNS:-5}
MODULES=${MODULES:-1000}
keep_names=()
[ "${KEEP_NAMES:-0}" = 1 ] && keep_names=(--keep-names)
cache=${KIV_CACHE_DIR:-$HOME/.cache/kiv}
esbuild=$(ls -d "$cache"/npm-*/*/node_modules/esbuild/bin/esbuild 2>/dev/null | head -n 1)
three=$(ls -d "$cache"/npm-bundler/*/node_modules/three/src 2>/dev/null | head -n 1)
[ -n "$esbuild" ] || { echo "esbuild is missing (scripts/setup installs it)" >&2; exit 1; }

entries=()
if [ -n "$three" ]; then
  mkdir -p "$work/three"
  : >"$work/three/entry.js"
  for i in $(seq 0 9); do
    cp -r "$three" "$work/three/copy$i"
    echo "import * as copy$i from \"./copy$i/Three.js\"; export { copy$i };" >>"$work/three/entry.js"
  done
  echo 'const m = await import(process.argv[2]); console.log(Object.keys(m).length, Object.keys(m.copy9).length, new m.copy3.Vector3(1, 2, 2).length());' >"$work/three/check.mjs"
  entries+=("three.js x10|$work/three|entry.js|check.mjs")
else
  echo "three is missing (scripts/setup installs it): only the synthetic graph runs" >&2
fi

bench_ts_graph "$work/synthetic" "$MODULES"
echo 'await import(process.argv[2]);' >"$work/synthetic/check.mjs"
entries+=("synthetic $MODULES modules|$work/synthetic|entry.ts|check.mjs")

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
kiv_build() { (cd "$1" && "$kiv" build "./$2" --outfile "$work/kiv.mjs" --target node --minify "${keep_names[@]}" --sourcemap=external >/dev/null); }
esbuild_build() { (cd "$1" && "$esbuild" "./$2" --bundle --platform=node --format=esm --minify "${keep_names[@]}" --sourcemap=external --outfile="$work/esbuild.mjs" --log-level=error); }

printf '%-24s %11s %11s %7s %11s %11s %7s\n' "entry" "kiv build" "esbuild" "ratio" "kiv bytes" "esb bytes" "size"
for row in "${entries[@]}"; do
  IFS='|' read -r title dir entry check <<<"$row"
  kiv_build "$dir" "$entry"
  esbuild_build "$dir" "$entry"
  if [ "$(node "$dir/$check" "$work/kiv.mjs" 2>&1)" != "$(node "$dir/$check" "$work/esbuild.mjs" 2>&1)" ]; then
    printf '%-24s the two bundles give different results; not timed\n' "$title"
    continue
  fi
  : >"$work/kiv.times"
  : >"$work/esbuild.times"
  for _ in $(seq "$RUNS"); do
    start=$(now_ns); kiv_build "$dir" "$entry"; echo $(( $(now_ns) - start )) >>"$work/kiv.times"
    start=$(now_ns); esbuild_build "$dir" "$entry"; echo $(( $(now_ns) - start )) >>"$work/esbuild.times"
  done
  kiv_ms=$(median <"$work/kiv.times" | awk '{ printf "%.1f", $1 / 1e6 }')
  esbuild_ms=$(median <"$work/esbuild.times" | awk '{ printf "%.1f", $1 / 1e6 }')
  kiv_bytes=$(wc -c <"$work/kiv.mjs")
  esbuild_bytes=$(wc -c <"$work/esbuild.mjs")
  printf '%-24s %8s ms %8s ms %6sx %11s %11s %6sx\n' "$title" "$kiv_ms" "$esbuild_ms" \
    "$(awk -v a="$esbuild_ms" -v b="$kiv_ms" 'BEGIN { printf "%.2f", a / b }')" "$kiv_bytes" "$esbuild_bytes" \
    "$(awk -v a="$kiv_bytes" -v b="$esbuild_bytes" 'BEGIN { printf "%.3f", a / b }')"
  bench_row "bundle minified${keep_names[*]:+ keep-names} $title" "$kiv_ms" "$esbuild_ms" ms esbuild
done
echo "(ratio: esbuild / kiv time, above 1 kiv is faster; size: kiv / esbuild bytes)  load: $(cut -d' ' -f1-3 /proc/loadavg)"
