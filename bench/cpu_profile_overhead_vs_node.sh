#!/usr/bin/env bash
# What `--cpu-prof` costs on a CPU-bound script: kiv with and without the profiler beside node with
# and without, medians of whole runs (writing the profile at exit included). The four commands take
# turns: ROUNDS hyperfine rounds (default 3) of RUNS runs each (default 10), so a change of the
# machine's load during the run weighs on all four alike. Goal: kiv's overhead no larger than node's.
# Both sample every 1000 us, their default.
# Usage: bench/cpu_profile_overhead_vs_node.sh [path to kiv]   (default: build/kiv)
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
for round in $(seq "${ROUNDS:-3}"); do
  hyperfine --shell=none --warmup 2 --runs "${RUNS:-10}" --export-json "result-$round.json" \
    -n kiv "$kiv work.js" \
    -n "kiv --cpu-prof" "$kiv --cpu-prof --cpu-prof-dir $work/kiv-profiles work.js" \
    -n node "node work.js" \
    -n "node --cpu-prof" "node --cpu-prof --cpu-prof-dir $work/node-profiles work.js" >/dev/null
done
[ -n "$(ls kiv-profiles)" ] && [ -n "$(ls node-profiles)" ] || { echo "a runtime wrote no profile" >&2; exit 1; }

python3 - "$(cut -d' ' -f1-3 /proc/loadavg)" result-*.json <<'PY'
import json, os, statistics, sys
times = {}
for path in sys.argv[2:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
median = {command: statistics.median(values) * 1e3 for command, values in times.items()}
print(f"CPU-bound script, medians of {len(times['kiv'])} runs each (load {sys.argv[1]})")
for name in ("kiv", "node"):
    plain, profiled = median[name], median[name + " --cpu-prof"]
    print(f"{name:5} {plain:8.1f} ms   --cpu-prof {profiled:8.1f} ms   overhead {(profiled / plain - 1) * 100:+6.1f}%")
kiv = median["kiv --cpu-prof"] / median["kiv"] - 1
node = median["node --cpu-prof"] / median["node"] - 1
print(f"overhead kiv {kiv * 100:+.1f}%, node {node * 100:+.1f}%: " + ("goal met" if kiv <= node else "goal missed"))
if os.environ.get("BENCH_ROWS") == "1":
    print(f"ROW\t--cpu-prof overhead\t{kiv * 100:.1f}\t{node * 100:.1f}\t%\tnode")
PY
