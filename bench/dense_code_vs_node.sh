#!/usr/bin/env bash
# First runs of function-dense code (shaped like most npm packages: many small functions with arrow
# callbacks) under kiv with an empty transpiler cache, against node on the same files, side by side:
#   CJS   a 1,000-module CommonJS graph, ~4.3 KB a module, 40 small functions each whose bodies call
#         .map and .reduce with arrow functions
#   ES    the same graph as ES modules
#   file  the same 40,000 functions in one ~4.3 MB CommonJS file
# Every kiv run starts with its cache folder emptied. A last row is Kiv.Transpiler.transformSync's
# throughput on the one file (median of RUNS transforms after one warm-up, MB/s).
# Usage: bench/dense_code_vs_node.sh [path to kiv] [path to a baseline kiv]   (default: build/kiv)
# Environment: MODULES (graph size, default 1000), RUNS (runs per row, default 12), ROUNDS (rounds
# the runs are split over, default 3), KEEP=1 keeps the files.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
modules=${MODULES:-1000}
runs=${RUNS:-12}
bench_need hyperfine node python3
bench_kiv "${1:-}" "${2:-}"
bench_work files

# Module i requires (imports) modules 2i+1 and 2i+2 (a binary tree); each sums one of its functions'
# results with its children's values, so every module is evaluated.
python3 - "$work" "$modules" <<'PY'
import os, sys
work, n = sys.argv[1], int(sys.argv[2])

def functions(prefix):
    out = []
    for k in range(40):
        out.append(f"function {prefix}{k}(a, m) {{\n"
                   f"  const b = a.map((x) => x * m + {k});\n"
                   f"  return b.reduce((s, y) => s + y, 0) % 97;\n}}")
    return out

def call(prefix, i):
    return f"{prefix}{i % 40}([1, 2, 3], {i % 13}) % 7 + 1"

for kind, ext in (("cjs", ".cjs"), ("esm", ".mjs")):
    d = os.path.join(work, kind)
    os.makedirs(d)
    for i in range(n):
        kids = [c for c in (2 * i + 1, 2 * i + 2) if c < n]
        lines = []
        for c in kids:
            lines.append(f"const m{c} = require('./m{c}{ext}');" if kind == "cjs" else f"import {{ value as m{c} }} from './m{c}{ext}';")
        lines += functions("f")
        total = " + ".join([call("f", i)] + [f"m{c}.value" if kind == "cjs" else f"m{c}" for c in kids])
        lines.append(f"exports.value = {total};" if kind == "cjs" else f"export const value = {total};")
        with open(os.path.join(d, f"m{i}{ext}"), "w") as f:
            f.write("\n".join(lines) + "\n")
    with open(os.path.join(d, f"entry{ext}"), "w") as f:
        f.write(f"console.log(require('./m0{ext}').value);\n" if kind == "cjs" else f"import {{ value }} from './m0{ext}';\nconsole.log(value);\n")

# The one file: module i's functions are f<i>_<k>, its value a constant of the sum.
d = os.path.join(work, "file")
os.makedirs(d)
with open(os.path.join(d, "dense.cjs"), "w") as f:
    for i in range(n):
        f.write("\n".join(functions(f"f{i}_")) + "\n")
    f.write("let total = 0;\n")
    for i in range(0, n, 97):
        f.write(f"total += {call(f'f{i}_', i)};\n")
    f.write("module.exports = { total };\nconsole.log(total);\n")
PY

for entry in cjs/entry.cjs esm/entry.mjs file/dense.cjs; do
  want=$(node "$work/$entry")
  for who in "$kiv" $base; do
    got=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/check "$who" run "$work/$entry" 2>&1 || true)
    rm -rf "$work/check"
    [ "$got" = "$want" ] || { echo "$who run $entry printed '$(printf '%s' "$got" | head -3)' (node prints $want)" >&2; exit 1; }
  done
done

commands=()
rows() {
  local label=$1 entry=$2
  commands+=(-n "kiv $label cold" "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/cold $kiv run $work/$entry")
  [ -n "$base" ] && commands+=(-n "base $label cold" "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/cold $base run $work/$entry")
  commands+=(-n "node $label" "node $work/$entry")
  return 0
}
rows CJS cjs/entry.cjs
rows ES esm/entry.mjs
rows file file/dense.cjs

# Rounds take every row in turn, so a change of the machine's load reaches all rows alike; the cache
# folder is emptied before every run.
rounds=${ROUNDS:-3}
per_round=$(( (runs + rounds - 1) / rounds ))
load_before=$(cut -d' ' -f1 /proc/loadavg)
for round in $(seq "$rounds"); do
  hyperfine --shell=none --warmup 1 --runs "$per_round" --prepare "rm -rf $work/cold" --export-json "$work/round-$round.json" "${commands[@]}" >/dev/null
done

# transformSync of the one file: the median of RUNS transforms after a warm-up one.
cat > "$work/transform.js" <<'JS'
const text = require("fs").readFileSync(process.argv[2], "utf8");
const runs = Number(process.argv[3]);
const transpiler = new Kiv.Transpiler({ loader: "js" });
transpiler.transformSync(text);
const times = [];
for (let i = 0; i < runs; i++) {
  const start = performance.now();
  transpiler.transformSync(text);
  times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({ bytes: Buffer.byteLength(text), ms: times[times.length >> 1] }));
JS
transform_kiv=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 "$kiv" "$work/transform.js" "$work/file/dense.cjs" "$runs")
transform_base=
[ -n "$base" ] && transform_base=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 "$base" "$work/transform.js" "$work/file/dense.cjs" "$runs")

python3 - "$work" "$rounds" "$modules" "$(stat -c %s "$work/cjs/m1.cjs")" "$(stat -c %s "$work/file/dense.cjs")" "$transform_kiv" "$transform_base" <<'PY'
import json, os, statistics, sys
work, rounds, n, module_size, file_size = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
times = {}
for round in range(1, rounds + 1):
    for r in json.load(open(f"{work}/round-{round}.json"))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
rows = {name: {"median": statistics.median(t), "min": min(t), "runs": len(t)} for name, t in times.items()}
print(f"Dense code: {n} modules of {module_size / 1e3:.1f} KB, one file of {file_size / 1e6:.2f} MB "
      f"(median and min of {next(iter(rows.values()))['runs']} runs in {rounds} rounds; ratio node / kiv of medians)")
print(f"{'':16} {'median ms':>9} {'min ms':>8}  vs node")
for kind in ("CJS", "ES", "file"):
    node = rows[f"node {kind}"]
    for name in (f"kiv {kind} cold", f"base {kind} cold", f"node {kind}"):
        r = rows.get(name)
        if not r:
            continue
        ratio = f"{node['median'] / r['median']:.2f}x" if not name.startswith("node") else ""
        print(f"{name:16} {r['median'] * 1e3:9.1f} {r['min'] * 1e3:8.1f}  {ratio}")
for who, text in (("kiv", sys.argv[6]), ("base", sys.argv[7])):
    if text:
        t = json.loads(text)
        print(f"{who} transformSync of the file: {t['ms']:.1f} ms, {t['bytes'] / 1e6 / (t['ms'] / 1e3):.1f} MB/s")
if os.environ.get("BENCH_ROWS") == "1":
    for kind, what in (("CJS", "dense CommonJS graph"), ("ES", "dense ES graph"), ("file", "dense 4.3 MB file")):
        print(f"ROW\t{what}, cache cold (median)\t{rows[f'kiv {kind} cold']['median'] * 1e3:.1f}\t{rows[f'node {kind}']['median'] * 1e3:.1f}\tms\tnode")
    t = json.loads(sys.argv[6])
    print(f"ROW\ttransformSync of the dense file\t{t['bytes'] / 1e6 / (t['ms'] / 1e3):.1f}\t-\tMB/s\t-")
PY
echo "load average (1 min) $load_before before, $(cut -d' ' -f1 /proc/loadavg) after"
