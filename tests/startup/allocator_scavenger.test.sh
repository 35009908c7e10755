#!/usr/bin/env bash
# The allocator's scavenger thread is not made for a script that ends without waiting or
# collecting, and it runs as soon as the process first waits for events or collects garbage
# (src/engine/vm_setup.cpp). Threads are counted from /proc/self/task; the collector's own helper
# threads are turned off so that the thread a collection adds can only be the scavenger.
set -euo pipefail
case "$KIV" in /*) ;; *) KIV=$PWD/$KIV ;; esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat > "$scratch/threads.js" <<'JS'
const fs = require("fs");
const threads = () => fs.readdirSync("/proc/self/task").length;
const seen = [threads()];
if (process.argv[2] === "collect") {
  Kiv.gc(true);
  seen.push(threads());
}
if (process.argv[2] === "wait")
  setTimeout(() => console.log(seen.concat(threads()).join(" ")), 10);
else
  console.log(seen.join(" "));
JS

export KIV_JSC_useConcurrentGC=false KIV_JSC_numberOfGCMarkers=1
# mode|expected thread counts: at start, then after the collection or the wait
cases=("none|1" "collect|1 2" "wait|1 2")
for row in "${cases[@]}"; do
  mode=${row%%|*} want=${row#*|}
  got=$("$KIV" run "$scratch/threads.js" "$mode" 2>&1) || { fail "$mode: exit $? ($got)"; continue; }
  [ "$got" = "$want" ] || fail "$mode: thread counts '$got', want '$want'"
done

# A worker's loop waits as well; the process still ends normally with the scavenger running.
cat > "$scratch/worker.js" <<'JS'
const { Worker } = require("worker_threads");
const w = new Worker("require('worker_threads').parentPort.postMessage(Array(1e5).fill(1).length)", { eval: true });
w.on("message", (n) => console.log(n));
JS
got=$("$KIV" run "$scratch/worker.js" 2>&1) || fail "worker: exit $?"
[ "$got" = "100000" ] || fail "worker: printed '$got'"

[ "$failures" -eq 0 ] && echo "all allocator scavenger checks passed"
exit $((failures > 0))
