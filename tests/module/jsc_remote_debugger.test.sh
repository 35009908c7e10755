# kiv:jsc's startRemoteDebugger: the host and port checks with their error types and texts, the
# defaults (127.0.0.1, port 9230, an empty host as the default), and the failure that names the
# address when no server can be started (this build's engine has none).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat >remote.mjs <<'JS'
import { startRemoteDebugger } from "kiv:jsc";
const cases = [[null], [1], ["127.0.0.1", "9229"], ["127.0.0.1", 70000], ["127.0.0.1", -1], ["127.0.0.1", 0], [], ["", 9231], [undefined, 9229.9]];
for (const args of cases) {
  try {
    startRemoteDebugger(...args);
    console.log("listening");
  } catch (error) {
    console.log(`${error.constructor.name}: ${error.message.replace(/"\. .*/, '".')}`);
  }
}
JS
check_kiv remote 0 'TypeError: host must be a string
TypeError: host must be a string
TypeError: port must be a number between 0 and 65535
RangeError: port must be between 0 and 65535
RangeError: port must be between 0 and 65535
RangeError: port must be between 0 and 65535
Error: Failed to start server "127.0.0.1:9230".
Error: Failed to start server "127.0.0.1:9231".
Error: Failed to start server "127.0.0.1:9229".' "" remote.mjs

exit $((failures > 0))
