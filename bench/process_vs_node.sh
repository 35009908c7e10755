#!/usr/bin/env bash
# The process object against node, one hyperfine run per workload: a chain of 1,000,000
# process.nextTick callbacks (each tick queues the next, with one argument), and 1,000,000
# process.emit calls to two listeners.
# Usage: bench/process_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node
bench_kiv "${1:-}"
bench_work

cat >"$work/ticks.mjs" <<'JS'
let left = 1_000_000;
function step(n) { if (--left > 0) process.nextTick(step, n + 1); }
process.nextTick(step, 0);
process.on('exit', () => { if (left !== 0) throw new Error('ticks lost'); });
JS
cat >"$work/emits.mjs" <<'JS'
let heard = 0;
process.on('ping', (n) => { heard += n; });
process.on('ping', () => { heard++; });
for (let i = 0; i < 1_000_000; i++) process.emit('ping', 1);
if (heard !== 2_000_000) throw new Error('emits lost');
JS

for workload in ticks emits; do
  json="$work/$workload.json"
  hyperfine --shell=none --warmup 2 --runs "${RUNS:-10}" --export-json "$json" \
    -n kiv "$kiv $work/$workload.mjs" -n node "node $work/$workload.mjs" >/dev/null
  python3 - "$json" "$workload" <<'PY'
import json, os, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
kiv, node = results["kiv"], results["node"]
print(f"{sys.argv[2]:<7} kiv {kiv['mean'] * 1e3:8.1f} ms  node {node['mean'] * 1e3:8.1f} ms  node / kiv {node['mean'] / kiv['mean']:.2f}x")
if os.environ.get("BENCH_ROWS") == "1":
    print(f"ROW\t{sys.argv[2]}\t{kiv['mean'] * 1e3:.1f}\t{node['mean'] * 1e3:.1f}\tms\tnode")
PY
done
