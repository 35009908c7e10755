// A program may replace globals such as `Function` (a plug-in host giving its own); the built-ins
// that load later must not take their helpers from them.
const net = require("node:net");
const path = require("node:path");
const os = require("node:os");
const fs = require("node:fs");
globalThis.Function = { init() {} };
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "replaced-function-"));
const socketPath = path.join(dir, "s.sock");
const server = net.createServer(socket => socket.end("hello\n"));
server.listen(socketPath, () => {
  const client = net.createConnection(socketPath);
  let text = "";
  client.on("data", chunk => (text += chunk));
  client.on("end", () => {
    console.log("unix socket:", text.trim());
    server.close(() => {
      fs.rmSync(dir, { recursive: true, force: true });
      const http = require("node:http");
      const web = http.createServer((req, res) => res.end("ok")).listen(0, "127.0.0.1", () => {
        http.get({ port: web.address().port, host: "127.0.0.1" }, res => {
          let body = "";
          res.on("data", chunk => (body += chunk));
          res.on("end", () => {
            console.log("http:", res.statusCode, body);
            console.log("inspect:", require("node:util").inspect(function named() {}));
            web.close();
          });
        });
      });
    });
  });
});
