// A server of the npm `ws` package for the client tests (echo, a server ping, fragments, a close
// code, a dropped connection), with per-message deflate. Prints its port.
import { WebSocketServer } from "ws";

const server = new WebSocketServer({ host: "127.0.0.1", port: 0, perMessageDeflate: { threshold: 100 } });
server.on("listening", () => console.log(server.address().port));
server.on("connection", (ws, request) => {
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
  }
});
