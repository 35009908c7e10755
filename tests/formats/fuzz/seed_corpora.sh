#!/usr/bin/env bash
# Fills <dir>/<target>/ with seed inputs for the fuzz targets from ../shared/fixtures (the data-format
# conformance suites), e.g. `bash seed_corpora.sh build-fuzz/corpus`, then run a target with
#   build-fuzz/toml_fuzz -max_total_time=240 -timeout=10 build-fuzz/work/toml build-fuzz/corpus/toml
set -euo pipefail
out=${1:?usage: seed_corpora.sh <corpus dir>}
fixtures=${KIV_FIXTURES_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../.." && pwd)/shared/fixtures}
mkdir -p "$out"/{json,jsonc,toml,yaml,json5,semver}
n=0
copy() { cp "$1" "$out/$2/$((n++))"; }
while IFS= read -r -d '' f; do copy "$f" json; copy "$f" jsonc; done \
  < <(find "$fixtures/toml-test" "$fixtures/json5-tests" -name '*.json' -print0; find "$fixtures/node-semver" -name '*.json' -size -64k -print0)
while IFS= read -r -d '' f; do copy "$f" json5; copy "$f" jsonc; done < <(find "$fixtures/json5-tests" \( -name '*.json5' -o -name '*.js' -o -name '*.txt' \) -print0)
while IFS= read -r -d '' f; do copy "$f" toml; done < <(find "$fixtures/toml-test" -name '*.toml' -print0)
while IFS= read -r -d '' f; do copy "$f" yaml; done < <(find "$fixtures/yaml-test-suite" -name '*.yaml' -print0)
# Semver inputs are "range\nversion" pairs taken from the npm semver tables.
node -e '
const fs = require("fs"), dir = process.argv[1], out = process.argv[2];
let i = 0;
for (const f of fs.readdirSync(dir).filter(f => f.endsWith(".json"))) {
  const rows = JSON.parse(fs.readFileSync(dir + "/" + f));
  for (const row of Array.isArray(rows) ? rows : []) {
    const s = (Array.isArray(row) ? row : [row]).filter(x => typeof x === "string");
    if (s.length) fs.writeFileSync(out + "/" + i++, s[0] + "\n" + (s[1] ?? s[0]));
  }
}' "$fixtures/node-semver" "$out/semver"
for d in "$out"/*; do echo "$(ls "$d" | wc -l) seeds in $d"; done
