#!/usr/bin/env bash
# The embedded shell beside its peers, one run side by side, medians of ROUNDS (default 5):
#   1. 1,000 file builtins (mkdir, touch, ls, cat, rm in a temp tree) under `kiv exec` beside
#      bash running the same script with coreutils;
#   2. 200 sequential `await $\`echo hi\`` under kiv beside the npm package zx on node.
# Usage: bench/shell_vs_bash.sh [kiv]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need bash node
bench_kiv "${1:-}"
bench_work "shell bench"
rounds=${ROUNDS:-5}

now() { date +%s%N; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# 200 rounds of five commands over one folder each.
script=$work/builtins.sh
for i in $(seq 1 200); do
  printf 'mkdir d%d; touch d%d/f; ls d%d > /dev/null; cat d%d/f; rm -r d%d\n' "$i" "$i" "$i" "$i" "$i"
done > "$script"

kiv_times=() bash_times=()
for _ in $(seq 1 "$rounds"); do
  rm -rf "$work/tree" && mkdir "$work/tree"
  start=$(now)
  (cd "$work/tree" && KIV_ENABLE_EXPERIMENTAL_SHELL_BUILTINS=1 "$kiv" exec "$(cat "$script")")
  kiv_times+=($(( ($(now) - start) / 1000000 )))
  [ -z "$(ls -A "$work/tree")" ] || { echo "kiv left files behind" >&2; exit 1; }
  rm -rf "$work/tree" && mkdir "$work/tree"
  start=$(now)
  (cd "$work/tree" && bash "$script")
  bash_times+=($(( ($(now) - start) / 1000000 )))
done
kiv_ms=$(printf '%s\n' "${kiv_times[@]}" | median)
bash_ms=$(printf '%s\n' "${bash_times[@]}" | median)
printf '%-44s kiv %6s ms   bash %6s ms   bash/kiv %sx\n' "1,000 builtin commands (kiv exec vs bash)" "$kiv_ms" "$bash_ms" \
  "$(awk -v a="$bash_ms" -v b="$kiv_ms" 'BEGIN { if (b > 0) printf "%.1f", a / b; else printf "-" }')"
bench_row "shell: 1,000 builtin commands" "$kiv_ms" "$bash_ms" ms bash

zx_dir=""
for candidate in "${KIV_CACHE_DIR:-$HOME/.cache/kiv}"/npm-bench/zx@8/node_modules/zx; do
  [ -d "$candidate" ] && zx_dir=$candidate
done
cat > "$work/kiv_echo.mjs" <<'JS'
const { $ } = Kiv;
const start = performance.now();
for (let i = 0; i < 200; i++) await $`echo hi`.quiet();
console.log(Math.round(performance.now() - start));
JS
kiv_times=() zx_times=()
for _ in $(seq 1 "$rounds"); do
  kiv_times+=($("$kiv" "$work/kiv_echo.mjs"))
  if [ -n "$zx_dir" ]; then
    zx_times+=($(node --input-type=module -e "
const { \$ } = await import('$zx_dir/build/index.js');
\$.verbose = false;
const start = performance.now();
for (let i = 0; i < 200; i++) await \$\`echo hi\`;
console.log(Math.round(performance.now() - start));"))
  fi
done
kiv_ms=$(printf '%s\n' "${kiv_times[@]}" | median)
if [ -n "$zx_dir" ]; then
  zx_ms=$(printf '%s\n' "${zx_times[@]}" | median)
  printf '%-44s kiv %6s ms   zx   %6s ms   zx/kiv   %sx\n' "200 sequential \$\`echo hi\` (kiv vs zx on node)" "$kiv_ms" "$zx_ms" \
    "$(awk -v a="$zx_ms" -v b="$kiv_ms" 'BEGIN { if (b > 0) printf "%.1f", a / b; else printf "-" }')"
  bench_row "shell: 200 sequential \$\`echo hi\`" "$kiv_ms" "$zx_ms" ms zx
else
  printf '%-44s kiv %6s ms   (zx is missing: scripts/setup installs it)\n' "200 sequential \$\`echo hi\`" "$kiv_ms"
fi
