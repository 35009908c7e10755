// Server idle timeouts against slow and stuck readers, for node:http and http2: one case per run,
// named by the argument.
const http = require("http");
const http2 = require("http2");
const net = require("net");
const size = 50 << 20;
const body = Buffer.alloc(size, 0x61);
const timeout = 500;
const which = process.argv[2];

// A reader that takes about 3 s: bursts of a few MB, then 400 ms paused.
function slowRead(stream, done) {
  let got = 0, burst = 0;
  stream.on("data", (chunk) => {
    got += chunk.length;
    burst += chunk.length;
    if (burst >= (size / 8) && got < size) {
      burst = 0;
      stream.pause();
      setTimeout(() => stream.resume(), 400);
    }
  });
  stream.on("end", () => done(got));
  stream.on("error", (e) => done(got, e));
}

const cases = {
  "http slow reader"(finish) {
    // The timeout is set on the socket, as a server timeout set before listen() would choose node:net.
    const server = http.createServer((req, res) => {
      req.socket.setTimeout(timeout);
      res.setHeader("content-length", size);
      res.end(body);
    });
    let timeouts = 0;
    server.on("timeout", (socket) => { timeouts++; socket.destroy(); });
    server.listen(0, "127.0.0.1", () => {
      const started = Date.now();
      http.get({ port: server.address().port, host: "127.0.0.1", agent: false }, (res) => {
        slowRead(res, (got, error) => {
          server.close();
          finish(`${got === size ? "all bytes" : "short " + got} timeouts ${timeouts}${error ? " " + error.code : ""} slow ${Date.now() - started > 2500}`);
        });
      }).on("error", (e) => { server.close(); finish("client error " + e.code); });
    });
  },
  "http idle connection"(finish) {
    const server = http.createServer(() => {});
    server.timeout = timeout;
    server.listen(0, "127.0.0.1", () => {
      const started = Date.now();
      const socket = net.connect(server.address().port, "127.0.0.1");
      socket.resume();
      socket.on("close", () => {
        const took = Date.now() - started;
        server.close();
        finish(`closed ${took >= timeout - 50 && took < 5000}`);
      });
    });
  },
  // A reader that never reads: the write makes no progress, so the connection times out.
  "http stuck reader"(finish) {
    let started, socket;
    const server = http.createServer((req, res) => {
      req.socket.setTimeout(timeout);
      // The reader is paused: what the server side sees is its own socket closing.
      req.socket.on("close", () => {
        const took = Date.now() - started;
        socket.destroy();
        server.close();
        finish(`closed ${took < 5000}`);
      });
      res.end(body);
    });
    server.on("timeout", (s) => s.destroy());
    server.listen(0, "127.0.0.1", () => {
      started = Date.now();
      socket = net.connect(server.address().port, "127.0.0.1", () => {
        socket.pause();
        socket.write("GET / HTTP/1.1\r\nhost: x\r\n\r\n");
      });
      socket.on("error", () => {});
    });
  },
  "http2 slow reader"(finish) {
    const server = http2.createServer();
    let timeouts = 0;
    server.on("stream", (stream) => {
      stream.setTimeout(timeout, () => { timeouts++; stream.close(); });
      stream.respond({ ":status": 200 });
      stream.end(body);
    });
    server.setTimeout(timeout, (session) => { timeouts++; session.destroy(); });
    server.listen(0, "127.0.0.1", () => {
      const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
      client.on("error", () => {});
      const req = client.request({ ":path": "/" });
      req.end();
      slowRead(req, (got) => {
        client.close();
        server.close();
        finish(`${got === size ? "all bytes" : "short " + got} timeouts ${timeouts}`);
      });
    });
  },
  "http2 idle session"(finish) {
    const server = http2.createServer();
    server.setTimeout(timeout, (session) => session.destroy());
    server.listen(0, "127.0.0.1", () => {
      const started = Date.now();
      const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
      client.on("error", () => {});
      client.on("close", () => {
        const took = Date.now() - started;
        server.close();
        finish(`closed ${took >= timeout - 50 && took < 5000}`);
      });
    });
  },
};

cases[which]((line) => console.log(`${which}: ${line}`));
