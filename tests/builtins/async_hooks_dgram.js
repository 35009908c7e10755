// The hooks hear node:dgram: each socket's handle, a message as its callback, a send with a
// callback as a request of its own; a message runs under the AsyncLocalStorage store its socket
// was made in.
const { AsyncLocalStorage } = require("async_hooks");
const dgram = require("dgram");

void process.stdout, process.stderr;
const { records, hook, seen, note } = require("./async_hooks_recorder.js")(
  (type) => /WRAP$/.test(type) && type !== "DNSCHANNEL" && type !== "GETADDRINFOREQWRAP",
);

const storage = new AsyncLocalStorage();

const echo = dgram.createSocket("udp4", (message, peer) => {
  note("echo message");
  echo.send(message, peer.port, "127.0.0.1", () => note("echo sent"));
});
echo.bind(0, "127.0.0.1", () => {
  storage.run("client store", () => {
    const client = dgram.createSocket("udp4");
    client.on("message", () => {
      note(`client message (${storage.getStore()})`);
      client.close();
      echo.close();
    });
    client.send("ping", echo.address().port, "127.0.0.1", () => note("client sent"));
  });
});

process.on("exit", () => {
  hook.disable();
  for (const record of records.values())
    console.log(`${record.type} (from ${records.get(record.trigger)?.type ?? "outside"}): ${record.events.join(" ")}`);
  console.log(seen.join("\n"));
});
