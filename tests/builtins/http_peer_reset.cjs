// What a node:http server hears of a client that resets its connection, case by case: before any
// byte, in the middle of a head, in the middle of an upload (read or paused), while an answer is
// being written (with bytes held back, the reader reading nothing), after part of an answer, and
// between requests. The server's 'clientError', the socket's 'error' and 'close', the request's
// 'aborted', 'error' and 'close' and the response's 'close', in their order; write callbacks and
// 'drain' after the reset. Every reset comes once the server has read what the client sent, so
// the reset is all the server finds next.
const http = require("http");
const net = require("net");
const lines = [];
const record = (...values) => lines.push(values.join(" "));

// Resolves once the server's side of the connection read `length` bytes.
function readBy(socket, length) {
  return new Promise((resolve) => {
    const look = () => (socket.bytesRead >= length ? resolve() : setTimeout(look, 10));
    look();
  });
}

// Writes `chunk` until write() asks to wait and no 'drain' follows for a while (the reader's
// buffers are full), then calls `full`; counts what comes after `after()` says the reset went.
function fill(res, full) {
  const chunk = "z".repeat(16384);
  let timer = null;
  const more = () => {
    clearTimeout(timer);
    if (res.destroyed) return;
    while (res.write(chunk, (error) => { if (res.resetGone) record(res.caseName, "write callback after the reset", error ? error.code : "ok"); }));
    timer = setTimeout(full, 200);
    res.once("drain", () => {
      if (res.resetGone) record(res.caseName, "drain after the reset");
      more();
    });
  };
  more();
}

function run(name, { raw = "", handler = () => {}, resetWhen, read = true, listener = true }) {
  return new Promise((resolve) => {
    let client;
    const reset = (why) => {
      record(name, "reset", why);
      client.resetAndDestroy();
    };
    const server = http.createServer((req, res) => {
      record(name, "request", req.method, req.url);
      req.on("aborted", () => record(name, "req aborted"));
      req.on("error", (error) => record(name, "req error", error.code, error.message));
      req.on("close", () => record(name, "req close"));
      res.on("error", (error) => record(name, "res error", error.code));
      res.on("close", () => record(name, "res close", res.writableFinished));
      res.caseName = name;
      handler(req, res, (why) => { res.resetGone = true; reset(why); });
    });
    if (listener)
      server.on("clientError", (error, socket) => {
        record(name, "clientError", error.code, error.syscall, error.message, socket.destroyed);
        socket.destroy();
      });
    server.on("connection", (socket) => {
      record(name, "connection");
      socket.on("error", (error) => record(name, "socket error", error.code, error.syscall));
      socket.on("close", (hadError) => {
        record(name, "socket close", hadError);
        setTimeout(() => server.close(() => resolve()), 100);
      });
      if (resetWhen === "connection")
        setTimeout(() => reset("at once"), 50);
      else if (resetWhen === "read")
        readBy(socket, raw.length).then(() => reset("all read"));
    });
    server.listen(0, "127.0.0.1", () => {
      client = net.connect(server.address().port, "127.0.0.1", () => client.write(raw));
      client.on("error", () => {});
      if (read) client.on("data", () => {});
      else client.pause();
    });
  });
}

const upload = "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n";
const cases = [
  ["before any byte", { resetWhen: "connection" }],
  ["before any byte, no clientError listener", { resetWhen: "connection", listener: false }],
  ["in the head", { raw: "GET /partial HTTP/1.1\r\nHost: x\r\n", resetWhen: "read" }],
  ["in an upload", {
    raw: upload + "y".repeat(10000),
    handler(req, res, reset) {
      req.once("data", () => reset("body read"));
    },
  }],
  ["in a paused upload", {
    raw: upload + "y".repeat(1000),
    handler(req, res, reset) {
      req.pause();
      readBy(req.socket, upload.length + 1000).then(() => reset("body waits"));
    },
  }],
  ["while the answer is held back", {
    raw: "GET /big HTTP/1.1\r\nHost: x\r\n\r\n",
    read: false,
    handler(req, res, reset) { fill(res, () => reset("the reader's buffers are full")); },
  }],
  ["while the answer is held back, upload paused", {
    raw: upload + "y".repeat(1000),
    read: false,
    handler(req, res, reset) {
      req.pause();
      fill(res, () => reset("the reader's buffers are full"));
    },
  }],
  ["after part of the answer", {
    raw: "GET /started HTTP/1.1\r\nHost: x\r\n\r\n",
    handler(req, res, reset) { res.write("part", () => setTimeout(() => reset("part written"), 50)); },
  }],
  ["between requests", {
    raw: "GET /kept HTTP/1.1\r\nHost: x\r\n\r\n",
    handler(req, res, reset) { res.end("kept", () => setTimeout(() => reset("idle"), 100)); },
  }],
];

(async () => {
  for (const [name, options] of cases) await run(name, options);
  console.log(lines.join("\n"));
})();
