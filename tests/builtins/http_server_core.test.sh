# node:http servers on the runtime's own HTTP server (KIV_NODE_HTTP_NATIVE=1): a plain server (no
# options, only 'request' listeners) is served there, one with a 'connection' listener stays on
# node:net. Raw requests on one connection (keep-alive, HTTP/1.0, HEAD, bodies whole, late and
# chunked, Expect, a large answer, Connection: close) must give node's bytes on either road; a
# client that leaves mid-answer closes the request; close() ends the server.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_NODE_HTTP_NATIVE=1

cat > road.cjs <<'JS'
const http = require("http");
const plain = http.createServer(() => {});
const watched = http.createServer(() => {});
watched.on("connection", () => {});
plain.listen(0, "127.0.0.1", () => watched.listen(0, "127.0.0.1", () => {
  console.log("node:net handles", !!plain._handle, !!watched._handle);
  plain.close();
  watched.close();
}));
JS
check_kiv road 0 "node:net handles false true" "" road.cjs
KIV_NODE_HTTP_NATIVE= check_kiv road-default 0 "node:net handles true true" "" road.cjs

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
if command -v node >/dev/null; then
  got=$(timeout 60 node exchange.cjs 2>&1)
  [ "$got" = "$want_exchange" ] || { printf 'node disagrees:\n%s\n' "$got"; failures=$((failures + 1)); }
  got=$(timeout 60 node aborted.cjs 2>&1)
  [ "$got" = 'req aborted, res close false, req error ECONNRESET
closed' ] || { printf 'node disagrees (aborted):\n%s\n' "$got"; failures=$((failures + 1)); }
fi

exit $((failures > 0))
