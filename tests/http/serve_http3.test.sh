# Kiv.serve({ tls, http3: true }) answering HTTP/3 on the UDP port beside HTTP/1.1 on TCP, checked
# by peers we did not write: ngtcp2's example client (built by scripts/build-quic) and, when it is
# installed, Debian's chromium forced onto QUIC for the server's origin. The same fetch handler,
# routes, streamed bodies both ways, files and Blobs answer both transports; HTTP/1 answers carry
# the Alt-Svc that points at HTTP/3; a client starting on an unknown QUIC version is led to v1.
source "$KIV_TEST_DIR/quic_lib.sh" || exit 1
quic_dir=$(sed -n 's/^KIV_QUIC_DIR:PATH=//p' "$(dirname "$KIV")/CMakeCache.txt")
client=$quic_dir/bin/quic-example-client
[ -x "$client" ] || { echo "ngtcp2's example client is missing: run scripts/setup"; exit 1; }

head -c 2500000 /dev/urandom > file.bin
start_server port.txt "$KIV" "$KIV_TEST_DIR/serve_http3/server.js" "$work/cert.pem" "$work/key.pem" "$work/file.bin"
port=$(head -1 port.txt)
origin="https://127.0.0.1:$port"


# h3 <name> <client options and URIs...>: the client's log in <name>.out, bodies under <name>/.
h3() {
  local name=$1
  shift
  mkdir -p "$name"
  timeout 60 "$client" --exit-on-all-streams-close --no-quic-dump --no-http-dump --download="$name" --timeout=10s \
    127.0.0.1 "$port" "$@" > "$name.out" 2>&1 || { fail "$name: the client failed"; tail -n 5 "$name.out"; }
}
has_field() { grep -qF "[$2]" "$1.out" || fail "$1: no field '$2'"; }
sha() { sha256sum < "$1" | cut -d' ' -f1; }

# name | path | status | body
while IFS='|' read -r name path status body; do
  h3 "$name" "$origin$path"
  has_field "$name" ":status: $status"
  got=$(cat "$name/${path##*/}" 2>/dev/null)
  [ "$got" = "$body" ] || fail "$name: body '$got', wanted '$body'"
done <<'CASES'
static|/static|200|a static answer
params|/items/42|200|item 42
missing|/nowhere|404|not here
thrown|/throw|500|handled: on purpose
empty|/empty|204|
CASES
h3 hello "$origin/hello"
has_field hello ":status: 200"
has_field hello "x-answer: yes"
has_field hello "content-length: $(printf 'GET %s/hello nghttp3/ngtcp2 client' "$origin" | wc -c)"
grep -q "\[date: " hello.out || fail "hello: no date"
has_field static "x-route: static"
has_field empty "x-empty: 1"
grep -qF "content-length" empty.out && fail "empty: a 204 with a length"
# The URL the handler saw has the server's port, which the table could not know.
got=$(cat hello/hello); [ "$got" = "GET $origin/hello nghttp3/ngtcp2 client" ] || fail "hello: body '$got'"

# HEAD: the length of the body that GET would get, and no body.
h3 head -m HEAD "$origin/hello"
has_field head ":status: 200"
grep -q "\[content-length: [1-9]" head.out || fail "head: no content-length"
[ ! -s head/hello ] || fail "head: a body came"

# Bodies by hash: streamed by script (writable waits), a Blob and a file sent by the native side.
for size in 0 1000 5000000; do
  h3 "stream-$size" "$origin/stream?size=$size"
  [ "$(sha "stream-$size/stream?size=$size")" = "$(pattern_sha "$size")" ] || fail "stream of $size: the body differs"
done
h3 blob "$origin/blob?size=3000000"
[ "$(sha "blob/blob?size=3000000")" = "$(pattern_sha 3000000)" ] || fail "blob: the body differs"
h3 file "$origin/file"
cmp -s file.bin file/file || fail "file: the body differs"
has_field file "content-length: 2500000"

# Request bodies: read whole, and piped back while they arrive.
head -c 3000000 /dev/urandom > upload.bin
h3 echo -m POST -d upload.bin "$origin/echo"
cmp -s upload.bin echo/echo || fail "echo: the body differs"
has_field echo "x-method: POST"
h3 late -m POST -d upload.bin "$origin/late"
cmp -s upload.bin late/late || fail "late: the body differs"
h3 pipe -m PUT -d upload.bin "$origin/pipe"
cmp -s upload.bin pipe/pipe || fail "pipe: the body differs"

# Several requests at once on one connection.
h3 many "$origin/stream?size=100000" "$origin/hello" "$origin/blob?size=200000" "$origin/static"
[ "$(sha "many/stream?size=100000")" = "$(pattern_sha 100000)" ] || fail "many: the stream differs"
[ "$(sha "many/blob?size=200000")" = "$(pattern_sha 200000)" ] || fail "many: the blob differs"

h3 ip "$origin/ip"

# Version negotiation: a first packet of a version the server does not speak is answered with
# the versions it does, and the client's second try on QUIC v1 is served.
h3 negotiated -v 0x1a2a3a4a --preferred-versions=v1 "$origin/static"
grep -q "Client selected version 0x1" negotiated.out || fail "negotiated: no version negotiation"
[ "$(cat negotiated/static 2>/dev/null)" = "a static answer" ] || fail "negotiated: body '$(cat negotiated/static 2>/dev/null)'"
grep -q '"address":"127.0.0.1","family":"IPv4","port":[0-9]' ip/ip || fail "ip: $(cat ip/ip)"

# HTTP/1.1 on the same port number over TCP, announcing HTTP/3.
headers=$(curl -sk -D - -o /dev/null --max-time 10 "$origin/hello" | tr -d '\r')
grep -qx "alt-svc: h3=\":$port\"; ma=86400" <<< "$headers" || fail "HTTP/1.1: no alt-svc ($headers)"
headers=$(curl -sk -D - -o /dev/null --max-time 10 "$origin/static" | tr -d '\r')
grep -qx "alt-svc: h3=\":$port\"; ma=86400" <<< "$headers" || fail "HTTP/1.1 static route: no alt-svc"

# Without TLS there is no HTTP/3; a TLS server without it announces none.
echo 'Kiv.serve({ port: 0, http3: true, fetch() {} })' > no-tls.js
check_run no-tls 1 "" "HTTP/3 requires 'tls' to be set" no-tls.js
cat > plain.js <<JS
const server = Kiv.serve({ port: 0, hostname: "127.0.0.1", tls: { cert: Kiv.file("cert.pem"), key: Kiv.file("key.pem") }, fetch: () => new Response("ok") });
const response = await fetch(server.url, { tls: { rejectUnauthorized: false } });
console.log(response.headers.get("alt-svc"), await response.text());
server.stop();
JS
check_run plain 0 "null ok" "" plain.js

# Certificates by server name over HTTP/3 as over TCP: a client naming b.test gets b.test's.
for name in a.test b.test; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj "/CN=$name" \
    -addext "subjectAltName=DNS:$name" -keyout "$name.key" -out "$name.pem" 2>/dev/null
done
cat > sni.mjs <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  http3: true,
  tls: [
    { cert: Kiv.file("a.test.pem"), key: Kiv.file("a.test.key") },
    { serverName: "b.test", cert: Kiv.file("b.test.pem"), key: Kiv.file("b.test.key") },
  ],
  fetch: () => new Response("ok"),
});
const ask = async (name, trusted) =>
  fetch(server.url, { protocol: "http3", tls: { serverName: name, ca: await Kiv.file(trusted + ".pem").text() } }).then(r => r.text(), e => e.code);
console.log(await ask("b.test", "b.test"), await ask("a.test", "a.test"), await ask("b.test", "a.test"));
server.stop(true);
JS
check_run sni 0 "ok ok DEPTH_ZERO_SELF_SIGNED_CERT" "" sni.mjs

# HTTP/3 alone: nothing listens on TCP, the port is the UDP one.
cat > only.mjs <<'JS'
import net from "node:net";
const server = Kiv.serve({ hostname: "127.0.0.1", port: 0, http1: false, http3: true, tls: { cert: Kiv.file("cert.pem"), key: Kiv.file("key.pem") }, fetch: () => new Response("over h3") });
const answer = await fetch(server.url, { protocol: "http3", tls: { rejectUnauthorized: false } }).then(r => r.text());
const tcp = await new Promise(resolve => net.connect(server.port, "127.0.0.1").on("connect", () => resolve("open")).on("error", e => resolve(e.code)));
console.log(answer, tcp);
server.stop();
JS
check_run only 0 "over h3 ECONNREFUSED" "" only.mjs

# A browser: chromium on QUIC for this origin only, trusting the test certificate by its key.
if command -v chromium >/dev/null; then
  spki=$(openssl x509 -in cert.pem -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64)
  sandbox=()
  [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
  dom=$(timeout 60 chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/chromium" --enable-quic \
    --origin-to-force-quic-on="127.0.0.1:$port" --ignore-certificate-errors-spki-list="$spki" \
    --virtual-time-budget=5000 --dump-dom "$origin/page" 2>/dev/null)
  grep -q '<pre id="out">h3 from the page yes 200</pre>' <<< "$dom" || fail "chromium: $dom"
fi

exit $((failures > 0))
