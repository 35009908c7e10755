// http-proxy in front of a backend: paths, forwarded headers, a posted body, the backend's status
// and headers passed back, a dead target reported through the error event, and a WebSocket
// upgrade proxied through.
const http = require("http");
const httpProxy = require("http-proxy");
const { WebSocketServer, WebSocket } = require("ws");

const backend = http.createServer((request, response) => {
  let body = "";
  request.on("data", (chunk) => { body += chunk; });
  request.on("end", () => {
    response.setHeader("x-backend", "yes");
    response.statusCode = request.url === "/missing" ? 404 : 200;
    response.end(JSON.stringify({ method: request.method, url: request.url, host: request.headers.host,
      forwarded: request.headers["x-forwarded-for"], proto: request.headers["x-forwarded-proto"], custom: request.headers["x-custom"], body }));
  });
});
const sockets = new WebSocketServer({ server: backend });
sockets.on("connection", (socket) => socket.on("message", (data) => socket.send("echo " + data)));

backend.listen(0, "127.0.0.1", () => {
  const target = `http://127.0.0.1:${backend.address().port}`;
  const proxy = httpProxy.createProxyServer({ target, xfwd: true, ws: true });
  proxy.on("proxyReq", (proxyRequest) => proxyRequest.setHeader("x-custom", "added"));
  proxy.on("error", (error, request, response) => {
    response.writeHead(502, { "content-type": "text/plain" });
    response.end("proxy error " + error.code);
  });
  const front = http.createServer((request, response) => {
    if (request.url === "/dead") return proxy.web(request, response, { target: "http://127.0.0.1:1" });
    proxy.web(request, response);
  });
  front.on("upgrade", (request, socket, head) => proxy.ws(request, socket, head));
  front.listen(0, "127.0.0.1", async () => {
    const base = `http://127.0.0.1:${front.address().port}`;
    for (const [path, init] of [["/a/b?c=1"], ["/submit", { method: "POST", body: "payload=1" }], ["/missing"], ["/dead"]]) {
      const response = await fetch(base + path, init);
      const text = await response.text();
      const shown = response.headers.get("content-type") === "text/plain" ? text : JSON.stringify({ ...JSON.parse(text), host: JSON.parse(text).host === new URL(base).host });
      console.log(path, response.status, response.headers.get("x-backend"), shown);
    }
    const socket = new WebSocket(base.replace("http", "ws") + "/live");
    socket.on("open", () => socket.send("through the proxy"));
    socket.on("message", (data) => {
      console.log("ws", String(data));
      socket.close();
    });
    socket.on("close", () => {
      proxy.close();
      front.close();
      sockets.close();
      backend.close(() => console.log("closed"));
      backend.closeAllConnections?.();
      front.closeAllConnections?.();
    });
  });
});
