# A sample of Node.js's own tests (test/parallel of the shared fixtures) that pass under kiv now:
# node_tests_sample.txt lists them, and every one must still pass (exit 0 within the time limit,
# as Node's runner judges). After a change that makes more tests pass, regenerate the list from a
# full run (README.md, "Node's own tests"). Needs the tests, the runner and python3; skips (exit 77)
# without them.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

tree=${KIV_FIXTURES_DIR:-}/node-tests
runner=${KIV_FIXTURES_DIR:-}/../tools/node-tests.py
if [ ! -d "$tree/parallel" ] || [ ! -d "$tree/common" ]; then
  echo "skipped: Node's tests are not in $tree"
  exit 77
fi
if [ ! -f "$runner" ] || ! command -v python3 >/dev/null; then
  echo "skipped: the runner ($runner) or python3 is missing"
  exit 77
fi

# The runner makes its tests' temporary folder under TMPDIR: inside ours, so it goes with it.
run_sample() {
  TMPDIR="$work" python3 "$runner" --host "$KIV" --tree "$tree" --list "$1" --jobs "${KIV_NODE_TESTS_JOBS:-6}" --timeout 60 \
    --fails "$work/fails.txt" > "$work/summary.txt" 2>&1
}
run_sample "$KIV_TEST_DIR/node_tests_sample.txt"
status=$?
listed=$(grep -c . "$KIV_TEST_DIR/node_tests_sample.txt")
passed=$(sed -n 's/.*"pass": \([0-9]*\).*/\1/p' "$work/summary.txt")
# A listed test the runner skips for its flags never runs: it does not belong in the list.
skipped=$(sed -n 's/.*"skip": \([0-9]*\).*/\1/p' "$work/summary.txt")
if [ "${skipped:-0}" -gt 0 ]; then
  echo "the sample lists ${skipped} test(s) the runner skips for their // Flags: line; take them out of node_tests_sample.txt"
  failures=$((failures + 1))
fi
# A test that fails once is run again alone: some of Node's tests time out on a loaded machine.
if [ "$status" -eq 0 ] && grep -q . "$work/fails.txt"; then
  cut -f1 "$work/fails.txt" | grep . > "$work/again.txt"
  again=$(grep -c . "$work/again.txt")
  cp "$work/fails.txt" "$work/first_fails.txt"
  KIV_NODE_TESTS_JOBS=1 run_sample "$work/again.txt"
  status=$?
  passed_again=$(sed -n 's/.*"pass": \([0-9]*\).*/\1/p' "$work/summary.txt")
  passed=$((${passed:-0} + ${passed_again:-0}))
  [ "${passed_again:-0}" -eq "$again" ] && echo "passed when run again: $(cut -f1 "$work/first_fails.txt" | tr '\n' ' ')"
fi
if [ "$status" -ne 0 ] || [ "${passed:-0}" -ne "$listed" ] || grep -q . "$work/fails.txt"; then
  echo "node tests sample: ${passed:-0} of $listed passed (runner exit $status)"
  cat "$work/fails.txt"
  tail -5 "$work/summary.txt"
  failures=$((failures + 1))
fi
exit $((failures > 0))
