#!/usr/bin/env bash
# Start-up of a program compiled with `kiv build --compile` against the same program run by
# `kiv hi.js`, and against `deno compile` of it, with the executables' sizes. Goals: compiled /
# `kiv hi.js` <= 1.1x, deno compile / kiv compile >= 2x. `deno compile` fetches its runtime
# (denort) from Deno's own servers; where they cannot be reached that row is left out and
# `deno run hi.js` stands beside it as a reference only.
# Usage: bench/compile_startup.sh [path to kiv]   Environment: RUNS (default 100), WARMUP (default 10).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine python3
bench_kiv "${1:-}"
bench_deno
bench_work
cd "$work"
echo 'console.log("hi");' > hi.js
export DENO_DIR=$work/deno-cache KIV_RUNTIME_TRANSPILER_CACHE_PATH=$work/kiv-cache
"$kiv" build --compile hi.js --outfile hi_kiv >/dev/null
[ "$(./hi_kiv)" = hi ] || { echo "the compiled program printed something else" >&2; exit 1; }
rows=(-n "kiv hi.js" "$kiv hi.js" -n "kiv compiled" "$work/hi_kiv")
deno_compiled=""
if [ -n "$deno" ]; then
  if "$deno" compile --quiet -o hi_deno hi.js >deno.log 2>&1 && [ "$(./hi_deno)" = hi ]; then
    deno_compiled=$work/hi_deno
    rows+=(-n "deno compiled" "$deno_compiled")
  else
    echo "deno compile failed (it downloads its runtime): $(grep -m1 -i error deno.log || true)"
  fi
  rows+=(-n "deno run hi.js" "$deno run hi.js")
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
hyperfine --shell=none --warmup "${WARMUP:-10}" --runs "${RUNS:-100}" --export-json result.json "${rows[@]}" >/dev/null
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - result.json "$load_before" "$load_after" "$kiv" "$work/hi_kiv" "$deno_compiled" <<'PY'
import json, os, statistics, sys
rows = {r["command"]: statistics.median(r["times"]) * 1e3 for r in json.load(open(sys.argv[1]))["results"]}
runs = len(json.load(open(sys.argv[1]))["results"][0]["times"])
print(f"Start-up of console.log(\"hi\"), medians of {runs} runs (load average before {sys.argv[2]}, after {sys.argv[3]})")
for name, ms in rows.items():
    print(f"  {name:16} {ms:8.2f} ms")
ratio = rows["kiv compiled"] / rows["kiv hi.js"]
print(f"  compiled / kiv hi.js {ratio:.2f}x, goal <= 1.1x: {'met' if ratio <= 1.1 else 'NOT met'}")
if "deno compiled" in rows:
    d = rows["deno compiled"] / rows["kiv compiled"]
    print(f"  deno compiled / kiv compiled {d:.2f}x, goal >= 2x: {'met' if d >= 2 else 'NOT met'}")
sizes = {"kiv runtime": sys.argv[4], "kiv compiled": sys.argv[5]}
if sys.argv[6]:
    sizes["deno compiled"] = sys.argv[6]
print("Sizes: " + ", ".join(f"{who} {os.path.getsize(p) / 1e6:.1f} MB" for who, p in sizes.items()))
if os.environ.get("BENCH_ROWS") == "1":
    print(f"ROW\tcompiled console.log(\"hi\") against kiv hi.js (median)\t{rows['kiv compiled']:.2f}\t{rows['kiv hi.js']:.2f}\tms\tkiv hi.js")
    if "deno compiled" in rows:
        print(f"ROW\tcompiled console.log(\"hi\") (median)\t{rows['kiv compiled']:.2f}\t{rows['deno compiled']:.2f}\tms\tdeno compile")
PY
