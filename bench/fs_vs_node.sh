#!/usr/bin/env bash
# node:fs against node, each workload timed inside one process per runtime (best of ROUNDS rounds,
# default 5), printed side by side with the ratio node / kiv: readFileSync and writeFileSync of 1 KB
# and 10 MB (bytes and text), appendFileSync and fs.promises.writeFile of the same sizes, readdirSync
# of 10,000 entries with and without withFileTypes, statSync of 100,000 paths, fs.promises.readFile
# of 1,000 files at once, cpSync of a node_modules-like tree, writevSync of 100 small buffers and
# a WriteStream of many small corked chunks (its writes go through fs.writev).
# Usage: bench/fs_vs_node.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
cat > "$work/fs_bench.cjs" <<'EOF2'
const fs = require("fs");
const root = process.argv[2];
const rounds = Number(process.env.ROUNDS || 5);
const small = new Uint8Array(1024).fill(97);
const big = new Uint8Array(10 * 1024 * 1024).fill(98);
const smallText = "a".repeat(1024), bigText = "b".repeat(10 * 1024 * 1024);
const pieces = Array.from({ length: 100 }, (_, i) => Buffer.from("piece " + String(i).padStart(10)));
const workloads = {
  "readFileSync 1 KB x 10000": () => { for (let i = 0; i < 10000; i++) fs.readFileSync(root + "/small"); },
  "writeFileSync 1 KB x 10000": () => { for (let i = 0; i < 10000; i++) fs.writeFileSync(root + "/w-small", small); },
  "readFileSync 10 MB x 10": () => { for (let i = 0; i < 10; i++) fs.readFileSync(root + "/big"); },
  "writeFileSync 10 MB x 10": () => { for (let i = 0; i < 10; i++) fs.writeFileSync(root + "/w-big", big); },
  "writeFileSync 1 KB string x 1000": () => { for (let i = 0; i < 1000; i++) fs.writeFileSync(root + "/w-small", smallText); },
  "writeFileSync 10 MB string x 10": () => { for (let i = 0; i < 10; i++) fs.writeFileSync(root + "/w-big", bigText); },
  "appendFileSync 1 KB x 1000": () => { fs.rmSync(root + "/a-small", { force: true }); for (let i = 0; i < 1000; i++) fs.appendFileSync(root + "/a-small", small); },
  "appendFileSync 10 MB x 10": () => { fs.rmSync(root + "/a-big", { force: true }); for (let i = 0; i < 10; i++) fs.appendFileSync(root + "/a-big", big); },
  "promises.writeFile 1 KB x 1000": async () => { for (let i = 0; i < 1000; i++) await fs.promises.writeFile(root + "/w-small", small); },
  "promises.writeFile 10 MB x 10": async () => { for (let i = 0; i < 10; i++) await fs.promises.writeFile(root + "/w-big", big); },
  "readdirSync 10,000 entries": () => { fs.readdirSync(root + "/many"); },
  "readdirSync 10,000 withFileTypes": () => { fs.readdirSync(root + "/many", { withFileTypes: true }); },
  "statSync 100,000 paths": () => { for (let i = 0; i < 100000; i++) fs.statSync(root + "/many/f" + (i % 10000)); },
  "promises.readFile 1,000 files": async () => { const all = []; for (let i = 0; i < 1000; i++) all.push(fs.promises.readFile(root + "/few/f" + i)); await Promise.all(all); },
  "writevSync 100 x 16 B x 1000": () => {
    const fd = fs.openSync(root + "/w-vector", "w");
    for (let i = 0; i < 1000; i++) fs.writevSync(fd, pieces);
    fs.closeSync(fd);
  },
  "WriteStream 100,000 corked 16 B chunks": () => new Promise((resolve) => {
    const stream = fs.createWriteStream(root + "/w-stream");
    for (let batch = 0; batch < 100; batch++) {
      stream.cork();
      for (let i = 0; i < 1000; i++) stream.write(pieces[i % 100]);
      stream.uncork();
    }
    stream.end(resolve);
  }),
  "cpSync node_modules (100 packages)": () => { fs.rmSync(root + "/copy", { recursive: true, force: true }); fs.cpSync(root + "/node_modules", root + "/copy", { recursive: true }); },
};
(async () => {
  const result = {};
  for (const [name, run] of Object.entries(workloads)) {
    let best = Infinity;
    for (let r = 0; r < rounds; r++) {
      const start = Number(process.hrtime.bigint()) / 1e6;
      await run();
      best = Math.min(best, Number(process.hrtime.bigint()) / 1e6 - start);
    }
    result[name] = best;
  }
  console.log(JSON.stringify(result));
})();
EOF2
mkdir "$work/kiv" "$work/node"
# One set-up for both, then its writes flushed: neither runtime waits on writeback it did not cause.
node "$bench_root/bench/fs/tree.cjs" "$work/kiv"
node "$bench_root/bench/fs/tree.cjs" "$work/node"
timeout 120 sync -f "$work" || true
kiv_out=$("$kiv" run "$work/fs_bench.cjs" "$work/kiv")
timeout 120 sync -f "$work" || true
node_out=$(node "$work/fs_bench.cjs" "$work/node")
node -e '
const k = JSON.parse(process.argv[1]), n = JSON.parse(process.argv[2]);
console.log("what".padEnd(38), "kiv ms".padStart(9), "node ms".padStart(9), "node/kiv".padStart(9));
for (const name of Object.keys(k))
  console.log(name.padEnd(38), k[name].toFixed(2).padStart(9), n[name].toFixed(2).padStart(9), (n[name] / k[name]).toFixed(2).padStart(9));
if (process.env.BENCH_ROWS === "1")
  for (const name of Object.keys(k)) console.log(["ROW", name, k[name].toFixed(2), n[name].toFixed(2), "ms", "node"].join("\t"));
' "$kiv_out" "$node_out"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
