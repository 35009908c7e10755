// Kiv.serve's WebSockets against the runtime's own client: upgrade with data and headers,
// publish and subscribe, back-pressure with drain, close codes from both sides, terminate, the
// ServerWebSocket methods and their argument errors, and the websocket options' errors.
function attempt(name, action) {
  try {
    const result = action();
    console.log(`${name}: ${typeof result === "string" ? JSON.stringify(result) : String(result)}`);
  } catch (error) {
    console.log(`${name}: ${error.name}${error.code ? " " + error.code : ""}: ${error.message}`);
  }
}

// Options errors, each a server that is never listened on long.
for (const [name, websocket] of [
  ["only error", { error() {} }],
  ["message false", { message: false }],
  ["deflate string", { message() {}, perMessageDeflate: "" }],
  ["compress number", { message() {}, perMessageDeflate: { compress: 1 } }],
  ["compress 2KB", { message() {}, perMessageDeflate: { compress: "2KB" } }],
  ["decompress bad", { message() {}, perMessageDeflate: { decompress: "nope" } }],
  ["idleTimeout 961", { message() {}, idleTimeout: 961 }],
  ["idleTimeout 2.5", { message() {}, idleTimeout: 2.5 }],
  ["maxPayloadLength text", { message() {}, maxPayloadLength: "1" }],
  ["sendPings 1", { message() {}, sendPings: 1 }],
  ["publishToSelf 1", { open() {}, publishToSelf: 1 }],
  ["only open", { open() {} }],
]) {
  attempt(`options ${name}`, () => {
    const server = Kiv.serve({ port: 0, fetch: () => new Response("x"), websocket });
    server.stop(true);
    return "ok";
  });
}

const events = [];
let server;
let bigSent = 0;
server = Kiv.serve({
  port: 0,
  fetch(request, server) {
    const url = new URL(request.url);
    if (url.pathname === "/plain")
      return new Response("plain answer");
    const upgraded = server.upgrade(request, {
      data: { name: url.searchParams.get("name") },
      // The answer names one protocol even when the client offered several.
      headers: request.headers.get("sec-websocket-protocol") ? { "X-Extra": "yes", "Sec-WebSocket-Protocol": "chat, other" } : undefined,
    });
    if (upgraded)
      return undefined;
    return new Response("upgrade failed", { status: 400 });
  },
  websocket: {
    open(ws) {
      events.push(`open ${ws.data.name} ready=${ws.readyState} loopback=${/(^|:)127\.0\.0\.1$/.test(ws.remoteAddress)}`);
      if (ws.data.name === "thrower")
        throw new Error("open failed on purpose");
      if (ws.data.name === "closer")
        return ws.close(4001, "closed in open");
      ws.subscribe("room");
    },
    message(ws, message) {
      const text = typeof message === "string" ? message : `<${message.constructor.name} ${message.length ?? message.byteLength}>`;
      events.push(`message ${ws.data.name} ${text}`);
      if (message === "methods")
        return methods(ws);
      if (message === "publish")
        return ws.publish("room", `${ws.data.name} says hi`);
      if (message === "flood")
        return flood(ws);
      if (message === "close me")
        return ws.close(4321, "as you wish");
      if (message === "terminate me")
        return ws.terminate();
      if (message === "reject")
        return Promise.reject(new Error("handled rejection"));
      if (message === "throw")
        throw new Error("message failed on purpose");
      if (message === "binary") {
        ws.binaryType = "arraybuffer";
        return ws.send("binary type " + ws.binaryType);
      }
      ws.send(message);
    },
    drain(ws) {
      if (bigSent > 0) {
        events.push(`drain ${ws.data.name}`);
        bigSent = 0;
        ws.send("drained");
      }
    },
    close(ws, code, reason) {
      events.push(`close ${ws.data.name} ${code} ${JSON.stringify(reason)} ready=${ws.readyState} send=${ws.send("late")}`);
    },
    error(error) {
      events.push(`error handler: ${error.message}`);
    },
  },
});

function methods(ws) {
  attempt("send()", () => ws.send());
  attempt("send(undefined)", () => ws.send(undefined));
  attempt("send compress text", () => ws.send("x", "yes"));
  attempt("send('')", () => ws.send(""));
  attempt("send(123)", () => ws.send(123));
  attempt("sendText(1)", () => ws.sendText(1));
  attempt("sendBinary('x')", () => ws.sendBinary("x"));
  attempt("sendBinary(bytes)", () => ws.sendBinary(new Uint8Array([1, 2, 3])));
  attempt("publish('')", () => ws.publish("", "x"));
  attempt("publish(1)", () => ws.publish(1, "x"));
  attempt("publishText(topic, 1)", () => ws.publishText("room", 1));
  attempt("publishText('', text)", () => ws.publishText("", "nobody"));
  attempt("publishBinary(topic, 'x')", () => ws.publishBinary("room", "x"));
  attempt("subscribe()", () => ws.subscribe());
  attempt("subscribe(1)", () => ws.subscribe(1));
  attempt("subscribe('')", () => ws.subscribe(""));
  attempt("subscribe('other')", () => ws.subscribe("other"));
  attempt("isSubscribed('other')", () => ws.isSubscribed("other"));
  attempt("subscriptions", () => ws.subscriptions.sort().join(","));
  attempt("unsubscribe('other')", () => ws.unsubscribe("other"));
  attempt("unsubscribe('other') again", () => ws.unsubscribe("other"));
  attempt("ping({})", () => ws.ping({}));
  attempt("ping()", () => ws.ping());
  attempt("close('1000')", () => ws.close("1000"));
  attempt("binaryType Float32Array", () => { ws.binaryType = "Float32Array"; });
  attempt("binaryType Uint8Array", () => { ws.binaryType = "Uint8Array"; return ws.binaryType; });
  ws.binaryType = "nodebuffer";
  attempt("cork()", () => ws.cork());
  attempt("cork(1)", () => ws.cork(1));
  attempt("cork returns", () => ws.cork(() => { ws.send("corked 1"); ws.send("corked 2"); return "done"; }));
  attempt("cork returns an Error", () => ws.cork(() => new Error("cork error")));
  attempt("cork throws a string", () => ws.cork(() => { throw "thrown text"; }));
  attempt("data", () => { ws.data = { name: ws.data.name, more: 1 }; return JSON.stringify(ws.data); });
  attempt("toStringTag", () => Object.prototype.toString.call(ws));
  attempt("send on a plain object", () => Object.getPrototypeOf(ws).send.call({}, "x"));
  attempt("new ServerWebSocket", () => new (Object.getPrototypeOf(ws).constructor)());
  ws.send("methods done");
}

function flood(ws) {
  const chunk = "x".repeat(1 << 20);
  let result;
  for (let i = 0; i < 64; i++) {
    result = ws.send(chunk);
    bigSent++;
    if (result === -1)
      break;
  }
  events.push(`flood result ${result === -1 ? "back-pressure" : result}`);
}

attempt("subscriberCount before", () => server.subscriberCount("room"));

const base = `ws://127.0.0.1:${server.port}`;
function connect(name, path = "/", protocols) {
  return new Promise((resolve) => {
    const ws = new WebSocket(`${base}${path}?name=${name}`, protocols);
    const messages = [];
    ws.onmessage = (event) => {
      const data = typeof event.data === "string" ? (event.data.length > 40 ? "<big messages>" : event.data) : `<binary ${event.data.length}>`;
      // How many big messages arrive before back-pressure depends on the socket buffers.
      if (data !== "<big messages>" || messages.at(-1) !== data)
        messages.push(data);
      ws.onmessageStep?.(data);
    };
    ws.onopen = () => resolve({ ws, messages });
    ws.onclose = (event) => {
      messages.push(`closed ${event.code} ${JSON.stringify(event.reason)} clean=${event.wasClean}`);
      ws.closed?.();
      resolve({ ws, messages });
    };
  });
}
const closedOf = (client) => new Promise((resolve) => {
  if (client.ws.readyState === 3)
    return resolve();
  client.ws.closed = resolve;
});
const until = (client, text) => new Promise((resolve) => {
  if (client.messages.includes(text))
    return resolve();
  client.ws.onmessageStep = (data) => {
    if (data === text)
      resolve();
  };
});

const plain = await new Promise((resolve) => require("node:http").get(`http://127.0.0.1:${server.port}/plain`, (response) => {
  let body = "";
  response.on("data", (chunk) => (body += chunk));
  response.on("end", () => resolve(`${response.statusCode} ${body}`));
}));
console.log(`plain request: ${plain}`);

const a = await connect("a", "/", ["chat", "other"]);
const b = await connect("b");
console.log(`a protocol ${a.ws.protocol}`);
attempt("subscriberCount after two opens", () => server.subscriberCount("room"));
a.ws.send("publish");
await until(b, "a says hi");
a.ws.send("hello");
await until(a, "hello");
attempt("server.publish", () => server.publish("room", "from the server"));
attempt("server.publish bytes", () => server.publish("room", new Uint8Array(5)));
await until(a, "<binary 5>");
await until(b, "<binary 5>");
a.ws.send("methods");
await until(a, "methods done");
a.ws.send("reject");
a.ws.send("throw");
a.ws.send("binary");
await until(a, "binary type arraybuffer");
a.ws.send("flood");
await until(a, "drained");
a.ws.send("close me");
await closedOf(a);
b.ws.send("terminate me");
await closedOf(b);
const thrower = await connect("thrower");
await closedOf(thrower);
const closer = await connect("closer");
await closedOf(closer);
const c = await connect("c");
c.ws.close(4000, "client leaves");
await closedOf(c);
await new Promise((resolve) => setTimeout(resolve, 100));
attempt("subscriberCount after closes", () => server.subscriberCount("room"));
attempt("pending websockets", () => server.pendingWebSockets);

for (const [name, client] of [["a", a], ["b", b], ["thrower", thrower], ["closer", closer], ["c", c]])
  console.log(`client ${name}: ${client.messages.join(" | ")}`);
for (const event of events)
  console.log(`server: ${event}`);
server.stop(true);

// publishToSelf: a socket's own publish reaches it too.
const selfServer = Kiv.serve({
  port: 0,
  fetch: (request, server) => (server.upgrade(request) ? undefined : new Response("", { status: 400 })),
  websocket: {
    publishToSelf: true,
    open(ws) {
      ws.subscribe("echo");
    },
    message(ws, message) {
      console.log(`publishToSelf publish: ${ws.publish("echo", "self " + message)}`);
    },
  },
});
await new Promise((resolve) => {
  const ws = new WebSocket(`ws://127.0.0.1:${selfServer.port}/`);
  ws.onopen = () => ws.send("hello");
  ws.onmessage = (event) => {
    console.log(`publishToSelf got: ${event.data}`);
    ws.close();
  };
  ws.onclose = resolve;
});
selfServer.stop(true);
