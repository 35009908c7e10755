# fetch against real servers on loopback: Kiv.serve, node's http and https servers (a certificate made here
# with openssl) and a forward/CONNECT proxy written in node (fetch_server.js), and nginx when it is
# installed. Keep-alive reuse, bodies of every kind, streamed uploads and downloads, redirects and
# their limits, gzip/deflate/br/zstd, aborts and time-outs mid-body, servers that close early,
# certificate checks, proxies from the options and the environment, data:, blob: and file: URLs.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=localhost \
  -addext "subjectAltName=DNS:localhost" 2>/dev/null || { echo "openssl failed"; exit 1; }
: > ports.txt
node "$KIV_TEST_DIR/fetch_server.js" key.pem cert.pem "$work/http.sock" > ports.txt 2>server.err &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; [ -n "${nginx_pid:-}" ] && kill $nginx_pid 2>/dev/null; rm -rf "$work"' EXIT
wait_for_lines ports.txt 1 || { echo "the node server did not start"; cat server.err; exit 1; }
export PORTS="$(cat ports.txt)"

cat > client.mjs <<'JS'
const [port, securePort, proxyPort, logPort] = process.env.PORTS.split(" ").map(Number);
const base = `http://127.0.0.1:${port}`;
const show = (label, ...values) => console.log(label, ...values);
const failure = (e) => `${e?.name} ${e?.code} ${e?.message}`;

// Keep-alive: sequential requests share one connection; keepalive: false opens its own.
const before = Number(await (await fetch(base + "/connections")).text());
for (let i = 0; i < 5; i++) await (await fetch(base + "/")).text();
show("keep-alive new connections", Number(await (await fetch(base + "/connections")).text()) - before);
show("keepalive false", Number(await (await fetch(base + "/connections", { keepalive: false })).text()) - before);
// A subclass's input inherits Request's keepalive getter (false): its connection is still reused.
class PlainRequest extends Request {}
const beforeSubclass = Number(await (await fetch(base + "/connections")).text());
await (await fetch(new PlainRequest(base + "/"))).text();
show("subclass keeps the connection", Number(await (await fetch(base + "/connections")).text()) - beforeSubclass);
const parallel = await Promise.all(Array.from({ length: 20 }, (_, i) => fetch(base + "/?" + i).then((r) => r.text())));
show("parallel", parallel.length, parallel.every((t) => t === "hello GET "));

// Bodies both ways.
const r = await fetch(base + "/?q=1", { method: "PUT", body: "text body" });
show("text", r.status, r.statusText, r.headers.get("x-custom"), r.url === base + "/?q=1", r.redirected, await r.text());
const echo = await (await fetch(base + "/echo", { method: "POST", body: new Uint8Array([104, 105]), headers: { "X-A": "b" } })).json();
show("json", echo.method, echo.body, echo.headers["x-a"], echo.headers["content-length"], echo.headers["accept-encoding"]);
const blob = await (await fetch(base + "/echo", { method: "POST", body: new Blob(["blob"], { type: "text/x-blob" }) })).json();
show("blob body", blob.body, blob.headers["content-type"]);
const form = new FormData();
form.append("a", "1");
const formEcho = await (await fetch(base + "/echo", { method: "POST", body: form })).json();
show("form", formEcho.headers["content-type"].startsWith("multipart/form-data; boundary="), formEcho.body.includes('name="a"'));
show("empty POST", (await (await fetch(base + "/echo", { method: "POST" })).json()).headers["content-length"]);
const large = await (await fetch(base + "/large")).arrayBuffer();
show("large", large.byteLength, new Uint8Array(large)[large.byteLength - 1]);
show("request input", await (await fetch(new Request(base + "/", { method: "POST", body: "from request" }))).text());
class PutRequest extends Request { get method() { return "PUT"; } }
show("subclass input", await (await fetch(new PutRequest(base + "/", { method: "POST", body: "sub" }))).text());
const used = new Request(base + "/", { method: "POST", body: "once" });
await used.text();
try { fetch(used); } catch (e) { show("used request", failure(e)); }

// A streamed upload goes out chunked; a streamed download arrives in pieces.
const upload = new ReadableStream({
  async pull(c) {
    c.enqueue(new TextEncoder().encode("part1 "));
    await new Promise((resolve) => setTimeout(resolve, 20));
    c.enqueue("part2");
    c.close();
  },
});
const streamed = await (await fetch(base + "/echo", { method: "POST", body: upload, duplex: "half" })).json();
show("stream upload", streamed.body, streamed.chunked);
const bigUpload = new ReadableStream({
  start(c) { for (let i = 0; i < 64; i++) c.enqueue(new Uint8Array(65536).fill(65 + (i % 26))); c.close(); },
});
show("large stream upload", (await (await fetch(base + "/echo", { method: "POST", body: bigUpload })).json()).length);
const ticks = await fetch(base + "/stream");
let chunks = 0, text = "";
for await (const chunk of ticks.body) { chunks++; text += new TextDecoder().decode(chunk); }
show("stream download", text.split("\n").length - 1, chunks > 1);

// Redirects: followed (303 and POST-to-GET rules), manual, error and the limit.
const followed = await fetch(base + "/redirect?n=3");
show("follow", followed.status, followed.redirected, new URL(followed.url).pathname);
const posted = await (await fetch(base + "/redirect?n=1&status=303", { method: "POST", body: "x" })).json();
show("303 becomes GET", posted.method, posted.length);
const kept = await (await fetch(base + "/redirect?n=1&status=307", { method: "POST", body: "kept" })).json();
show("307 keeps", kept.method, kept.body);
const manual = await fetch(base + "/redirect?n=1", { redirect: "manual" });
show("manual", manual.status, manual.headers.get("location"), manual.redirected, await manual.text());
await fetch(base + "/redirect?n=1", { redirect: "error" }).catch((e) => show("error", e.code));
await fetch(base + "/redirect?n=3", { maxRedirects: 2 }).catch((e) => show("limit", failure(e), e.path.includes("n=1")));
show("limit ok", (await fetch(base + "/redirect?n=2", { maxRedirects: 2 })).status);
const streamBody = new ReadableStream({ start(c) { c.enqueue("x"); c.close(); } });
await fetch(base + "/redirect?n=1&status=307", { method: "POST", body: streamBody }).catch((e) => show("stream 307", failure(e)));

// Decompression of every coding, and decompress: false.
for (const kind of ["gzip", "deflate", "deflate-raw", "br", "zstd"]) {
  const body = await (await fetch(base + "/compressed?kind=" + kind)).text();
  show("decompress", kind, body.length, body.slice(0, 16));
}
const raw = await fetch(base + "/compressed?kind=gzip", { decompress: false });
show("decompress false", (await raw.arrayBuffer()).byteLength < 1000, raw.headers.get("content-encoding"));

// Aborts and time-outs, before the head and in the middle of the body.
const controller = new AbortController();
const slow = await fetch(base + "/slow", { signal: controller.signal });
const reading = slow.text();
setTimeout(() => controller.abort(), 100);
await reading.catch((e) => show("abort mid-body", e.name));
await fetch(base + "/slow", { signal: AbortSignal.abort() }).catch((e) => show("aborted before", e.name));
const reason = new Error("mine");
await fetch(base + "/slow", { signal: AbortSignal.abort(reason) }).catch((e) => show("own reason", e === reason));
const timed = await fetch(base + "/slow", { signal: AbortSignal.timeout(150) });
await timed.text().catch((e) => show("timeout mid-body", e.name, e.message));
show("after aborts", await (await fetch(base + "/")).text());

// A reused connection the server closes without answering: a GET is sent again on a new one, a
// POST is not.
await (await fetch(base + "/arm-drop")).text();
show("retried GET", await (await fetch(base + "/")).text());
await (await fetch(base + "/arm-drop")).text();
await fetch(base + "/", { method: "POST", body: "once" }).catch((e) => show("POST not retried", e.code));
show("unix socket", await (await fetch("http://localhost/over-unix", { unix: process.cwd() + "/http.sock", method: "POST", body: "u" })).text());

// Servers that end early, or mark the end by closing.
await fetch(base + "/close-early").then((res) => res.text()).catch((e) => show("closed early", failure(e)));
show("no length", await (await fetch(base + "/no-length")).text());
await fetch("http://127.0.0.1:1/").catch((e) => show("refused", failure(e), e.path));

// Argument errors: thrown or rejected.
await fetch().catch((e) => show("no args", failure(e)));
await fetch("").catch((e) => show("blank", failure(e)));
await fetch("http://[bad").catch((e) => show("invalid", failure(e)));
await fetch("ftp://x/").catch((e) => show("scheme", failure(e)));
await fetch(base, { body: "x" }).catch((e) => show("GET body", failure(e)));
await fetch(base, { method: "TRACE", body: "x" }).catch((e) => show("TRACE body", e.code));
show("GET empty body", (await fetch(base, { body: "" })).status);
await fetch(base, { proxy: "http://127.0.0.1:1", unix: "/tmp/x.sock" }).catch((e) => show("proxy and unix", failure(e)));
await fetch(base, { proxy: { url: "" } }).catch((e) => show("proxy url", failure(e)));
for (const bad of [{ maxRedirects: -1 }, { maxRedirects: 1.5 }, { maxRedirects: "2" }, { redirect: "nope" }, { redirect: 1 }, { protocol: "spdy" }]) {
  try { fetch(base, bad); } catch (e) { show("thrown", e.message); }
}
show("Kiv.fetch", Kiv.fetch === fetch, typeof fetch.length, fetch.length);
// A large body nobody reads does not keep the process alive.
show("unread", (await fetch(base + "/large")).status);
JS
check_run client 0 'keep-alive new connections 0
keepalive false 1
subclass keeps the connection 0
parallel 20 true
text 200 OK yes true false hello PUT text body
json POST hi b 2 gzip, deflate, br, zstd
blob body blob text/x-blob
form true true
empty POST 0
large 8388608 104
request input hello POST from request
subclass input hello PUT sub
used request TypeError ERR_BODY_ALREADY_USED Request body already used
stream upload part1 part2 true
large stream upload 4194304
stream download 5 true
follow 200 true /echo
303 becomes GET GET 0
307 keeps POST kept
manual 302 /echo false redirecting
error UnexpectedRedirect
limit Error TooManyRedirects The response redirected too many times. For more information, pass `verbose: true` in the second argument to fetch() true
limit ok 200
stream 307 TypeError undefined Request body is a ReadableStream and cannot be replayed for this redirect
decompress gzip 16000 compressed body 
decompress deflate 16000 compressed body 
decompress deflate-raw 16000 compressed body 
decompress br 16000 compressed body 
decompress zstd 16000 compressed body 
decompress false true gzip
abort mid-body AbortError
aborted before AbortError
own reason true
timeout mid-body TimeoutError The operation timed out.
after aborts hello GET 
retried GET hello GET 
POST not retried ECONNRESET
unix socket hello POST u
closed early Error ECONNRESET The socket connection was closed unexpectedly. For more information, pass `verbose: true` in the second argument to fetch()
no length until the end
refused Error ConnectionRefused Unable to connect. Is the computer able to access the url? http://127.0.0.1:1/
no args TypeError ERR_MISSING_ARGS fetch() expects a string but received no arguments.
blank TypeError ERR_INVALID_URL fetch() URL must not be a blank string.
invalid TypeError ERR_INVALID_URL fetch() URL is invalid
scheme TypeError ERR_INVALID_ARG_VALUE protocol must be http:, https: or s3:
GET body TypeError ERR_INVALID_ARG_VALUE fetch() request with GET/HEAD/OPTIONS method cannot have body.
TRACE body ERR_INVALID_ARG_VALUE
GET empty body 200
proxy and unix TypeError ERR_INVALID_ARG_VALUE fetch() cannot use a proxy with a unix socket.
proxy url TypeError ERR_INVALID_ARG_VALUE fetch() proxy.url must be a non-empty string
thrown fetch: '"'"'maxRedirects'"'"' must be a non-negative integer
thrown fetch: '"'"'maxRedirects'"'"' must be a non-negative integer
thrown fetch: '"'"'maxRedirects'"'"' must be a non-negative integer
thrown redirect must be one of '"'"'follow'"'"', '"'"'manual'"'"' or '"'"'error'"'"'
thrown redirect must be a string
thrown fetch: '"'"'protocol'"'"' must be "http2", "h2", "http3", "h3", "http1.1" or "h1"
Kiv.fetch true number 1
unread 200' "" client.mjs

# HTTP/2 (protocol: "h2") against node's http2 server: bodies both ways (beyond the initial
# flow-control windows, and streamed), gzip, a redirect, many requests at once multiplexed on one
# session (a body left unread does not hold up the others), one session for them all; a server
# that refuses the h2 offer in the handshake, a plain target and h3 (nothing answers QUIC on the
# port) fail.
cat > h2server.js <<'JS'
const http2 = require("http2"), fs = require("fs"), zlib = require("zlib");
let sessions = 0, inFlight = 0, mostInFlight = 0;
const server = http2.createSecureServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") }, (req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    const body = Buffer.concat(chunks);
    if (req.url.startsWith("/slow")) {
      mostInFlight = Math.max(mostInFlight, ++inFlight);
      return setTimeout(() => { inFlight--; res.end(`${req.url} ${body.length}`); }, 300);
    }
    if (req.url === "/most") return res.end(String(mostInFlight));
    if (req.url === "/big") return res.end(Buffer.alloc(300000, 120));
    if (req.url === "/gz") { res.setHeader("content-encoding", "gzip"); return res.end(zlib.gzipSync("zipped over h2")); }
    if (req.url === "/redirect") { res.statusCode = 302; res.setHeader("location", "/after"); return res.end(); }
    if (req.url === "/sessions") return res.end(String(sessions));
    res.setHeader("x-version", req.httpVersion);
    res.end(`h2 ${req.method} ${req.url} ${body.length}`);
  });
});
server.on("session", () => sessions++);
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
: > h2port.txt
node h2server.js > h2port.txt 2>h2server.err &
h2_pid=$!
wait_for_lines h2port.txt 1 || { echo "the http2 server did not start"; cat h2server.err; }
cat > h2.mjs <<JS
const ca = require("fs").readFileSync("cert.pem", "utf8");
const base = "https://localhost:$(cat h2port.txt)", tls = { ca }, protocol = "h2";
const r = await fetch(base + "/a?b=1", { protocol, tls });
console.log(r.status, r.headers.get("x-version"), await r.text());
console.log(await (await fetch(base + "/p", { method: "POST", body: "hello body", protocol, tls })).text());
console.log((await (await fetch(base + "/big", { protocol, tls })).arrayBuffer()).byteLength);
console.log(await (await fetch(base + "/gz", { protocol, tls })).text());
console.log(await (await fetch(base + "/up", { method: "POST", body: new Uint8Array(200000), protocol, tls })).text());
const stream = new ReadableStream({ start(c) { c.enqueue(new Uint8Array(100000)); c.enqueue(new Uint8Array(100000)); c.close(); } });
console.log(await (await fetch(base + "/stream", { method: "POST", body: stream, protocol, tls })).text());
const moved = await fetch(base + "/redirect", { protocol, tls });
console.log(moved.redirected, await moved.text());
const many = await Promise.all(Array.from({ length: 40 }, (_, i) =>
  fetch(base + "/slow" + i, { method: i % 2 ? "POST" : "GET", body: i % 2 ? "x".repeat(i * 1000) : undefined, protocol, tls }).then((r) => r.text())));
console.log("many", many.every((text, i) => text === "/slow" + i + " " + (i % 2 ? i * 1000 : 0)), "at once", await (await fetch(base + "/most", { protocol, tls })).text());
const [first, second] = await Promise.all([fetch(base + "/big", { protocol, tls }), fetch(base + "/gz", { protocol, tls })]);
console.log("second first", await second.text(), (await first.arrayBuffer()).byteLength);
console.log("sessions", await (await fetch(base + "/sessions", { protocol, tls })).text());
// The request that opened a new session gives up before it starts: the others go on over it.
const fresh = "https://127.0.0.1:$(cat h2port.txt)", giveUp = new AbortController();
const opener = fetch(fresh + "/slow-abort", { protocol, tls: { ca, rejectUnauthorized: false }, signal: giveUp.signal }).catch((e) => e.name);
const others = [1, 2].map((i) => fetch(fresh + "/slow-after" + i, { protocol, tls: { ca, rejectUnauthorized: false } }).then((r) => r.text()));
giveUp.abort();
console.log(await opener, (await Promise.all(others)).join(", "));
await fetch("https://localhost:$(echo $PORTS | cut -d' ' -f2)/", { protocol, tls }).catch((e) => console.log("http/1.1 server", e.code));
await fetch("http://127.0.0.1:1/", { protocol }).catch((e) => console.log("plain", e.code));
await fetch(base, { protocol: "h3", tls }).catch((e) => console.log("h3", e.code));
JS
check_run h2 0 "200 2.0 h2 GET /a?b=1 0
h2 POST /p 10
300000
zipped over h2
h2 POST /up 200000
h2 POST /stream 200000
true h2 GET /after 0
many true at once 40
second first zipped over h2 300000
sessions 1
AbortError /slow-after1 0, /slow-after2 0
http/1.1 server ConnectionRefused
plain HTTP2Unsupported
h3 ConnectionRefused" "" h2.mjs
kill $h2_pid 2>/dev/null

# Kiv.serve in the same process: keep-alive (one client port for sequential requests), bodies both
# ways, a chunked upload, a streamed response read with a BYOB reader, and a redirect.
cat > serve.mjs <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  async fetch(req, srv) {
    const url = new URL(req.url);
    if (url.pathname === "/port") return new Response(String(srv.requestIP(req).port));
    if (url.pathname === "/echo") return Response.json({ method: req.method, body: await req.text(), chunked: req.headers.get("transfer-encoding") });
    if (url.pathname === "/moved") return Response.redirect("/echo", 307);
    if (url.pathname === "/stream") {
      return new Response(new ReadableStream({
        async pull(c) {
          for (let i = 0; i < 4; i++) { c.enqueue(new TextEncoder().encode("chunk" + i + ";")); await new Promise((r) => setTimeout(r, 10)); }
          c.close();
        },
      }));
    }
    return new Response("served " + req.method);
  },
});
const base = `http://127.0.0.1:${server.port}`;
const ports = new Set();
for (let i = 0; i < 5; i++) ports.add(await (await fetch(base + "/port")).text());
console.log("serve keep-alive ports", ports.size);
console.log("serve text", await (await fetch(base + "/")).text());
console.log("serve echo", JSON.stringify(await (await fetch(base + "/echo", { method: "PUT", body: "put body" })).json()));
const upload = new ReadableStream({ start(c) { c.enqueue("a"); c.enqueue("b"); c.close(); } });
console.log("serve upload", JSON.stringify(await (await fetch(base + "/echo", { method: "POST", body: upload })).json()));
const reader = (await fetch(base + "/stream")).body.getReader({ mode: "byob" });
let text = "";
for (;;) { const { done, value } = await reader.read(new Uint8Array(4)); if (done) break; text += new TextDecoder().decode(value); }
console.log("serve byob", text);
const moved = await fetch(base + "/moved", { method: "POST", body: "again" });
console.log("serve redirect", moved.redirected, (await moved.json()).body);
server.stop(true);
JS
check_run serve 0 'serve keep-alive ports 1
serve text served GET
serve echo {"method":"PUT","body":"put body","chunked":null}
serve upload {"method":"POST","body":"ab","chunked":"chunked"}
serve byob chunk0;chunk1;chunk2;chunk3;
serve redirect true again' "" serve.mjs

# fetch in worker threads: each thread has its own client and pool.
cat > worker.mjs <<'JS'
import { Worker } from "node:worker_threads";
const base = `http://127.0.0.1:${process.env.PORTS.split(" ")[0]}`;
const code = `const { parentPort } = require("node:worker_threads");
(async () => { const t = []; for (let i = 0; i < 3; i++) t.push(await (await fetch("${base}/?" + i)).text()); parentPort.postMessage(t.join("|")); })();`;
const results = await Promise.all([1, 2].map(() => new Promise((resolve, reject) => {
  const worker = new Worker(code, { eval: true });
  worker.on("message", resolve);
  worker.on("error", reject);
})));
console.log(results.join(" / "), "/", await (await fetch(base + "/main")).text());
JS
check_run worker 0 'hello GET |hello GET |hello GET  / hello GET |hello GET |hello GET  / hello GET ' "" worker.mjs

# fetch.preconnect opens a connection that the next request to that origin takes from the pool.
cat > preconnect.mjs <<'JS'
const base = `http://127.0.0.1:${process.env.PORTS.split(" ")[0]}`;
const ahead = Number(await (await fetch(base + "/connections", { keepalive: false })).text());
console.log("preconnect", fetch.preconnect(base + "/"));
await new Promise((resolve) => setTimeout(resolve, 100));
console.log("preconnected", Number(await (await fetch(base + "/connections")).text()) - ahead);
for (const bad of ["ftp://x:21/", "http://x:0/", "http://x/", "http://x:-1/", "", "http://x:8_0/", "http://:80/"]) {
  try { console.log("preconnect", bad, fetch.preconnect(bad)); } catch (e) { console.log("preconnect", bad, e.message); }
}
JS
check_run preconnect 0 'preconnect undefined
preconnected 1
preconnect ftp://x:21/ URL must be HTTP or HTTPS
preconnect http://x:0/ Invalid port
preconnect http://x/ Invalid port
preconnect http://x:-1/ Invalid port
preconnect  fetch() URL must not be a blank string.
preconnect http://x:8_0/ undefined
preconnect http://:80/ fetch() URL must not be a blank string.' "" preconnect.mjs

# verbose: true prints both heads; "curl" the request as a command.
cat > verbose.mjs <<'JS'
const base = `http://127.0.0.1:${process.env.PORTS.split(" ")[0]}`;
await (await fetch(base + "/echo", { method: "POST", body: "it's", verbose: true })).text();
await (await fetch(base + "/", { verbose: "curl", headers: { "X-A": "b" } })).text();
// Credentials and cookies are not printed in the clear.
await (await fetch(base.replace("://", "://user:hunter2@") + "/", { verbose: "curl", headers: { Authorization: "Bearer hunter2", Cookie: "sid=hunter2" } })).text();
await (await fetch(base + "/", { verbose: true, headers: { "proxy-authorization": "Basic hunter2" } })).text();
JS
check_run verbose 0 "" "> POST /echo HTTP/1.1" verbose.mjs
for text in "> Content-Length: 4" "< HTTP/1.1 200 OK" "< content-type: application/json" "curl 'http://127.0.0.1:" "-H 'X-A: b'" \
  "-H 'authorization: [redacted]'" "-H 'cookie: [redacted]'" "'http://[redacted]@127.0.0.1:" "> proxy-authorization: [redacted]"; do
  grep -qiF -- "$text" verbose.err || { echo "verbose output lacks: $text"; cat verbose.err; failures=$((failures + 1)); }
done
if grep -qF hunter2 verbose.err; then
  echo "verbose output shows a secret:"; grep -F hunter2 verbose.err; failures=$((failures + 1))
fi

cat > secure.mjs <<'JS'
const [port, securePort, proxyPort, logPort, secureProxyPort] = process.env.PORTS.split(" ").map(Number);
const show = (label, ...values) => console.log(label, ...values);
const failure = (e) => `${e?.name} ${e?.code} ${e?.message}`;
const secure = `https://localhost:${securePort}`;
const ca = require("fs").readFileSync("cert.pem", "utf8");
await fetch(secure + "/").catch((e) => show("self-signed refused", failure(e)));
show("rejectUnauthorized false", await (await fetch(secure + "/", { tls: { rejectUnauthorized: false } })).text());
show("with ca", await (await fetch(secure + "/", { tls: { ca } })).text());
await fetch(`https://127.0.0.1:${securePort}/`, { tls: { ca } }).catch((e) => show("wrong name", e.code));
const opened = Number(await (await fetch(secure + "/connections", { tls: { ca } })).text());
for (let i = 0; i < 3; i++) await (await fetch(secure + "/", { tls: { ca } })).text();
show("tls keep-alive new connections", Number(await (await fetch(secure + "/connections", { tls: { ca } })).text()) - opened);
const seen = [];
await (await fetch(secure + "/", { keepalive: false, tls: { ca, checkServerIdentity(host, cert) { seen.push(host, cert.subject.trim()); } } })).text();
show("checkServerIdentity", seen.join(" "));
const refusal = new Error("not this one");
await fetch(secure + "/", { keepalive: false, tls: { ca, checkServerIdentity: () => refusal } }).catch((e) => show("identity refused", e === refusal));
await fetch(secure + "/", { keepalive: false, tls: { ca, checkServerIdentity() { throw new Error("thrown"); } } }).catch((e) => show("identity thrown", e.message));
// The script's check replaces the name check.
show("identity decides", await (await fetch(`https://127.0.0.1:${securePort}/`, { keepalive: false, tls: { ca, checkServerIdentity() {} } })).text());
const gz = await (await fetch(secure + "/compressed?kind=br", { tls: { ca } })).text();
show("tls body", gz.length);

// Proxies: given in the options, then from the environment, and NO_PROXY.
show("proxy http", await (await fetch(`http://127.0.0.1:${port}/a`, { proxy: `http://127.0.0.1:${proxyPort}` })).text());
show("proxy https", await (await fetch(secure + "/b", { proxy: `http://127.0.0.1:${proxyPort}`, tls: { ca }, keepalive: false })).text());
show("TLS proxy", await (await fetch(`http://127.0.0.1:${port}/f`, { proxy: `https://localhost:${secureProxyPort}`, tls: { ca } })).text());
await fetch(`http://127.0.0.1:${port}/g`, { proxy: `https://localhost:${secureProxyPort}` }).catch((e) => show("TLS proxy refused", e.code));
// TLS to the target inside the TLS connection to the proxy, twice (the tunnel is not pooled).
for (const path of ["/h", "/i"])
  show("TLS in TLS", await (await fetch(secure + path, { proxy: `https://localhost:${secureProxyPort}`, tls: { ca } })).text());
show("TLS in TLS body", (await (await fetch(secure + "/large", { proxy: `https://localhost:${secureProxyPort}`, tls: { ca } })).arrayBuffer()).byteLength);
await fetch(`https://127.0.0.1:${securePort}/`, { proxy: `https://localhost:${secureProxyPort}`, tls: { ca } }).catch((e) => show("TLS in TLS name", e.code));
process.env.HTTP_PROXY = `http://127.0.0.1:${proxyPort}`;
process.env.HTTPS_PROXY = `http://127.0.0.1:${proxyPort}`;
show("env http", await (await fetch(`http://127.0.0.1:${port}/c`)).text());
show("env https", await (await fetch(secure + "/d", { tls: { ca } })).text());
process.env.NO_PROXY = "localhost,127.0.0.1";
show("no_proxy", await (await fetch(`http://127.0.0.1:${port}/direct`)).text(), await (await fetch(secure + "/direct", { tls: { ca } })).text());
delete process.env.NO_PROXY;
process.env.NO_PROXY = "example.com";
show("explicit proxy", await (await fetch(`http://127.0.0.1:${port}/e`, { proxy: `http://127.0.0.1:${proxyPort}` })).text());
delete process.env.HTTP_PROXY;
show("proxy log", await (await fetch(`http://127.0.0.1:${logPort}/`)).text());
JS
check_run secure 0 "self-signed refused Error DEPTH_ZERO_SELF_SIGNED_CERT self signed certificate
rejectUnauthorized false hello GET 
with ca hello GET 
wrong name ERR_TLS_CERT_ALTNAME_INVALID
tls keep-alive new connections 0
checkServerIdentity localhost CN=localhost
identity refused true
identity thrown thrown
identity decides hello GET 
tls body 16000
proxy http hello GET 
proxy https hello GET 
TLS proxy hello GET 
TLS proxy refused DEPTH_ZERO_SELF_SIGNED_CERT
TLS in TLS hello GET 
TLS in TLS hello GET 
TLS in TLS body 8388608
TLS in TLS name ERR_TLS_CERT_ALTNAME_INVALID
env http hello GET 
env https hello GET 
no_proxy hello GET  hello GET 
explicit proxy hello GET 
proxy log GET http://127.0.0.1:${PORTS%% *}/a
CONNECT localhost:$(echo $PORTS | cut -d' ' -f2)
GET http://127.0.0.1:${PORTS%% *}/f
CONNECT localhost:$(echo $PORTS | cut -d' ' -f2)
CONNECT localhost:$(echo $PORTS | cut -d' ' -f2)
CONNECT localhost:$(echo $PORTS | cut -d' ' -f2)
CONNECT 127.0.0.1:$(echo $PORTS | cut -d' ' -f2)
GET http://127.0.0.1:${PORTS%% *}/c
CONNECT localhost:$(echo $PORTS | cut -d' ' -f2)
GET http://127.0.0.1:${PORTS%% *}/e" "" secure.mjs

cat > special.mjs <<'JS'
const show = (label, ...values) => console.log(label, ...values);
const failure = (e) => `${e?.name} ${e?.code} ${e?.message}`;
const d = await fetch("data:text/plain;base64,aGVsbG8=");
show("data base64", d.status, d.headers.get("content-type"), await d.text());
show("data percent", await (await fetch("data:,a%20b")).text(), (await fetch("data:,x")).headers.get("content-type"));
await fetch("data:text/plain;base64,a$$=").catch((e) => show("data broken", failure(e)));
show("data skips options", (await fetch("data:,ok", { maxRedirects: -1 })).status);
const url = URL.createObjectURL(new Blob(["from a blob"], { type: "text/x-test" }));
const b = await fetch(url);
show("blob", b.status, b.headers.get("content-type"), b.url === url, await b.text());
const fragment = await fetch(url + "#part");
show("blob fragment", fragment.url === url, await fragment.text());
for (const method of ["POST", "HEAD", "CUSTOM"])
  await fetch(url, { method }).then(() => show(method, "answered"), (e) => show(method, e.name));
// A Request names its blob when it is made, as the URL standard's parser resolves a blob: URL:
// revoking the URL afterwards leaves what it fetches alone (node resolves at fetch and fails).
const kept = [["request", new Request(url)], ["fragment", new Request(url + "#part")]];
kept.push(["clone", kept[0][1].clone()], ["copy with init", new Request(kept[1][1], { headers: { "x-a": "b" } })]);
URL.revokeObjectURL(url);
kept.push(["copy after revoke", new Request(kept[0][1])], ["clone after revoke", kept[1][1].clone()]);
for (const [name, request] of kept)
  await fetch(request).then(async (r) => show(`kept ${name}`, r.headers.get("content-type"), await r.text()), (e) => show(`kept ${name}`, failure(e)));
await fetch(new Request(url)).catch((e) => show("request after revoke", e.name));
await fetch(url).catch((e) => show("revoked", failure(e).replace(/[0-9a-f-]{36}/, "<id>")));
show("revoke ignores", URL.revokeObjectURL("blob:short"), URL.revokeObjectURL("http://x"));
require("fs").writeFileSync("file.txt", "file body");
const f = await fetch("file://" + process.cwd() + "/file.txt");
show("file", f.status, f.url === process.cwd() + "/file.txt", await f.text());
const missing = await fetch("file:///nonexistent/file.txt");
await missing.text().catch((e) => show("file missing", e.code));
JS
check_run special 0 'data base64 200 text/plain hello
data percent a b text/plain;charset=US-ASCII
data broken Error undefined failed to fetch the data URL
data skips options 200
blob 200 text/x-test true from a blob
blob fragment true from a blob
POST TypeError
HEAD TypeError
CUSTOM TypeError
kept request text/x-test from a blob
kept fragment text/x-test from a blob
kept clone text/x-test from a blob
kept copy with init text/x-test from a blob
kept copy after revoke text/x-test from a blob
kept clone after revoke text/x-test from a blob
request after revoke TypeError
revoked TypeError ERR_INVALID_ARG_VALUE Failed to resolve blob:<id>
revoke ignores undefined undefined
file 200 true file body
file missing ENOENT' "" special.mjs

# nginx, when installed: keep-alive, gzip, TLS with the same certificate and a large file.
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
if [ -x "$nginx_bin" ]; then
  mkdir -p nginx/html nginx/logs
  # nginx's workers run as another user: they must be able to read the pages.
  chmod 755 "$work" nginx nginx/html
  printf 'nginx page\n' > nginx/html/index.html
  head -c 3000000 /dev/zero | tr '\0' 'z' > nginx/html/big.txt
  nginx_ports=$(python3 -c 'import socket
s=[socket.socket() for _ in range(2)]
[x.bind(("127.0.0.1",0)) for x in s]
print(" ".join(str(x.getsockname()[1]) for x in s))')
  read -r nginx_port nginx_tls_port <<< "$nginx_ports"
  cat > nginx/nginx.conf <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  access_log $work/nginx/logs/access.log;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  gzip on;
  gzip_types text/plain;
  gzip_min_length 10;
  server {
    listen 127.0.0.1:$nginx_port;
    listen 127.0.0.1:$nginx_tls_port ssl http2;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    root $work/nginx/html;
    location = /moved { return 301 /index.html; }
  }
}
CONF
  mkdir -p nginx/tmp
  "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>nginx/start.err &
  nginx_pid=$!
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$nginx_port) 2>/dev/null && break; sleep 0.1; done
  cat > nginx.mjs <<JS
const ca = require("fs").readFileSync("cert.pem", "utf8");
const plain = "http://127.0.0.1:$nginx_port", secure = "https://localhost:$nginx_tls_port";
for (let i = 0; i < 3; i++) console.log("page", (await (await fetch(plain + "/")).text()).trim());
const big = await fetch(plain + "/big.txt");
const text = await big.text();
console.log("gzip", big.headers.get("content-encoding"), text.length, text.slice(0, 3));
const moved = await fetch(plain + "/moved");
console.log("redirect", moved.redirected, new URL(moved.url).pathname);
console.log("tls", (await (await fetch(secure + "/", { tls: { ca } })).text()).trim());
await fetch(secure + "/").catch((e) => console.log("tls refused", e.code));
const download = await fetch(secure + "/big.txt", { tls: { ca }, decompress: false, headers: { "accept-encoding": "identity" } });
let total = 0;
for await (const chunk of download.body) total += chunk.length;
console.log("tls download", total);
const h2 = await fetch(secure + "/", { tls: { ca }, protocol: "h2" });
console.log("nginx h2", h2.status, (await h2.text()).trim(), (await (await fetch(secure + "/big.txt", { tls: { ca }, protocol: "h2" })).text()).length);
JS
  check_run nginx 0 'page nginx page
page nginx page
page nginx page
gzip gzip 3000000 zzz
redirect true /index.html
tls nginx page
tls refused DEPTH_ZERO_SELF_SIGNED_CERT
tls download 3000000
nginx h2 200 nginx page 3000000' "" nginx.mjs
  kill $nginx_pid 2>/dev/null
  wait $nginx_pid 2>/dev/null
  nginx_pid=
  # Three requests on one connection: nginx logs one connection serial for them.
  first=$(awk 'NR<=3' nginx/logs/access.log | wc -l)
  [ "$first" -eq 3 ] || { echo "nginx saw $first requests"; failures=$((failures + 1)); }
  grep -q '"GET /big.txt HTTP/2.0"' nginx/logs/access.log || { echo "nginx saw no HTTP/2 request"; failures=$((failures + 1)); }
else
  echo "nginx is not installed: its cases are skipped"
fi
exit $((failures > 0))
