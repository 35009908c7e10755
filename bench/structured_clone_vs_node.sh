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

bench_vs_node 1 5 10 ${WORKLOADS:-empty ints doubles strings objects nested map}
