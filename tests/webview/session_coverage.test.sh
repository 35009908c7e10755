#!/usr/bin/env bash
# Precise coverage taken through a node:inspector session of files loaded with require(), read by
# v8-to-istanbul as coverage tools read it: kiv's figures per file (statements, branches,
# functions, lines, covered and total) are node's.
source "$(dirname "$0")/../cli/check_lib.sh"
modules=${KIV_NPM_JEST_DIR:-}/node_modules
if [ ! -d "$modules/v8-to-istanbul" ] || ! command -v node >/dev/null; then
  echo "v8-to-istanbul is not installed (scripts/setup installs jest): skipped"
  exit 77
fi
cp -r "$KIV_TEST_DIR/coverage_project" project
node "$KIV_TEST_DIR/session_coverage.js" "$work/project" node.json || { echo "node failed"; exit 1; }
"$KIV" "$KIV_TEST_DIR/session_coverage.js" "$work/project" kiv.json || { echo "kiv failed"; failures=$((failures + 1)); }

summary() {
  NODE_PATH=$modules node - "$1" <<'JS'
const fs = require("fs");
const { fileURLToPath } = require("url");
const v8toIstanbul = require("v8-to-istanbul");
const libCoverage = require("istanbul-lib-coverage");
(async () => {
  const map = libCoverage.createCoverageMap({});
  for (const script of JSON.parse(fs.readFileSync(process.argv[2], "utf8"))) {
    const converter = v8toIstanbul(fileURLToPath(script.url), 0);
    await converter.load();
    converter.applyCoverage(script.functions);
    map.merge(converter.toIstanbul());
  }
  for (const file of map.files().sort()) {
    const s = map.fileCoverageFor(file).toSummary();
    const figures = ["statements", "branches", "functions", "lines"].map((k) => `${k} ${s[k].covered}/${s[k].total}`);
    console.log(file.replace(/.*\/src\//, ""), figures.join(" "));
  }
})();
JS
}
summary node.json > node.summary
summary kiv.json > kiv.summary
[ "$(wc -l < node.summary)" = 3 ] || { echo "node's coverage has not three files:"; cat node.summary; failures=$((failures + 1)); }
if ! diff node.summary kiv.summary; then
  echo "coverage differs (< node, > kiv)"
  failures=$((failures + 1))
fi
exit $((failures > 0))
