// hono's own middleware on @hono/node-server: compress (CompressionStream), cors, basic auth,
// etag, plain and signed cookies (Web Crypto), server-sent events, redirects, bytes and uploads.
import { Hono } from "hono";
import { serve } from "@hono/node-server";
import { streamSSE } from "hono/streaming";
import { compress } from "hono/compress";
import { cors } from "hono/cors";
import { basicAuth } from "hono/basic-auth";
import { getCookie, setCookie, getSignedCookie, setSignedCookie } from "hono/cookie";
import { etag } from "hono/etag";
import http from "node:http";
import zlib from "node:zlib";

const app = new Hono();
app.use("/z/*", compress());
app.use("/api/*", cors({ origin: "http://ok.test", allowMethods: ["GET", "POST"], credentials: true }));
app.use("/admin/*", basicAuth({ username: "u", password: "p" }));
app.use("/e/*", etag());
app.get("/z/big", (c) => c.text("zip ".repeat(1000)));
app.get("/api/x", (c) => c.json({ ok: 1 }));
app.get("/admin/panel", (c) => c.text("secret"));
app.get("/e/doc", (c) => c.text("tagged body"));
app.get("/c/set", async (c) => { setCookie(c, "plain", "v", { path: "/", httpOnly: true }); await setSignedCookie(c, "s", "sv", "key"); return c.text("set"); });
app.get("/c/get", async (c) => c.json({ plain: getCookie(c, "plain") ?? null, signed: await getSignedCookie(c, "key", "s") }));
app.get("/sse", (c) => streamSSE(c, async (s) => { for (let i = 0; i < 3; i++) await s.writeSSE({ data: "m" + i, event: "tick", id: String(i) }); }));
app.get("/redirect", (c) => c.redirect("/api/x", 301));
app.get("/bytes", (c) => c.body(new Uint8Array([1, 2, 3]), 200, { "content-type": "application/octet-stream" }));
app.post("/upload", async (c) => { const b = await c.req.arrayBuffer(); return c.json({ n: b.byteLength }); });

const raw = (port, path, opts = {}) => new Promise((resolve, reject) => {
  const req = http.request({ host: "127.0.0.1", port, path, ...opts }, (res) => { const c = []; res.on("data", (x) => c.push(x)); res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(c) })); });
  req.on("error", reject); if (opts.body) req.write(opts.body); req.end();
});
const server = serve({ fetch: app.fetch, port: 0, hostname: "127.0.0.1" }, async ({ port }) => {
  const big = await raw(port, "/z/big", { headers: { "accept-encoding": "gzip" } });
  console.log("compress", big.status, big.headers["content-encoding"], big.headers["content-length"] ?? null, zlib.gunzipSync(big.body).length);
  const pre = await raw(port, "/api/x", { method: "OPTIONS", headers: { origin: "http://ok.test", "access-control-request-method": "POST" } });
  console.log("preflight", pre.status, pre.headers["access-control-allow-origin"], pre.headers["access-control-allow-methods"], pre.headers["access-control-allow-credentials"]);
  console.log("auth none", (await raw(port, "/admin/panel")).status, (await raw(port, "/admin/panel")).headers["www-authenticate"]);
  console.log("auth ok", (await raw(port, "/admin/panel", { headers: { authorization: "Basic " + Buffer.from("u:p").toString("base64") } })).body.toString());
  const e1 = await raw(port, "/e/doc");
  const e2 = await raw(port, "/e/doc", { headers: { "if-none-match": e1.headers.etag } });
  console.log("etag", /^"[0-9a-f]+"$/.test(e1.headers.etag), e2.status);
  const set = await raw(port, "/c/set");
  console.log("cookies", set.headers["set-cookie"].map((c) => c.replace(/s=sv\.[^;]+/, "s=sv.SIG")).join(" | "));
  const jar = set.headers["set-cookie"].map((c) => c.split(";")[0]).join("; ");
  console.log("cookie read", (await raw(port, "/c/get", { headers: { cookie: jar } })).body.toString());
  console.log("cookie forged", (await raw(port, "/c/get", { headers: { cookie: jar.replace(/s=sv\.[^;]*/, "s=sv.bad") } })).body.toString());
  const sse = await raw(port, "/sse");
  console.log("sse", sse.headers["content-type"], JSON.stringify(sse.body.toString()));
  const r = await raw(port, "/redirect");
  console.log("redirect", r.status, r.headers.location);
  const b = await raw(port, "/bytes");
  console.log("bytes", b.headers["content-type"], b.headers["content-length"], [...b.body]);
  console.log("upload", (await raw(port, "/upload", { method: "POST", body: Buffer.alloc(70000) })).body.toString());
  server.close();
});
