#!/usr/bin/env bash
# How many samples node:inspector's Profiler takes in 50 ms of busy work at a 100 us interval, kiv
# beside node (and an unchanged kiv when given), on the machine as it is and again with LOAD busy
# shell loops (default 20) running beside it. The runtimes take turns, ROUNDS rounds (default 3) of
# RUNS runs each (default 8); medians and ranges of the counts. The sampler must keep its rate when
# the machine is loaded: kiv's median under load near node's.
# Usage: bench/cpu_profile_samples_vs_node.sh [path to kiv] [path to an unchanged kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}" "${2:-}"
bench_work

cat > "$work/count.js" <<'JS'
const inspector = require("node:inspector");
const session = new inspector.Session();
session.connect();
session.post("Profiler.enable");
session.post("Profiler.setSamplingInterval", { interval: 100 });
session.post("Profiler.start");
function busy() {
  let total = 0;
  for (let i = 0; i < 2e6; i++)
    total += Math.sqrt(i);
  return total;
}
const end = Date.now() + 50;
while (Date.now() < end)
  busy();
session.post("Profiler.stop", (error, { profile }) => console.log(profile.samples.length));
JS

loops=()
stop_loops() {
  local pid
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  loops=()
}
trap 'stop_loops; rm -rf "$work"' EXIT

names=(kiv node)
commands=("$kiv" node)
if [ -n "$base" ]; then
  names+=(base)
  commands+=("$base")
fi

measure() { # <label>
  local round run i
  for round in $(seq "${ROUNDS:-3}"); do
    for run in $(seq "${RUNS:-8}"); do
      for i in "${!names[@]}"; do
        echo "$1 ${names[$i]} $("${commands[$i]}" "$work/count.js")" >> "$work/counts"
      done
    done
  done
}

measure idle
for _ in $(seq "${LOAD:-20}"); do
  sh -c 'while :; do :; done' &
  loops+=($!)
done
sleep 1
measure loaded
load=$(cut -d' ' -f1-3 /proc/loadavg)
stop_loops

python3 - "$load" "$work/counts" <<'PY'
import os, statistics, sys
counts = {}
for line in open(sys.argv[2]):
    label, name, value = line.split()
    counts.setdefault((label, name), []).append(int(value))
print(f"samples in 50 ms at 100 us, medians (min-max) of {len(counts[('idle', 'kiv')])} runs each; load with the loops {sys.argv[1]}")
for label in ("idle", "loaded"):
    row = "  ".join(f"{name} {statistics.median(v):6.1f} ({min(v)}-{max(v)})" for (l, name), v in counts.items() if l == label)
    print(f"{label:7} {row}")
if os.environ.get("BENCH_ROWS") == "1":
    kiv, node = (statistics.median(counts[("loaded", name)]) * 20 for name in ("kiv", "node"))
    print(f"ROW\tProfiler samples under load (100 us interval)\t{kiv:.0f}\t{node:.0f}\tsamples/s\tnode")
PY
