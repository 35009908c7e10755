// fastify on a Unix socket with a keep-alive client agent: decorators, a preHandler hook, a
// content-type parser, response schema serialisation, a Buffer reply, the error handler, inject,
// and close() with forceCloseConnections removing the socket file.
const fastify = require("fastify");
const http = require("http");
const os = require("os");
const path = require("path");
const fs = require("fs");
(async () => {
  const app = fastify({ forceCloseConnections: true, keepAliveTimeout: 5000 });
  app.decorate("greet", (n) => "hi " + n);
  app.decorateRequest("who", null);
  app.addHook("preHandler", async (req) => { req.who = req.headers["x-who"] ?? "anon"; });
  app.addContentTypeParser("text/csv", { parseAs: "string" }, (req, body, done) => done(null, body.split(",")));
  app.get("/g", { schema: { response: { 200: { type: "object", properties: { msg: { type: "string" }, n: { type: "integer" } } } } } }, async (req) => ({ msg: app.greet(req.who), n: "7", extra: "dropped" }));
  app.post("/csv", async (req) => ({ cells: req.body }));
  app.get("/buf", async (req, reply) => reply.type("application/octet-stream").send(Buffer.from([1, 2, 3])));
  app.setErrorHandler((error, req, reply) => reply.code(599).send({ handled: error.message }));
  app.get("/throw", async () => { throw new Error("bad thing"); });
  const sock = path.join(os.tmpdir(), "fastify-" + process.pid + ".sock");
  await app.listen({ path: sock });
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const sockets = new Set();
  const get = (p, opts = {}) => new Promise((resolve, reject) => {
    const req = http.request({ socketPath: sock, path: p, agent, ...opts }, (res) => { sockets.add(res.socket); let b = ""; res.on("data", (c) => b += c); res.on("end", () => resolve(res.statusCode + " " + (res.headers["content-type"] ?? "") + " " + b)); });
    req.on("error", reject);
    if (opts.body) req.write(opts.body);
    req.end();
  });
  console.log(await get("/g", { headers: { "x-who": "ada" } }));
  console.log(await get("/csv", { method: "POST", headers: { "content-type": "text/csv" }, body: "a,b,c" }));
  console.log(await get("/buf"));
  console.log(await get("/throw"));
  console.log("one socket", sockets.size);
  const injected = await app.inject({ method: "POST", url: "/csv", headers: { "content-type": "text/csv" }, payload: "x,y" });
  console.log("inject", injected.statusCode, injected.payload);
  await app.close();
  agent.destroy();
  console.log("closed", fs.existsSync(sock));
})();
