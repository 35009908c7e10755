# node:http and node:https on loopback: keep-alive reuse, chunked bodies both ways, trailers,
# pipelining, upgrade, Expect: 100-continue, timeouts, aborts mid-body and node's header and
# request errors; a kiv server with node and curl clients and a kiv client against node's server;
# https with a certificate made here by openssl.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > flows.cjs <<'JS'
const http = require("http");
const net = require("net");
const server = http.createServer((req, res) => {
  if (req.url === "/chunked") {
    res.write("a");
    res.write("bb");
    res.end("ccc");
    return;
  }
  if (req.url === "/echo") {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (d) => (body += d));
    req.on("end", () => res.end(`${req.method} ${req.headers["transfer-encoding"]} ${body}`));
    return;
  }
  if (req.url === "/trailers") {
    res.writeHead(200, { Trailer: "X-Sum" });
    res.write("body");
    res.addTrailers({ "X-Sum": "42" });
    res.end();
    return;
  }
  res.setHeader("X-Port", String(req.socket.remotePort));
  res.end(`ok ${req.url}`);
});
server.on("checkContinue", (req, res) => {
  console.log("checkContinue", req.headers.expect);
  res.writeContinue();
  let body = "";
  req.on("data", (d) => (body += d));
  req.on("end", () => res.end(`continued ${body}`));
});
server.on("upgrade", (req, socket, head) => {
  socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: echo\r\nConnection: Upgrade\r\n\r\n");
  socket.on("data", (d) => socket.end(`echo:${d}`));
});

function fetchText(options, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port: server.address().port, ...options }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve({ res, text, reused: req.reusedSocket }));
    });
    req.on("error", reject);
    if (Array.isArray(body)) {
      for (const part of body) req.write(part);
      req.end();
    } else {
      req.end(body);
    }
  });
}

server.listen(0, "127.0.0.1", async () => {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const first = await fetchText({ path: "/one", agent });
  const second = await fetchText({ path: "/two", agent });
  console.log("keep-alive", first.text, second.text, first.res.headers["x-port"] === second.res.headers["x-port"], first.reused, second.reused);
  console.log("connection header", first.res.headers.connection, first.res.headers["keep-alive"]);
  const chunked = await fetchText({ path: "/chunked", agent });
  console.log("chunked response", chunked.res.headers["transfer-encoding"], chunked.text);
  const posted = await fetchText({ path: "/echo", method: "POST", agent }, ["x", "y", "z"]);
  console.log("chunked request", posted.text);
  const fixed = await fetchText({ path: "/echo", method: "PUT", agent, headers: { "Content-Length": 3 } }, "abc");
  console.log("fixed request", fixed.text);
  const trailers = await fetchText({ path: "/trailers", agent });
  console.log("trailers", trailers.text, JSON.stringify(trailers.res.trailers), trailers.res.rawTrailers.join(","));
  const head = await fetchText({ path: "/one", method: "HEAD", agent });
  console.log("head", JSON.stringify(head.text), head.res.headers["content-length"]);
  agent.destroy();

  await new Promise((resolve) => {
    const req = http.request({ host: "127.0.0.1", port: server.address().port, path: "/expect", method: "POST", headers: { Expect: "100-continue" } }, (res) => {
      let text = "";
      res.on("data", (d) => (text += d));
      res.on("end", () => { console.log("expect", res.statusCode, text); resolve(); });
    });
    req.on("continue", () => { console.log("continue event"); req.end("late body"); });
  });

  await new Promise((resolve) => {
    const req = http.request({ host: "127.0.0.1", port: server.address().port, headers: { Connection: "Upgrade", Upgrade: "echo" } });
    req.on("upgrade", (res, socket, head) => {
      console.log("upgrade", res.statusCode, res.headers.upgrade, head.length);
      socket.on("data", (d) => console.log("upgraded socket", String(d)));
      socket.on("end", resolve);
      socket.write("ping");
    });
    req.end();
  });

  await new Promise((resolve) => {
    const socket = net.connect(server.address().port, "127.0.0.1", () => {
      socket.write("GET /p1 HTTP/1.1\r\nHost: x\r\n\r\nGET /p2 HTTP/1.1\r\nHost: x\r\n\r\nGET /p3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    });
    let text = "";
    socket.on("data", (d) => (text += d));
    socket.on("end", () => {
      console.log("pipelined", text.match(/ok \/p\d/g).join(","), (text.match(/HTTP\/1\.1 200 OK/g) || []).length, /Connection: close/.test(text));
      resolve();
    });
  });
  server.close(() => console.log("closed"));
});
JS
check_run flows 0 'keep-alive ok /one ok /two true false true
connection header keep-alive timeout=5
chunked response chunked abbccc
chunked request POST chunked xyz
fixed request PUT undefined abc
trailers body {"x-sum":"42"} X-Sum,42
head "" undefined
checkContinue 100-continue
continue event
expect 200 continued late body
upgrade 101 echo 0
upgraded socket echo:ping
pipelined ok /p1,ok /p2,ok /p3 3 true
closed' "" flows.cjs

cat > errors.cjs <<'JS'
const http = require("http");
const codeOf = (f) => { try { f(); return "no error"; } catch (e) { return `${e.code}: ${e.message}`; } };
const out = new http.OutgoingMessage();
for (const [label, f] of [
  ["token", () => http.validateHeaderName("bad header")],
  ["value char", () => http.validateHeaderValue("x-a", "a\nb")],
  ["value undefined", () => http.validateHeaderValue("x-a", undefined)],
  ["setHeader name", () => out.setHeader("", "v")],
  ["method", () => http.request({ method: "BAD METHOD", host: "127.0.0.1", port: 1 })],
  ["path", () => http.request({ path: "/a b", host: "127.0.0.1", port: 1 })],
  ["protocol", () => http.request("https://127.0.0.1:1/")],
  ["status", () => { const r = new http.ServerResponse({ method: "GET", httpVersionMajor: 1, httpVersionMinor: 1, headers: {} }); r.writeHead(99); }],
]) console.log(label, codeOf(f));
console.log("METHODS", http.METHODS.length, http.METHODS.includes("PATCH"), http.STATUS_CODES[404], http.maxHeaderSize);

const server = http.createServer((req, res) => {
  if (req.url === "/hangup") {
    req.socket.destroy();
    return;
  }
  if (req.url === "/sent") {
    res.end("done");
    console.log("after end", codeOf(() => res.setHeader("a", "b")));
    return;
  }
  if (req.url === "/mismatch") {
    res.strictContentLength = true;
    res.writeHead(200, { "Content-Length": 2 });
    console.log("mismatch", codeOf(() => res.write("toolong")).split(":")[0]);
    res.end("ok");
    return;
  }
  if (req.url === "/slow") {
    return; // never answers: the client's timeout fires
  }
  if (req.url === "/partial") {
    res.writeHead(200, { "Content-Length": 100 });
    res.write("part");
    setTimeout(() => res.destroy(), 50);
    return;
  }
  if (req.url === "/abort") {
    res.on("close", () => console.log("server response close", res.writableFinished, req.aborted === undefined ? "n/a" : "has aborted"));
    res.write("first");
    return;
  }
});
function get(path, handlers = {}) {
  return new Promise((resolve) => {
    const req = http.get({ host: "127.0.0.1", port: server.address().port, path, agent: false, ...handlers.options }, (res) => {
      handlers.response?.(res, req, resolve);
      if (!handlers.response) { res.resume(); res.on("end", resolve); }
    });
    req.on("error", (e) => { console.log(path, "request error", e.code, e.message); resolve(); });
    handlers.request?.(req, resolve);
  });
}
server.listen(0, "127.0.0.1", async () => {
  await get("/hangup");
  await get("/sent");
  await get("/mismatch", { response: (res, req, resolve) => { let t = ""; res.on("data", (d) => (t += d)); res.on("end", () => { console.log("mismatch body", t); resolve(); }); } });
  await get("/slow", { request: (req) => req.setTimeout(100, () => { console.log("timeout event"); req.destroy(); }) });
  await get("/partial", { response: (res, req, resolve) => {
    res.on("data", () => {});
    res.on("aborted", () => console.log("response aborted"));
    res.on("error", (e) => console.log("response error", e.code, e.message));
    res.on("close", () => { console.log("response close complete", res.complete); resolve(); });
  } });
  await get("/abort", { response: (res, req, resolve) => {
    res.once("data", (d) => { console.log("got", String(d)); req.destroy(); });
    req.on("close", () => setTimeout(resolve, 50));
  } });
  const ac = new AbortController();
  await get("/slow", { options: { signal: ac.signal }, request: () => setTimeout(() => ac.abort(), 20) });
  server.close(() => console.log("closed"));
});
JS
check_run errors 0 'token ERR_INVALID_HTTP_TOKEN: Header name must be a valid HTTP token ["bad header"]
value char ERR_INVALID_CHAR: Invalid character in header content ["x-a"]
value undefined ERR_HTTP_INVALID_HEADER_VALUE: Invalid value "undefined" for header "x-a"
setHeader name ERR_INVALID_HTTP_TOKEN: Header name must be a valid HTTP token [""]
method ERR_INVALID_HTTP_TOKEN: Method must be a valid HTTP token ["BAD METHOD"]
path ERR_UNESCAPED_CHARACTERS: Request path contains unescaped characters
protocol ERR_INVALID_PROTOCOL: Protocol "https:" not supported. Expected "http:"
status ERR_HTTP_INVALID_STATUS_CODE: Invalid status code: 99
METHODS 35 true Not Found 16384
/hangup request error ECONNRESET socket hang up
after end ERR_HTTP_HEADERS_SENT: Cannot set headers after they are sent to the client
mismatch ERR_HTTP_CONTENT_LENGTH_MISMATCH
mismatch body ok
timeout event
/slow request error ECONNRESET socket hang up
response aborted
response error ECONNRESET aborted
response close complete false
got first
server response close false has aborted
/slow request error ABORT_ERR The operation was aborted
closed' "" errors.cjs

if command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null || { echo "openssl failed"; exit 1; }
  cat > https.cjs <<'JS'
const https = require("https");
const fs = require("fs");
const ca = fs.readFileSync("cert.pem");
const server = https.createServer({ key: fs.readFileSync("key.pem"), cert: ca }, (req, res) => {
  res.end(`secure ${req.url} ${req.socket.encrypted} ${req.socket.remotePort}`);
});
function get(path, options) {
  return new Promise((resolve) => {
    const req = https.get({ host: "127.0.0.1", port: server.address().port, path, ...options }, (res) => {
      let text = "";
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve({ text, reused: req.reusedSocket }));
    });
    req.on("error", (e) => resolve({ text: `error ${e.code}` }));
  });
}
server.listen(0, "127.0.0.1", async () => {
  const agent = new https.Agent({ keepAlive: true, maxSockets: 1, ca });
  const first = await get("/one", { agent });
  const second = await get("/two", { agent });
  const portOf = (r) => r.text.split(" ").pop();
  console.log(first.text.split(" ").slice(0, 3).join(" "), second.text.split(" ").slice(0, 3).join(" "), portOf(first) === portOf(second), second.reused);
  console.log((await get("/untrusted", { agent: false })).text);
  console.log((await get("/insecure", { agent: false, rejectUnauthorized: false })).text.split(" ").slice(0, 2).join(" "));
  console.log((await get("/name", { agent: false, ca, servername: "other.example" })).text);
  agent.destroy();
  server.close(() => console.log("closed"));
});
JS
  check_run https 0 'secure /one true secure /two true true true
error DEPTH_ZERO_SELF_SIGNED_CERT
secure /insecure
error ERR_TLS_CERT_ALTNAME_INVALID
closed' "" https.cjs
fi

# Across runtimes and with curl: the same answers from a kiv server and from node's.
cat > server.cjs <<'JS'
const http = require("http");
let requests = 0;
const server = http.createServer((req, res) => {
  let body = "";
  req.on("data", (d) => (body += d));
  req.on("end", () => {
    requests++;
    if (req.url === "/stream") {
      res.write("s1-");
      setTimeout(() => res.end("s2"), 10);
      return;
    }
    res.setHeader("Content-Type", "text/plain");
    res.end(`${req.method} ${req.url} ${req.headers["transfer-encoding"] || req.headers["content-length"] || "-"} ${body} #${requests} ${req.socket.remotePort}`);
    if (req.url === "/last")
      server.close();
  });
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
cat > client.cjs <<'JS'
const http = require("http");
const port = Number(process.argv[2]);
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
function send(path, options, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, path, agent, ...options }, (res) => {
      let text = "";
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve([res.statusCode, res.headers["transfer-encoding"] || res.headers["content-length"], text]));
    });
    req.on("error", reject);
    for (const part of body || []) req.write(part);
    req.end();
  });
}
(async () => {
  const a = await send("/a", {});
  const b = await send("/b", { method: "POST" }, ["x", "y"]);
  const s = await send("/stream", {});
  const last = await send("/last", { method: "PUT", headers: { "Content-Length": 2 } }, ["ok"]);
  const portOf = (r) => r[2].split(" ").pop();
  console.log(a[2].split(" ").slice(0, 4).join(" "), b[2].split(" ").slice(0, 4).join(" "), s.join(" "), last[2].split(" ").slice(0, 4).join(" "));
  console.log("one connection", portOf(a) === portOf(b) && portOf(b) === portOf(last));
  agent.destroy();
})();
JS
if command -v node >/dev/null; then
  for pair in "$KIV node" "node $KIV"; do
    set -- $pair
    "$1" server.cjs > port.txt 2>server.err &
    server=$!
    wait_for_lines port.txt 1 || { echo "server did not start: $(cat server.err)"; failures=$((failures + 1)); }
    out=$(timeout 20 "$2" client.cjs "$(head -1 port.txt)" 2>&1)
    wait "$server"
    want='GET /a -  POST /b chunked xy 200 chunked s1-s2 PUT /last 2 ok
one connection true'
    if [ "$out" != "$want" ]; then
      printf '%s server, %s client:\n%s\n--- wanted:\n%s\n' "$1" "$2" "$out" "$want"
      failures=$((failures + 1))
    fi
  done
fi
cat > perf.cjs <<'JS'
// node:http's 'http' performance entries: one per client request and one per served request.
const http = require("http");
const { PerformanceObserver } = require("perf_hooks");
const entries = [];
const observer = new PerformanceObserver((list) => entries.push(...list.getEntries()));
observer.observe({ type: "http" });
const server = http.createServer((req, res) => {
  req.resume();
  req.on("end", () => res.end("ok"));
});
server.listen(0, "127.0.0.1", () => {
  const req = http.request({ port: server.address().port, host: "127.0.0.1", method: "POST", path: "/p?q=1", headers: { "x-a": "1" } }, (res) => {
    res.resume();
    res.on("end", () => {
      server.close();
      setImmediate(() => {
        for (const entry of entries.sort((a, b) => a.name < b.name ? -1 : 1)) {
          const { req, res } = entry.detail;
          console.log(entry.name, entry.entryType, typeof entry.startTime, entry.duration >= 0, req.method, req.url,
            req.headers["x-a"], res.statusCode, res.statusMessage, typeof res.headers, Object.keys(entry.toJSON()).join(","));
        }
      });
    });
  });
  req.end("body");
});
JS
check_run perf 0 'HttpClient http number true POST http://127.0.0.1/p?q=1 1 200 OK object name,entryType,startTime,duration,detail
HttpRequest http number true POST /p?q=1 1 200 OK object name,entryType,startTime,duration,detail' '' perf.cjs


cat > bodies.cjs <<'JS'
const http = require("http");
// Bodies around the sizes where a chunk stops living in the collected heap (1000 bytes) and where
// the parser stops copying (64 KiB), written from whole buffers and from views at an offset, one
// write and corked: each comes back byte for byte.
const sizes = [999, 1000, 1001, 65536, 65537, 200000];
const server = http.createServer((req, res) => {
  const parts = [];
  req.on("data", (c) => parts.push(c));
  req.on("end", () => res.end(Buffer.concat(parts)));
});
function post(body, corked) {
  return new Promise((resolve) => {
    const req = http.request({ port: server.address().port, host: "127.0.0.1", method: "POST", path: "/" }, (res) => {
      const parts = [];
      res.on("data", (c) => parts.push(c));
      res.on("end", () => resolve(Buffer.concat(parts)));
    });
    if (corked) {
      req.cork();
      req.write(body.subarray(0, 3));
      req.write(body.subarray(3));
      req.uncork();
      req.end();
    } else req.end(body);
  });
}
server.listen(0, "127.0.0.1", async () => {
  const rows = [];
  for (const size of sizes) {
    const whole = Buffer.alloc(size);
    for (let i = 0; i < size; i++) whole[i] = (i * 7 + 3) & 0xff;
    const backing = Buffer.alloc(size + 5, 9);
    whole.copy(backing, 5);
    for (const [name, body] of [["whole", whole], ["view", backing.subarray(5)]]) {
      for (const corked of [false, true]) {
        const back = await post(body, corked);
        rows.push(`${size} ${name}${corked ? " corked" : ""} ${back.length === size && back.equals(whole)}`);
      }
    }
  }
  console.log(rows.filter((row) => !row.endsWith("true")).join("\n") || `all ${rows.length} equal`);
  server.close();
});
JS
check_run bodies 0 'all 24 equal' "" bodies.cjs

cat > consumed.cjs <<'JS'
const http = require("http");
const net = require("net");
// A server socket's reads go to the parser without 'data' events; the socket still counts the
// bytes, a 'data' listener the program adds later sees what follows, and pipelined requests all
// get their answers in order.
const seen = [];
const server = http.createServer((req, res) => {
  const socket = req.socket;
  if (req.url === "/listen") socket.on("data", (d) => seen.push(String(d).split("\r\n").filter((l) => l.startsWith("GET")).join(" + ")));
  res.end(`${req.url}=${socket.bytesRead}`);
});
const request = (path) => `GET ${path} HTTP/1.1\r\nHost: x\r\n\r\n`;
const steps = [[request("/a"), 1], [request("/listen"), 1], [request("/b") + request("/c"), 2], [request("/d"), 1]];
server.listen(0, "127.0.0.1", () => {
  const client = net.connect(server.address().port, "127.0.0.1");
  let text = "";
  let step = 0;
  let answered = 0;
  const bodies = () => [...text.matchAll(/\r\n\r\n(\/[a-z]+=\d+)/g)].map((m) => m[1]);
  client.on("data", (d) => {
    text += d;
    if (bodies().length < answered + steps[step][1]) return;
    answered += steps[step][1];
    if (++step < steps.length) return client.write(steps[step][0]);
    console.log(bodies().join(" "));
    console.log("program saw", seen.join(", "));
    client.end();
    server.close();
  });
  client.write(steps[0][0]);
});
JS
# On node:net's road, whose parser reads the socket itself (a 'data' listener and bytesRead are that
# road's; the native core's connections have neither).
KIV_NODE_HTTP_NATIVE=0 check_run consumed 0 '/a=28 /listen=61 /b=117 /c=117 /d=145
program saw GET /b HTTP/1.1 + GET /c HTTP/1.1, GET /d HTTP/1.1' "" consumed.cjs

cat > consumed_reads.cjs <<'JS'
const { AsyncLocalStorage } = require("async_hooks");
const http = require("http");
const net = require("net");
// The parser takes a server socket's reads itself: a request runs under the context the server
// listened in, an upgrade's head holds the bytes that came with its request, and pipelined requests
// whose answers fill the socket pause the reading without losing or misparsing one, though the
// client ended its side right after them.
const als = new AsyncLocalStorage();
const big = Buffer.alloc(16 * 1024, "a");
let server;
als.run("listen", () => {
  server = http.createServer((req, res) => {
    if (req.url === "/store") return res.end(`store=${als.getStore()}`);
    res.end(big);
  });
  server.on("upgrade", (req, socket, head) => socket.end(`HTTP/1.1 101 Switching Protocols\r\n\r\nhead=${head}`));
  server.listen(0, "127.0.0.1", main);
});

// Sends `text` and ends, then counts the answers' status lines until the server closes.
function exchange(text) {
  return new Promise((resolve, reject) => {
    const client = net.connect(server.address().port, "127.0.0.1", () => client.end(text));
    let tail = "";
    let answers = 0;
    let last = "";
    client.setEncoding("latin1");
    client.on("data", (d) => {
      const seen = tail + d;
      answers += (seen.match(/HTTP\/1\.1 \d{3}/g) || []).length;
      tail = seen.slice(-12).replace(/^.*HTTP\/1\.1 \d{3}/, "");
      last = (last + d).slice(-64);
    });
    client.on("end", () => resolve({ answers, last: last.replace(/^.*\r\n\r\n/s, "") }));
    client.on("error", reject);
  });
}

async function main() {
  const request = (path, more = "") => `GET ${path} HTTP/1.1\r\nHost: x\r\n${more}\r\n`;
  console.log((await exchange(request("/store", "Connection: close\r\n"))).last);
  console.log((await exchange(request("/", "Connection: Upgrade\r\nUpgrade: echo\r\n") + "early bytes")).last);
  const count = 6000;
  const flood = await exchange(request("/").repeat(count - 1) + request("/", "Connection: close\r\n"));
  console.log("pipelined", flood.answers === count ? "all answered" : `${flood.answers} of ${count}`);
  server.close();
}
JS
KIV_NODE_HTTP_NATIVE=0 check_run consumed_reads 0 'store=listen
head=early bytes
pipelined all answered' "" consumed_reads.cjs
# The same on the native core, which reads the connection itself.
KIV_NODE_HTTP_NATIVE=1 check_run consumed_reads_native 0 'store=listen
head=early bytes
pipelined all answered' "" consumed_reads.cjs
if command -v curl >/dev/null; then
  "$KIV" server.cjs > port.txt 2>server.err &
  server=$!
  wait_for_lines port.txt 1 || { echo "server did not start: $(cat server.err)"; failures=$((failures + 1)); }
  base="http://127.0.0.1:$(head -1 port.txt)"
  out=$({
    curl -s -w ' [%{http_code} %{num_connects}]\n' "$base/a" "$base/b"
    printf 'abc' | curl -s -H 'Transfer-Encoding: chunked' --data-binary @- "$base/up"; echo
    curl -s -i "$base/stream" | tr -d '\r' | grep -v '^Date:'; echo
    curl -s -X PUT -d 'zz' "$base/last"; echo
  } 2>&1 | sed -E 's/ #([0-9]+) [0-9]+/ #\1/')
  wait "$server"
  want='GET /a -  #1 [200 1]
GET /b -  #2 [200 0]
POST /up chunked abc #3
HTTP/1.1 200 OK
Connection: keep-alive
Keep-Alive: timeout=5
Transfer-Encoding: chunked

s1-s2

PUT /last 2 zz #5'
  if [ "$out" != "$want" ]; then
    printf 'curl against kiv:\n%s\n--- wanted:\n%s\n' "$out" "$want"
    failures=$((failures + 1))
  fi
fi
exit $((failures > 0))
