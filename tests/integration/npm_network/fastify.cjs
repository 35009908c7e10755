// fastify: routes with a JSON schema, hooks, a plugin with a prefix, errors, streaming a reply.
const fastify = require("fastify");
const { Readable } = require("stream");

async function main() {
  const app = fastify({ logger: false });
  const order = [];
  app.addHook("onRequest", async (request) => { order.push("onRequest " + request.url); });
  app.addHook("preHandler", async () => { order.push("preHandler"); });
  app.addHook("onSend", async (request, reply, payload) => { reply.header("x-hooked", "yes"); return payload; });
  app.get("/hello/:name", async (request) => ({ hello: request.params.name, query: request.query }));
  app.post("/sum", {
    schema: { body: { type: "object", required: ["numbers"], properties: { numbers: { type: "array", items: { type: "number" } } } } },
  }, async (request) => ({ sum: request.body.numbers.reduce((a, b) => a + b, 0) }));
  app.register(async (scope) => {
    scope.get("/item", async () => "scoped text");
  }, { prefix: "/v1" });
  app.get("/fail", async () => { const error = new Error("broken"); error.statusCode = 418; throw error; });
  app.get("/stream", (request, reply) => {
    reply.type("text/plain").send(Readable.from(["one ", "two ", "three"]));
  });
  app.setNotFoundHandler((request, reply) => { reply.code(404).send({ missing: request.url }); });
  await app.listen({ port: 0, host: "127.0.0.1" });
  const base = `http://127.0.0.1:${app.server.address().port}`;

  const show = async (path, init) => {
    const response = await fetch(base + path, init);
    const body = await response.text();
    console.log(init?.method ?? "GET", path, response.status, response.headers.get("content-type"), response.headers.get("x-hooked"), body);
  };
  await show("/hello/ada?x=1&y=two");
  await show("/sum", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ numbers: [1, 2, 3.5] }) });
  await show("/sum", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ numbers: "no" }) });
  await show("/sum", { method: "POST", headers: { "content-type": "application/json" }, body: "{broken" });
  await show("/v1/item");
  await show("/fail");
  await show("/stream");
  await show("/nowhere");
  const injected = await app.inject({ method: "GET", url: "/hello/inject" });
  console.log("inject", injected.statusCode, injected.body);
  console.log(order.join(" | "));
  await app.close();
  console.log("closed");
}
main().catch((error) => { console.error(error); process.exit(1); });
