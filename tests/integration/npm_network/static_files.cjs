// connect with serve-static over a folder this script writes: index files, content types, ETag
// and If-None-Match, Range, a directory redirect, dotfiles refused, and a fall-through 404.
// connect's final handler logs errors unless the environment is "test" when it loads.
process.env.NODE_ENV = "test";
const connect = require("connect");
const serveStatic = require("serve-static");
const fs = require("fs");
const os = require("os");
const path = require("path");
const http = require("http");

const root = fs.mkdtempSync(path.join(os.tmpdir(), "static-"));
fs.writeFileSync(path.join(root, "index.html"), "<h1>home</h1>\n");
fs.mkdirSync(path.join(root, "docs"));
fs.writeFileSync(path.join(root, "docs", "index.html"), "<p>docs</p>\n");
fs.writeFileSync(path.join(root, "data.json"), JSON.stringify({ numbers: [1, 2, 3] }));
fs.writeFileSync(path.join(root, "style.css"), "body { color: red }\n");
fs.writeFileSync(path.join(root, "alphabet.txt"), "abcdefghijklmnopqrstuvwxyz");
fs.writeFileSync(path.join(root, ".secret"), "hidden");

const app = connect();
app.use((request, response, next) => { response.setHeader("x-seen", request.url); next(); });
app.use(serveStatic(root, { maxAge: 1000 }));
app.use((request, response) => { response.statusCode = 404; response.end("no file " + request.url); });

const server = http.createServer(app).listen(0, "127.0.0.1", async () => {
  const base = `http://127.0.0.1:${server.address().port}`;
  const show = async (file, headers = {}) => {
    const response = await fetch(base + file, { headers, redirect: "manual" });
    let body = await response.text();
    let length = response.headers.get("content-length");
    // Error pages carry the stack, whose frames are each runtime's own.
    if (response.status >= 400 && body.startsWith("<!DOCTYPE")) {
      body = body.split("\n").find((line) => line.startsWith("<pre>")).split("<br>")[0];
      length = "error page";
    }
    console.log(file, JSON.stringify(headers), response.status, response.headers.get("content-type"), length,
      response.headers.get("content-range"), response.headers.get("cache-control"), response.headers.get("location"), JSON.stringify(body));
    return response;
  };
  await show("/");
  await show("/data.json");
  await show("/style.css");
  const first = await show("/alphabet.txt");
  const etag = first.headers.get("etag");
  const conditional = await new Promise((resolve) => http.get(base + "/alphabet.txt", { headers: { "if-none-match": etag } }, resolve));
  conditional.resume();
  console.log("if-none-match", /^W\/"1a-[0-9a-f]+"$/.test(etag), conditional.statusCode, conditional.headers["content-length"] ?? null);
  await show("/alphabet.txt", { range: "bytes=2-5" });
  await show("/alphabet.txt", { range: "bytes=-3" });
  await show("/alphabet.txt", { range: "bytes=40-50" });
  await show("/docs");
  await show("/docs/");
  await show("/.secret");
  await show("/nothing.txt");
  const head = await fetch(base + "/data.json", { method: "HEAD" });
  console.log("HEAD", head.status, head.headers.get("content-length"), JSON.stringify(await head.text()));
  server.close(() => { fs.rmSync(root, { recursive: true }); console.log("closed"); });
});
