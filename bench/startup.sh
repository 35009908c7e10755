#!/usr/bin/env bash
# Start-up of kiv against node and Deno, every row in one hyperfine run: `--version` (the process
# and its libraries, no engine), an empty JavaScript file, `console.log("hi")` and a TypeScript
# entry importing three TypeScript modules (node 20 cannot run TypeScript: it runs the same files
# written as JavaScript; Deno and kiv run the TypeScript, each with its own warm cache). Every
# script runs from its folder. Then the peak resident memory of the empty file, the median of
# MEMORY_RUNS runs. Goals: empty file node / kiv >= 10 and Deno / kiv >= 3, `--version`
# node / kiv >= 3, peak memory of the empty file <= 27 MB. A statically linked empty C program
# (when a C compiler can make one) is the floor of any process start.
# Usage: bench/startup.sh [path to kiv] [path to a baseline kiv]   (default: build/kiv)
# A baseline adds its rows ("base ..."), measured in the same run, for before/after figures.
# Environment: RUNS (runs per row, default 100), WARMUP (default 10), MEMORY_RUNS (default 30).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node python3
bench_kiv "${1:-}" "${2:-}"
bench_deno
bench_work
cd "$work"
: > empty.js
echo 'console.log("hi");' > hi.js
mkdir ts js
for name in a b c; do
  printf 'export interface Shape { width: number; height: number }\nexport const %s = (s: Shape): number => s.width * s.height;\n' "$name" > "ts/$name.ts"
  printf 'export const %s = (s) => s.width * s.height;\n' "$name" > "js/$name.mjs"
done
printf 'import { a } from "./a.ts";\nimport { b } from "./b.ts";\nimport { c } from "./c.ts";\nconst s: { width: number; height: number } = { width: 2, height: 3 };\nconsole.log(a(s) + b(s) + c(s));\n' > ts/main.ts
printf 'import { a } from "./a.mjs";\nimport { b } from "./b.mjs";\nimport { c } from "./c.mjs";\nconst s = { width: 2, height: 3 };\nconsole.log(a(s) + b(s) + c(s));\n' > js/main.mjs
export DENO_DIR=$work/deno-cache KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/kiv-cache

# name|command: who runs what (the scripts' paths are relative to $work, the TypeScript's to ts/)
rows=("kiv --version|$kiv --version" "kiv empty.js|$kiv run empty.js" "kiv hi.js|$kiv run hi.js"
      "kiv 3 imports|$kiv run main.ts"
      "node --version|node --version" "node empty.js|node empty.js" "node hi.js|node hi.js"
      "node 3 imports|node main.mjs")
if [ -n "$deno" ]; then
  rows+=("deno --version|$deno --version" "deno empty.js|$deno run empty.js" "deno hi.js|$deno run hi.js"
         "deno 3 imports|$deno run main.ts")
fi
if [ -n "$base" ]; then
  rows+=("base --version|$base --version" "base empty.js|$base run empty.js" "base hi.js|$base run hi.js"
         "base 3 imports|$base run main.ts")
fi
# Each command prints what node prints (nothing, "hi", 18) before it is timed, which also warms the
# caches of the TypeScript rows.
args=()
for row in "${rows[@]}"; do
  name=${row%%|*} command=${row#*|}
  case $name in
    *--version) want="" ;;
    *empty.js) want="" ;;
    *hi.js) want=hi ;;
    *"3 imports") want=18 ;;
  esac
  if [[ $name == *"3 imports" ]]; then
    dir=ts; [[ $name == node* ]] && dir=js
    command="env -C $work/$dir $command"
  fi
  if [[ $name != *--version ]]; then
    out=$(eval "$command" 2>&1) || { echo "$name failed: $out" >&2; exit 1; }
    [ "$out" = "$want" ] || { echo "$name printed '$out' (want '$want')" >&2; exit 1; }
  fi
  args+=(-n "$name" "$command")
done
printf 'int main(void) { return 0; }\n' > empty.c
if cc -O2 -static -o empty_static empty.c 2>/dev/null; then
  args+=(-n "empty static program" "$work/empty_static")
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
hyperfine --shell=none --warmup "${WARMUP:-10}" --runs "${RUNS:-100}" --export-json result.json "${args[@]}" >/dev/null

# Peak resident memory of the empty file: each runtime's runs take turns.
memory=(kiv "$kiv run empty.js" node "node empty.js")
[ -n "$deno" ] && memory+=(deno "$deno run empty.js")
[ -n "$base" ] && memory+=(base "$base run empty.js")
python3 - "${MEMORY_RUNS:-30}" "${memory[@]}" > memory.json <<'PY'
import json, os, shlex, statistics, subprocess, sys
runs, pairs = int(sys.argv[1]), sys.argv[2:]
peaks = {pairs[i]: [] for i in range(0, len(pairs), 2)}
for _ in range(runs):
    for i in range(0, len(pairs), 2):
        child = subprocess.Popen(shlex.split(pairs[i + 1]), stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        if status:
            sys.exit(f"{pairs[i + 1]} failed ({status})")
        peaks[pairs[i]].append(usage.ru_maxrss / 1024)
print(json.dumps({who: statistics.median(mb) for who, mb in peaks.items()}))
PY
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - result.json memory.json "$load_before" "$load_after" <<'PY'
import json, os, statistics, sys
rows = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
memory = json.load(open(sys.argv[2]))
runs = len(next(iter(rows.values()))["times"])
median = {name: statistics.median(r["times"]) * 1e3 for name, r in rows.items()}
print(f"Start-up, medians of {runs} runs per row (load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':22} {'kiv ms':>8} {'node ms':>8} {'deno ms':>8}  node / kiv  deno / kiv  base ms")
goals = {"--version": (3, None), "empty.js": (10, 3)}
verdicts = []
for kind in ("--version", "empty.js", "hi.js", "3 imports"):
    k, n = median[f"kiv {kind}"], median[f"node {kind}"]
    d, b = median.get(f"deno {kind}"), median.get(f"base {kind}")
    line = f"{kind:22} {k:8.2f} {n:8.2f} {d if d else float('nan'):8.2f}  {n / k:9.2f}x"
    line += f"  {d / k:9.2f}x" if d else f"  {'-':>10}"
    line += f"  {b:7.2f}" if b else ""
    print(line)
    node_goal, deno_goal = goals.get(kind, (None, None))
    if node_goal:
        verdicts.append(f"{kind}: node / kiv {n / k:.2f}x, goal {node_goal}x: {'met' if n / k >= node_goal else 'NOT met'}")
    if deno_goal and d:
        verdicts.append(f"{kind}: deno / kiv {d / k:.2f}x, goal {deno_goal}x: {'met' if d / k >= deno_goal else 'NOT met'}")
if "empty static program" in median:
    print(f"{'empty static program':22} {median['empty static program']:8.2f}")
print("Peak resident memory of empty.js (median MB): " + ", ".join(f"{who} {mb:.1f}" for who, mb in memory.items()))
verdicts.append(f"peak memory {memory['kiv']:.1f} MB, goal 27 MB: {'met' if memory['kiv'] <= 27 else 'NOT met'}")
for v in verdicts:
    print("  " + v)
if os.environ.get("BENCH_ROWS") == "1":
    for kind, what in (("--version", "--version"), ("empty.js", "an empty file"), ("hi.js", 'console.log("hi")'),
                       ("3 imports", "TypeScript entry of 3 imports (node: JavaScript)")):
        print(f"ROW\t{what} (median)\t{median[f'kiv {kind}']:.2f}\t{median[f'node {kind}']:.2f}\tms\tnode")
        if f"deno {kind}" in median:
            print(f"ROW\t{what} (median)\t{median[f'kiv {kind}']:.2f}\t{median[f'deno {kind}']:.2f}\tms\tDeno")
    print(f"ROW\tpeak memory of an empty file\t{memory['kiv']:.1f}\t{memory['node']:.1f}\tMB\tnode")
PY
