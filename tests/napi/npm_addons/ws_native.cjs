const bufferUtil = require("bufferutil");
const isValidUTF8 = require("utf-8-validate");
const { WebSocket, WebSocketServer } = require("ws");
// ws takes the native helpers when they load; the checks below use them directly as well.
const mask = Buffer.from([1, 2, 3, 4]);
const data = Buffer.from("hello native mask");
const masked = Buffer.alloc(data.length);
bufferUtil.mask(data, mask, masked, 0, data.length);
console.log(masked.toString("hex"));
bufferUtil.unmask(masked, mask);
console.log(masked.toString(), isValidUTF8(Buffer.from("héllo")), isValidUTF8(Buffer.from([0xc3, 0x28])), isValidUTF8(Buffer.alloc(0)));
const server = new WebSocketServer({ host: "127.0.0.1", port: 0, perMessageDeflate: false });
server.on("connection", (socket) => {
  socket.on("error", (error) => console.log("server error", error.code, error.message));
  socket.on("message", (message, isBinary) => socket.send(isBinary ? Buffer.from(message).reverse() : `echo:${message}`, { binary: isBinary }));
});
server.on("listening", () => {
  const client = new WebSocket(`ws://127.0.0.1:${server.address().port}`);
  const replies = [];
  const big = Buffer.alloc(200000, 7);
  big[0] = 1;
  client.on("open", () => {
    client.send("short");
    client.send("é".repeat(70000));
    client.send(big);
  });
  client.on("message", (message, isBinary) => {
    replies.push(isBinary ? `binary ${message.length} ${message[0]} ${message[message.length - 1]}` : `text ${message.length} ${String(message).slice(0, 12)}`);
    if (replies.length === 3) {
      console.log(replies.join("\n"));
      // Bytes that are not UTF-8 in a text frame close the connection with 1007.
      client.on("close", (code) => { console.log("closed", code); server.close(); });
      client._socket.write(Buffer.from([0x81, 0x82, 0, 0, 0, 0, 0xc3, 0x28]));
    }
  });
});
