#!/usr/bin/env bash
# Start-up of `kiv run` on generated module graphs of N modules (default 1,000) against `node` on
# the same files: an ES module graph and a CommonJS graph of plain JavaScript, and a TypeScript copy
# of the ES graph (kiv only; node cannot run it), and a CommonJS graph of modules holding 40 small
# functions each ("CJS40": more functions to compile per byte), and a chain of CHAIN (default 300)
# TypeScript modules of ~30 KB, each importing the next ("TSchain", kiv only: one import at a time,
# so nothing runs beside a module's load). kiv runs with a cold transpiler cache (emptied
# before every run) and a warm one. Each module is ~4.5 KB, above the cache's 4,096-byte minimum.
# Usage: bench/module_graph_startup.sh [path to kiv] [path to a baseline kiv]   (default: build/kiv)
# A baseline adds its cold and warm rows ("base ... cold/warm", with a warm cache of its own),
# measured in the same hyperfine runs, for before/after figures side by side.
# Environment: MODULES (graph size), RUNS (runs per row), ROUNDS (rounds the runs are split over),
# KEEP=1 keeps the graphs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
modules=${MODULES:-1000}
runs=${RUNS:-20}
bench_need hyperfine node python3
bench_kiv "${1:-}" "${2:-}"
bench_work graphs

# Module i imports modules 2i+1 and 2i+2 (a binary tree over N modules); the entry imports module 0
# and prints the sum over the tree, so every module is evaluated.
python3 - "$work" "$modules" <<'PY'
import os, sys
work, n = sys.argv[1], int(sys.argv[2])

def body(i, ts, small=False):
    t = (lambda s: s) if ts else (lambda s: "")
    lines = []
    if small:
        # 40 small functions (~4 KB a module): many function bodies to parse per byte.
        for k in range(40):
            lines.append(f"function helper{k}(value, scale) {{\n"
                         f"  const total = value * {k + 1} + scale;\n"
                         f"  return total > 1000 ? total % 997 : total + {k};\n}}")
        lines.append(f"const table = [{', '.join(str((i * 7 + k) % 97) for k in range(40))}];")
        return "\n".join(lines)
    for k in range(24):
        lines.append(f"function helper{k}(value{t(': number')}, scale{t(': number')}){t(': number')} {{\n"
                     f"  let total = value * {k + 1} + scale;\n"
                     f"  for (let step = 0; step < {k % 5 + 1}; step++) total = (total * 31 + step) % 1000003;\n"
                     f"  return total;\n}}")
    lines.append(f"const table{t(': number[]')} = [{', '.join(str((i * 7 + k) % 97) for k in range(40))}];")
    return "\n".join(lines)

def write(kind, ext, entry_ext, ts=False, small=False):
    d = os.path.join(work, kind)
    os.makedirs(d)
    for i in range(n):
        kids = [c for c in (2 * i + 1, 2 * i + 2) if c < n]
        parts = []
        if kind in ("cjs", "cjs40"):
            for c in kids:
                parts.append(f"const m{c} = require('./m{c}{ext}');")
        else:
            for c in kids:
                parts.append(f"import {{ value as m{c} }} from './m{c}{ext if not ts else '.ts'}';")
        parts.append(body(i, ts, small))
        own = f"helper{i % 24}({i}, table[{i % 40}]) % 7 + 1"
        total = " + ".join([own] + [f"m{c}{'.value' if kind != 'esm' and kind != 'ts' else ''}" for c in kids])
        if kind in ("cjs", "cjs40"):
            parts.append(f"exports.value = {total};")
        else:
            parts.append(f"export const value = {total};")
        with open(os.path.join(d, f"m{i}{ext}"), "w") as f:
            f.write("\n".join(parts) + "\n")
    with open(os.path.join(d, f"entry{entry_ext}"), "w") as f:
        if kind in ("cjs", "cjs40"):
            f.write(f"console.log(require('./m0{ext}').value);\n")
        else:
            f.write(f"import {{ value }} from './m0{ext}';\nconsole.log(value);\n")

write("esm", ".mjs", ".mjs")
write("cjs", ".cjs", ".cjs")
write("ts", ".ts", ".ts", ts=True)
write("cjs40", ".cjs", ".cjs", small=True)

# The chain: 130 typed functions and a class per module.
chain = int(os.environ.get("CHAIN", "300"))
d = os.path.join(work, "tschain")
os.makedirs(d)
for i in range(chain):
    parts = [f"import {{ value as next }} from './c{i + 1}.ts';"] if i + 1 < chain else []
    parts.append(f"export interface Shape{i} {{ width: number; height: number; label?: string }}")
    for k in range(130):
        parts.append(f"export function calc{k}(shape: Shape{i}, scale: number): number {{\n"
                     f"  let total: number = shape.width * {k + 1} + scale;\n"
                     f"  for (let step: number = 0; step < {k % 5 + 1}; step++) total = (total * 31 + step) % 1000003;\n"
                     f"  return total + shape.height;\n}}")
    parts.append(f"class Box{i} {{ constructor(public w: number, private h: number) {{}} area(): number {{ return this.w * this.h; }} }}")
    own = f"calc{i % 130}({{ width: {i}, height: 2 }}, 3) % 7 + new Box{i}(1, 2).area()"
    parts.append(f"export const value: number = {own}" + (" + next;" if i + 1 < chain else ";"))
    with open(os.path.join(d, f"c{i}.ts"), "w") as f:
        f.write("\n".join(parts) + "\n")
with open(os.path.join(d, "entry.ts"), "w") as f:
    f.write("import { value } from './c0.ts';\nconsole.log(value);\n")
# What node prints for the chain's sum, for the check below.
total = 0
for i in reversed(range(chain)):
    k = i % 130
    t = i * (k + 1) + 3
    for step in range(k % 5 + 1):
        t = (t * 31 + step) % 1000003
    total = (t + 2) % 7 + 2 + total
with open(os.path.join(d, "want"), "w") as f:
    f.write(str(total))
PY

cache=$work/cache
esm_want=$(node "$work/esm/entry.mjs")
cjs40_want=$(node "$work/cjs40/entry.cjs")
base_cache=$work/base-cache
for graph in "esm/entry.mjs" "cjs/entry.cjs" "ts/entry.ts" "cjs40/entry.cjs" "tschain/entry.ts"; do
  want=$esm_want
  [ "${graph%%/*}" = cjs40 ] && want=$cjs40_want
  [ "${graph%%/*}" = tschain ] && want=$(cat "$work/tschain/want")
  [ -n "$base" ] && KIV_RUNTIME_TRANSPILER_CACHE_PATH=$base_cache "$base" run "$work/$graph" >/dev/null 2>&1
  got=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH=$cache "$kiv" run "$work/$graph" 2>&1 || true)
  if [ "$got" != "$want" ]; then
    echo "kiv run $graph printed '$(printf '%s' "$got" | head -3)' (node prints $want); that row is skipped" >&2
    eval "skip_${graph%%/*}=1"
  fi
done

args=()
cold=()
add() { args+=(-n "$1" "$2"); }
add_cold() { cold+=(-n "$1" "$2"); }
# One graph's rows: kiv (and base) cold and warm, unless skipped (SKIP names skip_NAME).
graph_rows() {
  local label=$1 skip=$2 entry=$3
  [ -n "${!skip:-}" ] && return
  add_cold "kiv $label cold" "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/cold $kiv run $work/$entry"
  [ -n "$base" ] && add_cold "base $label cold" "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/cold $base run $work/$entry"
  add "kiv $label warm" "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$cache $kiv run $work/$entry"
  [ -n "$base" ] && add "base $label warm" "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$base_cache $base run $work/$entry"
  return 0
}
graph_rows ES skip_esm esm/entry.mjs
add "node ES" "node $work/esm/entry.mjs"
graph_rows CJS skip_cjs cjs/entry.cjs
add "node CJS" "node $work/cjs/entry.cjs"
graph_rows CJS40 skip_cjs40 cjs40/entry.cjs
add "node CJS40" "node $work/cjs40/entry.cjs"
graph_rows TS skip_ts ts/entry.ts
graph_rows TSchain skip_tschain tschain/entry.ts

# The runs are split over ROUNDS rounds (default 6), each running every row in turn, so that a change
# of the machine's load reaches all rows alike; the medians are over all rounds. The cold rows come
# last in a round and empty their cache directory before every run (the transpiled texts and the
# engine's compiled code beside them); the files they write are flushed before the next round.
rounds=${ROUNDS:-6}
per_round=$(( (runs + rounds - 1) / rounds ))
load_before=$(cut -d' ' -f1 /proc/loadavg)
# Every other round runs the rows in the opposite order, so no row always follows the same one.
reversed=()
for ((i = ${#args[@]} - 3; i >= 0; i -= 3)); do reversed+=("${args[@]:i:3}"); done
for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then order=("${args[@]}"); else order=("${reversed[@]}"); fi
  hyperfine --shell=none --warmup 1 --runs "$per_round" --export-json "$work/warm-$round.json" "${order[@]}" >/dev/null
  hyperfine --shell=none --warmup 1 --runs "$per_round" --prepare "rm -rf $work/cold" --export-json "$work/cold-$round.json" "${cold[@]}" >/dev/null
  sync
done

python3 - "$work" "$rounds" "$modules" <<'PY'
import json, os, statistics, sys
work, rounds, n = sys.argv[1], int(sys.argv[2]), sys.argv[3]
times = {}
for round in range(1, rounds + 1):
    for part in ("warm", "cold"):
        for r in json.load(open(f"{work}/{part}-{round}.json"))["results"]:
            times.setdefault(r["command"], []).extend(r["times"])
rows = {name: {"median": statistics.median(t), "mean": statistics.mean(t), "stddev": statistics.pstdev(t), "min": min(t)} for name, t in times.items()}
print(f"Start-up on a {n}-module graph (median, mean ± sd, min; {len(next(iter(times.values())))} runs in {rounds} rounds; ratios of medians)")
print(f"{'':17} {'median ms':>9} {'mean ms':>9} {'sd':>6} {'min ms':>8}  vs node")
for kind in ("ES", "CJS", "CJS40", "TS", "TSchain"):
    node = rows.get(f"node {kind}")
    for name in (f"kiv {kind} cold", f"base {kind} cold", f"kiv {kind} warm", f"base {kind} warm", f"node {kind}"):
        r = rows.get(name)
        if not r:
            continue
        ratio = f"{node['median'] / r['median']:.2f}x faster" if node and name != f"node {kind}" else ""
        print(f"{name:17} {r['median'] * 1e3:9.1f} {r['mean'] * 1e3:9.1f} {r['stddev'] * 1e3:6.1f} {r['min'] * 1e3:8.1f}  {ratio}")
if os.environ.get("BENCH_ROWS") == "1":
    for kind in ("ES", "CJS", "CJS40", "TS", "TSchain"):
        node = rows.get(f"node {kind}")
        for cache in ("warm", "cold"):
            r = rows.get(f"kiv {kind} {cache}")
            if r:
                peer = f"{node['median'] * 1e3:.1f}" if node else "-"
                print(f"ROW\t{kind} graph, cache {cache} (median)\t{r['median'] * 1e3:.1f}\t{peer}\tms\t{'node' if node else '-'}")
PY
echo "load average (1 min) $load_before before, $(cut -d' ' -f1 /proc/loadavg) after"
