// Servers of the npm `ws` package for the client tests (echo, a server ping, fragments, a close
// code, a dropped connection), with per-message deflate, plain and over TLS (the certificate and key
// files are the arguments), and a CONNECT proxy in front of them that wants the credentials u:p.
// Prints "<port> <TLS port> <proxy port>".
import { WebSocketServer } from "ws";
import { createServer as createHttpsServer } from "node:https";
import { createServer as createHttpServer } from "node:http";
import { connect } from "node:net";
import { readFileSync } from "node:fs";

function handle(ws, request) {
  switch (request.url) {
  case "/echo":
    ws.on("message", (data, isBinary) => ws.send(data, { binary: isBinary }));
    ws.on("ping", (data) => ws.send("got ping " + data));
    ws.on("pong", (data) => ws.send("got pong " + data.toString("hex")));
    break;
  case "/server-ping":
    ws.on("pong", (data) => ws.send("pong back " + data));
    ws.ping("are you there");
    break;
  case "/fragments":
    ws.send("frag", { fin: false });
    ws.send("ment", { fin: false });
    ws.send("ed", { fin: true });
    break;
  case "/close":
    ws.close(4002, "node says bye");
    break;
  case "/drop":
    ws.on("message", () => ws.terminate());
    break;
  case "/compressed":
    // Tells whether the client's message arrived compressed (RSV1 on its first frame).
    ws.on("message", (data) => ws.send(`${data.length} ${ws._receiver._compressed ? "compressed" : "plain"}`));
    break;
  }
}

const deflate = { threshold: 100 };
const plain = new WebSocketServer({ host: "127.0.0.1", port: 0, perMessageDeflate: deflate });
plain.on("connection", handle);

const httpsServer = createHttpsServer({ cert: readFileSync(process.argv[2]), key: readFileSync(process.argv[3]) });
const secure = new WebSocketServer({ server: httpsServer, perMessageDeflate: deflate });
secure.on("connection", handle);

const proxy = createHttpServer((request, response) => response.writeHead(405).end());
proxy.on("connect", (request, socket, head) => {
  if (request.headers["proxy-authorization"] !== "Basic " + Buffer.from("u:p").toString("base64")) {
    socket.end("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const [host, port] = request.url.split(":");
  const upstream = connect(+port, host, () => {
    socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
    upstream.write(head);
    upstream.pipe(socket);
    socket.pipe(upstream);
  });
  upstream.on("error", () => socket.destroy());
  socket.on("error", () => upstream.destroy());
});

let waiting = 3;
const ready = () => {
  if (--waiting === 0)
    console.log(plain.address().port, httpsServer.address().port, proxy.address().port);
};
plain.on("listening", ready);
httpsServer.listen(0, "127.0.0.1", ready);
proxy.listen(0, "127.0.0.1", ready);
