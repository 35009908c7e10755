// A Kiv.serve WebSocket echo server with per-message deflate for the node `ws` client; prints its
// port, then what its handlers saw when the client said "report".
const seen = [];
const server = Kiv.serve({
  port: 0,
  fetch(request, server) {
    return server.upgrade(request) ? undefined : new Response("WebSocket only", { status: 400 });
  },
  websocket: {
    perMessageDeflate: true,
    open(ws) {
      ws.send("welcome");
    },
    message(ws, message) {
      seen.push(typeof message === "string" ? `text ${message.length}` : `binary ${message.length}`);
      if (message === "close please")
        return ws.close(4005, "bye from kiv");
      if (message === "report")
        return ws.send(seen.join(", "));
      ws.send(message, message.length > 1000);
    },
    ping(ws, data) {
      seen.push(`ping ${data}`);
    },
    pong(ws, data) {
      seen.push(`pong ${data}`);
    },
    close(ws, code, reason) {
      console.log(`close ${code} ${reason}`);
      server.stop();
    },
  },
});
console.log(server.port);
