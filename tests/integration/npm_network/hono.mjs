// hono on @hono/node-server: routing, JSON, a middleware, a streamed text body, the request body
// as form data and as JSON, and the not-found and error handlers.
import { Hono } from "hono";
import { serve } from "@hono/node-server";
import { streamText } from "hono/streaming";

const app = new Hono();
app.use("*", async (c, next) => { await next(); c.header("x-powered", "hono"); });
app.get("/", (c) => c.text("root"));
app.get("/json/:id", (c) => c.json({ id: c.req.param("id"), tags: c.req.queries("tag") ?? [] }));
app.post("/form", async (c) => {
  const body = await c.req.parseBody();
  return c.json(body);
});
app.post("/json", async (c) => c.json({ got: await c.req.json() }, 201));
app.get("/stream", (c) => streamText(c, async (stream) => {
  for (const word of ["alpha", "beta", "gamma"]) { await stream.write(word + "\n"); await stream.sleep(2); }
}));
app.get("/boom", () => { throw new Error("exploded"); });
app.notFound((c) => c.text("nothing at " + c.req.path, 404));
app.onError((error, c) => c.text("caught " + error.message, 500));

const server = serve({ fetch: app.fetch, port: 0, hostname: "127.0.0.1" }, async (info) => {
  const base = `http://127.0.0.1:${info.port}`;
  const show = async (path, init) => {
    const response = await fetch(base + path, init);
    console.log(init?.method ?? "GET", path, response.status, response.headers.get("content-type"), response.headers.get("x-powered"), JSON.stringify(await response.text()));
  };
  await show("/");
  await show("/json/9?tag=a&tag=b");
  await show("/form", { method: "POST", body: new URLSearchParams({ name: "ada", lang: "js" }) });
  const form = new FormData();
  form.append("note", "hi");
  form.append("file", new Blob(["file text"], { type: "text/plain" }), "a.txt");
  const response = await fetch(base + "/form", { method: "POST", body: form });
  console.log("multipart", response.status, await response.text());
  await show("/json", { method: "POST", headers: { "content-type": "application/json" }, body: '{"x":[1,2]}' });
  await show("/stream");
  await show("/boom");
  await show("/missing");
  server.close(() => console.log("closed"));
});
