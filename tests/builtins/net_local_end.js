// Connects that bind their local end first: the port and address the connection has, the errors
// of a bind that fails and of a refused connect from a chosen port, over IPv4 and IPv6.
const net = require("net");
const http = require("http");
const show = (label, e) => console.log(label, e.code, e.syscall, e.message.replace(/\d{4,5}/g, "PORT"),
  e.localAddress, typeof e.localPort, e.address, typeof e.port);
function free(host) {
  return new Promise((resolve) => { const s = net.createServer().listen(0, host, () => { const { port } = s.address(); s.close(() => resolve(port)); }); });
}
// The error of a connect to a port nobody listens on. The ports were free when chosen, but other
// programs may take one before the connect (or the connect may meet itself): then it is tried
// again with other ports.
async function refused(host, localEnd) {
  for (;;) {
    const port = await free(host), local = await localEnd();
    const error = await new Promise((resolve) => {
      const c = net.connect({ host, port, ...local }).on("connect", () => { c.destroy(); resolve(null); }).on("error", resolve);
    });
    if (error !== null && error.code !== "EADDRINUSE")
      return error;
  }
}
(async () => {
  const server = net.createServer((c) => { c.end(`${c.remotePort}`); }).listen(0, "127.0.0.1");
  await new Promise((r) => server.on("listening", r));
  const port = server.address().port;
  const cases = [
    ["address and port", { localAddress: "127.0.0.1", localPort: await free("127.0.0.1") }],
    ["port only", { localPort: await free("127.0.0.1") }],
    ["address only", { localAddress: "127.0.0.1" }],
  ];
  for (const [label, local] of cases) {
    await new Promise((resolve) => {
      const c = net.connect({ host: "127.0.0.1", port, ...local }, () => {
        let got = "";
        c.on("data", (d) => (got += d)).on("end", () => {
          console.log(label, c.localAddress, local.localPort ? c.localPort === local.localPort && got === String(local.localPort) : c.localPort > 0);
          resolve();
        });
      }).on("error", (e) => { show(label, e); resolve(); });
    });
  }
  // The local port is taken by a listening socket: the bind fails.
  await new Promise((resolve) => net.connect({ host: "127.0.0.1", port, localAddress: "127.0.0.1", localPort: port })
    .on("error", (e) => { show("bind in use", e); resolve(); }));
  // Nobody listens: the refusal names the local end.
  show("refused", await refused("127.0.0.1", async () => ({ localAddress: "127.0.0.1", localPort: await free("127.0.0.1") })));
  show("refused, address only", await refused("127.0.0.1", async () => ({ localAddress: "127.0.0.1" })));
  show("refused over IPv6", await refused("::1", async () => ({ localAddress: "::1", localPort: await free("::1") })));
  // A local address of the other family.
  await new Promise((resolve) => net.connect({ host: "127.0.0.1", port, localAddress: "::1" })
    .on("error", (e) => { show("family mismatch", e); resolve(); }));
  // http.request's localAddress reaches the socket.
  await new Promise((resolve) => {
    const h = http.createServer((req, res) => res.end(req.socket.remoteAddress)).listen(0, "127.0.0.1", () => {
      http.get({ host: "127.0.0.1", port: h.address().port, localAddress: "127.0.0.1", localPort: undefined }, (res) => {
        res.setEncoding("utf8"); let b = ""; res.on("data", (d) => (b += d)).on("end", () => { console.log("http", b); h.close(); resolve(); });
      });
    });
  });
  server.close();
})();
