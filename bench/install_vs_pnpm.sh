#!/usr/bin/env bash
# `kiv install` against npm and pnpm on bench/install/large (about 950 packages: next, webpack,
# jest, eslint, typescript, babel and storybook sets), the tools taking turns, medians of RUNS
# (default 3): cold = empty caches, no node_modules, no lockfile; warm = caches filled, no
# node_modules, no lockfile. Scripts are not run. pnpm is installed once with npm into
# ~/.cache/kiv/npm-bench; the benchmark is skipped when the registry cannot be reached.
# Usage: bench/install_vs_pnpm.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node npm
bench_kiv "${1:-}"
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
now() { date +%s.%N; }
# run <tool> <cold|warm>: one install in a fresh project folder; prints seconds.
run() {
  local tool=$1 kind=$2 dir=$work/$1-project start end
  rm -rf "$dir" && mkdir -p "$dir" && cp "$project" "$dir/package.json"
  if [ "$kind" = cold ]; then
    rm -rf "$work/$tool-cache"
  fi
  start=$(now)
  if ! case $tool in
    kiv) (cd "$dir" && KIV_INSTALL_CACHE_DIR="$work/kiv-cache" "$kiv" install --ignore-scripts > "$work/$tool.log" 2>&1) ;;
    npm) (cd "$dir" && npm install --ignore-scripts --no-audit --no-fund --cache "$work/npm-cache" > "$work/$tool.log" 2>&1) ;;
    pnpm) (cd "$dir" && "$pnpm" install --ignore-scripts --store-dir "$work/pnpm-cache/store" --cache-dir "$work/pnpm-cache/cache" \
      --config.confirmModulesPurge=false --reporter=silent > "$work/$tool.log" 2>&1) ;;
  esac then
    echo "$tool install failed:" >&2
    tail -5 "$work/$tool.log" >&2
    echo failed
    return
  fi
  end=$(now)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

declare -A times
for kind in cold warm; do
  for tool in kiv npm pnpm; do times[$tool-$kind]=""; done
done
for round in $(seq "$RUNS"); do
  for kind in cold warm; do
    for tool in kiv pnpm npm; do
      times[$tool-$kind]+="$(run "$tool" "$kind")"$'\n'
    done
  done
done
if [[ "${times[*]}" == *failed* ]]; then
  echo "an install failed; no figures"
  exit 1
fi
count=$(node "$bench_root/tests/install/installed_tree.js" "$work/kiv-project" | wc -l)
echo "install of bench/install/large ($count packages in node_modules), medians of $RUNS, seconds:"
printf '%-6s %8s %8s %8s %14s\n' "" kiv pnpm npm "pnpm / kiv"
for kind in cold warm; do
  k=$(printf '%s' "${times[kiv-$kind]}" | median)
  p=$(printf '%s' "${times[pnpm-$kind]}" | median)
  n=$(printf '%s' "${times[npm-$kind]}" | median)
  printf '%-6s %8.2f %8.2f %8.2f %13.1fx\n' "$kind" "$k" "$p" "$n" "$(echo "$p / $k" | bc -l)"
  bench_row "install $kind, 950 packages" "$(echo "$k * 1000" | bc)" "$(echo "$p * 1000" | bc)" ms pnpm
  bench_row "install $kind, 950 packages" "$(echo "$k * 1000" | bc)" "$(echo "$n * 1000" | bc)" ms npm
done
