# HTTP/3 against quic-go, a QUIC and HTTP/3 stack we did not write (Debian's sources, built by
# scripts/build-quic-go): quic-go's client against Kiv.serve, and kiv's fetch against a server on
# quic-go's http3 package. Bodies of 0 bytes, 1 KB and 50 MB both ways by SHA-256 (fetch's
# whole and streamed), streamed answers, many requests at once on one connection (and the frames
# that 64 at once cost the client), the idle timeout, and the Alt-Svc of the
# HTTPS/1.1 answers leading the client to the UDP port. (quic-go's http3 package neither sends
# nor hands over trailers, so they are not among the cases.)
source "$KIV_TEST_DIR/quic_lib.sh" || exit 1
quic_go=$("$KIV_TEST_DIR/../../scripts/build-quic-go" | tail -n 1)
client=$quic_go/h3client
[ -x "$client" ] && [ -x "$quic_go/h3server" ] || { echo "quic-go's client and server are missing: run scripts/setup"; exit 1; }

head -c 100000 /dev/urandom > file.bin
field() { sed -n "s/^$2 //p" "$1.out" | head -n 1; }
# go <name> <client options and URLs...>: the client's report in <name>.out.
h3() {
  local name=$1
  shift
  timeout 120 "$client" -timeout 100s "$@" > "$name.out" 2>&1 || { fail "$name: the client failed"; tail -n 5 "$name.out"; }
}

# ---- quic-go's client, Kiv.serve's server ----
start_server port.txt "$KIV" "$KIV_TEST_DIR/serve_http3/server.js" "$work/cert.pem" "$work/key.pem" "$work/file.bin"
port=$(head -1 port.txt)
origin="https://127.0.0.1:$port"
for size in 0 1000 50000000; do
  want=$(pattern_sha "$size")
  h3 "stream-$size" "$origin/stream?size=$size"
  [ "$(field "stream-$size" status)" = 200 ] && [ "$(field "stream-$size" sha256)" = "$want" ] \
    || fail "quic-go GET of a streamed $size bytes: $(tr '\n' ' ' < "stream-$size.out")"
  h3 "post-$size" -X POST -body "$size" "$origin/echo"
  [ "$(field "post-$size" sha256)" = "$want" ] && grep -qx "header x-method: POST" "post-$size.out" \
    || fail "quic-go POST of $size bytes: $(tr '\n' ' ' < "post-$size.out")"
done
h3 hello "$origin/hello" "$origin/static" "$origin/file"
grep -qx "header x-answer: yes" hello.out || fail "quic-go: no x-answer"
grep -qx "sha256 $(sha256sum < file.bin | cut -d' ' -f1)" hello.out || fail "quic-go: the file differs"
grep -qx "header x-route: static" hello.out || fail "quic-go: the static route's header is missing"
# Many requests at once on one connection, each body whole.
h3 many -mode load -c 200 -n 3000 -check "$origin/stream?size=20000"
[ "$(field many failed)" = 0 ] && [ "$(field many distinct)" = 1 ] && [ "$(field many connections)" = 1 ] \
  || fail "quic-go, 200 at once: $(tr '\n' ' ' < many.out)"
# What the server makes a busy client do, counted by the client: each answer comes as one STREAM
# frame that carries its FIN, and the client, 64 requests in flight against a limit of 100
# streams, is not kept waiting for stream credit (it was, about once per 10 to 40 requests, while
# a stream's place came back only once the client had acknowledged the answer).
h3 counted -mode load -c 64 -n 20000 -count "$origin/hello"
per_request() { sed -n "s/^frames_in $1 //p" counted.out; }
python3 - "$(per_request STREAM+FIN)" "$(per_request STREAM)" "$(sed -n 's/^frames_out STREAMS_BLOCKED //p' counted.out)" <<'PY' \
  || fail "quic-go, 64 at once, frames per request: $(tr '\n' ' ' < counted.out)"
import sys
fin, bare, blocked = (float(v or 0) for v in sys.argv[1:])
# STREAM frames without FIN: the control and QPACK streams, and the answers split where a full
# packet ends (an answer and then a frame with FIN alone made one per request).
sys.exit(not (fin == 1 and bare < 0.1 and blocked < 0.005))
PY

# The port that HTTPS/1.1's Alt-Svc names is the one quic-go reaches the server on.
alt=$(curl -sk -D - -o /dev/null --max-time 10 "$origin/hello" | tr -d '\r' | sed -n 's/^alt-svc: h3=":\([0-9]*\)".*/\1/p')
h3 alt "https://127.0.0.1:${alt:-0}/hello"
[ "$(field alt status)" = 200 ] || fail "quic-go on the Alt-Svc port '$alt': $(tr '\n' ' ' < alt.out)"

# The idle timeout: the server ends a quiet connection after idleTimeout seconds.
cat > idle.js <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1", port: 0, http3: true, idleTimeout: 2,
  tls: { cert: Kiv.file(process.argv[2]), key: Kiv.file(process.argv[3]) },
  fetch: () => new Response("ok"),
});
console.log(server.port);
JS
start_server idle-port.txt "$KIV" idle.js cert.pem key.pem
h3 idle -mode idle -wait 20s "https://127.0.0.1:$(head -1 idle-port.txt)/"
after=$(field idle "closed after")
python3 -c "import sys; sys.exit(not 1.5 <= float(sys.argv[1]) <= 6)" "${after:-0}" \
  || fail "quic-go: the idle connection closed after '${after}' s: $(tr '\n' ' ' < idle.out)"

# ---- kiv's fetch, quic-go's server ----
start_server go-port.txt "$quic_go/h3server" -cert cert.pem -key key.pem -dir "$work" -idle 2
go_port=$(head -1 go-port.txt)
cat > fetch.mjs <<JS
const base = "https://127.0.0.1:$go_port";
const options = { protocol: "http3", tls: { ca: await Kiv.file("cert.pem").text() } };
const hex = bytes => new Kiv.CryptoHasher("sha256").update(bytes).digest("hex");
const pattern = size => Uint8Array.from({ length: size }, (_, i) => i % 251);
for (const size of [0, 1000, 50000000]) {
  // Read as a stream: the pieces counted as they come.
  const response = await fetch(base + "/stream?size=" + size, options);
  const hasher = new Kiv.CryptoHasher("sha256");
  let pieces = 0;
  for await (const piece of response.body) { hasher.update(piece); pieces++; }
  console.log("get", size, response.status, hasher.digest("hex") === hex(pattern(size)), size > 1000000 ? pieces > 10 : true);
  const posted = await fetch(base + "/sha", { ...options, method: "POST", body: pattern(size) }).then(r => r.text());
  console.log("post", size, posted === size + " " + hex(pattern(size)));
  // The same bytes as a stream, in pieces of uneven sizes that it waits for now and then.
  const whole = pattern(size);
  let at = 0, pulls = 0;
  const body = new ReadableStream({
    async pull(controller) {
      if (at >= size) return controller.close();
      const length = Math.min(65536 + (pulls % 7) * 1000, size - at);
      controller.enqueue(whole.subarray(at, at + length));
      at += length;
      if (++pulls % 16 === 0) await Kiv.sleep(1);
    },
  });
  const streamed = await fetch(base + "/sha", { ...options, method: "POST", body }).then(r => r.text(), e => e.code);
  console.log("streamed post", size, streamed === size + " " + hex(whole));
}
const echo = await fetch(base + "/echo", { ...options, method: "PUT", body: "a body" });
console.log("echo", echo.headers.get("x-method"), await echo.text());
const hello = await fetch(base + "/hello", options);
console.log("hello", hello.headers.get("x-answer"), await hello.text());
const file = new Uint8Array(await fetch(base + "/files/file.bin", options).then(r => r.arrayBuffer()));
console.log("file", hex(file) === hex(await Kiv.file("file.bin").bytes()));
const many = await Promise.all(Array.from({ length: 200 }, () => fetch(base + "/stream?size=20000", options).then(r => r.arrayBuffer())));
console.log("many", new Set(many.map(b => hex(new Uint8Array(b)))).size, hex(new Uint8Array(many[0])) === hex(pattern(20000)));
// The server drops the connection after 2 quiet seconds; the next request opens another.
await Kiv.sleep(3500);
console.log("after idle", await fetch(base + "/hello", options).then(r => r.text(), e => e.code));
JS
check_run fetch 0 "get 0 200 true true
post 0 true
streamed post 0 true
get 1000 200 true true
post 1000 true
streamed post 1000 true
get 50000000 200 true true
post 50000000 true
streamed post 50000000 true
echo PUT a body
hello yes hello
file true
many 1 true
after idle hello" "" fetch.mjs

exit $((failures > 0))
