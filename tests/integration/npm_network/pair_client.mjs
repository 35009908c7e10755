// The client half of a two-process pair: got for the JSON API, socket.io-client over WebSocket
// for the events; it stops the server at the end.
import got from "got";
import { io } from "socket.io-client";

const base = `http://127.0.0.1:${process.argv[2]}`;
const socket = io(base, { transports: ["websocket"], reconnection: false });
await new Promise((resolve, reject) => { socket.on("connect", resolve); socket.on("connect_error", reject); });
console.log("ack", await socket.emitWithAck("shout", "hello"));
const added = [];
socket.on("added", (count) => added.push(count));
for (const text of ["first", "second"]) {
  const response = await got.post(base + "/notes", { json: { text } });
  console.log("posted", response.statusCode, response.body);
}
console.log("notes", await got(base + "/notes").text());
await new Promise((resolve) => setTimeout(resolve, 50));
console.log("events", added.join(","));
socket.close();
console.log("quit", await got(base + "/quit").text());
