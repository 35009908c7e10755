#!/usr/bin/env bash
# structuredClone against node, one hyperfine run per shape: a million small integers, a million
# doubles, a million short strings, 100,000 small objects, 100,000 nested arrays and a Map of
# 100,000 entries. Each script builds its value once and copies it three times, so the figure is
# start-up + building + three copies; `empty` (building nothing, no copy) gives the floor.
# With a second kiv (the baseline) it runs too, and its ratio is printed beside. The figures are
# medians over ROUNDS rounds of RUNS runs each, the commands taking turns round by round; the load
# average is printed with each row.
# Usage: bench/structured_clone_vs_node.sh [path to kiv] [baseline kiv]
#   (default: build/kiv; RUNS, ROUNDS and WORKLOADS choose)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node
bench_kiv "${1:-}" "${2:-}"
bench_work

shape() {
  cat >"$work/$1.mjs" <<JS
const value = $2;
let copy;
for (let i = 0; i < 3; i++) copy = structuredClone(value);
if (JSON.stringify(copy) !== JSON.stringify(value)) throw new Error('copy differs');
JS
}
: >"$work/empty.mjs"
shape ints 'Array.from({ length: 1e6 }, (_, i) => i)'
shape doubles 'Array.from({ length: 1e6 }, (_, i) => i + 0.5)'
shape strings 'Array.from({ length: 1e6 }, (_, i) => "s" + i)'
shape objects 'Array.from({ length: 1e5 }, (_, i) => ({ a: i, b: "x" + i }))'
shape nested 'Array.from({ length: 1e5 }, (_, i) => [i, i + 1, [i]])'
shape map 'new Map(Array.from({ length: 1e5 }, (_, i) => [i, "v" + i]))'

for workload in ${WORKLOADS:-empty ints doubles strings objects nested map}; do
  commands=(-n kiv "$kiv $work/$workload.mjs")
  [ -n "$base" ] && commands+=(-n base "$base $work/$workload.mjs")
  commands+=(-n node "node $work/$workload.mjs")
  for round in $(seq "${ROUNDS:-1}"); do
    hyperfine --shell=none --warmup 1 --runs "${RUNS:-5}" --export-json "$work/$workload.$round.json" "${commands[@]}" >/dev/null
  done
  python3 - "$workload" "$(cut -d' ' -f1-3 /proc/loadavg)" "$work/$workload".*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[3:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
median = {name: statistics.median(t) * 1e3 for name, t in times.items()}
line = f"{sys.argv[1]:<10} kiv {median['kiv']:8.1f} ms  node {median['node']:8.1f} ms  node / kiv {median['node'] / median['kiv']:.2f}x"
if "base" in median:
    line += f"  (base {median['base']:.1f} ms, {median['node'] / median['base']:.2f}x)"
print(line + f"  load {sys.argv[2]}")
PY
done
