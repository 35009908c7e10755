#!/usr/bin/env bash
# Start-up of kiv against node, all rows in one hyperfine run: `--version` (the process and its
# libraries, no engine) and an empty JavaScript file (`kiv run empty.js` against `node empty.js`,
# both run from the file's folder). Goal for the empty file: node / kiv >= 4. A statically linked
# empty C program (when a C compiler can make one) is the floor of any process start.
# Usage: bench/startup.sh [path to kiv] [path to a baseline kiv]   (default: build/kiv)
# A baseline adds its rows ("base ..."), measured in the same run, for before/after figures.
# Environment: RUNS (runs per row, default 100), WARMUP (default 10).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node
bench_kiv "${1:-}" "${2:-}"
bench_work
: > "$work/empty.js"
cd "$work"
for k in "$kiv" ${base:+"$base"}; do
  out=$("$k" run empty.js 2>&1) || { echo "$k run empty.js failed: $out" >&2; exit 1; }
  [ -z "$out" ] || { echo "$k run empty.js printed: $out" >&2; exit 1; }
done

args=(-n "kiv --version" "$kiv --version" -n "node --version" "node --version"
      -n "kiv empty.js" "$kiv run empty.js" -n "node empty.js" "node empty.js")
printf 'int main(void) { return 0; }\n' > "$work/empty.c"
if cc -O2 -static -o "$work/empty_static" "$work/empty.c" 2>/dev/null; then
  args+=(-n "empty static program" "$work/empty_static")
fi
[ -n "$base" ] && args+=(-n "base --version" "$base --version" -n "base empty.js" "$base run empty.js")
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
hyperfine --shell=none --warmup "${WARMUP:-10}" --runs "${RUNS:-100}" --export-json "$work/result.json" \
  "${args[@]}" >/dev/null
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work/result.json" "$load_before" "$load_after" <<'PY'
import json, os, sys
rows = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
runs = len(next(iter(rows.values()))["times"])
print(f"Start-up, {runs} runs per row (load average before {sys.argv[2]}, after {sys.argv[3]})")
print(f"{'':20} {'mean ms':>9} {'sd':>6} {'min ms':>8} {'median':>8}  node / row")
def show(name, r, ratio=""):
    print(f"{name:20} {r['mean'] * 1e3:9.2f} {(r['stddev'] or 0) * 1e3:6.2f} {r['min'] * 1e3:8.2f} {r['median'] * 1e3:8.2f}  {ratio}")
for kind in ("--version", "empty.js"):
    node = rows[f"node {kind}"]
    for who in ("kiv", "base", "node"):
        r = rows.get(f"{who} {kind}")
        if r:
            show(f"{who} {kind}", r, f"{node['mean'] / r['mean']:.2f}x (min {node['min'] / r['min']:.2f}x)" if who != "node" else "")
if "empty static program" in rows:
    show("empty static program", rows["empty static program"])
if os.environ.get("BENCH_ROWS") == "1":
    for kind, what in (("--version", "--version"), ("empty.js", "an empty file")):
        print(f"ROW\t{what} (median)\t{rows[f'kiv {kind}']['median'] * 1e3:.2f}\t{rows[f'node {kind}']['median'] * 1e3:.2f}\tms\tnode")
PY
