// Drives the servers of server.js through the ws client, one case at a time, and prints what each
// side saw; run under node with the npm package and under kiv, the output must be the same.
const http = require("http");
const net = require("net");
const crypto = require("crypto");
const WebSocket = require("ws");
const fs = require("fs");
const [standalonePort, httpPort, httpsPort] = process.argv.slice(2).map(Number);
const secure = `wss://localhost:${httpsPort}/secure`;
const ca = fs.readFileSync("cert.pem");
const base = `ws://127.0.0.1:${standalonePort}`;
const routed = `ws://127.0.0.1:${httpPort}`;

const digest = (data) => crypto.createHash("sha1").update(data).digest("hex").slice(0, 12);
const show = (data, isBinary) => (isBinary ? `binary(${Buffer.isBuffer(data) ? data.length : Object.prototype.toString.call(data)}) ${digest(Buffer.isBuffer(data) ? data : Buffer.from(data))}` : `text "${data.toString().slice(0, 40)}" ${data.length}`);

function get(path) {
  return new Promise((resolve, reject) => {
    http.get(`http://127.0.0.1:${httpPort}${path}`, { agent: false }, (res) => {
      let body = "";
      res.on("data", (d) => (body += d));
      res.on("end", () => resolve(body.trimEnd()));
    }).on("error", reject);
  });
}

// Opens a client, runs `script(ws, lines)` once open, and resolves with its lines when the
// connection has closed.
function session(url, options, script, protocols) {
  return new Promise((resolve) => {
    const lines = [];
    const ws = protocols ? new WebSocket(url, protocols, options) : new WebSocket(url, options);
    ws.on("open", () => {
      lines.push(`open protocol=${ws.protocol || "-"} extensions=${ws.extensions || "-"}`);
      script(ws, lines);
    });
    // With a 'redirect' listener the credentials are the listener's to handle: cases that send
    // some leave the redirect to ws, which drops them on the way to another host.
    if (!options.headers) ws.on("redirect", (url) => lines.push(`redirect ${url.replace(/:\d+/, ":PORT")}`));
    ws.on("upgrade", (res) => lines.push(`upgrade ${res.statusCode} x-seen=${res.headers["x-seen"] || "-"}`));
    ws.on("unexpected-response", (req, res) => {
      let body = "";
      res.on("data", (d) => (body += d));
      res.on("end", () => {
        lines.push(`unexpected-response ${res.statusCode} "${body}"`);
        ws.terminate();
      });
    });
    ws.on("ping", (data) => lines.push(`ping "${data}"`));
    ws.on("pong", (data) => lines.push(`pong "${data}"`));
    // Certificate errors keep their code; their text is the TLS library's and differs by version.
    ws.on("error", (err) => lines.push(`error ${err.code || "-"} ${/CERT/.test(err.code) ? "" : err.message}`));
    ws.once("close", (code, reason) => {
      lines.push(`close ${code} "${reason}"`);
      setTimeout(() => resolve(lines), 30);
    });
  });
}

// Sends each message in turn, waiting for its echo, then closes.
function echoScript(messages, finish = (ws) => ws.close(1000, "done")) {
  return (ws, lines) => {
    let next = 0;
    const sendNext = () => {
      if (next === messages.length) return finish(ws);
      const [data, options] = messages[next++];
      ws.send(data, options || {});
    };
    ws.on("message", (data, isBinary) => {
      lines.push(show(data, isBinary));
      sendNext();
    });
    sendNext();
  };
}

const big = Buffer.alloc(300 * 1024);
for (let i = 0; i < big.length; i++) big[i] = (i * 7) & 0xff;
const text = "kiv ".repeat(50000);

const cases = [
  ["text and binary, no deflate", base, { perMessageDeflate: false }, echoScript([["hello"], [Buffer.from([1, 2, 3])], [new Uint8Array([9, 8]).buffer], [""]])],
  ["fragmented", base, { perMessageDeflate: false }, (ws, lines) => {
    ws.on("message", (d, b) => {
      lines.push(show(d, b));
      ws.close();
    });
    ws.send("ab", { fin: false });
    ws.send("cd", { fin: false });
    ws.send("ef", { fin: true });
  }],
  ["large", base, { perMessageDeflate: false }, echoScript([[big], [Buffer.alloc(70000, 0x33)], [text]])],
  ["deflate both ways", base, {}, echoScript([[text], ["short"], [big], [text, { compress: false }]])],
  ["deflate without context takeover", base, { perMessageDeflate: { clientNoContextTakeover: true, serverNoContextTakeover: true, threshold: 0 } }, echoScript([[text], [text], ["x"]])],
  ["ping and pong", base, { perMessageDeflate: false }, (ws, lines) => {
    ws.once("pong", () => ws.send("ping-me"));
    ws.once("ping", () => setTimeout(() => ws.close(4001, "client bye"), 50));
    ws.ping("abc");
  }],
  ["server closes with a code", base, {}, (ws) => ws.send("close:3000")],
  ["close without a code", base, {}, (ws) => ws.close()],
  ["server terminates", base, {}, (ws) => ws.send("terminate")],
  ["client terminates", base, {}, (ws) => ws.terminate()],
  ["invalid UTF-8 text", base, { perMessageDeflate: false }, (ws) => ws.send(Buffer.from([0x68, 0xc3, 0x28]), { binary: false })],
  ["invalid close code", base, { perMessageDeflate: false }, (ws) => {
    ws._socket.write(Buffer.from([0x88, 0x82, 0, 0, 0, 0, 0x03, 0xec]));
  }],
  ["server maxPayload", `${routed}/small`, {}, echoScript([["x".repeat(1000)], [Buffer.alloc(2000)]])],
  ["client maxPayload", base, { maxPayload: 500, perMessageDeflate: false }, (ws) => ws.send("big:600")],
  ["client maxPayload, deflated", base, { maxPayload: 500 }, (ws) => ws.send("big:5000")],
  ["subprotocol chosen", base, {}, echoScript([["p"]]), ["a", "b"]],
  ["subprotocol refused", base, {}, echoScript([]), ["x"]],
  ["verifyClient async refusal", `${routed}/guarded`, {}, echoScript([])],
  ["verifyClient async pass", `${routed}/guarded`, { headers: { "X-Token": "yes" } }, echoScript([["in"]])],
  ["verifyClient sync refusal", `${routed}/sync`, { origin: "http://other.example" }, echoScript([])],
  ["verifyClient sync pass", `${routed}/sync`, { origin: "http://trusted.example" }, echoScript([["ok"]])],
  ["noServer route", `${routed}/plain?q=1`, {}, echoScript([["routed"]])],
  ["redirect not followed", `${routed}/moved`, {}, echoScript([])],
  ["redirect followed", `${routed}/moved`, { followRedirects: true }, echoScript([["after a redirect"]])],
  ["redirect with credentials, same host", `${routed}/moved`, { followRedirects: true, headers: { Authorization: "Bearer t", Cookie: "c=1" } }, echoScript([])],
  ["redirect with credentials, another host", `${routed}/moved-away`, { followRedirects: true, headers: { Authorization: "Bearer t", Cookie: "c=1" } }, echoScript([])],
  ["redirects limited", `${routed}/moved`, { followRedirects: true, maxRedirects: 0 }, echoScript([])],
  ["unknown route", `${routed}/nowhere`, {}, echoScript([])],
  ["wss with the certificate's authority", secure, { ca }, echoScript([["over tls"], [big]])],
  ["wss with a certificate nobody signed", secure, {}, echoScript([])],
  ["wss without verification", secure, { rejectUnauthorized: false, perMessageDeflate: false }, echoScript([["unverified"]])],
  ["wss on another path", `wss://localhost:${httpsPort}/other`, { ca }, echoScript([])],
  ["binaryType arraybuffer and fragments", base, { perMessageDeflate: false }, (ws, lines) => {
    ws.binaryType = "arraybuffer";
    ws.once("message", (d) => {
      lines.push(`arraybuffer ${d instanceof ArrayBuffer} ${d.byteLength}`);
      ws.binaryType = "fragments";
      ws.once("message", (f) => {
        lines.push(`fragments ${Array.isArray(f)} ${Buffer.concat(f).length}`);
        ws.close();
      });
      ws.send(Buffer.alloc(10));
    });
    ws.send(Buffer.alloc(5));
  }],
  ["event target interface", base, {}, (ws, lines) => {
    ws.onmessage = (event) => {
      lines.push(`onmessage ${typeof event.data} ${event.data} ${event.type} ${event.target === ws}`);
      ws.close(1000, "et");
    };
    ws.addEventListener("close", (event) => lines.push(`close event ${event.code} ${event.reason} ${event.wasClean}`), { once: true });
    ws.send("via onmessage", (err) => lines.push(`send callback ${err === undefined || err === null}`));
  }],
  ["stream", base, {}, (ws, lines) => {
    const duplex = WebSocket.createWebSocketStream(ws, { encoding: "utf8" });
    duplex.once("data", (chunk) => {
      lines.push(`stream data ${chunk}`);
      duplex.end();
    });
    duplex.write("through a stream");
  }],
];

(async () => {
  const only = process.env.WS_CASE;
  for (const [name, url, options, script, protocols] of cases) {
    if (only && name !== only) continue;
    console.log(`# ${name}`);
    for (const line of await session(url, options, script, protocols)) console.log(line);
    for (const line of (await get("/log")).split("\n")) console.log(`  server: ${line}`);
  }
  console.log(`# plain http: ${await get("/")}`);
  // Upgrades the servers refuse, their status lines as a raw client sees them.
  const raw = [
    [standalonePort, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"],
    [standalonePort, "GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n\r\n"],
    [standalonePort, "GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 12\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"],
    [httpPort, "GET /plain HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: short\r\n\r\n"],
  ];
  for (const [port, request] of raw) {
    const reply = await new Promise((resolve) => {
      let data = "";
      const socket = net.connect(port, "127.0.0.1", () => socket.write(request));
      // Done at the end of the body its length gives (node's http server is slow to close).
      const complete = () => {
        const end = data.indexOf("\r\n\r\n");
        const length = /content-length: (\d+)/i.exec(data);
        return end !== -1 && length && data.length - end - 4 >= Number(length[1]);
      };
      socket.on("data", (d) => {
        data += d;
        if (complete()) socket.destroy();
      });
      socket.on("close", () => resolve(data));
      socket.on("error", () => {});
    });
    const head = reply.split("\r\n");
    console.log(`raw: ${head[0]} | ${head.filter((h) => /^sec-websocket-version/i.test(h)).join("")} | ${reply.slice(reply.indexOf("\r\n\r\n") + 4)}`);
  }
  console.log(`  server: ${await get("/log")}`);
  await get("/quit");
})();
