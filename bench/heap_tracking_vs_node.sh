#!/usr/bin/env bash
# What node:inspector's heap tracking costs over a longer run: a script that allocates and drops
# objects for SECONDS (default 20) while a session tracks the heap (an update every 50 ms, each a
# full collection), under kiv, node and, when given, a baseline kiv, taking turns for ROUNDS
# rounds (default 3). Medians of the processor time (user + system) and of the updates heard; the
# updates of the last two seconds against the first two show whether an update grows dearer as the
# run goes on.
# Usage: bench/heap_tracking_vs_node.sh [path to kiv] [path to a baseline kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}" "${2:-}"
bench_work

cat > "$work/track.js" <<'JS'
const session = new (require("node:inspector").Session)();
session.connect();
const start = performance.now();
const updates = [];
session.on("HeapProfiler.lastSeenObjectId", () => updates.push(performance.now() - start));
session.post("HeapProfiler.startTrackingHeapObjects", {});
const keep = [];
const work = setInterval(() => {
  for (let i = 0; i < 200; i++)
    keep.push({ i, text: "x" + i });
  if (keep.length > 20000)
    keep.length = 0;
}, 5);
const span = Number(process.argv[2]) * 1000;
setTimeout(() => {
  clearInterval(work);
  session.post("HeapProfiler.stopTrackingHeapObjects", {});
  const within = (from, to) => updates.filter((at) => at >= from && at < to).length;
  console.log(JSON.stringify({ updates: updates.length, first: within(0, 2000), last: within(span - 2000, span) }));
}, span);
JS

python3 - "$work" "${SECONDS_TRACKED:-20}" "${ROUNDS:-3}" "$kiv" "${base:-}" <<'PY'
import json, os, statistics, subprocess, sys
work, seconds, rounds, kiv, base = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
runners = [("kiv", kiv), ("node", "node")] + ([("baseline kiv", base)] if base else [])
figures = {name: [] for name, _ in runners}
for _ in range(rounds):
    for name, program in runners:
        before = os.times()
        out = subprocess.run([program, "track.js", seconds], cwd=work, capture_output=True, text=True, check=True).stdout
        after = os.times()
        cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
        figures[name].append((cpu, json.loads(out.strip().splitlines()[-1])))
load = open("/proc/loadavg").read().split()[:3]
print(f"heap tracking for {seconds} s, medians of {rounds} runs each (load {' '.join(load)})")
print(f"{'':14} {'cpu s':>8} {'updates':>8} {'first 2 s':>10} {'last 2 s':>9}")
for name, runs in figures.items():
    med = lambda key: statistics.median(run[1][key] for run in runs)
    print(f"{name:14} {statistics.median(run[0] for run in runs):8.2f} {med('updates'):8.0f} {med('first'):10.0f} {med('last'):9.0f}")
if os.environ.get("BENCH_ROWS") == "1":
    cpu = {name: statistics.median(run[0] for run in runs) for name, runs in figures.items()}
    print(f"ROW\theap tracking for {seconds} s, processor time\t{cpu['kiv'] * 1000:.0f}\t{cpu['node'] * 1000:.0f}\tms\tnode")
PY
