// The hooks hear node:tls's sockets as node's: each has its connection's handle (TCPWRAP) and its
// session's (TLSWRAP), the client's lookup triggered by its session and its connect request by its
// connection, and the server's both by the server. Prints each resource's type and its trigger's,
// in the order made. key.pem and cert.pem are in the working directory.
const { createHook } = require("async_hooks");
const fs = require("fs");
const tls = require("tls");

void process.stdout, process.stderr;
const records = new Map();
const hook = createHook({
  init(id, type, trigger) {
    if (/WRAP$/.test(type) && type !== "DNSCHANNEL")
      records.set(id, { type, trigger });
  },
}).enable();

const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") }, (connection) => {
  connection.end("bye");
});
server.listen(0, () => {
  const client = tls.connect(server.address().port, { rejectUnauthorized: false }, () => {
    client.resume();
    client.on("end", () => {
      client.end();
      server.close();
    });
  });
});

process.on("exit", () => {
  hook.disable();
  for (const record of records.values())
    console.log(`${record.type} (from ${records.get(record.trigger)?.type ?? "outside"})`);
});
