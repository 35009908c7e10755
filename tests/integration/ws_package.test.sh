# The ws package the runtime serves itself, against the real one: the same server and client
# programs run with node and the npm ws package and with kiv, in every pairing (kiv server with
# node client, node server with kiv client, kiv with kiv), and must print what node with node
# prints; the interface checks likewise. The Python websockets package is the third peer, both as
# client and as server, with fixed expected output.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
fixtures="$KIV_TEST_DIR/ws_package"
cp "$fixtures"/* "$work/"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" >/dev/null 2>&1 || echo "openssl could not make a certificate"

# compare <name> <expected file> <output file> <stderr file>
compare() {
  if ! diff -u "$2" "$3" >"$1.diff" || [ -s "$4" ]; then
    printf '%s: --- diff (expected, got):\n%s\n--- stderr:\n%s\n' "$1" "$(head -c 4000 "$1.diff")" "$(head -c 3000 "$4")"
    failures=$((failures + 1))
  fi
}

# Names the kiv spells for the package (kiv only: node has no such paths).
cat > names.cjs <<'JS'
const ws = require("ws");
console.log(require("ws/lib/websocket") === ws, require("next/dist/compiled/ws") === ws, ws.Server === ws.WebSocketServer, typeof ws.createWebSocketStream);
JS
check_kiv names 0 'true true true function' "" names.cjs

packages=${KIV_NPM_PACKAGES_DIR:-}/node_modules
if [ -d "$packages/ws" ] && command -v node >/dev/null; then
  ln -s "$packages" "$work/node_modules"
  node api.mjs >api.node 2>&1
  timeout "$check_timeout" "$KIV" api.mjs >api.kiv 2>api.kiv.err
  compare api api.node api.kiv api.kiv.err

  # pair <name> <server runtime> <client runtime>: the client's output; kiv's standard error in <name>.err.
  pair() {
    local name=$1 server_host=$2 client_host=$3
    start_server "$name.ports" "$server_host" server.js || { failures=$((failures + 1)); return; }
    timeout "$check_timeout" "$client_host" client.js $(cat "$name.ports") >"$name.out" 2>"$name.client.err"
    wait "${servers[-1]}"
    : >"$name.err"
    [ "$server_host" = node ] || cat "$name.ports.err" >>"$name.err"
    [ "$client_host" = node ] || cat "$name.client.err" >>"$name.err"
  }
  pair reference node node
  if [ -s reference.out ]; then
    pair kiv_server "$KIV" node
    compare kiv_server reference.out kiv_server.out kiv_server.err
    pair kiv_client node "$KIV"
    compare kiv_client reference.out kiv_client.out kiv_client.err
    pair kiv_both "$KIV" "$KIV"
    compare kiv_both reference.out kiv_both.out kiv_both.err
  else
    echo "node with the npm ws package printed nothing: $(cat reference.client.err reference.ports.err)"
    failures=$((failures + 1))
  fi
else
  echo "the npm ws package or node is missing: the cases against it are skipped"
fi

if /usr/bin/python3 -c "import websockets" 2>/dev/null; then
  # Python's client against kiv's server.
  if start_server python_client.ports "$KIV" server.js; then
    read -r standalone_port http_port _ <python_client.ports
    timeout "$check_timeout" /usr/bin/python3 python_peer.py client "ws://127.0.0.1:$standalone_port/" >python_client.out 2>python_client.err
    compare python_client expected_python_client.txt python_client.out python_client.err
    timeout 10 "$KIV" -e "require('http').get('http://127.0.0.1:$http_port/quit', (r) => r.resume())" >/dev/null 2>&1
  else
    failures=$((failures + 1))
  fi
  # kiv's client against Python's server.
  if start_server python_server.ports /usr/bin/python3 python_peer.py server; then
    timeout "$check_timeout" "$KIV" python_client.js "$(cat python_server.ports)" >python_server.out 2>python_server.err
    compare python_server expected_python_server.txt python_server.out python_server.err
  else
    failures=$((failures + 1))
  fi
else
  echo "python3-websockets is not installed: its cases are skipped"
fi
exit $((failures > 0))
