// The node server the fetch tests talk to: plain HTTP and, with a key and certificate, HTTPS on a
// second port (and HTTP on a Unix-domain path when one is given), a forward and CONNECT proxy, and
// the proxy's log and the same proxy over TLS. Prints "<http port> <https port> <proxy port> <log
// port> <TLS proxy port>".
const http = require("http");
const https = require("https");
const net = require("net");
const zlib = require("zlib");
const fs = require("fs");
const { execFileSync } = require("child_process");

let connections = 0;
let secureConnections = 0;
const proxied = [];

function handler(req, res) {
  // A connection armed by /arm-drop is closed at its next request, unanswered.
  if (req.socket.dropNext) {
    req.socket.destroy();
    return;
  }
  const url = new URL(req.url, "http://x");
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    const body = Buffer.concat(chunks);
    switch (url.pathname) {
    case "/echo":
      res.setHeader("content-type", "application/json");
      res.end(JSON.stringify({ method: req.method, body: body.toString(), length: body.length,
        chunked: req.headers["transfer-encoding"] === "chunked", headers: req.headers }));
      return;
    case "/arm-drop":
      req.socket.dropNext = true;
      res.end("armed");
      return;
    case "/connections":
      res.end(String(req.socket.encrypted ? secureConnections : connections));
      return;
    case "/redirect": {
      const n = Number(url.searchParams.get("n"));
      const status = Number(url.searchParams.get("status") || 302);
      res.statusCode = status;
      res.setHeader("location", n > 1 ? `/redirect?n=${n - 1}&status=${status}` : "/echo");
      res.end("redirecting");
      return;
    }
    case "/compressed": {
      const kind = url.searchParams.get("kind");
      const text = Buffer.from("compressed body ".repeat(1000));
      const packed = kind === "gzip" ? zlib.gzipSync(text) : kind === "deflate" ? zlib.deflateSync(text)
        : kind === "deflate-raw" ? zlib.deflateRawSync(text) : kind === "br" ? zlib.brotliCompressSync(text)
        : execFileSync("zstd", ["-q", "-c"], { input: text });
      res.setHeader("content-encoding", kind === "deflate-raw" ? "deflate" : kind);
      res.end(packed);
      return;
    }
    case "/slow":
      // Half the body, then the rest after a second.
      res.setHeader("content-length", "20");
      res.write("0123456789");
      setTimeout(() => res.end("abcdefghij"), 1000);
      return;
    case "/stream": {
      let n = 0;
      const timer = setInterval(() => {
        res.write("tick" + n + "\n");
        if (++n === 5) { clearInterval(timer); res.end(); }
      }, 20);
      return;
    }
    case "/close-early":
      res.socket.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
      setTimeout(() => res.socket.destroy(), 50);
      return;
    case "/no-length":
      res.socket.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end");
      res.socket.end();
      return;
    case "/large":
      res.setHeader("content-length", String(8 * 1024 * 1024));
      for (let i = 0; i < 8; i++) res.write(Buffer.alloc(1024 * 1024, 97 + i));
      res.end();
      return;
    default:
      res.setHeader("x-custom", "yes");
      res.end("hello " + req.method + " " + body.toString());
    }
  });
}

const server = http.createServer(handler);
server.keepAliveTimeout = 10000;
server.on("connection", () => connections++);

function forward(req, res) {
  proxied.push(req.method + " " + req.url);
  const target = new URL(req.url);
  const upstream = http.request({ host: target.hostname, port: target.port, path: target.pathname + target.search,
    method: req.method, headers: req.headers }, (answer) => {
    res.writeHead(answer.statusCode, answer.headers);
    answer.pipe(res);
  });
  req.pipe(upstream);
}
function tunnel(req, socket, head) {
  proxied.push("CONNECT " + req.url);
  const [host, port] = req.url.split(":");
  const upstream = net.connect(Number(port), host, () => {
    socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
    upstream.write(head);
    upstream.pipe(socket);
    socket.pipe(upstream);
  });
  upstream.on("error", () => socket.destroy());
  socket.on("error", () => upstream.destroy());
}
const proxy = http.createServer(forward);
proxy.on("connect", tunnel);
const log = http.createServer((req, res) => res.end(proxied.join("\n")));

const [keyFile, certFile, unixPath] = process.argv.slice(2);
if (unixPath)
  http.createServer(handler).listen(unixPath);
const secure = keyFile ? https.createServer({ key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) }, handler) : null;
// A proxy reached over TLS.
const secureProxy = keyFile ? https.createServer({ key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) }, forward) : null;
if (secureProxy)
  secureProxy.on("connect", tunnel);

if (secure)
  secure.on("secureConnection", () => secureConnections++);

server.listen(0, "127.0.0.1", () => {
  proxy.listen(0, "127.0.0.1", () => {
    log.listen(0, "127.0.0.1", () => {
      const done = () => console.log(server.address().port, secure ? secure.address().port : 0, proxy.address().port, log.address().port,
        secureProxy ? secureProxy.address().port : 0);
      if (secure) secure.listen(0, "127.0.0.1", () => secureProxy.listen(0, "127.0.0.1", done)); else done();
    });
  });
});
