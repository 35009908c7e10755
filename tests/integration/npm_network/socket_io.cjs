// socket.io server and client in one process: acknowledgements, rooms, broadcasts, binary
// payloads (a large one over compressed WebSocket frames), the upgrade from polling, a namespace
// with its own middleware, middleware refusing a connection, and both ends closing.
const http = require("http");
const { Server } = require("socket.io");
const { io } = require("socket.io-client");

const server = http.createServer();
const ioServer = new Server(server, { perMessageDeflate: { threshold: 16 } });
let bobLeft = () => {};
const admin = ioServer.of("/admin");
admin.use((socket, next) => next(socket.handshake.auth.key === "k" ? undefined : new Error("no key")));
admin.on("connection", (socket) => socket.emit("welcome", socket.nsp.name));
ioServer.use((socket, next) => {
  if (socket.handshake.auth.token === "bad") return next(new Error("refused token"));
  next();
});
ioServer.on("connection", (socket) => {
  socket.on("join", (room, ack) => { socket.join(room); ack("joined " + room); });
  socket.on("say", (room, text) => socket.to(room).emit("heard", socket.handshake.auth.name + ": " + text));
  socket.on("bytes", (buffer, ack) => ack(Buffer.from(buffer).reverse()));
  // Only the leaving that the script waits on, so the order of lines is fixed.
  if (socket.handshake.auth.name === "ada" || socket.handshake.auth.name === "bob")
    socket.on("disconnect", (reason) => {
      console.log("server saw", socket.handshake.auth.name, "leave:", reason);
      if (socket.handshake.auth.name === "bob") bobLeft();
    });
});

server.listen(0, "127.0.0.1", async () => {
  const url = `http://127.0.0.1:${server.address().port}`;
  const connect = (name, transports, path = "") => new Promise((resolve, reject) => {
    const client = io(url + path, { auth: { name, token: name === "mallory" ? "bad" : "ok", key: name === "root" ? "k" : "" }, transports, forceNew: true, reconnection: false });
    // The transport's upgrade can land before "connect" on a loaded machine: watched from the start.
    client.firstTransport = client.io.engine.transport.name;
    client.upgraded = new Promise((done) => client.io.engine.once("upgrade", done));
    client.on("connect", () => resolve(client));
    client.on("connect_error", (error) => reject(error));
  });
  const ada = await connect("ada", ["websocket"]);
  const bob = await connect("bob", ["polling"]);
  console.log("connected", ada.connected, bob.connected, bob.io.engine.transport.name);
  console.log(await ada.emitWithAck("join", "lobby"), await bob.emitWithAck("join", "lobby"));
  const heard = new Promise((resolve) => bob.once("heard", resolve));
  ada.emit("say", "lobby", "hello everyone");
  console.log("bob heard", await heard);
  const reversed = await ada.emitWithAck("bytes", Buffer.from([1, 2, 3, 4]));
  console.log("bytes", Buffer.isBuffer(reversed) || reversed instanceof ArrayBuffer, [...new Uint8Array(reversed)]);
  const everyone = Promise.all([ada, bob].map((client) => new Promise((resolve) => client.once("news", resolve))));
  ioServer.emit("news", { n: 1, list: ["a", "b"] });
  console.log("news", JSON.stringify(await everyone));
  const cy = await connect("cy", undefined);
  await cy.upgraded;
  console.log("upgrade", cy.firstTransport, "to", cy.io.engine.transport.name);
  const large = await cy.emitWithAck("bytes", Buffer.alloc(200000, 7));
  console.log("large", large.byteLength ?? large.length, new Uint8Array(large)[199999]);
  cy.close();
  const root = await connect("root", ["websocket"], "/admin");
  console.log("admin", await new Promise((resolve) => root.once("welcome", resolve)));
  root.close();
  await connect("eve", ["websocket"], "/admin").catch((error) => console.log("admin refused", error.message));
  try {
    await connect("mallory", ["websocket"]);
  } catch (error) {
    console.log("mallory", error.message);
  }
  const left = new Promise((resolve) => ada.once("disconnect", resolve));
  (await ioServer.in("lobby").fetchSockets()).find((socket) => socket.handshake.auth.name === "ada").disconnect(true);
  console.log("ada told", await left);
  // The server closes once it has seen bob go: a fixed wait let a slow run close it first.
  const gone = new Promise((resolve) => (bobLeft = resolve));
  bob.close();
  await gone;
  ioServer.close(() => console.log("closed"));
});
