#!/usr/bin/env bash
# `kiv test --parallel`: files run in worker processes, their lines printed under file headers, the
# counters summed; crashed workers fail their file and are replaced; bail; merged JUnit and lcov.
source "$(dirname "$0")/check_lib.sh"
unset AGENT RUNNER_DEBUG CLAUDECODE REPL_ID GITHUB_ACTIONS KIV_TEST_PARALLEL_SCALE_MS
export CI=false
banner=$("$KIV" test --pass-with-no-tests 2>/dev/null </dev/null | head -1)

# must <name> <file> <text>...: the file holds every text.
must() {
  local name=$1 file=$2; shift 2
  for text in "$@"; do
    grep -qF -- "$text" "$file" || { echo "$name: missing $text"; cat "$file"; failures=$((failures + 1)); return; }
  done
}

# Six files, each printing the worker it ran in; one fails with a diff.
files=()
for i in 1 2 3 4 5; do
  files+=("f$i.test.js" "import { test, expect } from \"kiv:test\";
test(\"slow $i\", async () => { await new Promise((r) => setTimeout(r, 30)); console.log(\"worker\", process.env.KIV_TEST_WORKER_ID, process.env.JEST_WORKER_ID); });
test(\"fast $i\", () => { expect($i).toBe($i); });")
done
project many "${files[@]}" bad.test.js 'test("breaks", () => { expect({ a: 1 }).toEqual({ a: 2 }); });'
check_kiv many 1 "${banner} 3x PARALLEL" "" test --parallel=3 --parallel-delay=0 --reporter=junit --reporter-outfile=out/junit.xml
must many "$work/many.err" "f1.test.js:" "f5.test.js:" "bad.test.js:" "(pass) slow 3" "(fail) breaks" "- Expected  - 1" \
  'expect({ a: 1 }).toEqual({ a: 2 });' " 10 pass" " 1 fail" " 6 expect() calls" "Ran 11 tests across 6 files."
# Each worker sees its own id, and more than one worker ran.
ids=$(grep -o "^worker [0-9] [0-9]" "$work/many.err" | sort -u)
[ "$(echo "$ids" | awk '$2 != $3' | wc -l)" = 0 ] || { echo "many: KIV_TEST_WORKER_ID and JEST_WORKER_ID differ: $ids"; failures=$((failures + 1)); }
[ "$(echo "$ids" | wc -l)" -ge 2 ] || { echo "many: one worker ran everything: $ids"; failures=$((failures + 1)); }
must many-junit out/junit.xml '<testsuites name="kiv test" tests="11" assertions="6" failures="1" skipped="0" time="' \
  '<testsuite name="bad.test.js"' '<testcase name="fast 4" classname="" time="' 'file="f4.test.js" assertions="1" />'
[ "$(grep -c '<testsuite ' out/junit.xml)" = 6 ] || { echo "many: not one suite per file"; cat out/junit.xml; failures=$((failures + 1)); }

# One file or a single worker: the files run in this process, as worker 1.
project one a.test.js 'test("id", () => { expect([process.env.KIV_TEST_WORKER_ID, process.env.JEST_WORKER_ID]).toEqual(["1", "1"]); });'
check_kiv one 0 "${banner} 8x PARALLEL" " 1 pass" test --parallel=8

# Files quicker than a long spawn delay all run in the first worker.
project quick a.test.js 'test("a", () => { console.log("in", process.env.KIV_TEST_WORKER_ID); });' \
  b.test.js 'test("b", () => { console.log("in", process.env.KIV_TEST_WORKER_ID); });' \
  c.test.js 'test("c", () => { console.log("in", process.env.KIV_TEST_WORKER_ID); });'
check_kiv quick 0 "${banner} 3x PARALLEL" "Ran 3 tests across 3 files." test --parallel=3 --parallel-delay=5000
[ "$(grep -c '^in 1$' "$work/quick.err")" = 3 ] || { echo "quick: the files did not all run in worker 1"; cat "$work/quick.err"; failures=$((failures + 1)); }

# A worker killed or exiting in the middle of a file: that file fails with the cause, a new worker
# takes the rest, and the merged JUnit report has a suite for each crashed file and keeps the results
# the killed worker reported before.
project crash a.test.js 'test("a", () => { expect(1).toBe(1); });' \
  b.test.js 'test("k", () => { process.kill(process.pid, "SIGKILL"); });' \
  c.test.js 'test("e", () => { process.exit(3); });' \
  d.test.js 'test("d", () => { expect(2).toBe(2); });'
check_kiv crash 1 "${banner} 2x PARALLEL" "" test --parallel=2 --reporter=junit --reporter-outfile=j.xml
must crash "$work/crash.err" "b.test.js (worker crashed: SIGKILL)" "c.test.js (worker crashed: exit code 3)" "(pass) d" \
  " 2 pass" " 2 fail" "Ran 4 tests across 4 files."
grep -q "Aborting" "$work/crash.err" && { echo "crash: a killed worker aborted the run"; failures=$((failures + 1)); }
must crash-junit j.xml 'tests="4"' 'failures="2"' '<testcase name="(worker crashed)" classname="b.test.js">' \
  '<failure message="worker process crashed before reporting results"></failure>'

# Bail stops handing out files after the first failure; the line is printed once.
project bail a.test.js 'test("fails", () => { expect(1).toBe(2); });' \
  b.test.js 'test("b", () => {});' c.test.js 'test("c", () => {});' d.test.js 'test("d", () => {});'
check_kiv bail 1 "${banner} 2x PARALLEL" "Bailed out after 1 failure" test --parallel=2 --parallel-delay=5000 --bail
[ "$(grep -c "Bailed out" "$work/bail.err")" = 1 ] || { echo "bail: not printed once"; failures=$((failures + 1)); }
grep -qE "\(pass\) (c|d)" "$work/bail.err" && { echo "bail: files ran after the bail"; cat "$work/bail.err"; failures=$((failures + 1)); }

# Coverage from every worker is merged: counts add up, the table lists the files, then the total.
project cov lib.js 'function hit(x) {
  return x + 1;
}
function missed() {
  return 0;
}
module.exports = { hit, missed };' \
  a.test.js 'const { hit } = require("./lib.js"); test("a", () => { expect(hit(1)).toBe(2); });' \
  b.test.js 'const { hit } = require("./lib.js"); test("b", () => { expect(hit(2)).toBe(3); });'
check_kiv cov 0 "${banner} 2x PARALLEL" "" test --parallel=2 --parallel-delay=0 --coverage --coverage-reporter=text --coverage-reporter=lcov
must cov "$work/cov.err" " lib.js    |   50.00 |   60.00 | 4-5
All files  |   50.00 |   60.00 |"
must cov-lcov coverage/lcov.info "SF:lib.js" "DA:2,2" "DA:4,0" "FNF:2" "FNH:1" "LF:5" "LH:3"

# Options that shape a file's run reach the workers; a worker that ends before it asks for a file is
# not started again and again: its files fail once no worker is left.
project forwarded a.test.js 'test("define", () => { expect(MY_FLAG).toBe(42); });' \
  b.test.js 'test("define", () => { expect(MY_FLAG).toBe(42); });' \
  pre.js 'if (process.env.KIV_TEST_WORKER_ID) process.exit(7);'
check_kiv forwarded 0 "${banner} 2x PARALLEL" " 2 pass" test --parallel=2 --parallel-delay=0 --define MY_FLAG:42
check_timeout=30 check_kiv unready 1 "${banner} 2x PARALLEL" "a test worker exited before it was ready (exit code 7)" \
  test --parallel=2 --parallel-delay=0 --preload ./pre.js
must unready "$work/unready.err" "a.test.js (no live workers)" "b.test.js (no live workers)" "Ran 2 tests across 2 files."

# An interrupt stops the workers, removes the run's temporary directory and exits with 130.
project interrupt a.test.js 'test("long", async () => { await new Promise((r) => setTimeout(r, 20000)); });' \
  b.test.js 'test("long", async () => { await new Promise((r) => setTimeout(r, 20000)); });'
"$KIV" test --parallel=2 --parallel-delay=0 >/dev/null 2>&1 </dev/null &
coordinator=$!
for _ in $(seq 100); do [ "$(pgrep -P "$coordinator" | wc -l)" -ge 2 ] && break; sleep 0.1; done
workers=$(pgrep -P "$coordinator")
[ -d "${TMPDIR:-/tmp}/kiv-test-worker-$coordinator" ] || { echo "interrupt: no temporary directory"; failures=$((failures + 1)); }
kill -INT "$coordinator"
wait "$coordinator"
status=$?
[ "$status" = 130 ] || { echo "interrupt: exit $status (want 130)"; failures=$((failures + 1)); }
sleep 0.5
for pid in $workers; do kill -0 "$pid" 2>/dev/null && { echo "interrupt: worker $pid still runs"; kill -9 "$pid"; failures=$((failures + 1)); }; done
[ -d "${TMPDIR:-/tmp}/kiv-test-worker-$coordinator" ] && { echo "interrupt: the temporary directory was left"; failures=$((failures + 1)); }

check_kiv zero 1 "" '--parallel expects a positive integer, received "0"' test --parallel=0

# A result line longer than a frame may carry is cut with a note; the worker and its file survive.
project huge a.test.js 'test("y" + "x".repeat(67200000), () => {});' b.test.js 'test("b", () => {});'
check_kiv huge 0 "${banner} 2x PARALLEL" "... [output truncated: would exceed --parallel IPC frame limit]" test --parallel=2 --parallel-delay=0
must huge "$work/huge.err" " 2 pass" " 0 fail"
rm -f "$work/huge.err"

exit $((failures > 0))
