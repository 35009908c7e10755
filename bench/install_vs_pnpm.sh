#!/usr/bin/env bash
# `kiv install` against npm and pnpm on bench/install/large (about 950 packages: next, webpack,
# jest, eslint, typescript, babel and storybook sets), the tools taking turns, medians of RUNS
# (default 3): cold = empty caches, no node_modules, no lockfile; warm = caches filled, no
# node_modules, no lockfile. Scripts are not run. pnpm is installed once with npm into
# ~/.cache/kiv/npm-bench; the benchmark is skipped when the registry cannot be reached. Each
# install's peak resident memory is measured too (GNU time's maximum resident set size).
# TOOLS limits the tools (default "kiv base pnpm npm", base only when given) and KINDS the
# measures (default "cold warm"); without warm each cache is removed after its run, for a disk
# too small for several caches.
# Usage: bench/install_vs_pnpm.sh [path to kiv] [baseline kiv, run as a column of its own]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node npm /usr/bin/time bc
bench_kiv "${1:-}" "${2:-}"
bench_work
RUNS=${RUNS:-3}

if ! timeout 30 npm ping > /dev/null 2>&1; then
  echo "the registry cannot be reached; skipped"
  exit 0
fi
pnpm_dir=${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-bench/pnpm@10
if [ ! -x "$pnpm_dir/node_modules/.bin/pnpm" ]; then
  staging=$pnpm_dir.staging-$$
  rm -rf "$staging" && mkdir -p "$staging"
  if (cd "$staging" && npm install --no-audit --no-fund --no-package-lock --loglevel=error pnpm@10 > install.log 2>&1); then
    rm -rf "$pnpm_dir" && mv "$staging" "$pnpm_dir"
  else
    echo "pnpm could not be installed (see $staging/install.log); skipped"
    exit 0
  fi
fi
pnpm=$pnpm_dir/node_modules/.bin/pnpm

project=$bench_root/bench/install/large/package.json
# run <tool> <cold|warm>: one install in a fresh project folder; prints "seconds kilobytes" (peak RSS).
run() {
  local tool=$1 kind=$2 dir=$work/$1-project
  rm -rf "$dir" && mkdir -p "$dir" && cp "$project" "$dir/package.json"
  if [ "$kind" = cold ]; then
    rm -rf "$work/$tool-cache"
  fi
  local timed=(/usr/bin/time -f '%e %M' -o "$work/$tool.time")
  if ! case $tool in
    kiv) (cd "$dir" && KIV_INSTALL_CACHE_DIR="$work/kiv-cache" "${timed[@]}" "$kiv" install --ignore-scripts > "$work/$tool.log" 2>&1) ;;
    base) (cd "$dir" && KIV_INSTALL_CACHE_DIR="$work/base-cache" "${timed[@]}" "$base" install --ignore-scripts > "$work/$tool.log" 2>&1) ;;
    npm) (cd "$dir" && "${timed[@]}" npm install --ignore-scripts --no-audit --no-fund --cache "$work/npm-cache" > "$work/$tool.log" 2>&1) ;;
    pnpm) (cd "$dir" && "${timed[@]}" "$pnpm" install --ignore-scripts --store-dir "$work/pnpm-cache/store" --cache-dir "$work/pnpm-cache/cache" \
      --config.confirmModulesPurge=false --reporter=silent > "$work/$tool.log" 2>&1) ;;
  esac then
    echo "$tool install failed:" >&2
    tail -5 "$work/$tool.log" >&2
    echo failed
    return
  fi
  tail -1 "$work/$tool.time"
  [ "$tool" = kiv ] && node "$bench_root/tests/install/installed_tree.js" "$dir" | wc -l > "$work/count"
  if [[ " $kinds " != *" warm "* ]]; then
    rm -rf "$work/$tool-cache" "$dir"
  fi
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

tools=${TOOLS:-kiv base pnpm npm}
[ -z "$base" ] && tools=${tools/base/}
kinds=${KINDS:-cold warm}
declare -A times memory
for kind in $kinds; do
  for tool in $tools; do times[$tool-$kind]=""; memory[$tool-$kind]=""; done
done
for round in $(seq "$RUNS"); do
  for kind in $kinds; do
    for tool in $tools; do
      read -r seconds kilobytes <<< "$(run "$tool" "$kind")"
      times[$tool-$kind]+="$seconds"$'\n'
      memory[$tool-$kind]+="${kilobytes:-failed}"$'\n'
    done
  done
done
if [[ "${times[*]}" == *failed* ]]; then
  echo "an install failed; no figures"
  exit 1
fi
count=$(cat "$work/count")
echo "install of bench/install/large ($count packages in node_modules), medians of $RUNS, seconds:"
printf '%-6s' ""
for tool in $tools; do printf ' %8s' "$([ "$tool" = base ] && echo baseline || echo "$tool")"; done
echo
for kind in $kinds; do
  printf '%-6s' "$kind"
  for tool in $tools; do printf ' %8.2f' "$(printf '%s' "${times[$tool-$kind]}" | median)"; done
  echo
  k=$(printf '%s' "${times[kiv-$kind]}" | median)
  for peer in pnpm npm; do
    [[ " $tools " == *" $peer "* ]] || continue
    bench_row "install $kind, 950 packages" "$(echo "$k * 1000" | bc)" "$(echo "$(printf '%s' "${times[$peer-$kind]}" | median) * 1000" | bc)" ms $peer
  done
done
echo "peak resident memory, medians, MiB:"
for kind in $kinds; do
  printf '%-6s' "$kind"
  for tool in $tools; do
    printf ' %s %.0f' "$tool" "$(printf '%s' "${memory[$tool-$kind]}" | median | awk '{ print $1 / 1024 }')"
  done
  echo
done
