#!/usr/bin/env bash
# The time of a built-in module's first require in a fresh process, against node (performance.now
# around the require, median of RUNS processes each, the runtimes alternating run by run).
# Usage: bench/first_require_vs_node.sh [path to kiv] [baseline kiv]
#   (default: build/kiv; RUNS (default 10) and MODULES choose)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}" "${2:-}"
modules=${MODULES:-net dgram dns tls http https child_process worker_threads}
runtimes=(kiv "$kiv")
[ -n "$base" ] && runtimes+=(base "$base")
runtimes+=(node node)
echo "first require, ms (median of ${RUNS:-10}; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-16s' module; for ((i = 0; i < ${#runtimes[@]}; i += 2)); do printf '%10s' "${runtimes[i]}"; done; echo
for module in $modules; do
  script="const t = performance.now(); require('$module'); console.log((performance.now() - t).toFixed(3));"
  declare -A samples=()
  for run in $(seq "${RUNS:-10}"); do
    for ((i = 0; i < ${#runtimes[@]}; i += 2)); do
      samples[${runtimes[i]}]+="$("${runtimes[i + 1]}" -e "$script") "
    done
  done
  declare -A medians=()
  printf '%-16s' "$module"
  for ((i = 0; i < ${#runtimes[@]}; i += 2)); do
    medians[${runtimes[i]}]=$(printf '%s\n' ${samples[${runtimes[i]}]} | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
    printf '%10s' "${medians[${runtimes[i]}]}"
  done
  echo
  bench_row "first require('$module')" "${medians[kiv]}" "${medians[node]}" ms
  unset medians
  unset samples
done
