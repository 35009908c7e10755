#!/usr/bin/env bash
# Finite-field Diffie-Hellman side by side with node: generateKeys on each named group (a fresh
# object per key, made before timing), computeSecret, a key over a 2048-bit prime that is no named group, and
# createDiffieHellman(bits), which searches a safe prime (its time varies widely from one prime
# to the next, hence many samples). Each row gives the min and median per call.
# Usage: bench/dh_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: SCALE (multiplies the sample counts, default 1), PRIME_BITS (default 1024).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work

cat > "$work/dh.mjs" <<'JS'
import crypto from "node:crypto";
const scale = Number(process.env.SCALE || 1);
const primeBits = Number(process.env.PRIME_BITS || 1024);
let sink = 0;
// body(setup()) timed without setup.
function sample(n, body, setup = () => undefined) {
  body(setup());
  const times = [];
  for (let i = 0; i < n; i++) {
    const input = setup();
    const start = process.hrtime.bigint();
    body(input);
    times.push(Number(process.hrtime.bigint() - start));
  }
  times.sort((a, b) => a - b);
  return [times[0], times[times.length >> 1]];
}
const rows = [];
for (const [group, n] of [["modp1", 200], ["modp2", 200], ["modp5", 200], ["modp14", 100], ["modp15", 50], ["modp16", 30], ["modp17", 20], ["modp18", 10]]) {
  rows.push([`${group} generateKeys`, ...sample(Math.max(1, Math.round(n * scale)), (d) => { sink += d.generateKeys()[0]; }, () => crypto.getDiffieHellman(group))]);
}
for (const group of ["modp14", "modp18"]) {
  const a = crypto.getDiffieHellman(group), b = crypto.getDiffieHellman(group);
  a.generateKeys();
  const peer = b.generateKeys();
  rows.push([`${group} computeSecret`, ...sample(Math.max(1, Math.round((group === "modp14" ? 100 : 10) * scale)), () => { sink += a.computeSecret(peer)[0]; })]);
}
const other = crypto.getDiffieHellman("modp14").getPrime();
const custom = [crypto.createDiffieHellman(other, 5), crypto.createDiffieHellman(other, 5)];
const customPeer = custom[1].generateKeys();
rows.push(["2048-bit prime, generator 5: generateKeys", ...sample(Math.max(1, Math.round(20 * scale)), (d) => { sink += d.generateKeys()[0]; }, () => crypto.createDiffieHellman(other, 5))]);
custom[0].generateKeys();
rows.push(["2048-bit prime, generator 5: computeSecret", ...sample(Math.max(1, Math.round(50 * scale)), () => { sink += custom[0].computeSecret(customPeer)[0]; })]);
rows.push([`createDiffieHellman(${primeBits})`, ...sample(Math.max(1, Math.round(10 * scale)), () => { sink += crypto.createDiffieHellman(primeBits).getPrime()[0]; })]);
console.log(JSON.stringify({ rows, sink: sink > 0 }));
JS

"$kiv" "$work/dh.mjs" >"$work/kiv.json"
node "$work/dh.mjs" >"$work/node.json"
python3 - "$work/kiv.json" "$work/node.json" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import json, os, sys
kiv = json.load(open(sys.argv[1]))["rows"]
node = {row[0]: row[1:] for row in json.load(open(sys.argv[2]))["rows"]}
print(f"Diffie-Hellman, ms per call (load {sys.argv[3]})")
print(f"{'':44} {'kiv min':>9} {'kiv med':>9} {'node min':>9} {'node med':>9}  node/kiv (median)")
for name, low, mid in kiv:
    nlow, nmid = node[name]
    print(f"{name:44} {low/1e6:9.3f} {mid/1e6:9.3f} {nlow/1e6:9.3f} {nmid/1e6:9.3f}  {nmid/mid:.2f}")
    if os.environ.get("BENCH_ROWS") == "1":
        print(f"ROW\tDH {name} (median)\t{mid/1e6:.3f}\t{nmid/1e6:.3f}\tms\tnode")
PY
