#!/usr/bin/env bash
# `kiv test --coverage`: the text table and lcov.info from the engine's counters, lines as written
# (through the TypeScript source map), ignore patterns, thresholds and the lcov file's failures.
source "$(dirname "$0")/check_lib.sh"
unset AGENT RUNNER_DEBUG CLAUDECODE REPL_ID GITHUB_ACTIONS
export CI=false
banner=$("$KIV" test --pass-with-no-tests 2>/dev/null </dev/null | head -1)

# expect_file <name> <file> <text>: the file holds exactly the text.
expect_file() {
  if [ "$(cat "$2" 2>/dev/null)" != "$3" ]; then
    printf '%s: %s is\n%s\n--- wanted:\n%s\n' "$1" "$2" "$(cat "$2" 2>&1)" "$3"
    failures=$((failures + 1))
  fi
}

# The table, from its first rule to its last.
table_of() { awk '/^-+\|---------\|/ { rules++; print; if (rules == 3) exit; next } rules { print }' "$1"; }

# TypeScript lines that the printer moves (types dropped, an interface gone) still count where they
# were written; an exported function that never ran leaves its declaration line uncovered; the test
# file itself and node_modules are not reported.
project basic src/math.ts '// helpers
export function add(a: number, b: number): number {
  return a + b;
}

export function unused(x: number): number {
  if (x > 0) {
    return x * 2;
  }
  return -x;
}

interface Shape { w: number }
export function area(s: Shape, big = false): number {
  if (big) {
    return s.w * 1000;
  }
  return s.w * s.w;
}' \
  cjs.js 'function twice(x) {
  return x * 2;
}
function never() {
  return 1;
}
module.exports = { twice, never };' \
  node_modules/dep/index.js 'module.exports = function dep() { return 1; };' \
  math.test.ts 'import { test, expect } from "kiv:test";
import { add, area } from "./src/math";
const { twice } = require("./cjs.js");
const dep = require("dep");
test("uses", () => { expect(add(1, 2)).toBe(3); expect(area({ w: 2 })).toBe(4); expect(twice(2) + twice(3)).toBe(10); expect(dep()).toBe(1); });'
check_kiv basic 0 "$banner" "" test --coverage --coverage-reporter=text --coverage-reporter=lcov
table_of "$work/basic.err" > "$work/basic.table"
expect_file basic "$work/basic.table" '-------------|---------|---------|-------------------
File         | % Funcs | % Lines | Uncovered Line #s
-------------|---------|---------|-------------------
All files    |   58.33 |   55.00 |
 cjs.js      |   50.00 |   60.00 | 4-5
 src/math.ts |   66.67 |   50.00 | 6-8,10,16
-------------|---------|---------|-------------------'
expect_file basic-lcov coverage/lcov.info 'TN:
SF:cjs.js
FNF:2
FNH:1
DA:1,1
DA:2,2
DA:4,0
DA:5,0
DA:7,1
LF:5
LH:3
end_of_record
TN:
SF:src/math.ts
FNF:3
FNH:2
DA:2,1
DA:3,1
DA:6,0
DA:7,0
DA:8,0
DA:10,0
DA:14,1
DA:15,1
DA:16,0
DA:18,1
LF:10
LH:5
end_of_record'
ls coverage/.lcov.info.* >/dev/null 2>&1 && { echo "basic: a temporary lcov file was left"; failures=$((failures + 1)); }

# lcov alone prints no table and replaces an old lcov.info whole; a coverage directory of our own.
mkdir -p out && printf 'stale\n' > out/lcov.info
check_kiv lcov-only 0 "$banner" "" test --coverage --coverage-reporter=lcov --coverage-dir=out
grep -q "% Funcs" "$work/lcov-only.err" && { echo "lcov-only: a table was printed"; failures=$((failures + 1)); }
grep -q stale out/lcov.info && { echo "lcov-only: lcov.info was not replaced"; failures=$((failures + 1)); }
grep -qx "SF:src/math.ts" out/lcov.info || { echo "lcov-only: no record"; cat out/lcov.info; failures=$((failures + 1)); }

# Ignore patterns leave a file out of every report and out of the column width; a threshold that a
# file misses fails the run (only when one is configured), with the table still printed.
printf '[test]\ncoveragePathIgnorePatterns = ["src/**"]\n' > kivfig.toml
check_kiv ignored 0 "$banner" " cjs.js    |   50.00 |   60.00 | 4-5" test --coverage
grep -q "src/math" "$work/ignored.err" && { echo "ignored: src/math.ts was reported"; failures=$((failures + 1)); }
printf '[test]\ncoveragePathIgnorePatterns = ["!src/**"]\n' > kivfig.toml
check_kiv negated 0 "$banner" " src/math.ts |   66.67 |   50.00 | 6-8,10,16" test --coverage
grep -q "cjs.js" "$work/negated.err" && { echo "negated: cjs.js was reported"; failures=$((failures + 1)); }
printf '[test]\ncoverageThreshold = { lines = 0.9, functions = 0.5 }\n' > kivfig.toml
check_kiv threshold 1 "$banner" "All files    |   58.33 |   55.00 |" test --coverage
grep -q " 1 pass" "$work/threshold.err" || { echo "threshold: no summary"; failures=$((failures + 1)); }
printf '[test]\ncoverageThreshold = 0.5\n' > kivfig.toml
check_kiv threshold-met 0 "$banner" "All files" test --coverage
rm kivfig.toml

# The lcov file cannot be made: the run fails and says why.
rm -rf coverage && printf 'a file\n' > coverage
check_kiv lcov-fails 1 "$banner" "lcovCoverageError: Failed to create lcov file" test --coverage --coverage-reporter=lcov
rm -f coverage

# Only the test file ran: nothing to report, no table and no lcov.info.
project alone a.test.js 'test("t", () => { expect(1).toBe(1); });'
check_kiv alone 0 "$banner" " 1 pass" test --coverage --coverage-reporter=text --coverage-reporter=lcov
grep -q "% Funcs" "$work/alone.err" && { echo "alone: a table was printed"; failures=$((failures + 1)); }
[ -e coverage/lcov.info ] && { echo "alone: lcov.info was written"; failures=$((failures + 1)); }

# Without --coverage nothing is counted or printed.
project off a.test.js 'test("t", () => { expect(1).toBe(1); });' lib.js 'module.exports = 1;'
check_kiv off 0 "$banner" " 1 pass" test
grep -q "% Funcs" "$work/off.err" && { echo "off: a table was printed"; failures=$((failures + 1)); }

# kiv:jsc's codeCoverageForFile: the table's row of one file, without the table's padding; a file that
# was not loaded is an error.
project row lib.js 'exports.f = function (a) {
  if (a) return 1;
  return 2;
};
exports.g = function () {
  return 3;
};' a.test.js 'const { codeCoverageForFile } = require("kiv:jsc");
test("t", () => {
  require("./lib.js").f(0);
  let missing;
  try { codeCoverageForFile("/nowhere.js"); } catch (error) { missing = error.message; }
  console.log(JSON.stringify(codeCoverageForFile(require("path").resolve("lib.js"))), missing);
});'
check_kiv row 0 "$banner
\" $work/row/lib.js |   50.00 |   80.00 | 6\" No source for file" " lib.js    |   50.00 |   80.00 | 6" test --coverage
exit $((failures > 0))
