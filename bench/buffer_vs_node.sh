#!/usr/bin/env bash
# Buffer against node, in-process timings of each operation (bench/buffer/buffer_ops.mjs: the median
# of 7 batches, each at least 20 ms): Buffer.from(string, enc) and buf.toString(enc) for utf8,
# latin1, base64 and hex on 1 KB and 1 MB, Buffer.concat of 16 parts, indexOf (a 10-byte needle at
# the end, and one byte), Buffer.compare of equal buffers, UTF-8 of non-ASCII text, the numeric
# readers and writers, alloc and allocUnsafe. The two runtimes take turns ROUNDS times (default 3);
# each row prints the best of the rounds' medians. Goal: node / kiv >= 1 on every row, >= 2 on the
# encodings.
# Usage: bench/buffer_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
script="$bench_root/bench/buffer/buffer_ops.mjs"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "${ROUNDS:-3}"); do
  "$kiv" "$script" > "$work/kiv.$round.json"
  node "$script" > "$work/node.$round.json"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$work" "${ROUNDS:-3}" "$load_before" "$load_after" <<'PY'
import json, sys
work, rounds = sys.argv[1], int(sys.argv[2])
best = {}
for who in ("kiv", "node"):
    for r in range(1, rounds + 1):
        for name, ns in json.load(open(f"{work}/{who}.{r}.json"))["rows"]:
            key = (who, name)
            best[key] = min(best.get(key, ns), ns)
names = [name for name, _ in json.load(open(f"{work}/kiv.1.json"))["rows"]]
print(f"Buffer operations, best of {rounds} rounds (load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':30} {'kiv us':>11} {'node us':>11}  node / kiv")
for name in names:
    k, n = best[("kiv", name)], best[("node", name)]
    print(f"{name:30} {k / 1e3:11.3f} {n / 1e3:11.3f}  {n / k:6.2f}x")
PY
