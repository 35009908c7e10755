// Runs the WebSocket client through one server's cases and prints what each saw.
// Arguments: the kind ("python" or "node"), the server's port, then for python the raw server's
// port and the Unix socket path, for node the TLS server's port, the proxy's port and the
// certificate file.
const [kind, port, rawPort, proxyPort, certificate] = process.argv.slice(2);
const base = `ws://127.0.0.1:${port}`;

function show(data) {
  if (typeof data === "string")
    return JSON.stringify(data.length > 40 ? data.slice(0, 20) + `...(${data.length})` : data);
  if (Buffer.isBuffer(data))
    return `Buffer[${data.length}] ${data.subarray(0, 8).toString("hex")}`;
  if (data instanceof ArrayBuffer)
    return `ArrayBuffer[${data.byteLength}] ${Buffer.from(data).subarray(0, 8).toString("hex")}`;
  if (data instanceof Blob)
    return `Blob[${data.size}]`;
  return String(data);
}

// Opens one socket, runs `steps` on open, logs every event, resolves on close.
function run(name, url, steps = () => {}, options, atOnce) {
  return new Promise((resolve) => {
    const log = (line) => console.log(`${name}: ${line}`);
    const ws = options === undefined ? new WebSocket(url) : new WebSocket(url, options);
    ws.onopen = () => {
      log(`open protocol=${JSON.stringify(ws.protocol)} extensions=${JSON.stringify(ws.extensions)}`);
      steps(ws, log);
    };
    ws.onmessage = (event) => {
      log(`message ${show(event.data)}`);
      ws.onmessageStep?.(event);
    };
    ws.addEventListener("ping", (event) => log(`ping ${show(event.data)}`));
    ws.addEventListener("pong", (event) => log(`pong ${show(event.data)}`));
    ws.onerror = (event) => log(`error ${event.message}`);
    ws.onclose = (event) => {
      log(`close ${event.code} ${JSON.stringify(event.reason)} clean=${event.wasClean} state=${ws.readyState}`);
      resolve();
    };
    atOnce?.(ws, log);
  });
}

function echo(messages, closeCode = 1000) {
  return (ws) => {
    let left = messages.length;
    ws.onmessageStep = () => {
      if (--left === 0)
        ws.close(closeCode, "bye");
    };
    for (const message of messages)
      ws.send(message);
  };
}

const big = "abc".repeat(20000);
const bytes = new Uint8Array(70000).map((_, i) => i & 0xff);

await run("text", `${base}/echo`, echo(["hello", "", "ünïcødé ☃"]));
await run("binary", `${base}/echo`, (ws) => {
  ws.binaryType = "arraybuffer";
  echo([new Uint8Array([1, 2, 3]), bytes.buffer, new DataView(bytes.buffer, 10, 5)], 4000)(ws);
});
await run("blob", `${base}/echo`, (ws) => {
  ws.binaryType = "blob";
  echo([new Blob([new Uint8Array([9, 8, 7])])])(ws);
});
await run("compressed", `${base}/echo`, echo([big, bytes]));
await run("uncompressed", `${base}/echo`, echo([big]), { perMessageDeflate: false });

if (kind === "python") {
  const raw = `ws://127.0.0.1:${rawPort}`;
  await run("fragments", `${base}/fragments`, (ws) => setTimeout(() => ws.close(), 100));
  await run("ping", `${base}/ping`, (ws) => { ws.onmessageStep = () => ws.close(); });
  await run("close", `${base}/close`);
  await run("drop", `${base}/drop`, (ws) => ws.send("x"));
  await run("protocol", `${base}/protocol`, (ws) => { ws.onmessageStep = () => ws.close(); }, ["superchat", "other"]);
  const unixPath = proxyPort;
  await run("unix", `ws+unix://${unixPath}:/echo`, echo(["over a unix socket"]));
  await run("headers", `ws://user:p%40ss@127.0.0.1:${port}/headers`, (ws) => { ws.onmessageStep = () => ws.close(); },
    { headers: { "X-Test": "yes" } });
  for (const path of ["status404", "badaccept", "noupgrade", "invalid-utf8", "masked", "unexpected-continuation",
    "fragmented-ping", "long-ping", "rsv1", "rsv2", "close-empty", "close-1001", "close-999", "close-one-byte",
    "with-head", "split", "zero-extended"])
    await run(path, `${raw}/${path}`);
} else {
  await run("ping", `${base}/echo`, (ws) => {
    ws.ping("hi");
    ws.pong(new Uint8Array([1]));
    setTimeout(() => ws.close(), 100);
  });
  await run("server-ping", `${base}/server-ping`, (ws) => setTimeout(() => ws.close(), 100));
  await run("fragments", `${base}/fragments`, (ws) => setTimeout(() => ws.close(), 100));
  await run("close", `${base}/close`);
  await run("drop", `${base}/drop`, (ws) => ws.send("x"));
  await run("terminate", `${base}/echo`, (ws) => ws.terminate());
  const closeOnMessage = (ws) => { ws.onmessageStep = () => ws.close(); };
  await run("deflate-out", `${base}/compressed`, (ws) => { closeOnMessage(ws); ws.send("z".repeat(860)); });
  await run("deflate-small", `${base}/compressed`, (ws) => { closeOnMessage(ws); ws.send("z".repeat(859)); });
  const tlsPort = rawPort;
  const secure = `wss://127.0.0.1:${tlsPort}`;
  const ca = require("node:fs").readFileSync(certificate, "utf8");
  await run("tls-refused", `${secure}/echo`);
  await run("tls-ca", `${secure}/echo`, echo(["over tls", big]), { tls: { ca } });
  await run("tls-unverified", `wss://localhost:${tlsPort}/echo`, echo(["unverified"]), { tls: { rejectUnauthorized: false } });
  await run("proxy", `${base}/echo`, echo(["through the proxy"]), { proxy: `http://u:p@127.0.0.1:${proxyPort}` });
  await run("proxy-object", `${base}/echo`, echo(["proxy headers"]),
    { proxy: { url: `http://127.0.0.1:${proxyPort}`, headers: { "Proxy-Authorization": "Basic dTpw" } } });
  await run("proxy-no-credentials", `${base}/echo`, undefined, { proxy: `http://127.0.0.1:${proxyPort}` });
  await run("proxy-wss", `wss://localhost:${tlsPort}/echo`, echo(["tls inside the tunnel"]),
    { proxy: `http://u:p@127.0.0.1:${proxyPort}`, tls: { ca } });
  await run("proxy-wss-untrusted", `wss://localhost:${tlsPort}/echo`, undefined, { proxy: `http://u:p@127.0.0.1:${proxyPort}` });
  process.env.NO_PROXY = "127.0.0.1";
  await run("proxy-bypassed", `${base}/echo`, echo(["no proxy"]), { proxy: `http://127.0.0.1:${proxyPort}` });
  delete process.env.NO_PROXY;
}
await run("refused", `ws://127.0.0.1:1/`);
await run("close-while-connecting", `${base}/echo`, undefined, undefined, (ws, log) => {
  ws.close();
  log(`closing state=${ws.readyState}`);
  try {
    ws.send("x");
  } catch (error) {
    log(`send ${error.name}: ${error.message}`);
  }
});
