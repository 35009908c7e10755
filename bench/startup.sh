#!/usr/bin/env bash
# Start-up time of `kiv --version` against `node --version`, measured in one hyperfine run.
# Usage: bench/startup.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kiv=${1:-${KIV:-$root/build/kiv}}
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/setup installs it)" >&2; exit 1; }
command -v node >/dev/null || { echo "node is missing" >&2; exit 1; }
[ -x "$kiv" ] || { echo "no kiv executable at $kiv" >&2; exit 1; }
json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine --shell=none --warmup 20 --runs "${RUNS:-300}" --export-json "$json" \
  -n kiv "$kiv --version" -n node "node --version"
python3 - "$json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
kiv, node = results["kiv"], results["node"]
print(f"kiv --version  mean {kiv['mean'] * 1e3:.2f} ms  (min {kiv['min'] * 1e3:.2f} ms)")
print(f"node --version mean {node['mean'] * 1e3:.2f} ms  (min {node['min'] * 1e3:.2f} ms)")
print(f"node / kiv: {node['mean'] / kiv['mean']:.1f}x")
PY
