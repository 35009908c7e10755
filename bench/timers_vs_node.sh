#!/usr/bin/env bash
# The event loop against node, one hyperfine run per workload: an empty module (start, one empty
# turn, exit), a chain of 1,000,000 setImmediate callbacks (a million turns), and 100,000 setTimeout
# timers with spread delays (armed at once, fired in order), checked by a 100 ms timer or, in
# `timeouts_exit`, at exit (so the drain counts, not the pad).
# Usage: bench/timers_vs_node.sh [path to kiv]   (default: build/kiv; RUNS and WORKLOADS choose)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node
bench_kiv "${1:-}"
bench_work

: >"$work/empty.mjs"
cat >"$work/immediates.mjs" <<'JS'
let left = 1_000_000;
function step() { if (--left > 0) setImmediate(step); }
setImmediate(step);
JS
cat >"$work/timeouts.mjs" <<'JS'
let fired = 0;
for (let i = 0; i < 100_000; i++) setTimeout(() => { fired++; }, i % 50);
setTimeout(() => { if (fired !== 100_000) throw new Error('timers misfired'); }, 100);
JS

cat >"$work/timeouts_exit.mjs" <<'JS'
let fired = 0;
for (let i = 0; i < 100_000; i++) setTimeout(() => { fired++; }, i % 50);
process.on('exit', () => { if (fired !== 100_000) throw new Error('timers misfired'); });
JS

for workload in ${WORKLOADS:-empty immediates timeouts timeouts_exit}; do
  json="$work/$workload.json"
  hyperfine --shell=none --warmup 2 --runs "${RUNS:-10}" --export-json "$json" \
    -n kiv "$kiv $work/$workload.mjs" -n node "node $work/$workload.mjs" >/dev/null
  python3 - "$json" "$workload" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
kiv, node = results["kiv"], results["node"]
print(f"{sys.argv[2]:<11} kiv {kiv['mean'] * 1e3:8.1f} ms  node {node['mean'] * 1e3:8.1f} ms  node / kiv {node['mean'] / kiv['mean']:.2f}x")
PY
done
