// A node:http connection sent to another process (child_process) while its answer is still on the
// way to a reader that reads nothing for a while (16 KiB writes at 'drain', so writer threads hold
// some): send() returns at once, and the reader gets what the server's writes put out, in order,
// then what the other process wrote, never the two mixed.
const http = require("http");
const net = require("net");
const { fork } = require("child_process");

if (process.argv[2] === "child") {
  process.on("message", (message, socket) => {
    if (!socket) return;
    socket.end("<child>");
    socket.on("close", () => process.exit(0));
  });
  process.send("ready");
  return;
}

const size = 8 << 20;
const stream = Buffer.alloc(size);
for (let i = 0; i < size; i++) stream[i] = 97 + ((i * 7) % 26);
const child = fork(__filename, ["child"]);

child.once("message", () => {
  let sendTook = -1;
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Length": size });
    let at = 0, sent = false;
    const more = () => {
      while (at < size && !sent) {
        const end = at + 16384;
        const flowing = res.write(stream.subarray(at, end));
        at = end;
        if (!flowing) return res.once("drain", more);
      }
    };
    more();
    // Once the reader's buffers are full: what is not sent yet is held.
    setTimeout(() => {
      sent = true;
      const before = Date.now();
      child.send("socket", req.socket);
      sendTook = Date.now() - before;
      server.close();
    }, 300);
  });
  server.listen(0, "127.0.0.1", () => {
    const client = net.connect(server.address().port, "127.0.0.1", () => client.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    const parts = [];
    client.pause();
    // Longer than a second: the hand-over must not give the descriptor before our bytes went.
    setTimeout(() => client.resume(), 1500);
    client.on("data", (bytes) => parts.push(bytes));
    client.on("end", () => {
      const got = Buffer.concat(parts).toString("latin1");
      const body = got.slice(got.indexOf("\r\n\r\n") + 4);
      const last = body.endsWith("<child>");
      const ours = last ? body.slice(0, -"<child>".length) : body;
      console.log("the other process's bytes come last:", last);
      console.log("ours before them, whole and in order:", ours.length > 0 && stream.subarray(0, ours.length).toString("latin1") === ours);
      // It waits for nothing: a blocked loop would take the reader's whole pause.
      console.log("send() returned at once:", sendTook >= 0 && sendTook < 500);
    });
  });
});
