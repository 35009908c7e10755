#!/usr/bin/env bash
# The event loop against node, one hyperfine run per workload: an empty module (start, one empty
# turn, exit), a chain of 1,000,000 setImmediate callbacks (a million turns), 100,000 setTimeout
# timers with spread delays of 0 to 49 ms (armed at once, fired in order, checked at exit), and
# 100,000 zero-delay timers (arming and firing only, no waiting). `timeouts_padded` checks the spread
# timers with a 100 ms timer instead: its floor is start-up + arming + a 100 ms sleep for both
# runtimes, so its ratio says how long the sleep is rather than how fast the timers are (kept to
# compare with older figures).
# With a second kiv (the baseline) it runs too, and its ratio is printed beside. The figures are
# medians over ROUNDS rounds of RUNS runs each, the commands taking turns round by round, so that a
# change of the machine's load meets them all alike; the load average is printed with each row.
# Usage: bench/timers_vs_node.sh [path to kiv] [baseline kiv]
#   (default: build/kiv; RUNS, ROUNDS and WORKLOADS choose)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node
bench_kiv "${1:-}" "${2:-}"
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
process.on('exit', () => { if (fired !== 100_000) throw new Error('timers misfired'); });
JS
cat >"$work/timeouts_due.mjs" <<'JS'
let fired = 0;
for (let i = 0; i < 100_000; i++) setTimeout(() => { fired++; }, 0);
process.on('exit', () => { if (fired !== 100_000) throw new Error('timers misfired'); });
JS
cat >"$work/timeouts_padded.mjs" <<'JS'
let fired = 0;
for (let i = 0; i < 100_000; i++) setTimeout(() => { fired++; }, i % 50);
setTimeout(() => { if (fired !== 100_000) throw new Error('timers misfired'); }, 100);
JS

for workload in ${WORKLOADS:-empty immediates timeouts timeouts_due timeouts_padded}; do
  commands=(-n kiv "$kiv $work/$workload.mjs")
  [ -n "$base" ] && commands+=(-n base "$base $work/$workload.mjs")
  commands+=(-n node "node $work/$workload.mjs")
  for round in $(seq "${ROUNDS:-1}"); do
    hyperfine --shell=none --warmup 2 --runs "${RUNS:-10}" --export-json "$work/$workload.$round.json" "${commands[@]}" >/dev/null
  done
  python3 - "$workload" "$(cut -d' ' -f1-3 /proc/loadavg)" "$work/$workload".*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[3:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
median = {name: statistics.median(t) * 1e3 for name, t in times.items()}
line = f"{sys.argv[1]:<15} kiv {median['kiv']:8.1f} ms  node {median['node']:8.1f} ms  node / kiv {median['node'] / median['kiv']:.2f}x"
if "base" in median:
    line += f"  (base {median['base']:.1f} ms, {median['node'] / median['base']:.2f}x)"
print(line + f"  load {sys.argv[2]}")
PY
done
