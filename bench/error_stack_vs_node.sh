#!/usr/bin/env bash
# Error stacks against node, one hyperfine run per workload: 200,000 errors thrown and caught three
# calls deep without reading `stack` (the text is made only on first read), the same reading
# `stack` every time, and 50,000 errors thrown in a TypeScript file whose `stack` is read (positions
# mapped through the source map; node runs the same code as plain JavaScript).
# Usage: bench/error_stack_vs_node.sh [path to kiv]   (default: build/kiv; RUNS and WORKLOADS choose)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node
bench_kiv "${1:-}"
bench_work

body() {
  cat <<JS
function inner(i$1) { throw new Error("failed " + i); }
function middle(i$1) { inner(i); }
function outer(i$1) { middle(i); }
let total = 0;
for (let i = 0; i < $2; i++) {
  try { outer(i); } catch (e) { total += $3; }
}
if (!total) throw new Error("nothing counted");
JS
}
body "" 200000 1 >"$work/throw.mjs"
body "" 200000 "e.stack.length" >"$work/throw_read.mjs"
body ": number" 50000 "e.stack.length" >"$work/throw_read_ts.ts"
body "" 50000 "e.stack.length" >"$work/throw_read_ts.mjs"

for workload in ${WORKLOADS:-throw throw_read throw_read_ts}; do
  json="$work/$workload.json"
  kiv_file=$work/$workload.mjs
  [ -f "$work/$workload.ts" ] && kiv_file=$work/$workload.ts
  hyperfine --shell=none --warmup 2 --runs "${RUNS:-10}" --export-json "$json" \
    -n kiv "$kiv $kiv_file" -n node "node $work/$workload.mjs" >/dev/null
  python3 - "$json" "$workload" <<'PY'
import json, os, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
kiv, node = results["kiv"], results["node"]
print(f"{sys.argv[2]:<14} kiv {kiv['mean'] * 1e3:8.1f} ms  node {node['mean'] * 1e3:8.1f} ms  node / kiv {node['mean'] / kiv['mean']:.2f}x")
if os.environ.get("BENCH_ROWS") == "1":
    print(f"ROW\t{sys.argv[2]}\t{kiv['mean'] * 1e3:.1f}\t{node['mean'] * 1e3:.1f}\tms\tnode")
PY
done
