#!/usr/bin/env bash
# The system calls each row of bench/fs_vs_node.sh makes, kiv against node (strace -c over the row's
# loop minus a run that only sets up): calls per operation for the busiest calls. A row where kiv
# makes node's calls (or fewer) and spends most of its time in the kernel sits at the floor.
# Usage: bench/fs/syscalls.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_need node strace
bench_kiv "${1:-}"
bench_work
cat > "$work/rows.cjs" <<'EOF2'
const fs = require("fs");
const [root, row, count] = [process.argv[2], process.argv[3], Number(process.argv[4])];
const small = new Uint8Array(1024).fill(97), big = new Uint8Array(10 * 1024 * 1024).fill(98);
const names = [];
for (let i = 0; i < 10000; i++) names.push(root + "/many/f" + i);
const rows = {
  readFileSync: () => fs.readFileSync(root + "/small"),
  statSync: (i) => fs.statSync(names[i % 10000]),
  readdirSync: () => fs.readdirSync(root + "/many"),
  writeFileSync: () => fs.writeFileSync(root + "/w-small", small),
  "writeFileSync-10MB": () => fs.writeFileSync(root + "/w-big", big),
  cpSync: (i) => fs.cpSync(root + "/node_modules", root + "/copy" + i, { recursive: true }),
};
for (let i = 0; i < count; i++) if (row !== "none") rows[row](i);
EOF2
node "$bench_root/bench/fs/tree.cjs" "$work"
# One strace summary as "name count" lines.
# Bounded: a hung run must not hold the bench.
calls() {
  timeout 300 strace -f -c -o "$work/trace" "$@" >/dev/null
  awk '$NF != "total" && $4 ~ /^[0-9]+$/ { print $NF, $4 }' "$work/trace"
}
for row in "readFileSync 10000" "writeFileSync 2000" "writeFileSync-10MB 10" "statSync 10000" "readdirSync 100" "cpSync 5"; do
  set -- $row
  for runtime in kiv node; do
    host=$kiv
    [ $runtime = node ] && host=node
    calls "$host" "$work/rows.cjs" "$work" none 0 > "$work/$runtime.base"
    calls "$host" "$work/rows.cjs" "$work" "$1" "$2" > "$work/$runtime.row"
    rm -rf "$work"/copy*
  done
  echo "$1 (calls per operation, busiest first)"
  node -e '
const fs = require("fs");
const read = (f) => Object.fromEntries(fs.readFileSync(f, "utf8").trim().split("\n").filter(Boolean).map((l) => { const [n, c] = l.split(" "); return [n, +c]; }));
const per = (runtime) => { const base = read(process.argv[1] + "/" + runtime + ".base"), row = read(process.argv[1] + "/" + runtime + ".row"); const out = {}; for (const n in row) { const v = (row[n] - (base[n] || 0)) / +process.argv[2]; if (v >= 0.5) out[n] = v; } return out; };
const k = per("kiv"), n = per("node");
const names = [...new Set([...Object.keys(k), ...Object.keys(n)])].sort((a, b) => Math.max(k[b] || 0, n[b] || 0) - Math.max(k[a] || 0, n[a] || 0));
const total = (o) => Object.values(o).reduce((a, b) => a + b, 0).toFixed(1);
console.log("  " + "call".padEnd(18) + "kiv".padStart(8) + "node".padStart(8));
for (const name of names) console.log("  " + name.padEnd(18) + (k[name] || 0).toFixed(1).padStart(8) + (n[name] || 0).toFixed(1).padStart(8));
console.log("  " + "all".padEnd(18) + total(k).padStart(8) + total(n).padStart(8));
' "$work" "$2"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
