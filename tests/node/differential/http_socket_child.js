// The process an http server or its connection is sent to (http.table.js): it reports the server
// or socket it got, answers on the socket and reports what it read (or, held, closes it).
const http = require("http");
const net = require("net");
process.on("message", (message, socket) => {
  if (message === "server") {
    // A server: it listens here too, on the same port.
    const server = socket;
    process.send({ server: [server instanceof net.Server, server.listening, server.address().port] });
    server.close(() => process.send("closed"));
    return;
  }
  if (message === "hold") {
    // Taken and let go at once: only the sender's side is compared.
    socket.destroy();
    process.send({ held: socket instanceof net.Socket });
    return;
  }
  const log = [message, socket instanceof net.Socket, socket.readableFlowing, socket.isPaused(), socket.readable, socket.writable];
  socket.on("data", (bytes) => log.push("data", String(bytes)));
  socket.on("end", () => log.push("end"));
  socket.on("close", () => process.send({ log }));
  if (message === "request") {
    // The request was read by the sender: the answer goes out here (as node's test of a sent
    // http socket does).
    const res = new http.ServerResponse({ method: "GET", httpVersionMajor: 1, httpVersionMinor: 1, headers: {} });
    res.shouldKeepAlive = false;
    res.assignSocket(socket);
    res.end("child");
  } else {
    socket.once("data", () => socket.end("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nchild"));
  }
  process.send("got");
});
process.send("ready");
