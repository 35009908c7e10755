// express middleware: compression (gzip, br, a body under the threshold, a stream), cookie-parser
// with signed cookies, express-session over a cookie jar kept here, helmet's headers, and cors
// with a preflight.
const express = require("express");
const compression = require("compression");
const cookieParser = require("cookie-parser");
const session = require("express-session");
const helmet = require("helmet");
const cors = require("cors");
const http = require("http");
const zlib = require("zlib");

const app = express();
app.use(helmet());
app.use(cors({ origin: ["http://allowed.test"], credentials: true, methods: ["GET", "PUT"], maxAge: 600 }));
app.use(compression({ threshold: 100 }));
app.use(cookieParser("cookie secret"));
app.use(session({ secret: "session secret", resave: false, saveUninitialized: false, name: "sid" }));
app.get("/big", (request, response) => response.type("text").send("compress me ".repeat(200)));
app.get("/small", (request, response) => response.send("tiny"));
app.get("/stream", (request, response) => {
  response.type("text");
  let n = 0;
  const timer = setInterval(() => {
    response.write("line " + n + " ".repeat(60) + "\n");
    if (++n === 5) { clearInterval(timer); response.end(); }
  }, 5);
});
app.get("/cookies/set", (request, response) => {
  response.cookie("plain", "p1");
  response.cookie("signed", "s1", { signed: true, httpOnly: true });
  response.send("set");
});
app.get("/cookies/read", (request, response) => response.json({ cookies: request.cookies, signed: request.signedCookies }));
app.get("/visit", (request, response) => {
  request.session.visits = (request.session.visits || 0) + 1;
  response.json({ visits: request.session.visits });
});
app.get("/logout", (request, response) => request.session.destroy(() => response.send("bye")));
app.put("/data", (request, response) => response.send("put ok"));

// A raw request with node:http, so nothing decodes the body on the way.
const request = (port, path, { method = "GET", headers = {} } = {}) => new Promise((resolve, reject) => {
  http.request({ host: "127.0.0.1", port, path, method, headers }, (response) => {
    const chunks = [];
    response.on("data", (chunk) => chunks.push(chunk));
    response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
  }).on("error", reject).end();
});
const decode = (response) => {
  const encoding = response.headers["content-encoding"];
  if (encoding === "gzip") return zlib.gunzipSync(response.body).toString();
  if (encoding === "br") return zlib.brotliDecompressSync(response.body).toString();
  return response.body.toString();
};

const server = app.listen(0, "127.0.0.1", async () => {
  const port = server.address().port;
  for (const [path, accept] of [["/big", "gzip"], ["/big", "br, gzip"], ["/big", "identity"], ["/small", "gzip"], ["/stream", "gzip"]]) {
    const response = await request(port, path, { headers: { "accept-encoding": accept } });
    const text = decode(response);
    console.log(path, accept, response.status, response.headers["content-encoding"] ?? "none", response.headers.vary ?? null,
      response.headers["transfer-encoding"] ?? null, text.length, text.slice(0, 12));
  }
  const helmetNames = Object.keys((await request(port, "/small")).headers).filter((name) => !["date", "connection", "keep-alive", "etag", "content-length"].includes(name)).sort();
  const sample = await request(port, "/small");
  console.log("headers", helmetNames.join(" "));
  console.log("csp", sample.headers["content-security-policy"]);
  console.log("powered-by", sample.headers["x-powered-by"] ?? "removed", sample.headers["x-frame-options"], sample.headers["strict-transport-security"]);

  const set = await request(port, "/cookies/set");
  const jar = set.headers["set-cookie"].map((cookie) => cookie.split(";")[0]);
  console.log("set-cookie", set.headers["set-cookie"].map((cookie) => cookie.replace(/=s%3As1\.[^;]+/, "=s%3As1.<signature>")).join(" | "));
  console.log("read", (await request(port, "/cookies/read", { headers: { cookie: jar.join("; ") } })).body.toString());
  const forged = jar.map((cookie) => cookie.replace(/s1\..*/, "s1.forged"));
  console.log("forged", (await request(port, "/cookies/read", { headers: { cookie: forged.join("; ") } })).body.toString());

  let sid = null;
  for (let i = 0; i < 3; i++) {
    const visit = await request(port, "/visit", { headers: sid ? { cookie: sid } : {} });
    if (visit.headers["set-cookie"]) sid = visit.headers["set-cookie"][0].split(";")[0];
    console.log("visit", visit.body.toString(), Boolean(visit.headers["set-cookie"]), /^sid=s%3A/.test(sid));
  }
  await request(port, "/logout", { headers: { cookie: sid } });
  console.log("after logout", (await request(port, "/visit", { headers: { cookie: sid } })).body.toString());

  const preflight = await request(port, "/data", { method: "OPTIONS", headers: { origin: "http://allowed.test", "access-control-request-method": "PUT" } });
  console.log("preflight", preflight.status, preflight.headers["access-control-allow-origin"], preflight.headers["access-control-allow-methods"],
    preflight.headers["access-control-allow-credentials"], preflight.headers["access-control-max-age"]);
  const denied = await request(port, "/small", { headers: { origin: "http://other.test" } });
  console.log("other origin", denied.status, denied.headers["access-control-allow-origin"] ?? "none");
  server.close(() => console.log("closed"));
});
