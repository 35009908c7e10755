#!/usr/bin/env bash
# EventEmitter.emit with 0, 1 and 3 listeners (and one argument), timed inside one script run by kiv
# and by node: nanoseconds per emit, the best of ROUNDS rounds of COUNT emits after a warm-up.
# Then emit with 3 to 8 values to 1 and 3 listeners: each row has its own emit call site, while
# emit itself sees every count, as in a program.
# Usage: bench/events_emit_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: COUNT (default 5000000), ROUNDS (default 5).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/emit.cjs" <<'JS'
const EventEmitter = require("events");
const count = Number(process.env.COUNT || 5000000);
const rounds = Number(process.env.ROUNDS || 5);
let sink = 0;
const rows = [];
for (const listeners of [0, 1, 3]) {
  const emitter = new EventEmitter();
  for (let i = 0; i < listeners; i++) emitter.on("tick", (value) => { sink += value; });
  for (let i = 0; i < 100000; i++) emitter.emit("tick", 1);
  let best = Infinity;
  for (let round = 0; round < rounds; round++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < count; i++) emitter.emit("tick", 1);
    best = Math.min(best, Number(process.hrtime.bigint() - start) / count);
  }
  rows.push(best.toFixed(2));
}
console.log(rows.join(" "), sink > 0);
JS

read -r k0 k1 k3 _ <<<"$("$kiv" run "$work/emit.cjs")"
read -r n0 n1 n3 _ <<<"$(node "$work/emit.cjs")"
echo "EventEmitter.emit, ns per call (best of ${ROUNDS:-5} rounds of ${COUNT:-5000000}; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-12s %8s %8s %8s\n' listeners kiv node node/kiv
for row in "0 $k0 $n0" "1 $k1 $n1" "3 $k3 $n3"; do
  set -- $row
  printf '%-12s %8s %8s %7.2fx\n' "$1" "$2" "$3" "$(echo "$3 / $2" | bc -l)"
  bench_row "emit to $1 listener$([ "$1" = 1 ] || echo s)" "$2" "$3" ns
done

cat > "$work/values.cjs" <<'JS'
const EventEmitter = require("events");
const count = Number(process.env.COUNT || 5000000) / 5;
const rounds = Number(process.env.ROUNDS || 5);
const state = { sink: 0 };
const rows = [];
for (const listeners of [1, 3]) {
  for (const values of [3, 4, 5, 6, 8]) {
    const emitter = new EventEmitter();
    for (let i = 0; i < listeners; i++) emitter.on("tick", function (a) { state.sink += a + arguments.length; });
    const list = Array.from({ length: values }, (_, i) => i + 1).join(", ");
    const loop = new Function("e", "n", `for (let i = 0; i < n; i++) e.emit("tick", ${list});`);
    loop(emitter, 100000);
    let best = Infinity;
    for (let round = 0; round < rounds; round++) {
      const start = process.hrtime.bigint();
      loop(emitter, count);
      best = Math.min(best, Number(process.hrtime.bigint() - start) / count);
    }
    rows.push([`emit ${values} values to ${listeners} listener${listeners === 1 ? "" : "s"}`, best]);
  }
}
if (!(state.sink > 0)) throw new Error("no listener ran");
console.log(JSON.stringify({ rows }));
JS
echo
bench_rows_vs_node "$work/values.cjs" "EventEmitter.emit with several values, ns per call" ns 1
