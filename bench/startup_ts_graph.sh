#!/usr/bin/env bash
# Start-up of a TypeScript entry importing N modules (default 100) under kiv, against node running
# the same graph written in plain JavaScript (ES modules), in one hyperfine run. kiv also runs the
# JavaScript graph (the row that shows what the TypeScript transform adds). Each module has an
# interface, an enum, a generic function, a class with parameter properties and a typed table; the
# entry imports every module and prints a checksum that both runtimes must agree on.
# kiv runs with its own transpiler cache folder, warmed by the check run ("warm"), and with that
# folder emptied before every run ("cold"); modules under the cache's 4,096-byte minimum (these, at
# the default size) are transpiled on every run either way, so the two rows agree.
# Usage: bench/startup_ts_graph.sh [path to kiv] [path to a baseline kiv]   (default: build/kiv)
# Environment: MODULES (default 100), RUNS (default 40), WARMUP (default 5), KEEP=1 keeps the files.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
modules=${MODULES:-100}
bench_need hyperfine node python3
bench_kiv "${1:-}" "${2:-}"
bench_work files

python3 - "$work" "$modules" <<'PY'
import os, sys
work, n = sys.argv[1], int(sys.argv[2])

def module(i, ts):
    t = (lambda s: s) if ts else (lambda s: "")
    out = []
    if ts:
        out.append(f"export interface Point{i} {{ x: number; y: number; label?: string }}")
        out.append(f"export enum Kind{i} {{ Small = {i % 3}, Large = {i % 3 + 10} }}")
        out.append(f"export type Pair{i}<T> = [T, T];")
        kind = f"Kind{i}"
    else:
        out.append(f"export const Kind{i} = {{ Small: {i % 3}, Large: {i % 3 + 10} }};")
        kind = f"Kind{i}"
    out.append(f"export function pick{i}{t('<T>')}(items{t(': T[]')}, index{t(': number')}){t(': T')} {{\n"
               f"  return items[index % items.length];\n}}")
    if ts:
        out.append(f"export class Shape{i} {{\n"
                   f"  constructor(public readonly width: number, private height: number) {{}}\n"
                   f"  area(): number {{ return this.width * this.height; }}\n}}")
    else:
        out.append(f"export class Shape{i} {{\n"
                   f"  constructor(width, height) {{ this.width = width; this.height = height; }}\n"
                   f"  area() {{ return this.width * this.height; }}\n}}")
    out.append(f"const table{t(': readonly number[]')} = [{', '.join(str((i * 7 + k) % 97) for k in range(32))}];")
    point = f"{{ x: {i}, y: {i % 5} }}" + (f" satisfies Point{i}" if ts else "")
    out.append(f"const origin = {point};")
    out.append(f"export const value{t(': number')} = new Shape{i}(origin.x + 1, {kind}.Large).area() % 1000 + "
               f"pick{i}(table, {i}) + {kind}.Small;")
    return "\n".join(out) + "\n"

for kind, ext, ts in (("ts", ".ts", True), ("js", ".mjs", False)):
    d = os.path.join(work, kind)
    os.makedirs(d)
    for i in range(n):
        with open(os.path.join(d, f"m{i}{ext}"), "w") as f:
            f.write(module(i, ts))
    spec = (lambda i: f"./m{i}") if ts else (lambda i: f"./m{i}.mjs")
    lines = [f"import {{ value as v{i} }} from '{spec(i)}';" for i in range(n)]
    sum_type = ": number" if ts else ""
    lines.append(f"const total{sum_type} = [{', '.join(f'v{i}' for i in range(n))}].reduce((a, b) => a + b, 0);")
    lines.append("console.log(total);")
    with open(os.path.join(d, f"entry{ext}"), "w") as f:
        f.write("\n".join(lines) + "\n")
PY

want=$(cd "$work/js" && node entry.mjs)
for k in "$kiv" ${base:+"$base"}; do
  cache=$work/cache-$([ "$k" = "$kiv" ] && echo kiv || echo base)
  for entry in ts/entry.ts js/entry.mjs; do
    got=$(cd "$work/$(dirname $entry)" && KIV_RUNTIME_TRANSPILER_CACHE_PATH=$cache "$k" run "$(basename $entry)" 2>&1 || true)
    [ "$got" = "$want" ] || { echo "$k run $entry printed '$(printf '%s' "$got" | head -3)' (node prints $want)" >&2; exit 1; }
  done
done

args=(-n "kiv TS warm" "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/cache-kiv $kiv run $work/ts/entry.ts"
      -n "kiv TS cold" "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/cold $kiv run $work/ts/entry.ts"
      -n "kiv JS" "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/cache-kiv $kiv run $work/js/entry.mjs"
      -n "node JS" "node $work/js/entry.mjs")
[ -n "$base" ] && args+=(-n "base TS warm" "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/cache-base $base run $work/ts/entry.ts")
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
hyperfine --shell=none --warmup "${WARMUP:-5}" --runs "${RUNS:-40}" --prepare "rm -rf $work/cold" \
  --export-json "$work/result.json" "${args[@]}" >/dev/null
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work/result.json" "$modules" "$load_before" "$load_after" <<'PY'
import json, os, sys
rows = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
runs = len(next(iter(rows.values()))["times"])
print(f"Start-up of an entry importing {sys.argv[2]} modules, {runs} runs per row "
      f"(load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':13} {'mean ms':>9} {'sd':>6} {'min ms':>8}  node / row")
node = rows["node JS"]
for name in ("kiv TS warm", "kiv TS cold", "base TS warm", "kiv JS", "node JS"):
    r = rows.get(name)
    if not r:
        continue
    ratio = f"{node['mean'] / r['mean']:.2f}x" if name != "node JS" else ""
    print(f"{name:13} {r['mean'] * 1e3:9.2f} {(r['stddev'] or 0) * 1e3:6.2f} {r['min'] * 1e3:8.2f}  {ratio}")
if os.environ.get("BENCH_ROWS") == "1":
    for name, what in (("kiv TS warm", "TypeScript, cache warm"), ("kiv TS cold", "TypeScript, cache cold"), ("kiv JS", "the same graph as JavaScript")):
        print(f"ROW\t{sys.argv[2]} modules, {what} (node: JavaScript)\t{rows[name]['mean'] * 1e3:.1f}\t{node['mean'] * 1e3:.1f}\tms\tnode")
PY
