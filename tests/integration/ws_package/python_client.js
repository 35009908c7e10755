// The ws client against the Python server of python_peer.py.
const WebSocket = require("ws");
const base = `ws://127.0.0.1:${process.argv[2]}`;

function run(path, options, script) {
  return new Promise((resolve) => {
    const ws = new WebSocket(base + path, options);
    ws.on("open", () => {
      console.log(`${path} open extensions=${ws.extensions || "-"}`);
      script(ws);
    });
    ws.on("message", (data, isBinary) => console.log(`${path} message ${isBinary ? "binary" : "text"} ${data.length} ${isBinary ? data[data.length - 1] : data.toString().slice(0, 12)}`));
    ws.on("ping", (data) => console.log(`${path} ping ${data}`));
    ws.on("pong", (data) => console.log(`${path} pong ${data}`));
    ws.on("error", (err) => console.log(`${path} error ${err.message}`));
    ws.on("close", (code, reason) => {
      console.log(`${path} close ${code} ${reason}`);
      resolve();
    });
  });
}

(async () => {
  await run("/echo", {}, (ws) => {
    let echoes = 0;
    ws.on("message", () => {
      if (++echoes === 3) ws.ping("kiv ping");
    });
    ws.once("pong", () => ws.close(4004, "kiv done"));
    ws.send("hello python");
    ws.send(Buffer.alloc(100000, 7));
    ws.send("y".repeat(70000));
  });
  await run("/echo", { perMessageDeflate: false }, (ws) => {
    ws.send("one", { fin: false });
    ws.send("two", { fin: true });
    setTimeout(() => ws.close(), 100);
  });
  await run("/close", {}, () => {});
  await run("/ping", {}, (ws) => ws.once("message", () => ws.close(1000)));
})();
