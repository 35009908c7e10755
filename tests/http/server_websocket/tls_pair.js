// Kiv.serve over TLS (a certificate made by the test; its files are the arguments) with the
// runtime's wss: client trusting it through the tls option, per-message deflate on.
const fs = require("node:fs");
const server = Kiv.serve({ port: 0, tls: { cert: fs.readFileSync(process.argv[2], "utf8"), key: fs.readFileSync(process.argv[3], "utf8") },
  fetch(req, server) { return server.upgrade(req) ? undefined : new Response("no", { status: 400 }); },
  websocket: { perMessageDeflate: true, message(ws, m) { ws.send("tls echo " + m); } } });
const ws = new WebSocket(`wss://localhost:${server.port}/`, { tls: { ca: fs.readFileSync(process.argv[2], "utf8") } });
ws.onopen = () => ws.send("hi");
ws.onmessage = (e) => { console.log(e.data, ws.extensions); ws.close(); };
ws.onclose = (e) => { console.log("closed", e.code); server.stop(true); };
ws.onerror = (e) => console.log("error", e.message);
