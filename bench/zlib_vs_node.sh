#!/usr/bin/env bash
# node:zlib against node, in-process timings (bench/zlib/zlib_ops.mjs: the median of 5 runs after a
# warm-up): gzipSync/gunzipSync, deflate at level 1, brotli at quality 4 both ways and the callback
# forms on 10 MB of text, gzipSync/gunzipSync of 1 KB, crc32 of 10 MB. The two runtimes take turns
# ROUNDS times (default 3); each row prints the best of the rounds. Goal: node / kiv >= 1.
# Usage: bench/zlib_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
script="$bench_root/bench/zlib/zlib_ops.mjs"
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
            best[(who, name)] = min(best.get((who, name), ns), ns)
names = [name for name, _ in json.load(open(f"{work}/kiv.1.json"))["rows"]]
print(f"node:zlib, best of {rounds} rounds (load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':30} {'kiv ms':>10} {'node ms':>10}  node / kiv")
for name in names:
    k, n = best[("kiv", name)], best[("node", name)]
    print(f"{name:30} {k / 1e6:10.3f} {n / 1e6:10.3f}  {n / k:6.2f}x")
PY
