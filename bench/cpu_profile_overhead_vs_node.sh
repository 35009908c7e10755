#!/usr/bin/env bash
# What `--cpu-prof` costs on a CPU-bound script: kiv with and without the profiler beside node with
# and without, in one hyperfine run, medians of whole runs (writing the profile at exit included).
# Goal: kiv's overhead no larger than node's. Both sample every 1000 us, their default.
# Usage: bench/cpu_profile_overhead_vs_node.sh [path to kiv]   (default: build/kiv; RUNS, default 10)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node
bench_kiv "${1:-}"
bench_work

# Calls several functions deep, so every sample has a stack to walk and a call tree to grow.
cat > "$work/work.js" <<'JS'
function leaf(i) {
  return Math.sqrt(i) * Math.sin(i);
}
function middle(n) {
  let total = 0;
  for (let i = 0; i < n; i++)
    total += leaf(i);
  return total;
}
function fib(n) {
  return n < 2 ? n : fib(n - 1) + fib(n - 2);
}
function sorted(n) {
  const values = [];
  for (let i = 0; i < n; i++)
    values.push((i * 7919) % 10007);
  return values.sort((a, b) => a - b)[n >> 1];
}
let sink = 0;
for (let round = 0; round < 12; round++)
  sink += middle(400000) + fib(24) + sorted(100000);
if (!Number.isFinite(sink))
  throw new Error("lost the result");
JS

cd "$work"
mkdir -p kiv-profiles node-profiles
hyperfine --shell=none --warmup 2 --runs "${RUNS:-10}" --export-json result.json \
  -n kiv "$kiv work.js" \
  -n "kiv --cpu-prof" "$kiv --cpu-prof --cpu-prof-dir $work/kiv-profiles work.js" \
  -n node "node work.js" \
  -n "node --cpu-prof" "node --cpu-prof --cpu-prof-dir $work/node-profiles work.js" >/dev/null
[ -n "$(ls kiv-profiles)" ] && [ -n "$(ls node-profiles)" ] || { echo "a runtime wrote no profile" >&2; exit 1; }

python3 - result.json "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import json, os, statistics, sys
median = {r["command"]: statistics.median(r["times"]) * 1e3 for r in json.load(open(sys.argv[1]))["results"]}
print(f"CPU-bound script, medians (load {sys.argv[2]})")
for name in ("kiv", "node"):
    plain, profiled = median[name], median[name + " --cpu-prof"]
    print(f"{name:5} {plain:8.1f} ms   --cpu-prof {profiled:8.1f} ms   overhead {(profiled / plain - 1) * 100:+6.1f}%")
kiv = median["kiv --cpu-prof"] / median["kiv"] - 1
node = median["node --cpu-prof"] / median["node"] - 1
print(f"overhead kiv {kiv * 100:+.1f}%, node {node * 100:+.1f}%: " + ("goal met" if kiv <= node else "goal missed"))
if os.environ.get("BENCH_ROWS") == "1":
    print(f"ROW\t--cpu-prof overhead\t{kiv * 100:.1f}\t{node * 100:.1f}\t%\tnode")
PY
