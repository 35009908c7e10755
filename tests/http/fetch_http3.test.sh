# fetch(url, { protocol: "http3" }) over QUIC, against ngtcp2's example server (built by
# scripts/build-quic), a peer we did not write, and against Kiv.serve's own HTTP/3 side: bodies by
# hash, the server's chain and name checked (or not), request headers and bodies (whole and
# streamed), responses that end in trailers, redirects, requests sharing one connection, the
# requests HTTP/3 cannot carry, and a server that dies mid-body.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
quic_dir=$(sed -n 's/^KIV_QUIC_DIR:PATH=//p' "$(dirname "$KIV")/CMakeCache.txt")
reference=$quic_dir/bin/quic-example-server
[ -x "$reference" ] || { echo "ngtcp2's example server is missing: run scripts/setup"; exit 1; }

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout key.pem -out cert.pem 2>/dev/null
mkdir -p docs
head -c 5000000 /dev/urandom > docs/large
printf 'a small file\n' > docs/small
udp_port=$(python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
"$reference" -q -d docs 127.0.0.1 "$udp_port" key.pem cert.pem > reference.log 2>&1 &
servers+=($!)
large_sha=$(sha256sum < docs/large | cut -d' ' -f1)

cat > reference.mjs <<JS
const port = $udp_port;
const ca = await Kiv.file("cert.pem").text();
const trusted = { protocol: "http3", tls: { ca } };
const show = async (label, promise) => {
  try {
    const response = await promise;
    const bytes = new Uint8Array(await response.arrayBuffer());
    const text = bytes.length < 100 ? JSON.stringify(new TextDecoder().decode(bytes)) : new Kiv.CryptoHasher("sha256").update(bytes).digest("hex");
    console.log(label, response.status, text);
  } catch (error) {
    console.log(label, "failed:", error.code);
  }
};
await show("small", fetch("https://127.0.0.1:" + port + "/small", trusted));
await show("large", fetch("https://127.0.0.1:" + port + "/large", trusted));
await show("by name", fetch("https://localhost:" + port + "/small", trusted));
console.log("missing", (await fetch("https://127.0.0.1:" + port + "/missing", trusted)).status);
await show("unknown issuer", fetch("https://127.0.0.1:" + port + "/small", { protocol: "h3" }));
await show("unchecked", fetch("https://127.0.0.1:" + port + "/small", { protocol: "h3", tls: { rejectUnauthorized: false } }));
await show("wrong name", fetch("https://127.0.0.1:" + port + "/small", { protocol: "h3", tls: { ca, serverName: "other.test" } }));
await show("plain http", fetch("http://127.0.0.1:" + port + "/small", { protocol: "http3" }));
await show("streamed body", fetch("https://127.0.0.1:" + port + "/small", { ...trusted, method: "POST", body: new ReadableStream({ start(c) { c.enqueue(new Uint8Array(1)); c.close(); } }) }));
await show("identity check", fetch("https://127.0.0.1:" + port + "/small", { protocol: "h3", tls: { ca, checkServerIdentity: () => undefined } }));
JS
check_run reference 0 "small 200 \"a small file\\n\"
large 200 $large_sha
by name 200 \"a small file\\n\"
missing 404
unknown issuer failed: DEPTH_ZERO_SELF_SIGNED_CERT
unchecked 200 \"a small file\\n\"
wrong name failed: ERR_TLS_CERT_ALTNAME_INVALID
plain http failed: HTTP3Unsupported
streamed body 200 \"a small file\\n\"
identity check failed: HTTP3CheckServerIdentityUnsupported" "" reference.mjs

# Trailers after the body (ngtcp2's server sends one on each response, of a file or made up):
# the body is whole and the response ends, as over HTTP/1.1 and HTTP/2, whose trailers fetch
# reads and drops too.
trailer_port=$(python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
"$reference" -q --send-trailers -d docs 127.0.0.1 "$trailer_port" key.pem cert.pem > trailers.log 2>&1 &
servers+=($!)
cat > trailers.mjs <<JS
const base = "https://127.0.0.1:$trailer_port";
const options = { protocol: "http3", tls: { ca: await Kiv.file("cert.pem").text() } };
const hex = bytes => new Kiv.CryptoHasher("sha256").update(bytes).digest("hex");
for (const path of ["/small", "/large", "/0", "/1000", "/3000000"]) {
  const response = await fetch(base + path, options);
  const bytes = new Uint8Array(await response.arrayBuffer());
  console.log(path, response.status, bytes.length, path === "/large" ? hex(bytes) : "", response.headers.has("x-ngtcp2-stream-id"));
}
const all = await Promise.all(Array.from({ length: 20 }, () => fetch(base + "/100000", options).then(r => r.arrayBuffer())));
console.log("together", all.every(b => b.byteLength === 100000));
JS
check_run trailers 0 "/small 200 13  false
/large 200 5000000 $large_sha false
/0 200 0  false
/1000 200 1000  false
/3000000 200 3000000  false
together true" "" trailers.mjs

cat > own.mjs <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  http3: true,
  tls: { cert: Kiv.file("cert.pem"), key: Kiv.file("key.pem") },
  async fetch(req) {
    const url = new URL(req.url);
    if (url.pathname === "/moved") return Response.redirect("/echo?from=moved", 302);
    if (url.pathname === "/early") return new Response("early");
    const body = req.method === "POST" ? await req.text() : "";
    return new Response(`${req.method} ${url.pathname}${url.search} ${req.headers.get("x-asked")} ${body}`, { headers: { "x-seen": "yes" } });
  },
});
const options = { protocol: "http3", tls: { ca: await Kiv.file("cert.pem").text() } };
let response = await fetch(server.url + "echo", { ...options, headers: { "X-Asked": "please" } });
console.log(response.status, response.headers.get("x-seen"), await response.text());
response = await fetch(server.url + "echo", { ...options, method: "POST", body: "a body" });
console.log(await response.text());
// A streamed body whose pieces come late: the stream waits for each.
const pieces = ["a ", "streamed ", "body"];
const late = new ReadableStream({ async pull(c) { await Kiv.sleep(20); pieces.length ? c.enqueue(new TextEncoder().encode(pieces.shift())) : c.close(); } });
response = await fetch(server.url + "echo", { ...options, method: "POST", body: late });
console.log(await response.text());
// An answer before the end of an endless streamed body: the body stops, the connection serves on.
let pulls = 0;
const endless = new ReadableStream({ async pull(c) { pulls++; await Kiv.sleep(5); c.enqueue(new Uint8Array(1000)); } });
response = await fetch(server.url + "early", { ...options, method: "POST", body: endless });
console.log(await response.text());
const pulled = pulls;
await Kiv.sleep(200);
console.log("pulled after the answer", pulls - pulled < 3);
response = await fetch(server.url + "moved", options);
console.log(response.redirected, new URL(response.url).pathname, await response.text());
const texts = await Promise.all([1, 2, 3, 4, 5, 6].map(n => fetch(server.url + "n" + n, options).then(r => r.text())));
console.log(texts.join("|"));
server.stop(true);
JS
check_run own 0 "200 yes GET /echo please 
POST /echo null a body
POST /echo null a streamed body
early
pulled after the answer true
true /echo GET /echo?from=moved null 
GET /n1 null |GET /n2 null |GET /n3 null |GET /n4 null |GET /n5 null |GET /n6 null " "" own.mjs

# Giving a request up cancels its stream, and the server's handler hears of it: an aborted fetch,
# a body cancelled halfway; a server stopped under an endless body lets the client go.
cat > cancel.mjs <<'JS'
let aborted = 0;
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  http3: true,
  tls: { cert: Kiv.file("cert.pem"), key: Kiv.file("key.pem") },
  fetch(req) {
    req.signal.addEventListener("abort", () => aborted++);
    if (new URL(req.url).pathname === "/slow") {
      return new Promise(resolve => {
        const timer = setTimeout(() => resolve(new Response("late")), 5000);
        req.signal.addEventListener("abort", () => clearTimeout(timer));
      });
    }
    return new Response(new ReadableStream({ pull: controller => { controller.enqueue(new Uint8Array(65536)); return Kiv.sleep(1); } }));
  },
});
const options = { protocol: "http3", tls: { rejectUnauthorized: false } };
const controller = new AbortController();
const slow = fetch(server.url + "slow", { ...options, signal: controller.signal });
setTimeout(() => controller.abort(), 100);
console.log(await slow.catch(error => error.name));
const reader = (await fetch(server.url + "endless", options)).body.getReader();
for (let got = 0; got < 1000000;) got += (await reader.read()).value.length;
await reader.cancel();
while (aborted < 2) await Kiv.sleep(10);
console.log("aborted", aborted);
const endless = (await fetch(server.url + "endless", options)).body.getReader();
await endless.read();
server.stop(true);
let outcome;
try {
  while (!(await endless.read()).done);
  outcome = "ended";
} catch (error) {
  outcome = error.code;
}
console.log(outcome);
JS
check_run cancel 0 "AbortError
aborted 2
ECONNRESET" "" cancel.mjs

# A body nobody reads stops the server: what it produces comes to rest well short of the endless.
cat > unread.mjs <<'JS'
let produced = 0;
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  http3: true,
  tls: { cert: Kiv.file("cert.pem"), key: Kiv.file("key.pem") },
  fetch: () => new Response(new ReadableStream({ pull: controller => { produced += 65536; controller.enqueue(new Uint8Array(65536)); } })),
});
const reader = (await fetch(server.url, { protocol: "http3", tls: { rejectUnauthorized: false } })).body.getReader();
await reader.read();
let before = -1;
for (let i = 0; i < 50 && produced !== before; i++) {
  before = produced;
  await Kiv.sleep(200);
}
console.log(produced === before && produced < 64 * 1048576 ? "at rest" : "still producing: " + produced);
await reader.cancel();
server.stop(true);
JS
check_run unread 0 "at rest" "" unread.mjs

# A server that dies (killed, so no CONNECTION_CLOSE is sent), mid-body and while the client waits
# for an answer that has not begun: the requests fail with a connection error well before the
# connection's idle timeout (10 s), since the client's connected socket hears "port unreachable"
# for what it sends next (an acknowledgement, or the PING of a quiet connection with requests open).
cat > dying.mjs <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  http3: true,
  tls: { cert: Kiv.file("cert.pem"), key: Kiv.file("key.pem") },
  fetch: () => new Response(new ReadableStream({ pull: controller => { controller.enqueue(new Uint8Array(65536)); return Kiv.sleep(1); } })),
});
console.log(server.port);
JS
start_server dying.port "$KIV" dying.mjs
dying_pid=${servers[-1]}
sed 's|fetch: () => new Response.*|fetch: () => new Promise(() => {}),|' dying.mjs > silent.mjs
start_server silent.port "$KIV" silent.mjs
cat > killed.mjs <<JS
const options = { protocol: "http3", tls: { rejectUnauthorized: false } };
const url = "https://127.0.0.1:$(cat dying.port)/";
const streamed = (await fetch(url, options)).body.getReader();
const whole = fetch(url, options).then(response => response.arrayBuffer());
const unanswered = fetch("https://127.0.0.1:$(cat silent.port)/", options);
for (let got = 0; got < 1000000;) got += (await streamed.read()).value.length;
// Long enough that the silent server's connection has gone quiet.
await Kiv.sleep(1500);
const start = performance.now();
process.kill($dying_pid, "SIGKILL");
process.kill(${servers[-1]}, "SIGKILL");
const outcome = promise => promise.then(() => "ended", error => error.code);
const read = async () => { while (!(await streamed.read()).done); };
const outcomes = await Promise.all([outcome(read()), outcome(whole), outcome(unanswered)]);
const took = performance.now() - start;
console.log(...outcomes, took < 5000 ? "in time" : "after " + Math.round(took) + " ms");
JS
check_run killed 0 "ECONNRESET ECONNRESET ECONNRESET in time" "" killed.mjs

exit $((failures > 0))
