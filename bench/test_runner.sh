#!/usr/bin/env bash
# `kiv test` against `node --test` (and `deno test` when scripts/setup installed Deno), start to
# end, side by side: 1,000 trivial tests spread over FILES files (100 unless set), and one test
# making 10,000 deep-equality checks of nested objects (expect().toEqual against
# assert.deepStrictEqual). The third column is `kiv test` running the node:test files that
# `node --test` runs; a last row gives the trivial tests under `kiv test --isolate` (a fresh
# global object per file).
#   bench/test_runner.sh [path to kiv] [runs]     FILES=100 bench/test_runner.sh ...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_kiv "${1:-}"
runs=${2:-5}
bench_work
files=${FILES:-100}
per_file=$((1000 / files))
mkdir -p "$work/kiv" "$work/node" "$work/kiv-equal" "$work/node-equal"
for f in $(seq 1 "$files"); do
  {
    echo 'import { test, expect } from "kiv:test";'
    for t in $(seq 1 "$per_file"); do echo "test(\"t$t\", () => { expect($t + 1).toBe($((t + 1))); });"; done
  } > "$work/kiv/f$f.test.js"
  {
    echo 'import { test } from "node:test"; import assert from "node:assert";'
    for t in $(seq 1 "$per_file"); do echo "test(\"t$t\", () => { assert.strictEqual($t + 1, $((t + 1))); });"; done
  } > "$work/node/f$f.test.mjs"
done
nested='const make = (i) => ({ id: i, name: "item" + i, tags: ["a", "b", i], meta: { created: new Date(0), nested: { depth: 3, list: [1, 2, { x: i }] } } });'
printf '%s\n%s\n' 'import { test, expect } from "kiv:test";' "$nested" > "$work/kiv-equal/equal.test.js"
echo 'test("equal", () => { for (let i = 0; i < 10000; i++) expect(make(i)).toEqual(make(i)); });' >> "$work/kiv-equal/equal.test.js"
printf '%s\n%s\n' 'import { test } from "node:test"; import assert from "node:assert";' "$nested" > "$work/node-equal/equal.test.mjs"
echo 'test("equal", () => { for (let i = 0; i < 10000; i++) assert.deepStrictEqual(make(i), make(i)); });' >> "$work/node-equal/equal.test.mjs"
best() {
  local dir=$1; shift
  local best_ms=""
  for _ in $(seq "$runs"); do
    local start end ms
    start=$(date +%s%N)
    (cd "$dir" && "$@" >/dev/null 2>&1) || { echo "run failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}
# Deno runs the node:test files through its node compatibility, with no network.
bench_deno
deno_best() { if [ -n "$deno" ]; then best "$1" "$deno" test --deny-net --no-check; else echo "n/a"; fi; }
printf '%-36s %10s %10s %14s %10s\n' "best of $runs, ms" "kiv test" "node --test" "kiv node:test" "deno test"
# row <what> <kiv folder> <node folder>
row() {
  local own node_test kiv_node_test deno_ms
  own=$(best "$2" "$kiv" test)
  node_test=$(best "$3" node --test)
  kiv_node_test=$(best "$3" "$kiv" test)
  deno_ms=$(deno_best "$3")
  printf '%-36s %10s %10s %14s %10s\n' "$1" "$own" "$node_test" "$kiv_node_test" "$deno_ms"
  bench_row "$1, kiv:test against node --test" "$own" "$node_test" ms
  bench_row "$1, the node:test files under kiv test" "$kiv_node_test" "$node_test" ms
  [ "$deno_ms" = n/a ] || bench_row "$1, kiv:test against deno test" "$own" "$deno_ms" ms deno
}
row "1000 trivial tests in $files files" "$work/kiv" "$work/node"
# A fresh global object per file, which node --test matches with a process per file.
isolated=$(best "$work/kiv" "$kiv" test --isolate)
node_test=$(best "$work/node" node --test)
printf '%-36s %10s %10s\n' "the same, kiv test --isolate" "$isolated" "$node_test"
bench_row "1000 trivial tests in $files files, kiv test --isolate against node --test" "$isolated" "$node_test" ms
row "10,000 deep equality checks" "$work/kiv-equal" "$work/node-equal"
