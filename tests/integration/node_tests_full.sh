#!/usr/bin/env bash
# The full run of Node.js's own tests (test/parallel of the shared fixtures) under kiv, and with
# --node under node too, side by side per group as the README's table shows them. Not a ctest
# test (it takes minutes); the CI sample is node_tests_sample.
#
# Usage: tests/integration/node_tests_full.sh [--node] [--groups a,b,...] [--jobs N] [--out DIR]
# Writes DIR/kiv.txt, DIR/kiv-fails.txt (and node.txt, node-fails.txt) and prints the table.
# The files of node_tests_hazards.txt are left out: they cannot be run safely under kiv.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tree=$root/../shared/fixtures/node-tests
runner=$root/../shared/tools/node-tests.py
kiv=$root/build/kiv
with_node=0 groups="" jobs=6 out=""
while [ $# -gt 0 ]; do
  case $1 in
    --node) with_node=1 ;;
    --groups) groups=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --out) out=$2; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
[ -d "$tree/parallel" ] || { echo "Node's tests are not in $tree" >&2; exit 1; }
[ -x "$kiv" ] || { echo "build kiv first (scripts/kiv or ninja -C build kiv)" >&2; exit 1; }
work=$(mktemp -d)
out=${out:-$work/out}
mkdir -p "$out"
groups_to_kill=()
cleanup() {
  # A test that times out can leave its children behind: each run has a process group of its own.
  for g in "${groups_to_kill[@]}"; do kill -- "-$g" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

hazards=$root/tests/integration/node_tests_hazards.txt
(cd "$tree/parallel" && ls test-*.js test-*.mjs 2>/dev/null) | grep -vxF -f <(grep -v '^#' "$hazards" | cut -f1 | grep .) > "$work/list.txt"

run() { # host, name
  TMPDIR="$work" setsid python3 "$runner" --host "$1" --tree "$tree" --list "$work/list.txt" ${groups:+--groups "$groups"} \
    --jobs "$jobs" --timeout 60 --fails "$out/$2-fails.txt" > "$out/$2.txt" &
  groups_to_kill+=("$!")
  wait "$!"
  kill -- "-${groups_to_kill[-1]}" 2>/dev/null || true
}
run "$kiv" kiv
[ "$with_node" = 1 ] && run node node

# group | kiv | node | tests (tests: the number node ran, skips excluded)
python3 - "$out" "$with_node" <<'PY'
import json, re, sys
out, with_node = sys.argv[1], sys.argv[2] == "1"
def table(name):
    rows = {}
    for line in open(f"{out}/{name}.txt"):
        m = re.match(r"(\S+)\s+pass\s+(\d+)\s+fail\s+(\d+)\s+skip\s+(\d+)", line)
        if m:
            rows[m.group(1)] = tuple(int(x) for x in m.groups()[1:])
    return rows
kiv = table("kiv")
node = table("node") if with_node else {}
print("| group | kiv | node | tests |" if with_node else "| group | kiv | tests |")
print("|---|---|---|---|" if with_node else "|---|---|---|")
totals = [0, 0, 0]
for g in sorted(kiv):
    k = kiv[g]
    if with_node:
        n = node.get(g, (0, 0, 0))
        tests = n[0] + n[1]
        totals = [totals[0] + k[0], totals[1] + n[0], totals[2] + tests]
        print(f"| {g} | {k[0]} | {n[0]} | {tests} |")
    else:
        totals = [totals[0] + k[0], 0, totals[2] + k[0] + k[1]]
        print(f"| {g} | {k[0]} | {k[0] + k[1]} |")
print(f"| total | {totals[0]} | {totals[1]} | {totals[2]} |" if with_node else f"| total | {totals[0]} | {totals[2]} |")
PY
