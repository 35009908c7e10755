#!/usr/bin/env bash
# console.log of values far larger than what it shows, kiv against node: a 1,000,000-element array
# (100 elements shown), a sparse array with elements a thousand indexes apart, and an object of
# 40,000 keys (all shown). Usage:
#   bench/console_large_values.sh [path/to/kiv] [baseline kiv]
# First the time of the console.log call alone, measured inside each program (the first call and
# the median of 5, output to /dev/null), then hyperfine medians of whole runs (building the value
# included).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need hyperfine node python3
bench_kiv "${1:-}" "${2:-}"
bench_work "workloads"

# Each workload builds its value, then logs it; with TIME_LOG set it logs it five times and prints
# the first call's time and the median on standard error.
workload() {
  cat > "$work/$1.mjs" <<SCRIPT
$2
if (process.env.TIME_LOG) {
  const times = [];
  for (let round = 0; round < 5; round++) {
    const start = process.hrtime.bigint();
    console.log(value);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  const first = times[0];
  times.sort((a, b) => a - b);
  console.error(first.toFixed(2) + "/" + times[2].toFixed(2));
} else {
  console.log(value);
}
SCRIPT
}

workload array_1m 'const value = Array.from({ length: 1000000 }, (_, i) => i);'
workload array_1m_objects 'const value = Array.from({ length: 1000000 }, (_, i) => ({ i }));'
workload sparse_1m 'const value = []; for (let i = 999; i >= 0; i--) value[i * 1000] = i;'
workload object_40k 'const value = {}; for (let i = 0; i < 40000; i++) value["key" + i] = i;'

call_time() {
  TIME_LOG=1 "$@" 2>&1 >/dev/null | tail -1
}

echo "console.log call alone (ms, first call/median of 5 calls):"
for name in array_1m array_1m_objects sparse_1m object_40k; do
  kiv_time=$(call_time "$kiv" "$work/$name.mjs")
  line=$(printf '%-18s kiv %13s' "$name" "$kiv_time")
  [ -n "$base" ] && line+=$(printf '  base %13s' "$(call_time "$base" "$work/$name.mjs")")
  node_time=$(call_time node "$work/$name.mjs")
  line+=$(printf '  node %13s' "$node_time")
  echo "$line"
  bench_row "$name, the first console.log call alone" "${kiv_time%/*}" "${node_time%/*}" ms
done

echo "whole runs (hyperfine medians):"
bench_vs_node 2 10 18 array_1m array_1m_objects sparse_1m object_40k
