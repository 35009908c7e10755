#!/usr/bin/env bash
# Kiv.Archive against node with the npm tar package (tar@7, installed once with npm into
# ~/.cache/kiv/npm-bench; skipped when npm cannot reach the registry), each workload timed inside
# one process per runtime (best of ROUNDS rounds, default 5), printed side by side with the ratio
# node / kiv: extracting a tar and a tar.gz of FILES small files (default 2,000 of 1 KB in 20
# folders) into a fresh folder, and creating them from the files on disk into a file.
# Usage: bench/archive_vs_node.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node npm tar
bench_kiv "${1:-}"
bench_work
FILES=${FILES:-2000}

packages="tar@7"
bench_dir=${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-bench/$packages
if [ ! -f "$bench_dir/node_modules/tar/package.json" ]; then
  staging=$bench_dir.staging-$$
  rm -rf "$staging" && mkdir -p "$staging"
  # A broken install never looks like a cache: install aside, then move into place.
  if (cd "$staging" && npm install --no-audit --no-fund --no-package-lock --loglevel=error $packages >install.log 2>&1); then
    rm -rf "$bench_dir" && mv "$staging" "$bench_dir"
  else
    echo "tar could not be installed (see $staging/install.log); skipped"
    exit 0
  fi
fi

mkdir -p "$work/src"
node -e '
const fs = require("fs");
const [root, count] = [process.argv[1], Number(process.argv[2])];
const body = Buffer.alloc(1024, "x");
for (let i = 0; i < count; i++) {
  const dir = `${root}/d${i % 20}`;
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(`${dir}/f${i}.txt`, body);
}' "$work/src" "$FILES"
tar cf "$work/many.tar" -C "$work" src
tar czf "$work/many.tgz" -C "$work" src

cat > "$work/kiv_bench.cjs" <<'EOF2'
const fs = require("fs");
const path = require("path");
const [work, out] = process.argv.slice(3);
const rounds = Number(process.env.ROUNDS || 5);
// What a script does to pack a folder: read its files into an object of paths.
function filesOf(root) {
  const files = {};
  for (const name of fs.readdirSync(root, { recursive: true })) {
    const full = path.join(root, name);
    if (fs.statSync(full).isFile()) files["src/" + name] = fs.readFileSync(full);
  }
  return files;
}
let n = 0;
const workloads = {
  "extract tar": () => new Kiv.Archive(fs.readFileSync(work + "/many.tar")).extract(out + "/x" + n++),
  "extract tar.gz": () => new Kiv.Archive(fs.readFileSync(work + "/many.tgz")).extract(out + "/x" + n++),
  "create tar from disk": () => Kiv.Archive.write(out + "/c.tar", filesOf(work + "/src")),
  "create tar.gz from disk": () => Kiv.Archive.write(out + "/c.tgz", filesOf(work + "/src"), { compress: "gzip" }),
};
module.exports = { workloads, rounds };
EOF2

cat > "$work/node_bench.cjs" <<'EOF2'
const fs = require("fs");
const tar = require(process.env.TAR_MODULE);
const [work, out] = process.argv.slice(3);
let n = 0;
const fresh = () => { const dir = out + "/x" + n++; fs.mkdirSync(dir); return dir; };
const workloads = {
  "extract tar": () => tar.x({ file: work + "/many.tar", cwd: fresh() }),
  "extract tar.gz": () => tar.x({ file: work + "/many.tgz", cwd: fresh() }),
  "create tar from disk": () => tar.c({ file: out + "/c.tar", cwd: work }, ["src"]),
  "create tar.gz from disk": () => tar.c({ file: out + "/c.tgz", cwd: work, gzip: true }, ["src"]),
};
module.exports = { workloads, rounds: Number(process.env.ROUNDS || 5) };
EOF2

cat > "$work/run.cjs" <<'EOF2'
const fs = require("fs");
const [bench, work, out] = process.argv.slice(2);
const { workloads, rounds } = require(bench);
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
  // Every extraction wrote every file.
  for (const dir of fs.readdirSync(out).filter((d) => d.startsWith("x")))
    if (fs.readdirSync(out + "/" + dir + "/src", { recursive: true }).length !== Number(process.env.FILES) + 20) throw new Error("incomplete extraction in " + dir);
  console.log(JSON.stringify(result));
})();
EOF2

mkdir "$work/kiv" "$work/node"
export FILES
limit() { (ulimit -v 8000000; timeout 300 "$@"); }
kiv_out=$(limit "$kiv" run "$work/run.cjs" "$work/kiv_bench.cjs" "$work" "$work/kiv")
node_out=$(TAR_MODULE="$bench_dir/node_modules/tar" limit node "$work/run.cjs" "$work/node_bench.cjs" "$work" "$work/node")
node -e '
const k = JSON.parse(process.argv[1]), n = JSON.parse(process.argv[2]);
console.log(`${process.argv[3]} files of 1 KB`);
console.log("what".padEnd(28), "kiv ms".padStart(9), "node ms".padStart(9), "node/kiv".padStart(9));
for (const name of Object.keys(k))
  console.log(name.padEnd(28), k[name].toFixed(2).padStart(9), n[name].toFixed(2).padStart(9), (n[name] / k[name]).toFixed(2).padStart(9));
if (process.env.BENCH_ROWS === "1")
  for (const name of Object.keys(k)) console.log(["ROW", "archive " + name, k[name].toFixed(2), n[name].toFixed(2), "ms", "node tar"].join("\t"));
' "$kiv_out" "$node_out" "$FILES"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
