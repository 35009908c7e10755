# Kiv.serve's WebSockets against real clients on loopback: the runtime's own WebSocket client
# (upgrade with data and headers, publish and subscribe, back-pressure with drain, close codes from
# both sides, terminate, the ServerWebSocket methods and the websocket options with their errors)
# and the npm `ws` client under node (text, binary, per-message deflate, pings, a close code).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
fixtures="$KIV_TEST_DIR/server_websocket"

timeout "$check_timeout" "$KIV" "$fixtures/kiv_pair.js" >pair.out 2>pair.err </dev/null
status=$?
if [ "$status" -ne 0 ] || [ -s pair.err ] || ! diff -u "$fixtures/expected_pair.txt" pair.out >pair.diff; then
  printf 'kiv client: exit %s\n--- diff (expected, got):\n%s\n--- stderr:\n%s\n' "$status" "$(cat pair.diff)" "$(cat pair.err)"
  failures=$((failures + 1))
fi

# wss: with a certificate made here.
if openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
     -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" >/dev/null 2>&1; then
  check_kiv tls 0 "tls echo hi permessage-deflate; server_no_context_takeover; client_no_context_takeover
closed 1000" "" "$fixtures/tls_pair.js" "$work/cert.pem" "$work/key.pem"
else
  echo "openssl could not make a certificate"
  failures=$((failures + 1))
fi

packages=${KIV_NPM_PACKAGES_DIR:-}/node_modules
if [ -d "$packages/ws" ] && command -v node >/dev/null; then
  cp "$fixtures/node_client.mjs" "$work/"
  ln -s "$packages" "$work/node_modules"
  "$KIV" "$fixtures/echo_server.js" >server.out 2>server.err </dev/null &
  server_pid=$!
  wait_for_lines server.out 1 || { echo "the server did not start: $(cat server.err)"; kill "$server_pid"; exit 1; }
  timeout "$check_timeout" node node_client.mjs "$(head -1 server.out)" >node.out 2>node.err </dev/null
  wait "$server_pid"
  server_status=$?
  { cat node.out; tail -n +2 server.out; } >both.out
  if [ "$server_status" -ne 0 ] || [ -s node.err ] || [ -s server.err ] || ! diff -u "$fixtures/expected_node.txt" both.out >node.diff; then
    printf 'node ws client: server exit %s\n--- diff (expected, got):\n%s\n--- stderr:\n%s\n%s\n' "$server_status" \
      "$(cat node.diff)" "$(cat node.err)" "$(cat server.err)"
    failures=$((failures + 1))
  fi
else
  echo "the npm ws package or node is missing: the node client's cases are skipped"
fi

exit $((failures > 0))
