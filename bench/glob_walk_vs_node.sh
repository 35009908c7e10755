#!/usr/bin/env bash
# Glob walks: Kiv.Glob's scanSync against the npm glob package under node (the copy scripts/setup
# installs for the integration tests, or one installed once into ~/.cache/kiv/npm-bench), over a
# tree of 18,100 entries (100 folders of 30 folders of 5 files), one process per runtime, best of
# ROUNDS rounds (default 3) of WALKS walks (default 10) per pattern; bash's globstar expansion of
# the first pattern is printed for reference.
# Usage: bench/glob_walk_vs_node.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work

glob_dir=""
for candidate in "${KIV_NPM_PACKAGES_DIR:-}" "${KIV_CACHE_DIR:-$HOME/.cache/kiv}"/npm-packages/* "${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-bench/glob@11"; do
  if [ -n "$candidate" ] && [ -f "$candidate/node_modules/glob/package.json" ]; then glob_dir=$candidate; break; fi
done
if [ -z "$glob_dir" ]; then
  glob_dir=${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-bench/glob@11
  staging=$glob_dir.staging-$$
  rm -rf "$staging" && mkdir -p "$staging"
  # A broken install never looks like a cache: install aside, then move into place.
  if command -v npm >/dev/null && (cd "$staging" && npm install --no-audit --no-fund --no-package-lock --loglevel=error glob@11 >install.log 2>&1); then
    rm -rf "$glob_dir" && mv "$staging" "$glob_dir"
  else
    echo "the npm package glob could not be installed; skipped"
    exit 0
  fi
fi

python3 - "$work/tree" <<'PY'
import os, sys
for i in range(100):
    for j in range(30):
        folder = f"{sys.argv[1]}/d{i}/e{j}"
        os.makedirs(folder)
        for k in range(5):
            open(f"{folder}/f{k}", "w").close()
PY

cat > "$work/walks.cjs" <<'EOF2'
const [tree, globDir] = process.argv.slice(2);
const walks = Number(process.env.WALKS || 10);
const walk = typeof Kiv !== "undefined"
  ? (pattern) => [...new Kiv.Glob(pattern).scanSync({ cwd: tree, onlyFiles: false })].length
  : ((globSync) => (pattern) => globSync(pattern, { cwd: tree }).length)(require(globDir + "/node_modules/glob").globSync);
const rows = [];
for (const pattern of ["**/*", "**/f1", "**/e2/*", "d1*/e*/f*"]) {
  walk(pattern);
  const started = process.hrtime.bigint();
  for (let i = 0; i < walks; i++) walk(pattern);
  rows.push([`walk ${pattern}`, Number(process.hrtime.bigint() - started) / walks]);
}
console.log(JSON.stringify({ rows }));
EOF2
# The runtime is given the tree and the package folder after the script's own name.
cat > "$work/run.cjs" <<EOF2
process.argv.splice(2, 0, "$work/tree", "$glob_dir");
require("$work/walks.cjs");
EOF2
bench_rows_vs_node "$work/run.cjs" "glob walks over 18,100 entries (Kiv.Glob against the npm glob package)" ms 1e6
start=$(date +%s%N)
(cd "$work/tree" && bash -c 'shopt -s globstar; a=(**/*); echo "bash globstar **/*: ${#a[@]} paths"')
echo "bash: $(( ($(date +%s%N) - start) / 1000000 )) ms"
