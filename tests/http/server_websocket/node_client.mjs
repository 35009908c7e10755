// The npm `ws` client against the Kiv.serve echo server: text, binary, a compressed large message,
// pings both ways and the server's close code. Argument: the port.
import WebSocket from "ws";

const ws = new WebSocket(`ws://127.0.0.1:${process.argv[2]}/`, { perMessageDeflate: true });
const big = "kiv ".repeat(50000);
const steps = [
  () => ws.send("hello"),
  () => ws.send(Buffer.from([1, 2, 3, 4]), { binary: true }),
  () => ws.send(big),
  () => { ws.ping("client ping"); ws.send("after ping"); },
  () => ws.send("report"),
  () => ws.send("close please"),
];
ws.on("upgrade", (response) => console.log(`extensions: ${response.headers["sec-websocket-extensions"]}`));
ws.on("message", (data, isBinary) => {
  const text = isBinary ? `binary ${data.length} ${data.toString("hex")}` : data.length > 100 ? `text ${data.length} ${data.toString() === big}` : `text ${data}`;
  console.log(`message: ${text}`);
  steps.shift()?.();
});
ws.on("pong", (data) => console.log(`pong: ${data}`));
ws.on("close", (code, reason) => console.log(`close: ${code} ${reason}`));
ws.on("error", (error) => console.log(`error: ${error.message}`));
