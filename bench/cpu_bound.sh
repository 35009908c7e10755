#!/usr/bin/env bash
# The engine's speed on CPU-bound work: one plain JavaScript script run by kiv and by node in one
# hyperfine run (no goal; start-up is a few per cent of a run). The script times its own kernels
# (recursive calls, a typed-array sieve, number sorting, string building and splitting, Map and object
# churn, a JSON round trip, regular expressions) and prints a checksum both runtimes must agree on;
# `KERNELS=1` also prints each kernel's time under each runtime, from one extra run.
# Usage: bench/cpu_bound.sh [path to kiv]   (default: build/kiv)
# Environment: RUNS (default 10), WARMUP (default 2), SCALE (work multiplier, default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node
bench_kiv "${1:-}"
bench_work

cat > "$work/cpu.js" <<'JS'
const scale = Number(process.env.SCALE || 1);
const times = [];
let checksum = 0;
function kernel(name, run) {
  const start = Date.now();
  const result = run();
  times.push(`${name} ${Date.now() - start} ms`);
  checksum = (checksum * 31 + (result >>> 0)) >>> 0;
}
// A seeded generator, so both runtimes see the same numbers.
let seed = 12345;
const random = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;

kernel("fib", () => {
  const fib = (n) => (n < 2 ? n : fib(n - 1) + fib(n - 2));
  let total = 0;
  for (let i = 0; i < scale; i++) total += fib(32);
  return total;
});
kernel("sieve", () => {
  let count = 0;
  for (let round = 0; round < 3 * scale; round++) {
    const limit = 3_000_000;
    const composite = new Uint8Array(limit + 1);
    count = 0;
    for (let i = 2; i <= limit; i++) {
      if (composite[i]) continue;
      count++;
      for (let j = i * i; j <= limit; j += i) composite[j] = 1;
    }
  }
  return count;
});
kernel("sort", () => {
  let total = 0;
  for (let round = 0; round < 2 * scale; round++) {
    const numbers = Array.from({ length: 300_000 }, () => random());
    numbers.sort((a, b) => a - b);
    total += Math.floor(numbers[1000] * 1e6);
  }
  return total;
});
kernel("strings", () => {
  let total = 0;
  for (let round = 0; round < 4 * scale; round++) {
    const parts = [];
    for (let i = 0; i < 100_000; i++) parts.push(`item-${i}-${(i * 7) % 13}`);
    const text = parts.join(",");
    total += text.split(",").filter((part) => part.endsWith("-3")).length + text.length;
  }
  return total;
});
kernel("maps", () => {
  let total = 0;
  for (let round = 0; round < 3 * scale; round++) {
    const map = new Map();
    for (let i = 0; i < 200_000; i++) map.set(`k${i % 50_000}`, { index: i, even: i % 2 === 0 });
    for (const [, value] of map) if (value.even) total += value.index;
  }
  return total;
});
kernel("json", () => {
  const records = Array.from({ length: 20_000 }, (_, i) => ({ id: i, name: `name ${i}`, tags: ["a", "b", String(i % 7)], score: i / 3 }));
  let total = 0;
  for (let round = 0; round < 5 * scale; round++) {
    const copy = JSON.parse(JSON.stringify(records));
    total += copy.length + copy[round].id;
  }
  return total;
});
kernel("regexp", () => {
  const line = "2024-01-02 user=alice id=42 action=login ok; 2024-01-03 user=bob id=7 action=logout ok; ";
  const text = line.repeat(5_000);
  let total = 0;
  for (let round = 0; round < 4 * scale; round++) {
    for (const match of text.matchAll(/user=(\w+) id=(\d+)/g)) total += match[1].length + Number(match[2]);
  }
  return total;
});
console.log(`checksum ${checksum}`);
if (process.env.KERNELS) console.log(times.join("\n"));
JS

cd "$work"
want=$(SCALE=${SCALE:-1} KERNELS= node cpu.js)
got=$(SCALE=${SCALE:-1} KERNELS= "$kiv" run cpu.js 2>&1 || true)
[ "$got" = "$want" ] || { echo "kiv printed '$(printf '%s' "$got" | head -3)', node printed '$want'" >&2; exit 1; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
SCALE=${SCALE:-1} KERNELS= hyperfine --shell=none --warmup "${WARMUP:-2}" --runs "${RUNS:-10}" --export-json "$work/result.json" \
  -n kiv "$kiv run cpu.js" -n node "node cpu.js" >/dev/null
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work/result.json" "$load_before" "$load_after" <<'PY'
import json, os, sys
rows = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
runs = len(rows["kiv"]["times"])
print(f"CPU-bound script, {runs} runs per row (load average before {sys.argv[2]}, after {sys.argv[3]})")
print(f"{'':5} {'mean ms':>9} {'sd':>7} {'min ms':>9}")
for name in ("kiv", "node"):
    r = rows[name]
    print(f"{name:5} {r['mean'] * 1e3:9.1f} {(r['stddev'] or 0) * 1e3:7.1f} {r['min'] * 1e3:9.1f}")
print(f"node / kiv: {rows['node']['mean'] / rows['kiv']['mean']:.2f}x (above 1: kiv is faster)")
if os.environ.get("BENCH_ROWS") == "1":
    print(f"ROW\tCPU-bound script (mean of {runs} runs)\t{rows['kiv']['mean'] * 1e3:.0f}\t{rows['node']['mean'] * 1e3:.0f}\tms\tnode")
PY
if [ -n "${KERNELS:-}" ]; then
  echo "kernels, one run each:"
  paste <(echo "kiv"; SCALE=${SCALE:-1} KERNELS=1 "$kiv" run cpu.js | tail -n +2) \
        <(echo "node"; SCALE=${SCALE:-1} KERNELS=1 node cpu.js | tail -n +2)
fi
