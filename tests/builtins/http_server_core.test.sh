# node:http servers on the runtime's own HTTP server (their default road; KIV_NODE_HTTP_NATIVE=0
# keeps them on node:net): a plain server (no options, 'request' and 'connection' listeners), one
# with node:net's socket settings (noDelay, keepAlive, highWaterMark), one on a Unix socket and one
# with node's lenient parser are served there; so are a cluster's workers (below). Raw requests on one connection (keep-alive, HTTP/1.0, HEAD, bodies whole, late and
# chunked, Expect, a large answer, Connection: close) must give node's bytes on either road; a
# client that leaves mid-answer closes the request; close() ends the server; node:http's
# differential table gives node's results on the node:net road too (tests/node/differential runs it
# on the native one, the default).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_NODE_HTTP_NATIVE=1

# Which road a listening server took: both give a server a listener handle (_handle) now, so the
# core's own state on the server tells them apart.
cat > on_net.cjs <<'JS'
module.exports = (server) => !!server._handle && !Object.getOwnPropertySymbols(server).some((key) => key.description === "kNativeServer" && server[key]);
JS

cat > road.cjs <<'JS'
const onNet = require("./on_net.cjs");
const http = require("http");
const plain = http.createServer(() => {});
const watched = http.createServer(() => {});
watched.on("connection", () => {});
const upgrading = http.createServer(() => {});
upgrading.on("upgrade", () => {});
const settings = http.createServer({ noDelay: false, keepAlive: true, keepAliveInitialDelay: 1000, highWaterMark: 1024 }, () => {});
const local = http.createServer(() => {});
local.path = require("path").join(process.cwd(), "road.sock");
// node's lenient parser: the core reads its connections with the full parser's lenient switches.
const limited = http.createServer({ insecureHTTPParser: true }, () => {});
const servers = [plain, watched, upgrading, settings, local, limited];
let listening = 0;
for (const server of servers) {
  server.listen(...(server.path ? [server.path] : [0, "127.0.0.1"]), () => {
    if (++listening < servers.length) return;
    console.log("node:net handles", ...servers.map(onNet));
    for (const each of servers) each.close();
  });
}
JS
check_kiv road 0 "node:net handles false false false false false false" "" road.cjs
KIV_NODE_HTTP_NATIVE= check_kiv road-default 0 "node:net handles false false false false false false" "" road.cjs
KIV_NODE_HTTP_NATIVE=0 check_kiv road-net 0 "node:net handles true true true true true true" "" road.cjs

# Listeners added right after listen() ('dropRequest' among them) are served on the native road
# and called.
cat > late.cjs <<'JS'
const http = require("http");
const net = require("net");
const server = http.createServer((req, res) => res.end("ok"));
server.listen(0, "127.0.0.1", () => {
  console.log("node:net", require("./on_net.cjs")(server));
  net.connect(server.address().port, "127.0.0.1", function () { this.end("GET / HTTP/1.1\r\nHost: t\r\n\r\n"); })
    .setEncoding("latin1").on("data", (text) => console.log(text.split("\r\n")[0])).on("close", () => server.close());
});
server.on("dropRequest", () => {});
server.on("connection", (socket) => { console.log("connection"); socket.on("end", () => socket.end()); });
JS
check_kiv late-listener 0 "node:net false
connection
HTTP/1.1 200 OK" "" late.cjs

# A server listening while an async hook listens stays on the native road: its requests run as
# their connection's parser resource, as node's do, and keep-alive connections end their records
# when they close.
cat > hooked.cjs <<'JS'
const asyncHooks = require("async_hooks");
const http = require("http");
const types = new Map();
const live = new Set();
asyncHooks.createHook({
  init(id, type) { types.set(id, type); if (type === "HTTPINCOMINGMESSAGE") live.add(id); },
  destroy(id) { live.delete(id); },
}).enable();
const server = http.createServer((req, res) => {
  const resource = asyncHooks.executionAsyncResource();
  console.log(req.url, types.get(asyncHooks.executionAsyncId()), resource.type, resource.socket === req.socket);
  res.end("x");
});
server.listen(0, "127.0.0.1", async () => {
  console.log("native", !require("./on_net.cjs")(server));
  const agent = new http.Agent({ keepAlive: true });
  for (const path of ["/a", "/b"]) {
    await new Promise((resolve) => http.get({ port: server.address().port, host: "127.0.0.1", path, agent }, (res) => res.resume().on("end", resolve)));
  }
  agent.destroy();
  server.close(() => setTimeout(() => console.log("parsers left", live.size), 50));
});
JS
check_kiv hooked 0 "native true
/a HTTPINCOMINGMESSAGE HTTPINCOMINGMESSAGE true
/b HTTPINCOMINGMESSAGE HTTPINCOMINGMESSAGE true
parsers left 0" "" hooked.cjs

cat > exchange.cjs <<'JS'
const http = require("http");
const net = require("net");

function handler(req, res) {
  const body = [];
  req.on("data", (chunk) => body.push(chunk));
  req.on("end", () => {
    const text = Buffer.concat(body).toString();
    switch (req.url) {
    case "/late":
      res.write("one,");
      setTimeout(() => res.end("two"), 20);
      return;
    case "/big":
      res.setHeader("content-length", 1 << 20);
      res.end(Buffer.alloc(1 << 20, 120));
      return;
    case "/json":
      res.setHeader("content-type", "application/json");
      res.end(JSON.stringify({ method: req.method, version: req.httpVersion, body: text, type: req.headers["content-type"] }));
      return;
    }
    res.writeHead(200, { "x-url": req.url });
    res.end(req.method + " " + text);
  });
}

// Sends the requests on one connection, one after the other (each waits for its answer's end,
// told by `until`), and prints the answers without their Date lines.
function exchange(port, steps) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    let data = "";
    let index = 0;
    const next = () => {
      const step = steps[index++];
      if (!step) return socket.end();
      for (const [i, part] of step.send.entries())
        setTimeout(() => socket.write(part), i * 30);
    };
    socket.on("data", (chunk) => {
      data += chunk.toString("latin1");
      const step = steps[index - 1];
      if (step && step.until(data)) {
        step.got = data;
        data = "";
        next();
      }
    });
    socket.on("close", () => {
      if (data) steps[index - 1].got = (steps[index - 1].got || "") + data;
      resolve(steps.map((s) => (s.got || "(none)").replace(/Date: [^\r]*\r\n/, "").replace(/x{1048576}/, "<1 MiB of x>")));
    });
    next();
  });
}

const ends = (text) => (data) => data.endsWith(text);
const sized = (data) => {
  const head = data.indexOf("\r\n\r\n");
  const length = /Content-Length: (\d+)/i.exec(data);
  return head >= 0 && length && data.length >= head + 4 + Number(length[1]);
};
const steps = () => [
  { send: ["GET /a HTTP/1.1\r\nHost: x\r\n\r\n"], until: ends("\r\n0\r\n\r\n") },
  { send: ["POST /json HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"], until: sized },
  { send: ["POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\n", "abc", "def"], until: ends("\r\n0\r\n\r\n") },
  { send: ["PUT /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "2\r\nde\r\n0\r\n\r\n"], until: ends("\r\n0\r\n\r\n") },
  { send: ["HEAD /d HTTP/1.1\r\nHost: x\r\n\r\n"], until: ends("\r\n\r\n") },
  { send: ["POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", "ok"], until: ends("\r\n0\r\n\r\n") },
  { send: ["GET /late HTTP/1.1\r\nHost: x\r\n\r\n"], until: ends("\r\n0\r\n\r\n") },
  { send: ["GET /big HTTP/1.1\r\nHost: x\r\n\r\n"], until: sized },
  { send: ["GET /f HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"], until: () => false },
];

(async () => {
  const plain = http.createServer(handler);
  const watched = http.createServer(handler);
  watched.on("connection", () => {});
  await new Promise((resolve) => plain.listen(0, "127.0.0.1", resolve));
  await new Promise((resolve) => watched.listen(0, "127.0.0.1", resolve));
  const a = await exchange(plain.address().port, steps());
  const b = await exchange(watched.address().port, steps());
  const old = await exchange(plain.address().port, [
    { send: ["GET /json HTTP/1.0\r\n\r\n"], until: () => false },
  ]);
  console.log(JSON.stringify([...a, ...old], null, 1));
  console.log("same on both roads", JSON.stringify(a) === JSON.stringify(b));
  console.log("listening", plain.listening, plain.address().family, typeof plain.address().port);
  plain.close(() => console.log("closed", plain.listening));
  watched.close();
})();
JS

cat > aborted.cjs <<'JS'
const http = require("http");
const net = require("net");
const events = [];
const server = http.createServer((req, res) => {
  req.on("aborted", () => events.push("req aborted"));
  req.on("error", (e) => events.push("req error " + e.code));
  res.on("close", () => {
    events.push("res close " + res.writableFinished);
    setTimeout(() => {
      console.log(events.join(", "));
      server.close(() => console.log("closed"));
    }, 50);
  });
  res.write("partial");
});
server.listen(0, "127.0.0.1", () => {
  const socket = net.connect(server.address().port, "127.0.0.1", () => {
    socket.write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
  });
  socket.on("data", () => socket.destroy());
});
JS

# close() while the answer is still in the connection's cork: the answer goes out first.
cat > closing.cjs <<'JS'
const http = require("http");
const seen = [];
const server = http.createServer((req, res) => {
  res.on("close", () => server.close(() => seen.push("closed")));
  res.end("last");
});
server.listen(0, "127.0.0.1", () => {
  http.get({ port: server.address().port, host: "127.0.0.1" }, (res) => {
    res.setEncoding("utf8");
    res.on("data", (text) => seen.push(res.statusCode + " " + text));
  }).on("error", (e) => seen.push("error " + e.message));
});
process.on("exit", () => console.log(seen.sort().join(", ")));
JS
check_kiv closing 0 "200 last, closed" "" closing.cjs

# Cases where node's server does more than answer the request, each run on both roads: a CONNECT
# with no 'connect' listener drops the connection unanswered; an 'error' on the socket answers 400
# before the head is out and nothing after it; end() after a throwing end() still sends the answer
# (it uncorks fully); a client leaving a complete GET mid-answer aborts the request; the socket
# emits 'pause' when the request's buffer is full, and writableLength counts what is corked.
cat > faults.cjs <<'JS'
const http = require("http");
const net = require("net");
const events = [];
const cases = {
  "/connect": null,
  "/error-early": (req, res) => res.socket.emit("error", new Error("kaboom")),
  "/error-late": (req, res) => res.write("asd", () => res.socket.emit("error", new Error("kaboom"))),
  "/strict": (req, res) => {
    res.strictContentLength = true;
    res.setHeader("Content-Length", 5);
    res.write("a");
    try { res.end("aaa"); } catch (e) { events.push(e.code); }
    res.end("aaaa");
  },
  "/leave": (req, res) => {
    req.on("aborted", () => events.push("aborted"));
    req.on("error", (e) => events.push("error " + e.code));
    res.write("partial");
  },
  "/pause": (req, res) => {
    req.socket.once("pause", () => { events.push("pause"); req.resume(); });
    req.on("end", () => res.end("read"));
  },
  "/length": (req, res) => {
    res.cork();
    res.write("");
    const before = res.writableLength;
    res.write("asd");
    events.push("length " + (res.writableLength - before));
    res.uncork();
    res.end();
  },
};
const requests = {
  "/connect": "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n",
  "/pause": "POST /pause HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1048576\r\n\r\n" + "x".repeat(1 << 20),
};

function handler(req, res) {
  const run = cases[req.url];
  if (run === undefined || run === null) {
    events.push("request " + req.method);
    return res.end();
  }
  run(req, res);
}

function send(port, path) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    let data = "";
    socket.write(requests[path] || "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    socket.on("data", (chunk) => {
      data += chunk.toString("latin1");
      if (path === "/leave") socket.destroy();
    });
    socket.on("error", () => {});
    socket.on("close", () => setTimeout(() => resolve(data.replace(/Date: [^\r]*\r\n/, "")), 30));
  });
}

async function road(watch) {
  const server = http.createServer(handler);
  if (watch) server.on("connection", () => {});
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const lines = [];
  for (const path of Object.keys(cases)) {
    events.length = 0;
    const answer = await send(server.address().port, path);
    lines.push(path + " " + JSON.stringify(answer.slice(0, 60)) + " [" + events.join(", ") + "]");
  }
  server.close();
  return lines.join("\n");
}

(async () => {
  const native = await road(false);
  const script = await road(true);
  console.log(native);
  console.log("same on both roads", native === script);
})();
JS
want_faults='/connect "" []
/error-early "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n" []
/error-late "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunk" []
/strict "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\naaa" [ERR_HTTP_CONTENT_LENGTH_MISMATCH]
/leave "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunk" [aborted, error ECONNRESET]
/pause "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n\r\nrea" [pause]
/length "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunk" [length 8]
same on both roads true'
check_kiv faults 0 "$want_faults" "" faults.cjs

want_exchange='[
 "HTTP/1.1 200 OK\r\nx-url: /a\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nGET \r\n0\r\n\r\n",
 "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\nContent-Length: 68\r\n\r\n{\"method\":\"POST\",\"version\":\"1.1\",\"body\":\"hello\",\"type\":\"text/plain\"}",
 "HTTP/1.1 200 OK\r\nx-url: /b\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\nTransfer-Encoding: chunked\r\n\r\nb\r\nPOST abcdef\r\n0\r\n\r\n",
 "HTTP/1.1 200 OK\r\nx-url: /c\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nPUT abcde\r\n0\r\n\r\n",
 "HTTP/1.1 200 OK\r\nx-url: /d\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\n\r\n",
 "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nx-url: /e\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\nTransfer-Encoding: chunked\r\n\r\n7\r\nPOST ok\r\n0\r\n\r\n",
 "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\nTransfer-Encoding: chunked\r\n\r\n4\r\none,\r\n3\r\ntwo\r\n0\r\n\r\n",
 "HTTP/1.1 200 OK\r\ncontent-length: 1048576\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\n\r\n<1 MiB of x>",
 "HTTP/1.1 200 OK\r\nx-url: /f\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nGET \r\n0\r\n\r\n",
 "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nConnection: close\r\n\r\n{\"method\":\"GET\",\"version\":\"1.0\",\"body\":\"\"}"
]
same on both roads true
listening true IPv4 number
closed false'
check_kiv exchange 0 "$want_exchange" "" exchange.cjs
check_kiv aborted 0 'req aborted, res close false, req error ECONNRESET
closed' "" aborted.cjs
# One socket object per connection: keep-alive requests share it (and its byte count), a second
# connection has its own, and it closes once, when its connection does, after the last response.
cat > sockets.cjs <<'JS'
const http = require("http");
const net = require("net");
const seen = [];
const server = http.createServer((req, res) => {
  if (!seen.includes(req.socket)) {
    seen.push(req.socket);
    req.socket.on("close", () => console.log("socket", seen.indexOf(req.socket), "closed", req.socket.destroyed));
  }
  console.log(req.url, "socket", seen.indexOf(req.socket), req.socket === res.socket);
  res.end(req.url);
});
server.listen(0, "127.0.0.1", () => {
  const port = server.address().port;
  const first = net.connect(port, "127.0.0.1", () => {
    first.write("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
    first.once("data", () => {
      first.write("GET /b HTTP/1.1\r\nHost: x\r\n\r\n");
      first.once("data", () => {
        const second = net.connect(port, "127.0.0.1", () => second.write("GET /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        second.resume();
        second.on("close", () => {
          first.end();
          setTimeout(() => server.close(() => console.log("closed")), 100);
        });
      });
    });
  });
});
JS
# Socket timeouts on this road: res.setTimeout and req.setTimeout hear the connection's idle
# timer, a kept connection nobody watches closes after keepAliveTimeout and a second, and a server
# timeout set while listening reaches the server's 'timeout' listener.
cat > timeouts.cjs <<'JS'
const http = require("http");
const net = require("net");
const log = [];
const server = http.createServer((req, res) => {
  if (req.url === "/res") res.setTimeout(30, (socket) => { log.push("res timeout " + (socket === req.socket)); res.end("late"); });
  else if (req.url === "/req") req.setTimeout(30, () => { log.push("req timeout"); req.socket.destroy(); });
  else if (req.url === "/quiet") log.push("quiet");
  else res.end("kept");
});
server.listen(0, "127.0.0.1", async () => {
  const port = server.address().port;
  server.keepAliveTimeout = 100;
  const send = (text, wait) => new Promise((resolve) => {
    const started = Date.now();
    const socket = net.connect(port, "127.0.0.1", () => socket.write(text));
    let got = "";
    socket.on("data", (chunk) => { got += chunk; });
    socket.on("close", () => resolve([got.split("\r\n")[0], Date.now() - started >= wait]));
  });
  log.push(...await send("GET /res HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 0));
  log.push(...await send("POST /req HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nab", 0));
  // Kept alive with nobody listening for 'timeout': closed after keepAliveTimeout and a second.
  log.push(...await send("GET /kept HTTP/1.1\r\nHost: x\r\n\r\n", 1000));
  // A server timeout set while listening: 'timeout' on the server with the request's socket.
  server.setTimeout(30, (socket) => { log.push("server timeout"); socket.destroy(); });
  log.push(...await send("GET /quiet HTTP/1.1\r\nHost: x\r\n\r\n", 0));
  console.log(log.join("\n"));
  server.close();
});
JS
check_kiv timeouts 0 'res timeout true
HTTP/1.1 200 OK
true
req timeout

true
HTTP/1.1 200 OK
true
quiet
server timeout

true' "" timeouts.cjs
# The idle timer is moved by each write: a response written in pieces for longer than the server's
# timeout is not cut, and the connection times out once it is quiet.
cat > idle_moves.cjs <<'JS'
const http = require("http");
const net = require("net");
const log = [];
// Writes every 25 ms for 150 ms, each one activity: the 100 ms idle timer never expires under them,
// and expires 100 ms after the last one.
const server = http.createServer((req, res) => {
  let left = 6;
  const tick = () => {
    if (--left === 0) return res.end("end");
    res.write("x");
    setTimeout(tick, 25);
  };
  res.write("x");
  setTimeout(tick, 25);
});
server.setTimeout(100, (socket) => { log.push("timeout " + (Date.now() - started >= 200)); socket.destroy(); });
let started;
server.listen(0, "127.0.0.1", () => {
  started = Date.now();
  const socket = net.connect(server.address().port, "127.0.0.1", () => socket.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  let got = "";
  socket.on("data", (chunk) => {
    got += chunk;
    if (got.endsWith("0\r\n\r\n")) log.push("answered " + (Date.now() - started >= 120));
  });
  socket.on("close", () => {
    log.push(got.split("\r\n")[0], got.replace(/^[^]*?\r\n\r\n/, "").split("\r\n").join(" "));
    console.log(log.join("\n"));
    server.close();
  });
});
JS
check_kiv idle_moves 0 'answered true
timeout true
HTTP/1.1 200 OK
1 x 1 x 1 x 1 x 1 x 1 x 3 end 0  ' "" idle_moves.cjs
check_kiv sockets 0 '/a socket 0 true
/b socket 0 true
/c socket 1 true
socket 1 closed true
socket 0 closed true
closed' "" sockets.cjs
# Servers the native core serves beyond the plain one: 'checkContinue' and 'checkExpectation'
# listeners, and the options only the shared script reads. Each server of the table answers the
# same bytes with the same events in the same order on both roads, and as node does.
cat > expectations.cjs <<'JS'
const http = require("http");
const net = require("net");
const events = [];
const note = (what) => events.push(what);
function answer(req, res) {
  note("request " + req.url);
  const body = [];
  req.on("data", (chunk) => body.push(chunk));
  req.on("end", () => {
    note("end");
    res.setHeader("x-seen", String(req.headers["x-twice"]));
    res.end(req.method + " " + Buffer.concat(body));
  });
  res.on("finish", () => note("finish"));
  res.on("close", () => note("close"));
}
const servers = [
  { name: "continue granted", listeners: { checkContinue(req, res) { note("checkContinue"); res.writeContinue(); answer(req, res); } },
    send: "POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok" },
  { name: "continue refused", listeners: { checkContinue(req, res) { note("checkContinue"); res.writeHead(417); res.end(); } },
    send: "POST /b HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n" },
  { name: "other expectation", listeners: { checkExpectation(req, res) { note("checkExpectation " + req.headers.expect); res.writeHead(202); res.end(); } },
    send: "GET /c HTTP/1.1\r\nHost: x\r\nExpect: gift\r\nConnection: close\r\n\r\n" },
  { name: "shared options", options: { requireHostHeader: false, joinDuplicateHeaders: true, keepAliveTimeout: 3000, noDelay: true },
    send: "GET /d HTTP/1.1\r\nX-Twice: a\r\nX-Twice: b\r\n\r\n" },
];
function send(port, text) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1", () => socket.write(text));
    let data = "";
    socket.on("data", (chunk) => {
      data += chunk.toString("latin1");
      // A kept connection is left once its answer is complete.
      if (/\r\n\r\n[^]*\r\n0\r\n\r\n$|Content-Length: 0\r\n\r\n$/.test(data)) socket.end();
    });
    socket.on("close", () => setTimeout(() => resolve(data.replace(/Date: [^\r]*\r\n/, "")), 30));
  });
}
async function run(watch) {
  const lines = [];
  for (const entry of servers) {
    const server = http.createServer(entry.options || {}, answer);
    for (const [name, listener] of Object.entries(entry.listeners || {})) {
      server.removeAllListeners("request");
      server.on(name, listener);
    }
    if (watch) server.on("connection", () => {});
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    if (!watch) lines.push(entry.name + (require("./on_net.cjs")(server) ? " on node:net" : " on the native core"));
    events.length = 0;
    lines.push(JSON.stringify(await send(server.address().port, entry.send)) + " [" + events.join(", ") + "]");
    server.close();
  }
  return lines;
}
(async () => {
  const native = await run(false);
  const script = await run(true);
  console.log(native.join("\n"));
  console.log("same on both roads", JSON.stringify(native.filter((l, i) => i % 2)) === JSON.stringify(script));
})();
JS
want_expectations='continue granted on the native core
"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nx-seen: undefined\r\nConnection: close\r\nContent-Length: 7\r\n\r\nPOST ok" [checkContinue, request /a, end, finish, close]
continue refused on the native core
"HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" [checkContinue]
other expectation on the native core
"HTTP/1.1 202 Accepted\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" [checkExpectation gift]
shared options on the native core
"HTTP/1.1 200 OK\r\nx-seen: a, b\r\nConnection: keep-alive\r\nKeep-Alive: timeout=3\r\nContent-Length: 4\r\n\r\nGET " [request /d, end, finish, close]
same on both roads true'
check_kiv expectations 0 "$want_expectations" "" expectations.cjs
# A cluster's workers serve on the native road under either policy: round-robin (the primary
# accepts and hands each connection over) and the shared listener; each worker answers, counts
# its connections, and leaves when the primary disconnects it.
cat > cluster.cjs <<'JS'
const cluster = require("cluster");
const http = require("http");
if (process.argv[2] === "none") cluster.schedulingPolicy = cluster.SCHED_NONE;
if (cluster.isPrimary) {
  const workers = [cluster.fork(), cluster.fork()];
  let ready = 0;
  cluster.on("listening", (worker, address) => {
    if (++ready < 2) return;
    const roads = new Set();
    let done = 0;
    for (let i = 0; i < 8; i++) {
      http.get({ port: address.port, host: address.address || "127.0.0.1", path: "/" + i, agent: false }, (res) => {
        let text = "";
        res.on("data", (chunk) => { text += chunk; });
        res.on("end", () => {
          roads.add(text);
          if (++done < 8) return;
          console.log("answers", done, [...roads].join(" "));
          for (const each of workers) each.disconnect();
        });
      });
    }
  });
  let exits = 0;
  cluster.on("exit", (worker, code) => { if (++exits === 2) console.log("workers left", code); });
} else {
  const server = http.createServer((req, res) => {
    server.getConnections((error, count) => res.end((require("./on_net.cjs")(server) ? "node:net" : "native") + ":" + (count > 0)));
  });
  server.listen(0, process.argv[3] || "127.0.0.1");
}
JS
check_kiv cluster-round-robin 0 "answers 8 native:true
workers left 0" "" cluster.cjs
check_kiv cluster-shared 0 "answers 8 native:true
workers left 0" "" cluster.cjs none
# A host name is looked up in the worker, and the primary asked for its address.
check_kiv cluster-host-name 0 "answers 8 native:true
workers left 0" "" cluster.cjs rr localhost

# Servers listening on another server's live listener (node:net's or an http server's on the core),
# on a Unix socket others may read and write,
# or made with node:net's pauseOnConnect (which node's http.Server ignores) are served by the core;
# one given a signal aborted already listens on neither road. (The answers are in the http table.)
cat > roads.cjs <<'JS'
const http = require("http");
const net = require("net");
const file = require("path").join(process.cwd(), "modes.sock");
const first = net.createServer();
first.listen(0, "127.0.0.1", () => {
  const taken = http.createServer(() => {});
  const modes = http.createServer(() => {});
  const paused = http.createServer({ pauseOnConnect: true }, () => {});
  const aborted = http.createServer(() => {});
  const native = http.createServer(() => {});
  const fromNative = http.createServer(() => {});
  let ready = 0;
  const done = () => {
    if (++ready < 5) return;
    console.log("node:net handles", ...[taken, modes, paused, aborted, native, fromNative].map(require("./on_net.cjs")));
    for (const each of [taken, modes, paused, first, native, fromNative]) each.close();
  };
  taken.listen(first._handle, done);
  native.listen(0, "127.0.0.1", () => {
    done();
    fromNative.listen(native._handle, done);
  });
  modes.listen({ path: file, readableAll: true, writableAll: true }, done);
  paused.listen(0, "127.0.0.1", done);
  aborted.listen({ port: 0, host: "127.0.0.1", signal: AbortSignal.abort() });
});
JS
check_kiv roads 0 "node:net handles false false false false false false" "" roads.cjs

# node:http's differential table (tests/node/differential/http.table.js) on the node:net road, the
# one the servers the core cannot serve take: it must answer as node did there too.
tables=$KIV_TEST_DIR/../node/differential
(cd / && KIV_NODE_HTTP_NATIVE=0 timeout 120 "$KIV" "$tables/run_table.js" "$tables/http.table.js") >http.kiv.jsonl 2>http.kiv.err
"$KIV" "$tables/compare.js" "$tables/http.table.js" "$tables/http.node.jsonl" http.kiv.jsonl >http.compare.txt 2>&1 ||
  { echo "the http table on node:net:"; cat http.compare.txt; head -n 20 http.kiv.err; failures=$((failures + 1)); }

if command -v node >/dev/null; then
  got=$(timeout 60 node exchange.cjs 2>&1)
  [ "$got" = "$want_exchange" ] || { printf 'node disagrees:\n%s\n' "$got"; failures=$((failures + 1)); }
  got=$(timeout 60 node faults.cjs 2>&1)
  [ "$got" = "$want_faults" ] || { printf 'node disagrees (faults):\n%s\n' "$got"; failures=$((failures + 1)); }
  got=$(timeout 60 node expectations.cjs 2>&1)
  [ "$got" = "${want_expectations//on the native core/on node:net}" ] || { printf 'node disagrees (expectations):\n%s\n' "$got"; failures=$((failures + 1)); }
  got=$(timeout 60 node aborted.cjs 2>&1)
  [ "$got" = 'req aborted, res close false, req error ECONNRESET
closed' ] || { printf 'node disagrees (aborted):\n%s\n' "$got"; failures=$((failures + 1)); }
fi

exit $((failures > 0))
