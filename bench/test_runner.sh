#!/usr/bin/env bash
# `kiv test` against `node --test` on the same 1,000 trivial tests in 50 files, start to end, side by
# side: bench/test_runner.sh [path to kiv] [runs]. The files use describe/test/expect-style checks
# that both runners take (node's through node:test and node:assert).
set -euo pipefail
kiv=${1:-build/kiv}
runs=${2:-5}
kiv=$(cd "$(dirname "$kiv")" && pwd)/$(basename "$kiv")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/kiv" "$work/node"
for f in $(seq 1 50); do
  {
    echo 'import { test, expect } from "kiv:test";'
    for t in $(seq 1 20); do echo "test(\"t$t\", () => { expect($t + 1).toBe($((t + 1))); });"; done
  } > "$work/kiv/f$f.test.js"
  {
    echo 'import { test } from "node:test"; import assert from "node:assert";'
    for t in $(seq 1 20); do echo "test(\"t$t\", () => { assert.strictEqual($t + 1, $((t + 1))); });"; done
  } > "$work/node/f$f.test.mjs"
done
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
printf '%-28s %8s\n' "runner (1000 tests, 50 files)" "best ms"
printf '%-28s %8s\n' "kiv test" "$(best "$work/kiv" "$kiv" test)"
printf '%-28s %8s\n' "node --test" "$(best "$work/node" node --test)"
