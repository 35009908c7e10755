#!/usr/bin/env bash
# A large TypeScript file run with the transpiler cache warm against the cache off: a cached run must
# never be slower. Generated files of about 0.5, 2, 3.5 and 6.4 MB (SIZES, in thousands of functions
# of ~105 bytes); each row is the median of hyperfine runs after warm-up runs that fill the cache
# (and give the files that get compiled code their code).
# Usage: bench/transpiler_cache_big_files.sh [path to kiv]   (default: build/kiv)
# Environment: SIZES (default "5 20 33 60"), RUNS (runs per row, default 10), KEEP=1 keeps the files.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine python3
bench_kiv "${1:-}"
bench_work files

for thousands in ${SIZES:-5 20 33 60}; do
  file=$work/big$thousands.ts
  python3 - "$file" "$thousands" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2]) * 1000
with open(path, "w") as out:
    for i in range(n):
        out.write(f"export function f{i}(a: number, b: string): number {{ const x: number = a * {i}; return x + b.length; }}\n")
    out.write('console.log(f1(1, "ab"));\n')
PY
  cache=$work/cache$thousands
  hyperfine --shell=none --warmup 3 --runs "${RUNS:-10}" --export-json "$work/$thousands.json" \
    -n cached "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=$cache $kiv $file" \
    -n uncached "env KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 $kiv $file" >/dev/null
  python3 - "$work/$thousands.json" "$(stat -c %s "$file")" "$(du -sb "$cache" | cut -f1)" <<'PY'
import json, os, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
size, cache = int(sys.argv[2]) / 1e6, int(sys.argv[3]) / 1e6
print(f"{size:5.1f} MB source: cached {results['cached'] * 1000:7.0f} ms, uncached {results['uncached'] * 1000:7.0f} ms "
      f"({results['uncached'] / results['cached']:.1f}x), cache entry {cache:.1f} MB")
if os.environ.get("BENCH_ROWS") == "1":
    print(f"ROW\t{size:.1f} MB TypeScript file, cache warm (median)\t{results['cached'] * 1e3:.0f}\t{results['uncached'] * 1e3:.0f}\tms\tkiv, cache off")
PY
done
