// Run by `kiv --watch`: a node:http server answers one request with 16 KiB writes (at 'drain') to a
// reader that reads nothing for a while; once the reader's buffers are full and writer threads hold
// what is left, it changes a file it imports, and the process re-executes itself. What the writes
// put out (their bytes up to the last write whose callback said it went) must still reach the reader.
// Run as `http_reload_held.cjs read <port>` (another process) it is the reader.
const fs = require("fs");
const http = require("http");
const net = require("net");
require("./http_reload_dep.js");

if (process.argv[2] === "read") {
  const client = net.connect(+process.argv[3], "127.0.0.1", () => client.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  let received = -1;
  client.pause();
  setTimeout(() => client.resume(), 600);
  client.on("data", (bytes) => {
    if (received < 0) {
      const text = bytes.toString("latin1");
      received = bytes.length - (text.indexOf("\r\n\r\n") + 4);
    } else {
      received += bytes.length;
    }
  });
  client.on("error", () => {});
  client.on("close", () => {
    // The last write's callback can come while its bytes still wait in the server's own buffer
    // (the process's memory, gone with it): one write's worth is let off.
    const accepted = +fs.readFileSync("accepted.txt", "utf8") - 16384;
    console.log("the reader got every byte written before the reload:", received >= accepted);
    if (received < accepted) console.error("received", received, "of", accepted);
  });
  return;
}

if (fs.existsSync("reloaded.txt")) {
  console.log("run after the reload");
  return;
}
const chunk = Buffer.alloc(16384, 97);
const server = http.createServer((req, res) => {
  res.writeHead(200, { "Content-Length": 64 << 20 });
  let written = 0, accepted = 0, timer = null;
  const more = () => {
    clearTimeout(timer);
    for (;;) {
      const end = (written += chunk.length);
      if (!res.write(chunk, (error) => { if (!error) accepted = Math.max(accepted, end); })) break;
    }
    // No 'drain' for a while: the reader's buffers are full.
    timer = setTimeout(() => {
      fs.writeFileSync("accepted.txt", String(accepted));
      fs.writeFileSync("reloaded.txt", "");
      fs.writeFileSync("http_reload_dep.js", "// changed\n");
    }, 200);
    res.once("drain", more);
  };
  more();
});
server.listen(0, "127.0.0.1", () => fs.writeFileSync("port.txt", String(server.address().port)));
