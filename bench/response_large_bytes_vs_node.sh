#!/usr/bin/env bash
# new Response(bytes) of a large buffer: the same buffer every call (a handler answering each
# request with it), the buffer changed at its last byte before each call (the worst case: all the
# bytes compared, then copied), 1 MiB, and a read of the body; kiv (and a baseline kiv, when
# given) against node: the median milliseconds per call, ROUNDS rounds (default 3) taking turns.
# Usage: bench/response_large_bytes_vs_node.sh [path to kiv] [path to a baseline kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}" "${2:-}"
bench_work

cat > "$work/responses.mjs" <<'JS'
const rows = [];
let sink = 0;
async function time(name, count, f) {
  await f(-1);
  const each = [];
  for (let i = 0; i < count; i++) {
    const start = process.hrtime.bigint();
    await f(i);
    each.push(Number(process.hrtime.bigint() - start));
  }
  each.sort((a, b) => a - b);
  rows.push([name, each[count >> 1]]);
}
const big = new Uint8Array(100 << 20).fill(7);
const mib = new Uint8Array(1 << 20).fill(7);
await time("new Response(100 MB), same buffer", 15, () => { sink += new Response(big).bodyUsed ? 0 : 1; });
await time("new Response(100 MB), last byte changed", 15, (i) => { big[big.length - 1] = i & 255; sink += new Response(big).bodyUsed ? 0 : 1; });
await time("new Response(1 MiB), same buffer", 200, () => { sink += new Response(mib).bodyUsed ? 0 : 1; });
await time("new Response(100 MB).arrayBuffer()", 15, async () => { sink += (await new Response(big).arrayBuffer()).byteLength; });
console.log(JSON.stringify({ rows, sink: sink > 0 }));
JS

runners=(kiv node)
[ -n "$base" ] && runners=(kiv base node)
for round in $(seq "${ROUNDS:-3}"); do
  for who in "${runners[@]}"; do
    case $who in
      kiv) "$kiv" "$work/responses.mjs" ;;
      base) "$base" "$work/responses.mjs" ;;
      node) node "$work/responses.mjs" ;;
    esac > "$work/$who.$round.json"
  done
done
python3 - "$work" "${ROUNDS:-3}" "$(cut -d' ' -f1-3 /proc/loadavg)" "${runners[@]}" <<'PY'
import json, os, statistics, sys
work, rounds, load, runners = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
times = {}
for who in runners:
    for r in range(1, rounds + 1):
        for name, ns in json.load(open(f"{work}/{who}.{r}.json"))["rows"]:
            times.setdefault((who, name), []).append(ns)
names = [name for name, _ in json.load(open(f"{work}/kiv.1.json"))["rows"]]
print(f"Large Response bodies, ms per call, median of {rounds} rounds (load {load})")
print(f"{'':40}" + "".join(f"{who:>10}" for who in runners) + "  node / kiv")
for name in names:
    m = {who: statistics.median(times[(who, name)]) / 1e6 for who in runners}
    print(f"{name:40}" + "".join(f"{m[who]:10.2f}" for who in runners) + f"  {m['node'] / m['kiv']:6.2f}x")
    if os.environ.get("BENCH_ROWS") == "1":
        print(f"ROW\t{name}\t{m['kiv']:.3f}\t{m['node']:.3f}\tms\tnode")
PY
