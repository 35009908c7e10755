# The WebSocket client against real servers on loopback ports: the Python `websockets` package
# (Debian python3-websockets) with a raw server for bad handshakes and protocol errors beside it,
# and the npm `ws` package under node (plain, over TLS with a certificate made here, through a
# CONNECT proxy). Text, binary, blobs, fragments, per-message deflate, pings and pongs, subprotocols,
# headers, close codes, dropped and refused connections.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
fixtures="$KIV_TEST_DIR/websocket_client"

# Runs the client against one server; URLs in messages lose their port.
run_client() {
  local name=$1
  shift
  timeout "$check_timeout" "$KIV" "$fixtures/client.js" "$@" >"$name.out" 2>"$name.err" </dev/null
  local status=$?
  sed -i -E 's/127\.0\.0\.1:[0-9]+/127.0.0.1:PORT/g; s/localhost:[0-9]+/localhost:PORT/g' "$name.out"
  if [ "$status" -ne 0 ] || [ -s "$name.err" ] || ! diff -u "$fixtures/expected_$name.txt" "$name.out" >"$name.diff"; then
    printf '%s: exit %s\n--- diff (expected, got):\n%s\n--- stderr:\n%s\n' "$name" "$status" "$(cat "$name.diff")" "$(cat "$name.err")"
    failures=$((failures + 1))
  fi
}

# The class alone (its checks need no server).
timeout "$check_timeout" "$KIV" "$fixtures/api.js" >api.out 2>api.err </dev/null
if [ $? -ne 0 ] || [ -s api.err ] || ! diff -u "$fixtures/expected_api.txt" api.out >api.diff; then
  printf 'api: --- diff (expected, got):\n%s\n--- stderr:\n%s\n' "$(cat api.diff)" "$(cat api.err)"
  failures=$((failures + 1))
fi

if /usr/bin/python3 -c "import websockets" 2>/dev/null; then
  if start_server python.ports /usr/bin/python3 "$fixtures/python_server.py" "$work/python.sock"; then
    read -r websockets_port raw_port <python.ports
    run_client python python "$websockets_port" "$raw_port" "$work/python.sock"
  else
    failures=$((failures + 1))
  fi
else
  echo "python3-websockets is not installed: its cases are skipped"
fi

packages=${KIV_NPM_PACKAGES_DIR:-}/node_modules
if [ -d "$packages/ws" ] && command -v node >/dev/null; then
  cp "$fixtures/node_server.mjs" "$work/"
  ln -s "$packages" "$work/node_modules"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" >/dev/null 2>&1 || echo "openssl could not make a certificate"
  if start_server node.ports node "$work/node_server.mjs" cert.pem key.pem; then
    read -r port tls_port proxy_port <node.ports
    run_client node node "$port" "$tls_port" "$proxy_port" "$work/cert.pem"
  else
    failures=$((failures + 1))
  fi
else
  echo "the npm ws package or node is missing: its cases are skipped"
fi

exit $((failures > 0))
