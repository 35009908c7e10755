// The ws servers the clients drive: a standalone one ({ port }, deflate offered, subprotocols
// chosen), an http server whose upgrades go to noServer servers by path (a small maxPayload,
// verifyClient async and sync, a plain one; /moved and /moved-away redirect to it), with GET /log giving what the servers saw, and an
// https server ({ server }, path /secure) with cert.pem and key.pem of the working folder.
// Prints "<standalone port> <http port> <https port>".
const fs = require("fs");
const http = require("http");
const https = require("https");
const { WebSocketServer } = require("ws");

const log = [];
function echo(name) {
  return (ws, req) => {
    log.push(`${name} connection ${req.url} protocol=${ws.protocol || "-"} extensions=${ws.extensions || "-"}`);
    ws.on("message", (data, isBinary) => {
      const text = isBinary ? null : data.toString();
      if (text && text.startsWith("close:")) return ws.close(Number(text.slice(6)), "server bye");
      if (text && text.startsWith("big:")) return ws.send(Buffer.alloc(Number(text.slice(4)), 0x61));
      if (text === "ping-me") return ws.ping("sp");
      if (text === "terminate") return ws.terminate();
      ws.send(data, { binary: isBinary });
    });
    ws.on("pong", (data) => log.push(`${name} pong ${data}`));
    ws.on("error", (err) => log.push(`${name} error ${err.code} ${err.message}`));
    ws.on("close", (code, reason) => log.push(`${name} close ${code} ${reason}`));
  };
}

const standalone = new WebSocketServer({
  port: 0,
  host: "127.0.0.1",
  perMessageDeflate: { threshold: 0 },
  handleProtocols: (protocols) => (protocols.has("b") ? "b" : false),
});
standalone.on("connection", echo("standalone"));
standalone.on("headers", (headers) => {
  headers.push("X-Seen: yes");
});

const small = new WebSocketServer({ noServer: true, maxPayload: 1024 });
small.on("connection", echo("small"));
const guarded = new WebSocketServer({
  noServer: true,
  verifyClient: (info, done) => setTimeout(() => (info.req.headers["x-token"] === "yes" ? done(true) : done(false, 401, "no token")), 5),
});
guarded.on("connection", echo("guarded"));
const syncGuarded = new WebSocketServer({ noServer: true, verifyClient: (info) => info.origin === "http://trusted.example" });
syncGuarded.on("connection", echo("sync"));
const plain = new WebSocketServer({ noServer: true, clientTracking: true });
plain.on("connection", (ws, req) => {
  echo("plain")(ws, req);
  log.push(`plain authorization=${req.headers.authorization || "-"} cookie=${req.headers.cookie || "-"}`);
});
plain.on("wsClientError", (err, socket) => {
  log.push(`plain wsClientError ${err.message}`);
  socket.end("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
});

const secureServer = https.createServer({ cert: fs.readFileSync("cert.pem"), key: fs.readFileSync("key.pem") });
const secure = new WebSocketServer({ server: secureServer, path: "/secure" });
secure.on("connection", (ws, req) => {
  echo("secure")(ws, req);
  log.push(`secure encrypted=${!!req.socket.encrypted}`);
});

const routes = { "/small": small, "/guarded": guarded, "/sync": syncGuarded, "/plain": plain };
const server = http.createServer((req, res) => {
  if (req.url === "/log") {
    res.end(log.join("\n") + `\nplain clients ${plain.clients.size}\n`);
    log.length = 0;
    return;
  }
  if (req.url === "/quit") {
    res.end("bye\n", () => {
      standalone.close(() => server.close());
      secure.close(() => secureServer.close());
    });
    return;
  }
  res.end("hello from http\n");
});
server.on("upgrade", (req, socket, head) => {
  const { pathname } = new URL(req.url, "http://x");
  // Same host, then to another host name (where credentials must not follow).
  const moves = { "/moved": "/plain?from=moved", "/moved-away": `ws://localhost:${server.address().port}/plain?from=away` };
  if (moves[pathname]) {
    socket.end(`HTTP/1.1 302 Found\r\nLocation: ${moves[pathname]}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    return;
  }
  const target = routes[pathname];
  if (!target) {
    socket.end("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n");
    return;
  }
  target.handleUpgrade(req, socket, head, (ws) => target.emit("connection", ws, req));
});

let ready = 0;
function listening() {
  if (++ready === 3) console.log(standalone.address().port, server.address().port, secure.address().port);
}
standalone.on("listening", listening);
secure.on("listening", listening);
server.listen(0, "127.0.0.1", listening);
secureServer.listen(0, "127.0.0.1");
