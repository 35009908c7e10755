# kiv:jsc's startRemoteDebugger: the host and port checks with their error types and texts (made
# before anything starts), then the engine's remote inspector server through a client of its own
# protocol (remote_inspector_client.py): where it listens, the failures naming the address, the
# target list, Runtime evaluation in the main thread and a worker, and the process lifetime.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat >checks.mjs <<'JS'
import { startRemoteDebugger } from "kiv:jsc";
const cases = [[null], [1], [{}], ["127.0.0.1", "9229"], ["127.0.0.1", null], ["127.0.0.1", 70000],
  ["127.0.0.1", -1], ["127.0.0.1", 0], ["127.0.0.1", NaN], ["127.0.0.1", Infinity], ["127.0.0.1", 2 ** 32]];
for (const args of cases) {
  try {
    startRemoteDebugger(...args);
    console.log("listening");
  } catch (error) {
    console.log(`${error.constructor.name}: ${error.message}`);
  }
}
JS
check_kiv checks 0 'TypeError: host must be a string
TypeError: host must be a string
TypeError: host must be a string
TypeError: port must be a number between 0 and 65535
TypeError: port must be a number between 0 and 65535
RangeError: port must be between 0 and 65535
RangeError: port must be between 0 and 65535
RangeError: port must be between 0 and 65535
RangeError: port must be between 0 and 65535
RangeError: port must be between 0 and 65535
RangeError: port must be between 0 and 65535' "" checks.mjs

if ! python3 "$KIV_TEST_DIR/remote_inspector_client.py" "$KIV" "$work"; then
  failures=$((failures + 1))
fi

exit $((failures > 0))
