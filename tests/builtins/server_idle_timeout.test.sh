# Server idle timeouts (socket.setTimeout, http2 session and stream timeouts) against a 50 MB answer:
# a reader that takes about 3 s, pausing for 400 ms at a time, gets every byte from a server with a
# 500 ms timeout, since bytes leaving the write queue are activity; an idle connection and a reader
# that never reads still time out. node:http on the runtime's own server and on node:net.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60
script="$KIV_TEST_DIR/server_idle_timeout.js"

for native in 1 0; do
  export KIV_NODE_HTTP_NATIVE=$native
  check_kiv "slow.$native" 0 "http slow reader: all bytes timeouts 0 slow true" "" run "$script" "http slow reader"
  check_kiv "idle.$native" 0 "http idle connection: closed true" "" run "$script" "http idle connection"
  check_kiv "stuck.$native" 0 "http stuck reader: closed true" "" run "$script" "http stuck reader"
done
unset KIV_NODE_HTTP_NATIVE
check_kiv "h2slow" 0 "http2 slow reader: all bytes timeouts 0" "" run "$script" "http2 slow reader"
check_kiv "h2idle" 0 "http2 idle session: closed true" "" run "$script" "http2 idle session"

exit $((failures > 0))
