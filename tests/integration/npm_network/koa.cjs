// koa with @koa/router: middleware order around the handler, params, ctx.throw, a streamed body,
// redirects and a nested router.
const Koa = require("koa");
const Router = require("@koa/router");
const { PassThrough } = require("stream");

const app = new Koa();
const trace = [];
app.use(async (ctx, next) => {
  trace.push("> " + ctx.method + " " + ctx.path);
  try {
    await next();
  } catch (error) {
    ctx.status = error.status || 500;
    ctx.body = { error: error.message, expose: error.expose };
  }
  ctx.set("x-trace", String(trace.length));
  trace.push("< " + ctx.status);
});
const router = new Router();
router.get("/users/:id", (ctx) => { ctx.body = { id: Number(ctx.params.id), q: ctx.query.q ?? null }; });
router.post("/echo", async (ctx) => {
  let text = "";
  for await (const chunk of ctx.req) text += chunk;
  ctx.type = "text/plain";
  ctx.body = text.toUpperCase();
});
router.get("/deny", (ctx) => ctx.throw(403, "not for you"));
router.get("/crash", () => { throw new Error("internal"); });
router.get("/old", (ctx) => ctx.redirect("/users/7"));
router.get("/stream", (ctx) => {
  const stream = new PassThrough();
  ctx.type = "text/plain";
  ctx.body = stream;
  let n = 0;
  const timer = setInterval(() => { stream.write("tick" + ++n + " "); if (n === 3) { clearInterval(timer); stream.end("done"); } }, 5);
});
const api = new Router({ prefix: "/api" });
api.get("/status", (ctx) => { ctx.body = "ok"; });
router.use(api.routes());
app.use(router.routes()).use(router.allowedMethods());
app.silent = true;

const server = app.listen(0, "127.0.0.1", async () => {
  const base = `http://127.0.0.1:${server.address().port}`;
  const show = async (path, init) => {
    const response = await fetch(base + path, { redirect: "manual", ...init });
    console.log(init?.method ?? "GET", path, response.status, response.headers.get("content-type"),
      response.headers.get("location"), response.headers.get("allow"), response.headers.get("x-trace"), await response.text());
  };
  await show("/users/42?q=find");
  await show("/echo", { method: "POST", body: "quiet words" });
  await show("/deny");
  await show("/crash");
  await show("/old");
  await show("/stream");
  await show("/api/status");
  await show("/users/1", { method: "DELETE" });
  await show("/none");
  console.log(trace.join(" "));
  server.close(() => console.log("closed"));
});
