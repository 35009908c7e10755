// The package's interface without a peer: exports and imports, constants, the errors thrown by
// constructors, frames as Sender writes them, and Receiver fed crafted frames (one byte at a time
// where it matters); then a refused connection, a handshake that times out and a server on a Unix
// socket. Printed the same under node with the npm package and under kiv.
import WebSocket, { WebSocketServer, Receiver, Sender, createWebSocketStream, WebSocket as Named } from "ws";
import { createRequire } from "module";
import net from "net";
import http from "http";
import os from "os";
import path from "path";
import fs from "fs";
const require = createRequire(import.meta.url);
// The package's import entry leaves WebSocket.Server unset until the CommonJS entry has loaded.
const required = require("ws");

console.log(typeof WebSocket, Named === WebSocket, WebSocketServer === WebSocket.Server, WebSocket.WebSocketServer === WebSocketServer,
  typeof Receiver, typeof Sender, typeof createWebSocketStream, required === WebSocket);
console.log(["CONNECTING", "OPEN", "CLOSING", "CLOSED"].map((name) => `${WebSocket[name]}${WebSocket.prototype[name]}`).join(" "));

const attempt = (label, fn) => {
  try {
    fn();
    console.log(label, "no error");
  } catch (err) {
    console.log(label, err.constructor.name, err.message);
  }
};
attempt("bad url", () => new WebSocket("not a url"));
attempt("bad scheme", () => new WebSocket("ftp://127.0.0.1/"));
attempt("fragment", () => new WebSocket("ws://127.0.0.1/#part"));
attempt("version", () => new WebSocket("ws://127.0.0.1/", { protocolVersion: 9 }));
attempt("subprotocols", () => new WebSocket("ws://127.0.0.1/", ["a", "a"]));
attempt("server options", () => new WebSocketServer({}));
attempt("server both", () => new WebSocketServer({ port: 0, noServer: true }));
attempt("noServer address", () => new WebSocketServer({ noServer: true }).address());

// Frames: header bytes and payload, unmasked.
const frame = (data, options) => Buffer.concat(Sender.frame(data, { fin: true, opcode: 1, mask: false, readOnly: true, rsv1: false, ...options }));
for (const [label, data, options] of [
  ["text", "hi", {}],
  ["binary not final", Buffer.from([1, 2]), { opcode: 2, fin: false }],
  ["compressed", Buffer.from([7]), { rsv1: true }],
  ["125 bytes", Buffer.alloc(125), {}],
  ["126 bytes", Buffer.alloc(126), {}],
  ["65535 bytes", Buffer.alloc(65535), {}],
  ["65536 bytes", Buffer.alloc(65536), {}],
]) {
  const bytes = frame(data, options);
  console.log("frame", label, bytes.length, bytes.subarray(0, Math.min(bytes.length, 12)).toString("hex"));
}
const masked = Buffer.concat(Sender.frame(Buffer.from("abcd"), { fin: true, opcode: 1, mask: true, readOnly: true, rsv1: false, generateMask: (m) => m.set([1, 2, 3, 4]) }));
console.log("masked frame", masked.toString("hex"));

// Receiver: each case writes its bytes (in pieces where given) and reports the events.
const hex = (text) => Buffer.from(text.replace(/ /g, ""), "hex");
const receiverCases = [
  ["text", {}, [hex("81 02 6869")]],
  ["text one byte at a time", {}, [...hex("01 02 6865 00 01 6c 80 02 6c6f")].map((b) => Buffer.from([b]))],
  ["ping between fragments", {}, [hex("01 01 61 89 01 70 80 01 62")]],
  ["binary as arraybuffer", { binaryType: "arraybuffer" }, [hex("82 03 010203")]],
  ["masked frame to server", { isServer: true }, [hex("81 82 01020304 6b6b")]],
  ["unmasked frame to server", { isServer: true }, [hex("81 02 6869")]],
  ["masked frame to client", {}, [hex("81 82 01020304 6b6b")]],
  ["rsv2", {}, [hex("a1 00")]],
  ["rsv1 without extension", {}, [hex("c1 00")]],
  ["opcode 3", {}, [hex("83 00")]],
  ["continuation first", {}, [hex("80 00")]],
  ["text inside a fragmented message", {}, [hex("01 01 61 81 01 62")]],
  ["ping not final", {}, [hex("09 00")]],
  ["ping of 126 bytes", {}, [hex("89 7e 007e"), Buffer.alloc(126)]],
  ["close of 1 byte", {}, [hex("88 01 03")]],
  ["close 1005", {}, [hex("88 02 03ed")]],
  ["close 2999", {}, [hex("88 02 0bb7")]],
  ["close 4999 with reason", {}, [hex("88 04 1387 6f6b")]],
  ["close reason bad UTF-8", {}, [hex("88 04 03e8 c328")]],
  ["bad UTF-8 text split", {}, [hex("01 01 e2"), hex("80 01 28")]],
  ["length over 2^53", {}, [hex("82 7f 0020000000000000")]],
  ["maxPayload", { maxPayload: 4 }, [hex("01 03 616263 80 02 6465")]],
  ["skipUTF8Validation", { skipUTF8Validation: true }, [hex("81 01 ff")]],
];
for (const [label, options, chunks] of receiverCases) {
  const events = [];
  const receiver = new Receiver(options);
  receiver.on("message", (data, isBinary) => events.push(`message ${isBinary} ${data instanceof ArrayBuffer ? "ArrayBuffer " + data.byteLength : data.toString("hex")}`));
  receiver.on("ping", (data) => events.push(`ping ${data}`));
  receiver.on("conclude", (code, reason) => events.push(`conclude ${code} ${reason}`));
  receiver.on("error", (err) => events.push(`error ${err.constructor.name} ${err.code} ${err.message}`));
  for (const chunk of chunks) receiver.write(chunk);
  await new Promise((resolve) => setImmediate(resolve));
  console.log(`receiver ${label}: ${events.join(", ")}`);
}

// Payloads on both sides of the size below which the receiver copies instead of handing out views,
// three frames in one chunk: each message keeps its own bytes once the next frame is unmasked.
{
  const maskedFrame = (size, fill) => Buffer.concat(Sender.frame(Buffer.alloc(size, fill), { fin: true, opcode: 2, mask: true, readOnly: true, rsv1: false, generateMask: (m) => m.set([1, 2, 3, 4]) }));
  const receiver = new Receiver({ isServer: true });
  const got = [];
  receiver.on("message", (data) => got.push(data));
  receiver.write(Buffer.concat([maskedFrame(1024, 5), maskedFrame(1025, 6), maskedFrame(3, 7), maskedFrame(1023, 8)]));
  await new Promise((resolve) => setImmediate(resolve));
  console.log("receiver around the copy size:", got.map((d) => `${d.length}:${d.every((b) => b === d[0]) ? d[0] : "mixed"}`).join(" "));
}

// A client that cannot connect: send while connecting throws, then error and close.
const refused = new WebSocket("ws://127.0.0.1:1/");
attempt("send while connecting", () => refused.send("x"));
refused.on("error", (err) => console.log("refused error", err.code));
await new Promise((resolve) => refused.on("close", (code) => {
  console.log("refused close", code, refused.readyState);
  resolve();
}));

// A server that accepts and never answers.
const silent = net.createServer(() => {}).listen(0, "127.0.0.1");
await new Promise((resolve) => silent.on("listening", resolve));
const late = new WebSocket(`ws://127.0.0.1:${silent.address().port}/`, { handshakeTimeout: 100 });
late.on("error", (err) => console.log("timeout error", err.message));
await new Promise((resolve) => late.on("close", (code) => {
  console.log("timeout close", code);
  silent.close();
  resolve();
}));

// ws+unix: a server on a socket path, the request path after the colon.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ws-unix-"));
const socketPath = path.join(dir, "s.sock");
const unixServer = http.createServer();
const unixWss = new WebSocketServer({ server: unixServer });
unixWss.on("connection", (ws, req) => ws.send(`hello ${req.url}`));
await new Promise((resolve) => unixServer.listen(socketPath, resolve));
const unixClient = new WebSocket(`ws+unix:${socketPath}:/over/unix?x=1`);
unixClient.on("message", (data) => {
  console.log("unix message", data.toString(), unixClient.url.startsWith("ws+unix:"));
  unixClient.close();
});
unixClient.on("close", (code) => {
  console.log("unix close", code);
  unixWss.close();
  unixServer.close(() => fs.rmSync(dir, { recursive: true }));
});
