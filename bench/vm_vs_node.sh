#!/usr/bin/env bash
# node:vm side by side with node, timed inside one script run by kiv and by node (the best of
# ROUNDS rounds after a warm-up), per call: vm.runInNewContext of a small script (a fresh context
# each time), createContext alone, runInContext and Script.runInContext in one context (also with
# an importModuleDynamically callback: one Script's, and a fresh one per call), and
# runInThisContext. ns per call (lower is faster).
# Usage: bench/vm_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 5), SCALE (multiplies the call counts, default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/vm.cjs" <<'JS'
const vm = require("vm");
const rounds = Number(process.env.ROUNDS || 5);
const scale = Number(process.env.SCALE || 1);
const small = "var total = 0; for (var i = 0; i < 10; i++) total += a * i; total";
let sink = 0;
function best(n, body) {
  body(Math.max(1, n / 10));
  let fastest = Infinity;
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    body(n);
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start));
  }
  return fastest / n;
}
const context = vm.createContext({ a: 2 });
const script = new vm.Script(small);
const importing = new vm.Script(small, { importModuleDynamically: () => ({}) });
const rows = [
  ["runInNewContext of a small script", best(10000 * scale, (n) => { for (let i = 0; i < n; i++) sink += vm.runInNewContext(small, { a: i }); })],
  ["createContext", best(10000 * scale, (n) => { for (let i = 0; i < n; i++) sink += vm.isContext(vm.createContext({ a: i })) ? 1 : 0; })],
  ["runInContext of a small script", best(100000 * scale, (n) => { for (let i = 0; i < n; i++) sink += vm.runInContext(small, context); })],
  ["Script.runInContext", best(100000 * scale, (n) => { for (let i = 0; i < n; i++) sink += script.runInContext(context); })],
  ["Script.runInContext, import callback", best(100000 * scale, (n) => { for (let i = 0; i < n; i++) sink += importing.runInContext(context); })],
  ["runInContext, fresh import callback", best(100000 * scale, (n) => { for (let i = 0; i < n; i++) sink += vm.runInContext(small, context, { importModuleDynamically: () => i }); })],
  ["runInThisContext of a small script", best(100000 * scale, (n) => { globalThis.a = 3; for (let i = 0; i < n; i++) sink += vm.runInThisContext(small); })],
];
for (const [name, value] of rows) console.log(`${name}\t${value.toFixed(0)}`);
if (!sink) console.log("unused");
JS

"$kiv" run "$work/vm.cjs" > "$work/kiv.txt"
node "$work/vm.cjs" > "$work/node.txt"
echo "node:vm, best of ${ROUNDS:-5} rounds (load $(cut -d' ' -f1-3 /proc/loadavg)); ns per call: lower is faster"
printf '%-40s %10s %10s\n' case kiv node
paste "$work/kiv.txt" "$work/node.txt" | while IFS=$'\t' read -r name k _ n; do
  printf '%-40s %10s %10s\n' "$name" "$k" "$n"
  bench_row "$name" "$k" "$n" ns
done
