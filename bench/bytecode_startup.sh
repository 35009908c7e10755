#!/usr/bin/env bash
# Start-up of a large CommonJS bundle (three.js and lodash-es, about 1.8 MB) built with
# `kiv build --bytecode` against the same bundle without its compiled code, both with the
# runtime's own cache off, and against node running the bundle built for node; the same for
# compiled executables with and without --bytecode. Medians.
# Usage: bench/bytecode_startup.sh [path to kiv]   Environment: RUNS (default 30), WARMUP (default 3).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine python3 node
bench_kiv "${1:-}"
bench_work
cache=${KIV_CACHE_DIR:-$HOME/.cache/kiv}
packages=$(ls -d "$cache"/npm-bundler/*/node_modules 2>/dev/null | head -n 1)
[ -n "$packages" ] || { echo "run scripts/setup first (it installs the bundled packages)" >&2; exit 1; }
cd "$work"
ln -s "$packages" node_modules
echo 'const T = require("three"); const L = require("lodash-es"); console.log(Object.keys(T).length, typeof L.chunk);' > big.js
"$kiv" build --bytecode big.js --outdir with-code >/dev/null
mkdir -p without-code && cp with-code/big.js without-code/
"$kiv" build --target=node --format=cjs big.js --outfile for-node.js >/dev/null
"$kiv" build --compile --bytecode big.js --outfile compiled-code >/dev/null
"$kiv" build --compile big.js --outfile compiled-plain >/dev/null
export KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 NODE_NO_WARNINGS=1
hyperfine --shell=none --warmup "${WARMUP:-3}" --runs "${RUNS:-30}" --export-json result.json \
  -n "kiv, with .jsc" "$kiv with-code/big.js" -n "kiv, without .jsc" "$kiv without-code/big.js" \
  -n "node" "node for-node.js" -n "compiled --bytecode" "$work/compiled-code" -n "compiled" "$work/compiled-plain" >/dev/null
python3 - result.json "$work/with-code/big.js" "$work/with-code/big.js.jsc" <<'PY'
import json, os, statistics, sys
rows = {r["command"]: statistics.median(r["times"]) * 1e3 for r in json.load(open(sys.argv[1]))["results"]}
print(f"Start-up of a {os.path.getsize(sys.argv[2]) / 1e6:.1f} MB CommonJS bundle (compiled code {os.path.getsize(sys.argv[3]) / 1e6:.1f} MB), medians")
for name, ms in rows.items():
    print(f"  {name:22} {ms:8.1f} ms")
print(f"  .jsc saves {rows['kiv, without .jsc'] - rows['kiv, with .jsc']:.1f} ms; node / kiv with .jsc {rows['node'] / rows['kiv, with .jsc']:.2f}x")
# The rows of bench/all.sh's table (bench_row's format).
if os.environ.get("BENCH_ROWS") == "1":
    print(f"ROW\tbundle start-up, with .jsc\t{rows['kiv, with .jsc']:.1f}\t{rows['node']:.1f}\tms\tnode")
    print(f"ROW\tbundle start-up, without .jsc\t{rows['kiv, without .jsc']:.1f}\t{rows['node']:.1f}\tms\tnode")
    print(f"ROW\tcompiled executable, --bytecode\t{rows['compiled --bytecode']:.1f}\t{rows['compiled']:.1f}\tms\twithout --bytecode")
PY
