# node:http2 over h2c on loopback: a kiv client and server against each other (bodies both ways,
# trailers, repeated and sensitive headers, a reset stream, ping, settings, the compatibility
# request/response, node's header errors), then the same exchange across runtimes with node's
# http2 on either side, curl's prior-knowledge HTTP/2 against a kiv server, and a kiv client
# against nginx's h2c when nginx is installed. A session closed or destroyed while it connects ends its pending
# requests with node's errors.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > flows.cjs <<'JS'
const http2 = require("http2");
const server = http2.createServer();
server.on("stream", (stream, headers) => {
  const path = headers[":path"];
  if (path === "/echo") {
    let body = "";
    stream.setEncoding("utf8");
    stream.on("data", (d) => (body += d));
    stream.on("end", () => {
      stream.respond({ ":status": 201, "x-multi": ["a", "b"] });
      stream.end(`${headers[":method"]} ${body} ${headers["x-in"]}`);
    });
    return;
  }
  if (path === "/trailers") {
    stream.respond({ ":status": 200 }, { waitForTrailers: true });
    stream.on("wantTrailers", () => stream.sendTrailers({ "x-sum": "42" }));
    stream.end("with trailers");
    return;
  }
  if (path === "/reset") {
    stream.on("error", () => {});
    stream.close(http2.constants.NGHTTP2_REFUSED_STREAM);
    return;
  }
  if (path === "/big") {
    stream.respond();
    stream.end(Buffer.alloc(200000, "z"));
    return;
  }
  stream.respond({ "content-type": "text/plain" });
  stream.end(`hello ${path}`);
});

function get(client, headers, body) {
  return new Promise((resolve) => {
    const req = client.request(headers);
    let text = "", response, trailers;
    req.on("response", (h) => (response = h));
    req.on("trailers", (t) => (trailers = t));
    req.setEncoding("utf8");
    req.on("data", (d) => (text += d));
    req.on("error", (e) => resolve({ error: e.code, message: e.message, rstCode: req.rstCode }));
    req.on("end", () => resolve({ response, text, trailers }));
    if (body !== undefined) req.end(body);
  });
}

server.listen(0, "127.0.0.1", async () => {
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
  const plain = await get(client, { ":path": "/plain" });
  console.log("plain", plain.response[":status"], plain.response["content-type"], plain.text);
  const echo = await get(client, { ":path": "/echo", ":method": "POST", "x-in": "v" }, "posted body");
  console.log("echo", echo.response[":status"], echo.response["x-multi"], echo.text);
  const trailed = await get(client, { ":path": "/trailers" });
  console.log("trailers", trailed.text, trailed.trailers["x-sum"]);
  const reset = await get(client, { ":path": "/reset" });
  console.log("reset", reset.error, reset.rstCode, reset.message);
  const big = await get(client, { ":path": "/big" });
  console.log("big", big.text.length, big.text === "z".repeat(200000));
  const parallel = await Promise.all([1, 2, 3].map((n) => get(client, { ":path": `/p${n}` })));
  console.log("parallel", parallel.map((r) => r.text).join(","));
  try {
    client.request({ ":path": "/", connection: "close" });
  } catch (e) {
    console.log("header error", e.code, e.message);
  }
  try {
    client.request({ ":path": "/", "content-length": ["1", "2"] });
  } catch (e) {
    console.log("header error", e.code, e.message);
  }
  client.ping(Buffer.from("12345678"), (err, duration, payload) => {
    console.log("ping", err, typeof duration, payload.toString());
    client.settings({ initialWindowSize: 100000 }, (err) => {
      console.log("settings", err, client.localSettings.initialWindowSize);
      client.close(() => server.close(() => console.log("closed")));
    });
  });
});
JS
check_run flows 0 'plain 200 text/plain hello /plain
echo 201 a, b POST posted body v
trailers with trailers 42
reset ERR_HTTP2_STREAM_ERROR 7 Stream closed with error code NGHTTP2_REFUSED_STREAM
big 200000 true
parallel hello /p1,hello /p2,hello /p3
header error ERR_HTTP2_INVALID_CONNECTION_HEADERS HTTP/1 Connection specific headers are forbidden: "connection"
header error ERR_HTTP2_HEADER_SINGLE_VALUE Header field "content-length" must only have a single value
ping null number 12345678
settings null 100000
closed' '' flows.cjs

# The compatibility API: the 'request' event with node's request and response objects.
cat > compat.cjs <<'JS'
const http2 = require("http2");
const server = http2.createServer((req, res) => {
  let body = "";
  req.setEncoding("utf8");
  req.on("data", (d) => (body += d));
  req.on("end", () => {
    res.setHeader("x-method", req.method);
    res.writeHead(202, { "content-type": "text/plain" });
    res.end(`${req.url} ${req.httpVersion} ${req.headers["x-a"]} ${body}`);
  });
});
server.listen(0, "127.0.0.1", () => {
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
  const req = client.request({ ":path": "/compat?q=1", ":method": "PUT", "x-a": "1" });
  let text = "";
  req.on("response", (h) => console.log(h[":status"], h["x-method"], h["content-type"]));
  req.setEncoding("utf8");
  req.on("data", (d) => (text += d));
  req.on("end", () => {
    console.log(text);
    client.close();
    server.close();
  });
  req.end("up");
});
JS
check_run compat 0 '202 PUT text/plain
/compat?q=1 2.0 1 up' '' compat.cjs

# Settings helpers as node gives them.
cat > settings.cjs <<'JS'
const http2 = require("http2");
console.log(JSON.stringify(http2.getDefaultSettings()));
const packed = http2.getPackedSettings({ enablePush: false, initialWindowSize: 100, maxFrameSize: 20000 });
console.log(packed.toString("hex"), JSON.stringify(http2.getUnpackedSettings(packed)));
try { http2.getPackedSettings({ maxFrameSize: 1 }); } catch (e) { console.log(e.code, e.name); }
try { http2.getUnpackedSettings(Buffer.alloc(5)); } catch (e) { console.log(e.code); }
JS
if command -v node >/dev/null; then
  want=$(node settings.cjs 2>&1)
  check_run settings 0 "$want" '' settings.cjs
fi

# Across runtimes: the same answers from a kiv server and from node's, and curl's h2c. Header text
# is one byte a character both ways (node's Latin-1), and a value that becomes a line break in
# those bytes never arrives.
cat > server.cjs <<'JS'
const http2 = require("http2");
const server = http2.createServer((req, res) => {
  let body = "";
  req.on("data", (d) => (body += d));
  req.on("end", () => {
    res.setHeader("content-type", "text/plain");
    res.setHeader("x-echo", req.headers["x-text"] === undefined ? "-" : req.headers["x-text"] === "caf\u00e9" ? "same" : "differs");
    res.setHeader("x-latin", "caf\u00e9");
    res.setHeader("x-split", "a\u0d0aSet-Cookie: b");
    res.end(`${req.method} ${req.url} ${body}`);
    if (req.url === "/last")
      setTimeout(() => server.close(), 50);
  });
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
setTimeout(() => process.exit(3), 15000).unref();
JS
cat > client.cjs <<'JS'
const http2 = require("http2");
const client = http2.connect(`http://127.0.0.1:${process.argv[2]}`);
function send(path, method, body) {
  return new Promise((resolve, reject) => {
    const req = client.request({ ":path": path, ":method": method, "x-text": "caf\u00e9" });
    let text = "";
    req.on("response", (h) => (text += `${h[":status"]} ${h["x-echo"]} ${h["x-latin"] === "caf\u00e9"} ${"x-split" in h} `));
    req.on("data", (d) => (text += d));
    req.on("end", () => resolve(text));
    req.on("error", reject);
    req.end(body);
  });
}
(async () => {
  const out = [await send("/a", "GET"), await send("/b", "POST", "xy"), await send("/last", "PUT", "ok")];
  console.log(out.join(" | "));
  client.close();
})();
JS
if command -v node >/dev/null; then
  for pair in "$KIV node" "node $KIV"; do
    set -- $pair
    rm -f port.txt
    "$1" server.cjs > port.txt 2>server.err &
    server=$!
    wait_for_lines port.txt 1 || { echo "server did not start: $(cat server.err)"; failures=$((failures + 1)); }
    out=$(timeout 20 "$2" client.cjs "$(head -1 port.txt)" 2>&1)
    wait "$server"
    want='200 same true false GET /a  | 200 same true false POST /b xy | 200 same true false PUT /last ok'
    if [ "$out" != "$want" ]; then
      printf '%s server, %s client:\n%s\n--- wanted:\n%s\n--- server:\n%s\n' "$1" "$2" "$out" "$want" "$(cat server.err)"
      failures=$((failures + 1))
    fi
  done
fi
# A server's error GOAWAY ends the client's session; the client answers with NO_ERROR and a last
# stream id of the server's own, which node's server takes without a protocol error.
cat > goaway_server.cjs <<'JS'
const http2 = require("http2");
const server = http2.createServer();
server.on("session", (s) => {
  s.on("goaway", (code, last) => console.log("server got goaway", code, last));
  s.on("error", (e) => console.log("server session error", e.message));
  s.on("close", () => server.close());
});
server.on("stream", (stream) => { stream.on("error", (e) => console.log("server stream error", e.message)); stream.session.goaway(1); });
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
setTimeout(() => process.exit(3), 15000).unref();
JS
cat > goaway_client.cjs <<'JS'
const http2 = require("http2");
const client = http2.connect(`http://127.0.0.1:${process.argv[2]}`);
client.on("error", (e) => console.log("client error", e.message));
const req = client.request();
req.on("error", () => {});
req.resume();
JS
if command -v node >/dev/null; then
  for server_host in node "$KIV"; do
    rm -f port.txt
    "$server_host" goaway_server.cjs > port.txt 2>server.err &
    server=$!
    wait_for_lines port.txt 1 || { echo "server did not start: $(cat server.err)"; failures=$((failures + 1)); }
    out=$(timeout 10 "$KIV" goaway_client.cjs "$(head -1 port.txt)" 2>&1 | grep -v '^Kiv v')
    wait "$server"
    out="$out
$(tail -n +2 port.txt)"
    want='client error Session closed with error code 1
server got goaway 0 0'
    if [ "$out" != "$want" ]; then
      printf 'goaway with a %s server:\n%s\n--- wanted:\n%s\n' "$server_host" "$out" "$want"
      failures=$((failures + 1))
    fi
  done
fi
if curl --version 2>/dev/null | grep -q HTTP2; then
  rm -f port.txt
  "$KIV" server.cjs > port.txt 2>server.err &
  server=$!
  wait_for_lines port.txt 1 || { echo "server did not start: $(cat server.err)"; failures=$((failures + 1)); }
  base="http://127.0.0.1:$(head -1 port.txt)"
  out=$(curl -s --http2-prior-knowledge -w ' [%{http_version} %{http_code}]' "$base/a" -d 'curl' -X PATCH; echo;
    curl -s --http2-prior-knowledge -w ' [%{http_version} %{http_code}]' "$base/last")
  wait "$server"
  want='PATCH /a curl [2 200]
GET /last  [2 200]'
  if [ "$out" != "$want" ]; then
    printf 'curl against a kiv server:\n%s\n--- wanted:\n%s\n' "$out" "$want"
    failures=$((failures + 1))
  fi
fi

# Server push across runtimes: promised streams with their own response and body, a limit of
# reserved streams on the client (the rest refused with CANCEL), a nested push refused, and a
# client that disabled push.
cat > push_server.cjs <<'JS'
const http2 = require("http2");
const server = http2.createServer();
server.on("stream", (stream, headers) => {
  const notes = [];
  const path = headers[":path"];
  if (path === "/nopush") {
    try { stream.pushStream({ ":path": "/x" }, () => {}); } catch (e) { notes.push(e.code); }
    stream.respond();
    stream.end(notes.join(","));
    return;
  }
  let pending = path === "/limited" ? 2 : 1;
  const done = () => { if (--pending === 0) stream.end(notes.join(",")); };
  for (let i = 0; i < pending; i++) {
    stream.pushStream({ ":path": `/pushed${i}`, "x-n": String(i) }, (err, push) => {
      if (err) { notes.push(err.code); done(); return; }
      try { push.pushStream({}, () => {}); } catch (e) { notes.push(e.code); }
      push.on("error", () => {});
      // Whether the refused one is reset before it ends is a race; the client's view is checked.
      push.on("close", () => { if (path !== "/limited") notes.push(`closed${i}:${push.rstCode}`); done(); });
      push.respond({ ":status": 200, "x-pushed": "yes" });
      push.end(`body${i}`);
    });
  }
  stream.respond();
  if (path === "/last") setTimeout(() => server.close(), 50);
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
setTimeout(() => process.exit(3), 15000).unref();
JS
cat > push_client.cjs <<'JS'
const http2 = require("http2");
function visit(path, options) {
  return new Promise((resolve) => {
    const client = http2.connect(`http://127.0.0.1:${process.argv[2]}`, options);
    const seen = [];
    client.on("stream", (stream, headers) => {
      let text = "";
      stream.on("push", (h) => (text += `${h[":status"]} ${h["x-pushed"]} `));
      stream.setEncoding("utf8");
      stream.on("data", (d) => (text += d));
      stream.on("end", () => seen.push(`${headers[":method"]} ${headers[":path"]} ${headers["x-n"]} ${text}`));
    });
    const req = client.request({ ":path": path });
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (d) => (body += d));
    req.on("end", () => setTimeout(() => { client.close(); resolve(`${path}: [${seen.sort().join("; ")}] ${body}`); }, 30));
  });
}
(async () => {
  console.log(await visit("/one"));
  console.log(await visit("/limited", { maxReservedRemoteStreams: 1 }));
  console.log(await visit("/nopush", { settings: { enablePush: false } }));
  console.log(await visit("/last"));
})();
JS
push_want='/one: [GET /pushed0 0 200 yes body0] ERR_HTTP2_NESTED_PUSH,closed0:0
/limited: [GET /pushed0 0 200 yes body0] ERR_HTTP2_NESTED_PUSH,ERR_HTTP2_NESTED_PUSH
/nopush: [] ERR_HTTP2_PUSH_DISABLED
/last: [GET /pushed0 0 200 yes body0] ERR_HTTP2_NESTED_PUSH,closed0:0'
pairs="$KIV $KIV"
command -v node >/dev/null && pairs="$pairs node $KIV $KIV node"
set -- $pairs
while [ $# -ge 2 ]; do
  # A port file left by an earlier server must not be read before this one truncates it.
  rm -f port.txt
  "$1" push_server.cjs > port.txt 2>server.err &
  server=$!
  wait_for_lines port.txt 1 || { echo "push server did not start: $(cat server.err)"; failures=$((failures + 1)); }
  out=$(timeout 20 "$2" push_client.cjs "$(head -1 port.txt)" 2>&1)
  wait "$server"
  if [ "$out" != "$push_want" ]; then
    printf 'push, %s server, %s client:\n%s\n--- wanted:\n%s\n--- server:\n%s\n' "$1" "$2" "$out" "$push_want" "$(cat server.err)"
    failures=$((failures + 1))
  fi
  shift 2
done

cat > writes.cjs <<'JS'
// Stream writes: END_STREAM on the last DATA frame, back-pressure through write callbacks, data
// written before a reset, close() after end(), empty-frame floods, and the 'http2' entries.
const http2 = require("http2");
const net = require("net");
const { Duplex } = require("stream");
const { PerformanceObserver } = require("perf_hooks");

// Two streams joined back to back; a write completes once the other side read it.
function pair() {
  const make = () => new Duplex({
    read() { const done = this.waiting; this.waiting = null; if (done) done(); },
    write(chunk, encoding, done) { this.other.push(chunk); this.other.waiting = done; },
    final(done) { this.other.push(null); done(); },
  });
  const a = make(), b = make();
  a.other = b; b.other = a;
  return [a, b];
}

function framesOfClient(server, path) {
  return new Promise((resolve) => {
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.name === "Http2Session" && entry.detail.type === "client") {
          observer.disconnect();
          resolve(entry.detail.framesReceived);
        }
      }
    });
    observer.observe({ type: "http2" });
    const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
    const req = client.request({ ":path": path });
    req.resume();
    req.on("end", () => client.close());
  });
}

async function endStreamPacking() {
  const server = http2.createServer();
  server.on("stream", (stream, headers) => {
    stream.respond();
    if (headers[":path"] === "/one") stream.end("OK");
    else if (headers[":path"] === "/two") { stream.write("OK"); stream.end(); }
    else stream.write("OK", () => stream.end());
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const counts = [];
  for (const path of ["/one", "/two", "/later"])
    counts.push(await framesOfClient(server, path));
  console.log("frames received", counts.join(" "));
  server.close();
}

async function backPressure() {
  const server = http2.createServer();
  const [clientSide, serverSide] = pair();
  let req;
  const done = new Promise((resolve) => {
    server.on("stream", async (stream) => {
      stream.respond();
      req._readableState.highWaterMark = 20;
      stream._writableState.highWaterMark = 20;
      const results = [stream.write("A".repeat(5)), stream.write("A".repeat(40))];
      const first = await new Promise((r) => req.once("data", r));
      const second = await new Promise((r) => req.once("data", r));
      await new Promise((r) => stream.once("drain", r));
      console.log("back-pressure", results.join(" "), first.length, second.length, "drained");
      stream.end();
      resolve();
    });
  });
  server.emit("connection", serverSide);
  const client = http2.connect("http://localhost:80", { createConnection: () => clientSide });
  req = client.request({ ":path": "/" });
  req.setEncoding("utf8");
  req.end();
  await done;
  client.destroy();
}

async function resetAfterWrite() {
  const server = http2.createServer();
  server.on("stream", (stream) => {
    stream.on("error", (e) => console.log("server stream error", e.message));
    stream.write("written before the reset");
    stream.destroy(new Error("kaboom"));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
  const req = client.request({ ":path": "/" });
  await new Promise((resolve) => {
    req.on("data", (d) => console.log("client data", String(d)));
    req.on("error", (e) => console.log("client error", e.code));
    req.on("close", () => resolve());
  });
  client.close();
  server.close();
}

async function closeAfterEnd() {
  const server = http2.createServer();
  const got = new Promise((resolve) => {
    server.on("stream", (stream) => {
      let size = 0, events = 0;
      stream.on("data", (d) => { size += d.length; events++; });
      stream.on("close", () => resolve([size, events]));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
  const req = client.request({ ":method": "POST" });
  const sizes = [];
  for (let i = 0; i < 10; i++) {
    req.write(Buffer.alloc(30), (e) => { if (e) console.log("write error", e.code); });
    sizes.push(req.bufferSize);
  }
  req.end();
  req.close();
  const [size, events] = await got;
  console.log("close after end", sizes.join(","), size, events);
  client.close();
  server.close();
}

// Writes still in flight when the peer cancels: each callback is called once, the first with
// success, the rest with the destroyed stream's error.
async function pendingWritesAtCancel() {
  const server = http2.createServer();
  const results = [];
  const closed = new Promise((resolve) => {
    server.on("stream", (stream) => {
      stream.respond({ ":status": 200 });
      for (let i = 0; i < 3; i++) stream.write(Buffer.alloc(100000, i), (e) => results.push(i + (e ? " " + e.code : "")));
      stream.on("close", () => setTimeout(resolve, 20));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
  const req = client.request({ ":path": "/" });
  req.once("data", () => { req.close(http2.constants.NGHTTP2_CANCEL); client.close(); });
  await closed;
  console.log("pending writes", results.sort().join(", "));
  server.close();
}

// A peer that answers with empty DATA frames before ending the stream.
async function emptyFrames() {
  const frame = (type, flags, id, payload = Buffer.alloc(0)) => {
    const head = Buffer.alloc(9);
    head.writeUIntBE(payload.length, 0, 3);
    head[3] = type; head[4] = flags; head.writeUInt32BE(id, 5);
    return Buffer.concat([head, payload]);
  };
  const reply = Buffer.concat([frame(4, 0, 0), frame(1, 4, 1, Buffer.from([0x88])),
    frame(0, 0, 1), frame(0, 0, 1), frame(0, 0, 1), frame(0, 1, 1)]);
  const server = net.createServer((socket) => socket.once("data", () => socket.end(reply)));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  for (const maxSessionInvalidFrames of [0, 5]) {
    const client = http2.connect(`http://127.0.0.1:${server.address().port}`, { maxSessionInvalidFrames });
    client.on("error", (e) => console.log("session error", maxSessionInvalidFrames, e.code, e.message));
    const req = client.request({ ":path": "/" });
    req.on("error", (e) => console.log("stream error", maxSessionInvalidFrames, e.code));
    req.on("response", (h) => console.log("response", maxSessionInvalidFrames, h[":status"]));
    req.resume();
    await new Promise((resolve) => req.once("close", resolve));
    client.close();
  }
  server.close();
}

(async () => {
  await endStreamPacking();
  await backPressure();
  await resetAfterWrite();
  await closeAfterEnd();
  await pendingWritesAtCancel();
  await emptyFrames();
})();
JS
check_run writes 0 'frames received 4 4 5
back-pressure true false 5 40 drained
server stream error kaboom
client data written before the reset
client error ERR_HTTP2_STREAM_ERROR
close after end 30,60,90,120,150,180,210,240,270,300 300 1
pending writes 0, 1 ERR_STREAM_DESTROYED, 2 ERR_STREAM_DESTROYED
response 0 200
stream error 0 ERR_HTTP2_TOO_MANY_INVALID_FRAMES
session error 0 ERR_HTTP2_TOO_MANY_INVALID_FRAMES Too many invalid HTTP/2 frames
response 5 200' '' writes.cjs

nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
if [ -x "$nginx_bin" ]; then
  mkdir -p nginx/html nginx/logs nginx/tmp
  # nginx's workers run as another user: they must be able to read the pages.
  chmod 755 "$work" nginx nginx/html
  printf 'nginx page\n' > nginx/html/index.html
  head -c 1000000 /dev/zero | tr '\0' 'z' > nginx/html/big.txt
  nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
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
  server {
    listen 127.0.0.1:$nginx_port http2;
    root $work/nginx/html;
  }
}
CONF
  "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>nginx/start.err &
  nginx_pid=$!
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$nginx_port) 2>/dev/null && break; sleep 0.1; done
  cat > nginx.cjs <<JS
const http2 = require("http2");
const client = http2.connect("http://127.0.0.1:$nginx_port");
function get(path) {
  return new Promise((resolve) => {
    const req = client.request({ ":path": path });
    let status, size = 0, text = "";
    req.on("response", (h) => (status = h[":status"] + " " + h["server"].split("/")[0]));
    req.on("data", (d) => { size += d.length; if (text.length < 20) text += d; });
    req.on("end", () => resolve(status + " " + size + " " + text.split("\\n")[0].slice(0, 10).trim()));
  });
}
(async () => {
  console.log(await get("/"));
  console.log(await get("/big.txt"));
  console.log((await Promise.all(["/", "/missing", "/"].map(get))).join(" | "));
  client.close();
})();
JS
  check_run nginx 0 '200 nginx 11 nginx page
200 nginx 1000000 zzzzzzzzzz
200 nginx 11 nginx page | 404 nginx 153 <html> | 200 nginx 11 nginx page' '' nginx.cjs
  kill $nginx_pid 2>/dev/null
  wait $nginx_pid 2>/dev/null
fi

# Header blocks over the send limit (nghttp2's bound of their unencoded size): a request's is
# refused before it leaves, a response's is a frame size error that resets the stream at the
# client; either way 'frameError' names the stream and the session closes a turn later.
cat > oversized.cjs <<'JS'
const http2 = require("http2");
const server = http2.createServer((req, res) => {
  res.stream.on("frameError", (type, code, id) => console.log("server frameError", type, code, id));
  res.stream.on("error", (e) => console.log("server stream", e.message));
  res.setHeader("big", "a".repeat(70000));
  res.end();
});
server.listen(0, "127.0.0.1", () => {
  const url = `http://127.0.0.1:${server.address().port}`;
  const small = http2.connect(url, { maxSendHeaderBlockLength: 10 });
  const refused = small.request();
  refused.on("frameError", (type, code, id) => console.log("client frameError", type, code, id));
  refused.on("error", (e) => console.log("client stream", e.message));
  refused.on("close", () => console.log("client stream closed"));
  small.on("close", () => {
    console.log("client session closed");
    const client = http2.connect(url);
    const req = client.request();
    req.on("error", (e) => console.log("client stream", e.message));
    req.on("close", () => {
      console.log("client rst", req.rstCode);
      client.close();
      server.close();
    });
    req.end();
  });
});
JS
check_run oversized 0 'client frameError 1 6 1
client stream Stream closed with error code NGHTTP2_REFUSED_STREAM
client stream closed
client session closed
server frameError 1 6 1
server stream Stream closed with error code NGHTTP2_FRAME_SIZE_ERROR
client stream Stream closed with error code NGHTTP2_FRAME_SIZE_ERROR
client rst 6' "" oversized.cjs

cat > connecting_close.cjs <<'JS'
// A session closed or destroyed while it connects: its pending requests end with node's errors,
// a refused one included, and the session closes without an error of its own.
const http2 = require("http2");
const rows = [["close", true], ["close", false], ["tick", true], ["destroy", true], ["destroy", false]];
const server = http2.createServer((req, res) => res.end("ok"));
server.listen(0, "127.0.0.1", function next() {
  const row = rows.shift();
  if (!row)
    return server.close();
  const [mode, refused] = row;
  const log = (...args) => console.log(mode, refused ? "refused" : "plain", ...args);
  const session = http2.connect(`http://127.0.0.1:${server.address().port}`, refused ? { maxSendHeaderBlockLength: 10 } : {});
  session.on("error", (e) => log("session error", e.code));
  if (mode !== "destroy")
    session.on("connect", () => log("connect"));
  const req = session.request();
  req.on("frameError", (type, code) => log("frameError", type, code));
  req.on("error", (e) => log("stream error", e.code));
  req.on("close", () => log("stream closed", req.rstCode));
  session.on("close", () => { log("session closed"); next(); });
  if (mode === "close")
    session.close();
  else if (mode === "tick")
    process.nextTick(() => session.close());
  else
    session.destroy();
});
JS
check_run connecting_close 0 'close refused connect
close refused stream error ERR_HTTP2_GOAWAY_SESSION
close refused stream closed 2
close refused session closed
close plain connect
close plain stream error ERR_HTTP2_GOAWAY_SESSION
close plain stream closed 2
close plain session closed
tick refused connect
tick refused stream error ERR_HTTP2_GOAWAY_SESSION
tick refused stream closed 2
tick refused session closed
destroy refused stream error ERR_HTTP2_STREAM_CANCEL
destroy refused stream closed 2
destroy refused session closed
destroy plain stream error ERR_HTTP2_STREAM_CANCEL
destroy plain stream closed 2
destroy plain session closed' "" connecting_close.cjs

# A secure server: a client that does not choose h2 speaks HTTP/1.1 to it with allowHTTP1 and is
# the 'unknownProtocol' listener's without; a TLS session's origins start with the one it reached.
if command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" >/dev/null 2>&1
  cat > fallback.cjs <<'JS'
const http2 = require("http2");
const https = require("https");
const fs = require("fs");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const onRequest = (request, response) => response.end(request.httpVersion + " " + (request.httpVersion === "2.0" ? request.stream.session.socket.alpnProtocol : request.socket.alpnProtocol));
const get = (port, ALPNProtocols) => new Promise((resolve) => {
  https.get({ host: "localhost", port, ca: cert, ALPNProtocols, agent: false }, (response) => {
    let body = "";
    response.on("data", (chunk) => { body += chunk; });
    response.on("end", () => resolve(response.statusCode + " " + body));
  }).on("error", (error) => resolve("error " + error.code));
});
const listen = (server) => new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
(async () => {
  const both = http2.createSecureServer({ key, cert, allowHTTP1: true }, onRequest);
  const port = await listen(both);
  console.log("no alpn", await get(port, undefined));
  console.log("http/1.1", await get(port, ["http/1.1"]));
  // Read before the session is set up, the set is not made yet (it was made then without the port).
  const session = http2.connect("https://localhost:" + port, { ca: cert });
  const early = session.originSet;
  await new Promise((resolve) => session.once("remoteSettings", resolve));
  console.log("origins", early, JSON.stringify(session.originSet).replace(/:\d+/, ":PORT"));
  const byAddress = http2.connect("https://127.0.0.1:" + port, { ca: cert });
  await new Promise((resolve) => byAddress.once("remoteSettings", resolve));
  console.log("address origins", JSON.stringify(byAddress.originSet).replace(/:\d+/, ":PORT"));
  byAddress.close();
  const stream = session.request({ ":path": "/" });
  let body = "";
  stream.on("data", (chunk) => { body += chunk; });
  await new Promise((resolve) => stream.on("end", resolve));
  console.log("h2", body);
  session.close();
  both.close();
  const only = http2.createSecureServer({ key, cert }, onRequest);
  only.on("unknownProtocol", (socket) => { console.log("unknown protocol", socket.alpnProtocol); socket.destroy(); });
  const onlyPort = await listen(only);
  console.log("refused", await get(onlyPort, undefined));
  only.close();
})();
JS
  check_kiv fallback 0 'no alpn 200 1.1 false
http/1.1 200 1.1 http/1.1
origins undefined ["https://localhost:PORT"]
address origins ["https://127.0.0.1:PORT"]
h2 2.0 h2
unknown protocol false
refused error ECONNRESET' "" fallback.cjs

  # The server's setTimeout holds for its HTTP/1.1 connections: an idle one goes to the 'timeout'
  # listener, and without one it is closed.
  cat > fallback_timeout.cjs <<'JS'
const http2 = require("http2");
const tls = require("tls");
const fs = require("fs");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const listen = (server) => new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
const idle = (port) => new Promise((resolve) => {
  const socket = tls.connect({ port, host: "127.0.0.1", servername: "localhost", ca: cert, ALPNProtocols: ["http/1.1"] });
  socket.on("error", () => {});
  socket.on("close", () => resolve("closed"));
});
(async () => {
  const quiet = http2.createSecureServer({ key, cert, allowHTTP1: true }, () => {});
  quiet.setTimeout(200);
  console.log("no listener", await idle(await listen(quiet)));
  quiet.close();
  const heard = http2.createSecureServer({ key, cert, allowHTTP1: true }, () => {});
  heard.setTimeout(200, (socket) => { console.log("timeout", socket.alpnProtocol); socket.destroy(); });
  console.log("listener", await idle(await listen(heard)));
  heard.close();
})();
setTimeout(() => { console.log("no timeout"); process.exit(1); }, 5000).unref();
JS
  check_kiv fallback_timeout 0 'no listener closed
timeout http/1.1
listener closed' "" fallback_timeout.cjs

  # The HTTP/1.1 side goes by the server's listeners, as node's: without them an upgrade is a plain
  # request, a CONNECT is closed, a bad request gets a 400 and an expectation of 100-continue is met.
  cat > fallback_events.cjs <<'JS'
const http2 = require("http2");
const tls = require("tls");
const fs = require("fs");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const listen = (server) => new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
// One raw HTTP/1.1 exchange over TLS: the first line of what comes back before the close.
const exchange = (port, text) => new Promise((resolve) => {
  const socket = tls.connect({ port, host: "127.0.0.1", servername: "localhost", ca: cert, ALPNProtocols: ["http/1.1"] }, () => socket.write(text));
  let got = "", continued = false;
  socket.on("data", (d) => {
    got += d;
    if (!continued && got.includes(" 100 Continue")) { continued = true; socket.write("hi"); }
    if (got.endsWith("ok") || /^HTTP\/1.1 [14]\d\d (?!Continue)[^]*\r\n\r\n/m.test(got.replace(/^HTTP\/1.1 100 Continue\r\n\r\n/, ""))) socket.end();
  });
  socket.on("error", () => {});
  socket.on("close", () => resolve(got.split("\r\n").filter((l) => /^HTTP|^ok$/.test(l)).join(" | ") || "closed"));
});
const cases = [
  ["upgrade, no listener", "GET / HTTP/1.1\r\nHost: x\r\nConnection: upgrade\r\nUpgrade: websocket\r\n\r\n"],
  ["connect, no listener", "CONNECT x:1 HTTP/1.1\r\nHost: x:1\r\n\r\n"],
  ["bad request, no listener", "GET / HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n"],
  ["expect continue, no listener", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n"],
];
(async () => {
  const bare = http2.createSecureServer({ key, cert, allowHTTP1: true }, (q, s) => { q.resume(); q.on("end", () => s.end("ok")); });
  const port = await listen(bare);
  for (const [name, text] of cases)
    console.log(name + ":", await exchange(port, text));
  bare.close();
  const heard = http2.createSecureServer({ key, cert, allowHTTP1: true }, (q, s) => s.end("ok"));
  heard.on("upgrade", (q, socket) => { console.log("upgrade event", q.headers.upgrade); socket.end("HTTP/1.1 101 Switching Protocols\r\n\r\n"); });
  heard.on("clientError", (e, socket) => { console.log("clientError event", e.code); socket.destroy(); });
  heard.on("checkContinue", (q, s) => { console.log("checkContinue event"); s.writeHead(417); s.end(); });
  const heardPort = await listen(heard);
  console.log("upgrade:", await exchange(heardPort, cases[0][1]));
  console.log("bad request:", await exchange(heardPort, cases[2][1]));
  console.log("expect continue:", await exchange(heardPort, cases[3][1]));
  heard.close();
})();
setTimeout(() => { console.log("stuck"); process.exit(1); }, 8000).unref();
JS
  check_kiv fallback_events 0 'upgrade, no listener: HTTP/1.1 200 OK | ok
connect, no listener: closed
bad request, no listener: HTTP/1.1 400 Bad Request
expect continue, no listener: HTTP/1.1 100 Continue | HTTP/1.1 200 OK | ok
upgrade event websocket
upgrade: HTTP/1.1 101 Switching Protocols
clientError event HPE_INVALID_HEADER_TOKEN
bad request: closed
checkContinue event
expect continue: HTTP/1.1 417 Expectation Failed' "" fallback_events.cjs
fi

# A peer flooding pings or settings while it reads none of the acknowledgements fails the server
# session with nghttp2's flood error, as node's does (the settings flood was never stopped, and a
# ping flood ran up to the session's memory limit, hundreds of MB with the socket's buffers).
want='ping flood ERR_HTTP2_ERROR -904 Flooding was detected in this HTTP/2 session, and it must be closed
settings flood ERR_HTTP2_ERROR -904 Flooding was detected in this HTTP/2 session, and it must be closed
ping bursts read no error'
check_run flood 0 "$want" "" "$KIV_TEST_DIR/http2_flood.js"
if command -v node > /dev/null; then
  got=$(timeout 60 node "$KIV_TEST_DIR/http2_flood.js" 2>&1)
  [ "$got" = "$want" ] || { printf 'flood under node:\n%s\n' "$got"; failures=$((failures + 1)); }
fi

# A file body is read as the peer's window lets it leave: a raw peer that never opens its window
# leaves the server holding a chunk or two, not the 20 MB file (which was read whole before).
cat > file_window.cjs <<'JS'
const http2 = require("http2");
const fs = require("fs");
const file = require("path").join(process.cwd(), "window.bin");
fs.writeFileSync(file, Buffer.alloc(20 * 1024 * 1024, 7));
const server = http2.createServer();
let peer;
server.on("stream", (stream) => {
  stream.on("error", () => {});
  stream.respondWithFile(file);
  setTimeout(() => {
    console.log("held at most two chunks:", stream.writableLength <= 131072);
    peer.destroy();
    server.close();
  }, 500);
});
server.listen(0, "127.0.0.1", () => {
  peer = require("net").connect(server.address().port, "127.0.0.1", () => {
    const frame = (type, flags, id, payload) => {
      const head = Buffer.alloc(9);
      head.writeUIntBE(payload.length, 0, 3);
      head[3] = type;
      head[4] = flags;
      head.writeUInt32BE(id, 5);
      return Buffer.concat([head, payload]);
    };
    // GET / over http with the static table, authority "a"; END_STREAM | END_HEADERS.
    const block = Buffer.from([0x82, 0x84, 0x86, 0x41, 0x01, 0x61]);
    peer.write(Buffer.concat([Buffer.from("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"), frame(4, 0, 0, Buffer.alloc(0)), frame(1, 5, 1, block)]));
  });
  peer.on("error", () => {});
  peer.resume();
});
JS
check_run file_window 0 'held at most two chunks: true' "" file_window.cjs
if command -v node > /dev/null; then
  got=$(timeout 30 node file_window.cjs 2>&1)
  [ "$got" = "held at most two chunks: true" ] || { printf 'file window under node:\n%s\n' "$got"; failures=$((failures + 1)); }
fi

exit $((failures > 0))
