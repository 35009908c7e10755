#!/usr/bin/env bash
# Writing the heap snapshot of a ~100 MB heap (700,000 objects of one class, each with a string and
# a two-element array, linked into a tree), kiv against node. Usage:
#   bench/heap_snapshot_vs_node.sh [path/to/kiv] [baseline kiv]
# First v8.writeHeapSnapshot() alone, timed inside each program (median of RUNS runs, default 5),
# then whole runs that write it at exit: `kiv --heap-prof` against node calling
# v8.writeHeapSnapshot() as its last step (medians).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node
bench_kiv "${1:-}" "${2:-}"
bench_work "snapshots"
runs=${RUNS:-5}

cat > "$work/heap.js" <<'SCRIPT'
const v8 = require("node:v8");
class Row {
  constructor(i) { this.id = i; this.name = "row " + i; this.tags = [i, i + 1]; this.parent = null; }
}
const rows = [];
for (let i = 0; i < 700000; i++) {
  const row = new Row(i);
  if (i) row.parent = rows[i >> 1];
  rows.push(row);
}
globalThis.rows = rows;
if (process.env.SNAPSHOT) {
  const start = process.hrtime.bigint();
  v8.writeHeapSnapshot(process.env.SNAPSHOT);
  console.log((Number(process.hrtime.bigint() - start) / 1e6).toFixed(0));
}
SCRIPT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The median of `runs` runs of a command, in milliseconds: its own printed time, or with WHOLE=1 the
# whole run's wall time.
timed() {
  for _ in $(seq "$runs"); do
    if [ -n "${WHOLE:-}" ]; then
      local start end
      start=$(date +%s%N)
      "$@" >/dev/null 2>&1
      end=$(date +%s%N)
      echo $(((end - start) / 1000000))
    else
      SNAPSHOT="$work/out.heapsnapshot" "$@"
    fi
    rm -f "$work"/*.heapsnapshot
  done | median
}

kiv_write=$(timed "$kiv" "$work/heap.js")
node_write=$(timed node "$work/heap.js")
line=$(printf 'writeHeapSnapshot   kiv %6s ms' "$kiv_write")
[ -n "$base" ] && line+=$(printf '  base %6s ms' "$(timed "$base" "$work/heap.js")")
echo "$line  node $node_write ms"
bench_row "v8.writeHeapSnapshot() of a 100 MB heap" "$kiv_write" "$node_write" ms

cat > "$work/node_at_exit.js" <<SCRIPT
require("$work/heap.js");
require("node:v8").writeHeapSnapshot("$work/node.heapsnapshot");
SCRIPT
kiv_exit=$(cd "$work" && WHOLE=1 timed "$kiv" --heap-prof --heap-prof-name=exit.heapsnapshot "$work/heap.js")
node_exit=$(cd "$work" && WHOLE=1 timed node "$work/node_at_exit.js")
echo "whole run, snapshot at exit   kiv --heap-prof $kiv_exit ms  node $node_exit ms"
bench_row "a 100 MB heap run and written at exit (kiv --heap-prof)" "$kiv_exit" "$node_exit" ms
