#!/usr/bin/env bash
# Values posted to a worker against node, milliseconds per value: the parent posts one value, the
# worker reads it and answers with its length, COUNT times one after another. Shapes: a million
# small integers, doubles and short strings, 100,000 small objects (plain values, copied without
# the byte form), 100,000 nested arrays and a Map of 100,000 entries (the byte form). The best of
# ROUNDS runs.
# Usage: bench/worker_clone_vs_node.sh [path to kiv]   (COUNT and ROUNDS choose)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/clone.cjs" <<'JS'
const { Worker } = require("worker_threads");
const count = Number(process.env.COUNT || 5);
const shapes = [
  ["ints", () => Array.from({ length: 1e6 }, (_, i) => i)],
  ["doubles", () => Array.from({ length: 1e6 }, (_, i) => i + 0.5)],
  ["strings", () => Array.from({ length: 1e6 }, (_, i) => "s" + i)],
  ["objects", () => Array.from({ length: 1e5 }, (_, i) => ({ a: i, b: "x" + i }))],
  ["nested", () => Array.from({ length: 1e5 }, (_, i) => [i, i + 1, [i]])],
  ["map", () => new Map(Array.from({ length: 1e5 }, (_, i) => [i, "v" + i]))],
];
const worker = new Worker("const { parentPort } = require('worker_threads'); parentPort.on('message', (v) => parentPort.postMessage(v.length ?? v.size));", { eval: true });
const answer = () => new Promise((resolve) => worker.once("message", resolve));
(async () => {
  const rows = [];
  for (const [name, make] of shapes) {
    const value = make();
    worker.postMessage(value);
    await answer();
    const start = process.hrtime.bigint();
    for (let i = 0; i < count; i++) {
      worker.postMessage(value);
      await answer();
    }
    rows.push([name, Number(process.hrtime.bigint() - start) / count]);
  }
  await worker.terminate();
  console.log(JSON.stringify({ rows }));
})();
JS

bench_rows_vs_node "$work/clone.cjs" "Values posted to a worker (${COUNT:-5} each, answered)" "ms" 1000000
