# HTTP/3 across a NAT rebinding: a relay between quic-go's client and Kiv.serve sends the client's
# datagrams from a new source port after a while, mid-transfer. The server must validate the new
# path and answer there, on the same connection: every body arrives whole by SHA-256, the client
# never dials again, and the new port gets the server's datagrams.
source "$KIV_TEST_DIR/quic_lib.sh" || exit 1
quic_go=$("$KIV_TEST_DIR/../../scripts/build-quic-go" | tail -n 1)
client=$quic_go/h3client
[ -x "$client" ] || { echo "quic-go's client is missing: run scripts/setup"; exit 1; }

head -c 1000 /dev/urandom > file.bin
field() { sed -n "s/^$2 //p" "$1.out" | head -n 1; }
start_server port.txt "$KIV" "$KIV_TEST_DIR/serve_http3/server.js" "$work/cert.pem" "$work/key.pem" "$work/file.bin"
server_port=$(head -1 port.txt)

# name | datagrams from the client before the rebinding | body size | h3client arguments (-mode
# load prints the dials it made as "connections" and, with -check, the bodies' digests)
cases="download|40|20000000|-mode load -c 1 -n 1 -check /stream?size=20000000
upload|300|5000000|-mode load -c 1 -n 1 -X POST -body 5000000 -check /echo
sequence|30|30000|-mode load -c 1 -n 200 -check /stream?size=30000
concurrent|200|200000|-mode load -c 16 -n 160 -check /stream?size=200000"
while IFS='|' read -r name after size args; do
  start_server "$name-relay.txt" python3 "$KIV_TEST_DIR/lossy_relay/rebinding_relay.py" "$server_port" "$after"
  relay_pid=${servers[-1]}
  origin="https://127.0.0.1:$(head -1 "$name-relay.txt")"
  url=${args##* }
  # shellcheck disable=SC2086 # the flags are words on purpose
  timeout 120 "$client" -timeout 100s ${args% *} "$origin$url" > "$name.out" 2>&1
  kill -USR1 "$relay_pid"
  for _ in $(seq 50); do grep -q '^upstream' "$name-relay.txt.err" && break; sleep 0.1; done
  sleep 0.1
  kill "$relay_pid"
  relay_log=$(tr '\n' ' ' < "$name-relay.txt.err")
  [ "$(field "$name" failed)" = 0 ] && [ "$(field "$name" distinct)" = 1 ] \
    && [ "$(field "$name" sha256)" = "$(pattern_sha "$size")" ] && [ "$(field "$name" connections)" = 1 ] \
    || fail "$name: $(tr '\n' ' ' < "$name.out") (relay: $relay_log)"
  # Two upstream ports, and the server's datagrams reached the second one.
  [ "$(grep -c '^upstream' "$name-relay.txt.err")" = 2 ] \
    && [ "$(grep '^upstream' "$name-relay.txt.err" | tail -n 1 | awk '{print $6}')" -gt 20 ] \
    || fail "$name: the server did not follow the client to its new port (relay: $relay_log)"
done <<< "$cases"

# kiv's fetch as the client, over one connection: the address that requestIP gives follows the
# client to its new port.
start_server fetch-relay.txt python3 "$KIV_TEST_DIR/lossy_relay/rebinding_relay.py" "$server_port" 20
cat > fetch.mjs <<JS
const base = "https://127.0.0.1:$(head -1 fetch-relay.txt)";
const options = { protocol: "http3", tls: { ca: await Kiv.file("cert.pem").text() } };
const ip = async () => (await fetch(base + "/ip", options).then(r => r.json())).port;
const before = await ip();
const body = new Uint8Array(await fetch(base + "/stream?size=3000000", options).then(r => r.arrayBuffer()));
const digest = new Kiv.CryptoHasher("sha256").update(body).digest("hex");
console.log(before, await ip(), digest);
JS
"$KIV" fetch.mjs > fetch.out 2> fetch.err
kill -USR1 "${servers[-1]}"
for _ in $(seq 50); do grep -q '^upstream' fetch-relay.txt.err && break; sleep 0.1; done
sleep 0.1
ports=$(sed -n 's/^upstream \([0-9]*\) .*/\1/p' fetch-relay.txt.err | tr '\n' ' ')
[ "$(cat fetch.out)" = "${ports}$(pattern_sha 3000000)" ] \
  || fail "fetch: got '$(cat fetch.out)' ($(cat fetch.err)), upstream ports $ports (relay: $(tr '\n' ' ' < fetch-relay.txt.err))"
exit $((failures > 0))
