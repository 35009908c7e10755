#!/usr/bin/env bash
# kiv:sqlite against Deno's node:sqlite on the same statements over an in-memory database: 100,000
# inserts through one prepared statement in a transaction, all rows as objects, all rows as value
# arrays, and a point query by primary key 100,000 times. Each runtime runs ROUNDS processes (3
# unless set), taking turns; a row is the median over them of each process's median of 5 rounds.
#   bench/sqlite_vs_deno.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_kiv "${1:-}"
bench_deno
[ -n "$deno" ] || { echo "no Deno: run scripts/setup" >&2; exit 1; }
bench_work
script="$bench_root/bench/sqlite/workloads.mjs"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "${ROUNDS:-3}"); do
  "$kiv" "$script" > "$work/kiv.$round.json"
  "$deno" run --allow-all "$script" > "$work/deno.$round.json"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$work" "${ROUNDS:-3}" "$load_before" "$load_after" <<'PY'
import json, os, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {}
for who in ("kiv", "deno"):
    for r in range(1, rounds + 1):
        for name, ns in json.load(open(f"{work}/{who}.{r}.json"))["rows"]:
            times.setdefault((who, name), []).append(ns)
names = [name for name, _ in json.load(open(f"{work}/kiv.1.json"))["rows"]]
print(f"SQLite, medians of {rounds} processes (load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':30} {'kiv ms':>10} {'deno ms':>10}  deno / kiv")
for name in names:
    k, d = statistics.median(times[("kiv", name)]), statistics.median(times[("deno", name)])
    print(f"{name:30} {k / 1e6:10.2f} {d / 1e6:10.2f}  {d / k:6.2f}x")
if os.environ.get("BENCH_ROWS") == "1":
    for name in names:
        k, d = statistics.median(times[("kiv", name)]), statistics.median(times[("deno", name)])
        print(f"ROW\tsqlite {name}\t{k / 1e6:.4g}\t{d / 1e6:.4g}\tms\tdeno")
PY
