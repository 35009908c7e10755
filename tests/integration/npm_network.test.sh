# npm servers, clients and middleware (the npm-network list, installed by scripts/setup) run under
# node and under kiv over loopback on free ports: each program in npm_network/ starts its server,
# drives it with the packages' own clients, prints what it saw and stops. kiv must print what node
# prints, exit 0 and write nothing on standard error (NestJS with GraphQL, mail over SMTP and MQTT
# among them). A koa and socket.io server and a got and
# socket.io-client client also run as two processes in every pairing of the two runtimes.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
# The programs start no processes; should one ever run this test, the marker stops it there.
if [ -n "${KIV_NPM_NETWORK_RUNNING:-}" ]; then
  echo "npm_network started inside itself"
  exit 1
fi
export KIV_NPM_NETWORK_RUNNING=1

packages=${KIV_NPM_NETWORK_DIR:-}/node_modules
if [ ! -d "$packages/fastify" ]; then
  echo "skipped: the npm network packages are not installed (run scripts/setup)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "skipped: node is not installed"
  exit 77
fi
cp "$KIV_TEST_DIR"/npm_network/* "$work/"
ln -s "$packages" "$work/node_modules"
# Thirty programs start at once: seconds each alone, many times that on a loaded machine; the time
# only stops one that hangs.
check_timeout=180
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" >/dev/null 2>&1 || echo "openssl could not make a certificate"

# The NestJS program is TypeScript with decorator metadata: kiv reads it with the tsconfig below,
# node runs the typescript package's output for the same options.
echo '{"compilerOptions":{"experimentalDecorators":true,"emitDecoratorMetadata":true}}' > tsconfig.json
typescript=${KIV_NPM_FIXTURES_DIR:-}/node_modules/typescript
if ! TS="$typescript" node -e '
const ts = require(process.env.TS), fs = require("fs");
const out = ts.transpileModule(fs.readFileSync("nest.ts", "utf8"), { compilerOptions: {
  experimentalDecorators: true, emitDecoratorMetadata: true, module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
fs.writeFileSync("nest.node.mjs", out.outputText);'; then
  echo "typescript could not transpile nest.ts"
  exit 1
fi
node_copy() { [ "$1" = nest.ts ] && echo nest.node.mjs || echo "$1"; }

# Every program at once: each runs alone in its process on ports of its own.
programs=(fastify.cjs fastify_unix.cjs koa.cjs hono.mjs hono_middleware.mjs socket_io.cjs proxy.cjs static_files.cjs upload.cjs middleware.cjs
  clients.mjs http2_clients.mjs logging.cjs mail_mqtt.mjs nest.ts)
for program in "${programs[@]}"; do
  (timeout "$check_timeout" node "$(node_copy "$program")" >"$program.node.out" 2>"$program.node.err" </dev/null; echo $? >"$program.node.status") &
  (timeout "$check_timeout" "$KIV" "$program" >"$program.kiv.out" 2>"$program.kiv.err" </dev/null; echo $? >"$program.kiv.status") &
done
wait
for program in "${programs[@]}"; do
  if [ "$(cat "$program.node.status")" != 0 ] || [ ! -s "$program.node.out" ]; then
    printf '%s: node exits %s (the program itself is wrong)\n--- stderr:\n%s\n' "$program" "$(cat "$program.node.status")" "$(head -c 3000 "$program.node.err")"
    failures=$((failures + 1))
  elif [ "$(cat "$program.kiv.status")" != 0 ] || [ -s "$program.kiv.err" ] || ! cmp -s "$program.node.out" "$program.kiv.out"; then
    printf '%s: kiv exits %s\n--- stdout (node < > kiv):\n%s\n--- stderr:\n%s\n' "$program" "$(cat "$program.kiv.status")" \
      "$(diff "$program.node.out" "$program.kiv.out" | head -c 4000)" "$(head -c 3000 "$program.kiv.err")"
    failures=$((failures + 1))
  fi
done

# pair <name> <server runtime> <client runtime>: the client's output in <name>.out, kiv's
# standard error in <name>.err.
pair() {
  local name=$1 server_host=$2 client_host=$3
  start_server "$name.port" "$server_host" pair_server.cjs || { failures=$((failures + 1)); return 1; }
  timeout "$check_timeout" "$client_host" pair_client.mjs "$(cat "$name.port")" >"$name.out" 2>"$name.client.err" </dev/null
  echo "exit $?" >>"$name.out"
  timeout 60 tail --pid="${servers[-1]}" -f /dev/null
  : >"$name.err"
  [ "$server_host" = node ] || cat "$name.port.err" >>"$name.err"
  [ "$client_host" = node ] || cat "$name.client.err" >>"$name.err"
}
pair reference node node
if ! grep -qx "exit 0" reference.out; then
  printf 'node with node: %s\n' "$(cat reference.out reference.client.err reference.port.err)"
  failures=$((failures + 1))
else
  for runtimes in "kiv_server $KIV node" "kiv_client node $KIV" "kiv_both $KIV $KIV"; do
    read -r name server_host client_host <<<"$runtimes"
    pair "$name" "$server_host" "$client_host" || continue
    if ! cmp -s reference.out "$name.out" || [ -s "$name.err" ]; then
      printf '%s: --- output (node < > kiv):\n%s\n--- stderr:\n%s\n' "$name" "$(diff reference.out "$name.out")" "$(head -c 3000 "$name.err")"
      failures=$((failures + 1))
    fi
  done
fi
exit $((failures > 0))
