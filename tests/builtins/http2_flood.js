// A peer that floods pings or settings and never reads the acknowledgements: the server session
// fails with nghttp2's flood error. A peer that reads its answers may ping in bursts of a hundred.
const http2 = require("http2"), net = require("net");
const preface = Buffer.from("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
const frame = (type, flags, payload) => Buffer.concat([Buffer.from([0, 0, payload.length, type, flags, 0, 0, 0, 0]), payload]);
const settings = frame(4, 0, Buffer.alloc(0));
const ping = frame(6, 0, Buffer.alloc(8, 7));
function run(name, burst, rounds, reads) {
  return new Promise((resolve) => {
    const server = http2.createServer();
    let outcome = "no error";
    server.on("session", (session) => {
      session.on("error", (e) => (outcome = `${e.code} ${e.errno} ${e.message}`));
      session.on("close", () => { server.close(); console.log(name, outcome); resolve(); });
    });
    server.listen(0, "127.0.0.1", () => {
      const client = net.connect(server.address().port, "127.0.0.1");
      client.on("error", () => {});
      let got = 0;
      if (reads) client.on("data", (d) => (got += d.length));
      else client.pause();
      client.write(Buffer.concat([preface, settings]));
      let round = 0;
      const timer = setInterval(() => {
        if (client.destroyed) return clearInterval(timer);
        if (round++ === rounds) { clearInterval(timer); client.end(); return; }
        client.write(Buffer.concat(Array(burst).fill(name.startsWith("settings") ? settings : ping)));
      }, 5);
    });
  });
}
(async () => {
  await run("ping flood", 10000, 1000, false);
  await run("settings flood", 10000, 1000, false);
  await run("ping bursts read", 100, 20, true);
})();
