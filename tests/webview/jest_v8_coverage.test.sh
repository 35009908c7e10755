#!/usr/bin/env bash
# jest's V8 coverage (`--coverageProvider v8`, which reads precise coverage through a node:inspector
# session) on a small project of branches, loops, logical operators, classes, a switch and
# functions that never run: kiv reports the same table as node, per file, with the test files run
# in jest's own process and in its workers.
source "$(dirname "$0")/../cli/check_lib.sh"
unset AGENT RUNNER_DEBUG CLAUDECODE REPL_ID GITHUB_ACTIONS
jest=${KIV_NPM_JEST_DIR:-}/node_modules/jest/bin/jest.js
if [ ! -f "$jest" ] || ! command -v node >/dev/null; then
  echo "jest is not installed (scripts/setup installs it): skipped"
  exit 77
fi
cp -r "$KIV_TEST_DIR/coverage_project/." "$work/"

# table <runtime> <jest's mode>
table() {
  CI=true FORCE_COLOR=0 timeout 300 "$1" "$jest" "$2" --no-cache --coverage --coverageProvider v8 --coverageReporters text \
    --coverageDirectory "$work/coverage" --rootDir "$work" 2>&1 | grep '|'
}
for mode in --runInBand --maxWorkers=2; do
  table node "$mode" > "node$mode.table"
  table "$KIV" "$mode" > "kiv$mode.table"
  [ "$(grep -c '\.js ' "node$mode.table")" = 3 ] || { echo "node's jest gave no table ($mode):"; cat "node$mode.table"; failures=$((failures + 1)); continue; }
  if ! diff "node$mode.table" "kiv$mode.table"; then
    echo "coverage tables differ ($mode; < node, > kiv)"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
