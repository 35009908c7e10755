// node:http's server as a raw client sees it: writeHead's forms and checks, the bodies HEAD, 204
// and 304 never carry, interim answers, Expect, the Host rule, the canned answers to bad requests,
// the request limit, keep-alive decisions, upgrades, pipelined requests and the order of the
// request's and response's events. The bytes are recorded as sent, the Date field's value aside.
// tests/builtins/http_server_core.test.sh runs this table on the native core's road as well.
const http = require("http");
const net = require("net");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const CRLF = "\r\n";
const get = (path, fields = "Host: t") => `GET ${path} HTTP/1.1${CRLF}${fields}${CRLF}${CRLF}`;
const last = (path) => get(path, `Host: t${CRLF}Connection: close`);

// Sends `raw` (a string, or a list written one a turn) to a fresh server and resolves with what
// came back once the server closed the connection, or once `until(text)` holds.
function exchange(record, { options = {}, handler, setup, raw, until }) {
  return new Promise((resolve, reject) => {
    const server = http.createServer(options, handler && ((req, res) => handler(req, res, record)));
    if (setup) setup(server, record);
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const client = net.connect(server.address().port, "127.0.0.1");
      let text = "";
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        client.destroy();
        server.close();
        server.closeAllConnections();
        resolve(text.replace(/\r\nDate: [^\r]*/g, "\r\nDate: (now)"));
      };
      const timer = setTimeout(() => { record("no end"); finish(); }, 3000);
      client.setEncoding("latin1");
      client.on("data", (chunk) => { text += chunk; if (until && until(text)) finish(); });
      client.on("error", (error) => record("client error", error.code));
      client.on("close", finish);
      const parts = typeof raw === "string" ? [raw] : raw;
      let next = 0;
      const writeNext = () => {
        if (next < parts.length) client.write(parts[next++], "latin1", () => setTimeout(writeNext, 20));
      };
      writeNext();
    });
  });
}

// Runs the exchanges one after another (their events stay in one order) and resolves with their
// results.
async function inTurn(calls) {
  const results = [];
  for (const call of calls) results.push(await call());
  return results;
}

const finals = (count) => (text) => (text.match(/HTTP\/1\.[01] [2-5]\d\d /g) || []).length >= count;

rows["ServerResponse#writeHead forms"] = (record) => exchange(record, {
  handler(req, res) {
    if (req.url === "/a") res.writeHead(201, { "X-A": "1" }).end();
    else if (req.url === "/b") res.writeHead(202, "Fine", ["x-b", "2", "x-c", "3"]).end();
    else if (req.url === "/c") { res.setHeader("x-s", "s"); res.writeHead(203, { "x-t": "t" }); res.end("c"); }
    else if (req.url === "/d") { res.statusMessage = "Set"; res.writeHead(299); res.end(); }
    else { res.setHeader("x-s", "s"); res.writeHead(200, ["x-u", "1", "x-u", "2"]); res.end(); }
  },
  raw: get("/a") + get("/b") + get("/c") + get("/d") + last("/e"),
});

rows["ServerResponse#writeHead checks"] = (record) => exchange(record, {
  handler(req, res) {
    record("codes", [99, 1000, "abc", 200.5].map((code) => attempt(() => { res.writeHead(code); return res.statusCode; })));
    record("again", attempt(() => res.writeHead(200)));
    record("odd list", attempt(() => { res.setHeader("x", "1"); res.writeHead(200, ["a"]); }));
    res.end();
  },
  raw: last("/"),
});

rows["ServerResponse#statusMessage checks"] = (record) => exchange(record, {
  handler(req, res) {
    res.statusMessage = "bad\nline";
    record("bad", attempt(() => res.writeHead(200)));
    res.statusMessage = "Fine";
    res.end("x");
  },
  raw: last("/"),
});

rows["ServerResponse#end no-body answers"] = (record) => exchange(record, {
  handler(req, res) {
    if (req.url === "/204") res.writeHead(204);
    else if (req.url === "/304") res.writeHead(304);
    res.end("body");
  },
  raw: `HEAD / HTTP/1.1${CRLF}Host: t${CRLF}${CRLF}` + get("/204") + get("/304") + last("/"),
});

rows["ServerResponse#writeEarlyHints"] = (record) => exchange(record, {
  handler(req, res) {
    res.writeProcessing();
    res.writeEarlyHints({ link: "</a.css>; rel=preload; as=style", "x-h": "1" });
    res.writeEarlyHints({ link: ["</b.js>; rel=preload", "</c.js>; rel=preload"] });
    record("no link", attempt(() => res.writeEarlyHints({ "x-h": "2" })));
    record("bad link", attempt(() => res.writeEarlyHints({ link: "nope" })));
    record("not an object", attempt(() => res.writeEarlyHints("x")));
    res.end("ok");
  },
  raw: last("/"),
});

const post = (fields, body) => `POST / HTTP/1.1${CRLF}Host: t${CRLF}Content-Length: ${body.length}${CRLF}${fields}${CRLF}${CRLF}`;
const echo = (req, res, record) => {
  let body = "";
  req.setEncoding("utf8");
  req.on("data", (chunk) => { body += chunk; });
  req.on("end", () => { record("body", body); res.end("got " + body); });
};

rows["ServerResponse#writeContinue on checkContinue"] = (record) => inTurn([
  () => exchange(record, { handler: echo, raw: [post("Expect: 100-continue\r\nConnection: close", "abc"), "abc"] }),
  () => exchange(record, {
    setup(server) {
      server.on("checkContinue", (req, res) => {
        record("checkContinue", req.headers.expect);
        res.writeContinue();
        echo(req, res, record);
      });
    },
    raw: [post("Expect: 100-continue\r\nConnection: close", "de"), "de"],
  }),
  () => exchange(record, {
    setup(server) {
      server.on("checkContinue", (req, res) => { record("refused"); res.writeHead(403).end(); });
    },
    raw: post("Expect: 100-continue", "zz"),
    until: finals(1),
  }),
]);

rows["Server checkExpectation"] = (record) => inTurn([
  () => exchange(record, { handler: () => record("never"), raw: get("/", "Host: t\r\nExpect: something"), until: finals(1) }),
  () => exchange(record, {
    setup(server) {
      server.on("checkExpectation", (req, res) => { record("checkExpectation", req.headers.expect); res.end("fine"); });
    },
    raw: get("/", "Host: t\r\nExpect: other\r\nConnection: close"),
  }),
]);

rows["Server{requireHostHeader}"] = (record) => inTurn([
  () => exchange(record, { handler: () => record("never"), raw: `GET / HTTP/1.1${CRLF}${CRLF}` }),
  () => exchange(record, { options: { requireHostHeader: false }, handler: (req, res) => res.end("no host"), raw: `GET / HTTP/1.1${CRLF}Connection: close${CRLF}${CRLF}` }),
  () => exchange(record, { handler: (req, res) => res.end("old"), raw: `GET / HTTP/1.0${CRLF}${CRLF}` }),
]);

rows["createServer{maxHeaderSize} and clientError answers"] = (record) => inTurn([
  () => exchange(record, { handler: () => record("never"), raw: `BAD LINE${CRLF}${CRLF}` }),
  () => exchange(record, { options: { maxHeaderSize: 64 }, handler: () => record("never"), raw: get("/", "Host: t\r\nX-Long: " + "x".repeat(200)) }),
  () => exchange(record, {
    handler: () => record("never"),
    setup(server) {
      server.on("clientError", (error, socket) => {
        record("clientError", error.code, typeof error.rawPacket);
        socket.end("HTTP/1.1 418 Mine\r\nConnection: close\r\n\r\n");
      });
    },
    raw: `GET / HTTP/1.1${CRLF}Host: t${CRLF}Content-Length: x${CRLF}${CRLF}`,
  }),
]);

rows["Server#maxRequestsPerSocket"] = (record) => exchange(record, {
  handler(req, res) { record("request", req.url); res.end(req.url); },
  setup(server) {
    server.maxRequestsPerSocket = 2;
    server.on("dropRequest", (req, socket) => record("dropRequest", req.url, typeof socket.write));
  },
  raw: get("/1") + get("/2") + get("/3"),
  until: finals(3),
});

rows["Server#keepAliveTimeout and keep-alive decisions"] = (record) => inTurn([
  () => exchange(record, { handler: (req, res) => res.end("a"), raw: `GET / HTTP/1.0${CRLF}Connection: keep-alive${CRLF}${CRLF}`, until: finals(1) }),
  () => exchange(record, { handler: (req, res) => res.end("b"), raw: `GET / HTTP/1.0${CRLF}${CRLF}` }),
  () => exchange(record, { handler: (req, res) => { res.setHeader("Connection", "close"); res.end("c"); }, raw: get("/") }),
  () => exchange(record, { options: { keepAliveTimeout: 2500 }, handler: (req, res) => res.end("d"), raw: get("/"), until: finals(1) }),
  () => exchange(record, { handler: (req, res) => { res.write("e"); res.end("f"); }, raw: last("/") }),
]);

// Pipelined requests: answered in order, however late the first handler answers.
rows["Server pipelined requests"] = (record) => exchange(record, {
  handler(req, res) {
    record("request", req.url);
    res.on("finish", () => record("finish", req.url));
    if (req.url === "/slow") setTimeout(() => res.end("slow"), 50);
    else res.end("quick " + req.url);
  },
  raw: get("/slow") + get("/q1") + last("/q2"),
});

rows["IncomingMessage and ServerResponse event order"] = (record) => exchange(record, {
  handler(req, res) {
    for (const name of ["end", "close"]) req.on(name, () => record("req " + name, req.complete));
    for (const name of ["finish", "close"]) res.on(name, () => record("res " + name, res.writableEnded, res.writableFinished));
    req.on("data", (chunk) => record("req data", String(chunk)));
    req.on("end", () => res.end("done"));
  },
  setup(server) {
    server.on("request", () => record("server request"));
    server.on("close", () => record("server close"));
  },
  raw: [post("Connection: close", "hello").replace("Content-Length: 5", "Content-Length: 10"), "hello", "world"],
});

rows["Server upgrade"] = (record) => inTurn([
  () => exchange(record, {
    handler: () => record("never"),
    setup(server) {
      server.on("upgrade", (req, socket, head) => {
        record("upgrade", req.headers.upgrade, String(head));
        socket.end("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\nhi");
      });
    },
    raw: `GET / HTTP/1.1${CRLF}Host: t${CRLF}Upgrade: x${CRLF}Connection: Upgrade${CRLF}${CRLF}early`,
  }),
  () => exchange(record, {
    handler: (req, res) => { record("request", req.upgrade, req.headers.upgrade); res.end("plain"); },
    raw: `GET / HTTP/1.1${CRLF}Host: t${CRLF}Upgrade: x${CRLF}Connection: Upgrade, close${CRLF}${CRLF}`,
  }),
]);

rows["createServer{IncomingMessage,ServerResponse}"] = (record) => {
  class Message extends http.IncomingMessage {}
  class Response extends http.ServerResponse {}
  return exchange(record, {
    options: { IncomingMessage: Message, ServerResponse: Response },
    handler(req, res) { record("classes", req instanceof Message, res instanceof Response); res.end(); },
    raw: last("/"),
  });
};

rows["ServerResponse#assignSocket"] = (record) => exchange(record, {
  handler(req, res) {
    record("again", attempt(() => res.assignSocket(req.socket)));
    record("same", res.socket === req.socket, req.socket._httpMessage === res);
    res.end();
  },
  raw: last("/"),
});

rows["ServerResponse#sendDate"] = (record) => exchange(record, {
  handler(req, res) { res.sendDate = false; res.setHeader("Content-Type", "text/plain"); res.end("no date"); },
  raw: last("/"),
});

rows["ServerResponse#strictContentLength"] = (record) => exchange(record, {
  handler(req, res) {
    res.strictContentLength = true;
    res.setHeader("Content-Length", "2");
    record("write", attempt(() => res.write("a")));
    record("too long", attempt(() => res.end("bcd")));
    res.end("b");
  },
  raw: last("/"),
});

// On the native core's road the core reads a connection's next request only once the response
// before it is out, so pipelined requests reach 'request' one at a time.
const knownDifferences = process.env.KIV_NODE_HTTP_NATIVE === "1"
  ? { "Server pipelined requests": "the native core reads the next pipelined request after the answer before it" }
  : {};

module.exports = { module: "http", rows, differences: {}, knownDifferences };
