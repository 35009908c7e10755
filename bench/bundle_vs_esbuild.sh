#!/usr/bin/env bash
# kiv build against esbuild on the same entries, side by side in one run (medians of RUNS runs,
# default 5, the two taking turns): a synthetic graph of MODULES TypeScript modules (default 1,000;
# each imports two later ones, with a class, an enum and re-exports) and real packages (date-fns and
# lodash-es through every export, installed by scripts/setup). Both write one ES-module bundle for
# node; the bundles are checked to print the same before timing.
# Usage: bench/bundle_vs_esbuild.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
RUNS=${RUNS:-5}
MODULES=${MODULES:-1000}
cache=${KIV_CACHE_DIR:-$HOME/.cache/kiv}
esbuild=$(ls -d "$cache"/npm-*/*/node_modules/esbuild/bin/esbuild 2>/dev/null | head -n 1)
packages=$(ls -d "$cache"/npm-bundler/*/node_modules 2>/dev/null | head -n 1)
[ -n "$esbuild" ] || { echo "esbuild is missing (scripts/setup installs it)" >&2; exit 1; }

bench_ts_graph "$work/synthetic" "$MODULES"

entries=("synthetic $MODULES modules|$work/synthetic|entry.ts")
if [ -n "$packages" ]; then
  mkdir -p "$work/packages"
  ln -s "$packages" "$work/packages/node_modules"
  echo 'import * as dates from "date-fns"; console.log(Object.keys(dates).length, dates.format(new Date(0), "yyyy"));' > "$work/packages/date_fns.mjs"
  echo 'import * as _ from "lodash-es"; console.log(Object.keys(_).length, _.camelCase("a b"));' > "$work/packages/lodash_es.mjs"
  entries+=("date-fns (every export)|$work/packages|date_fns.mjs" "lodash-es (every export)|$work/packages|lodash_es.mjs")
fi

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-28s %12s %12s %8s\n' "entry" "kiv build" "esbuild" "ratio"
for row in "${entries[@]}"; do
  IFS='|' read -r title dir entry <<<"$row"
  (cd "$dir" && "$kiv" build "./$entry" --outfile "$work/kiv.mjs" --target node >/dev/null)
  (cd "$dir" && "$esbuild" "./$entry" --bundle --platform=node --format=esm --outfile="$work/esbuild.mjs" --log-level=error)
  if [ "$(node "$work/kiv.mjs" 2>&1)" != "$(node "$work/esbuild.mjs" 2>&1)" ]; then
    printf '%-28s the two bundles print differently; not timed\n' "$title"
    continue
  fi
  : >"$work/kiv.times"
  : >"$work/esbuild.times"
  for _ in $(seq "$RUNS"); do
    start=$(now_ns)
    (cd "$dir" && "$kiv" build "./$entry" --outfile "$work/kiv.mjs" --target node >/dev/null)
    echo $(( $(now_ns) - start )) >>"$work/kiv.times"
    start=$(now_ns)
    (cd "$dir" && "$esbuild" "./$entry" --bundle --platform=node --format=esm --outfile="$work/esbuild.mjs" --log-level=error)
    echo $(( $(now_ns) - start )) >>"$work/esbuild.times"
  done
  kiv_ms=$(median <"$work/kiv.times" | awk '{ printf "%.1f", $1 / 1e6 }')
  esbuild_ms=$(median <"$work/esbuild.times" | awk '{ printf "%.1f", $1 / 1e6 }')
  printf '%-28s %9s ms %9s ms %7sx\n' "$title" "$kiv_ms" "$esbuild_ms" "$(awk -v a="$esbuild_ms" -v b="$kiv_ms" 'BEGIN { printf "%.2f", a / b }')"
  bench_row "bundle $title" "$kiv_ms" "$esbuild_ms" ms esbuild
done
echo "(ratio: esbuild / kiv; above 1 kiv is faster)  load: $(cut -d' ' -f1-3 /proc/loadavg)"
