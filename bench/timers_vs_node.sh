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

bench_vs_node 2 10 15 ${WORKLOADS:-empty immediates timeouts timeouts_due timeouts_padded}
