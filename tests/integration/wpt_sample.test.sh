# A sample of the web-platform tests (the shared fixtures' copy) whose every subtest passes under
# kiv now: the folders below must keep all their subtests passing, none failing and every file
# reporting. Needs the tests, the runner and python3; skips (exit 77) without them.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# A file that hangs: killing the host the runner started (as its timeout does) must end kiv too.
# The kill below bounds it (10 s at most).
mkdir -p "$work/copies"
printf 'require("fs").writeFileSync("pid", String(process.pid));\nsetInterval(() => {}, 1000);\n' > "$work/hang.js"
sh "$KIV_TEST_DIR/wpt_script_host.sh" "$work/copies" "$KIV" "$work/hang.js" &
host_pid=$!
for _ in $(seq 100); do [ -s "$work/pid" ] && break; sleep 0.1; done
kill -KILL "$host_pid" 2>/dev/null
wait "$host_pid" 2>/dev/null
kiv_pid=$(cat "$work/pid" 2>/dev/null)
if [ -z "$kiv_pid" ]; then
  echo "wpt host: the hanging file never started"
  failures=$((failures + 1))
elif kill -0 "$kiv_pid" 2>/dev/null; then
  echo "wpt host: kiv ($kiv_pid) kept running after its host was killed"
  kill -KILL "$kiv_pid"
  failures=$((failures + 1))
fi

wpt=${KIV_FIXTURES_DIR:-}/node-tests/fixtures/wpt
runner=${KIV_FIXTURES_DIR:-}/../tools/wpt.py
if [ ! -f "$wpt/resources/testharness.js" ]; then
  echo "skipped: the web-platform tests are not in $wpt"
  exit $((failures > 0 ? 1 : 77))
fi
if [ ! -f "$runner" ] || ! command -v python3 >/dev/null; then
  echo "skipped: the runner ($runner) or python3 is missing"
  exit $((failures > 0 ? 1 : 77))
fi

folders="html/webappapis/timers streams/piping streams/transform-streams streams/writable-streams
  streams/transferable streams/readable-byte-streams webidl encoding/legacy-mb-schinese encoding/streams
  dom/events WebCryptoAPI/digest WebCryptoAPI/encrypt_decrypt WebCryptoAPI/wrapKey_unwrapKey
  WebCryptoAPI/sign_verify WebCryptoAPI/import_export wasm/jsapi/constructor wasm/jsapi/exception
  wasm/jsapi/global wasm/jsapi/memory wasm/jsapi/module wasm/jsapi/table wasm/jsapi/tag"
# The subtests of those folders, all of which pass but the one below.
expected=6493
# Run as a script, as node runs the file, this test's `this` check sees the global object: node
# fails it the same way.
known_failures="WritableStream's strategy.size should not be called as a method"
host="sh $KIV_TEST_DIR/wpt_script_host.sh $work/copies $KIV"
# shellcheck disable=SC2086
python3 "$runner" --host "$host" --wpt "$wpt" --jobs "${KIV_WPT_JOBS:-6}" --timeout 60 --fails "$work/fails.txt" $folders \
  > "$work/summary.txt" 2>&1
totals=$(tail -1 "$work/summary.txt")
count() { printf '%s' "$totals" | sed -n "s/.*\"$1\": \\([0-9]*\\).*/\\1/p"; }
passed=$(count pass)
# Failures other than the known ones.
failed=$(grep -a -c -v -F -e "$known_failures" "$work/fails.txt" 2>/dev/null)
crashed=$(count crashed)
if [ "${passed:-0}" -lt "$expected" ] || [ "${failed:-0}" -ne 0 ] || [ "${crashed:-0}" -ne 0 ]; then
  echo "wpt sample: $totals (want $expected passing, none failing or without result)"
  cat "$work/fails.txt"
  failures=$((failures + 1))
fi
exit $((failures > 0))
