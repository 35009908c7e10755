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
// The events travel on the socket, apart from the HTTP answers: wait for both, not a fixed time.
await new Promise((resolve) => { const check = () => added.length >= 2 ? resolve() : setTimeout(check, 10); check(); });
console.log("events", added.join(","));
socket.close();
console.log("quit", await got(base + "/quit").text());
