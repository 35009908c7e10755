// HTTP clients from npm against one node:http server: axios, got, node-fetch, undici and
// superagent, each with JSON, a posted body, custom headers, a redirect, an error status, a
// timeout and a streamed download; then compressed responses, redirect limits, Set-Cookie lists,
// form-data and stream uploads across them. kiv serves node-fetch and undici itself: fetch and the Web
// classes, which is what these cases use of them.
import http from "node:http";
import { Readable, Writable } from "node:stream";
import zlib from "node:zlib";
import FormData from "form-data";
import axios from "axios";
import got from "got";
import nodeFetch from "node-fetch";
import { fetch as undiciFetch, Request as UndiciRequest, Headers as UndiciHeaders, FormData as UndiciFormData } from "undici";
import superagent from "superagent";

const server = http.createServer((request, response) => {
  let body = "";
  request.setEncoding("latin1");
  request.on("data", (chunk) => { body += chunk; });
  request.on("end", () => {
    const url = new URL(request.url, "http://x");
    if (url.pathname === "/json") {
      response.setHeader("content-type", "application/json");
      return response.end(JSON.stringify({ q: url.searchParams.get("q"), agent: /^[\w-]+/.exec(request.headers["user-agent"] ?? "none")?.[0] ?? "none" }));
    }
    if (url.pathname === "/echo") {
      response.setHeader("content-type", "application/json");
      return response.end(JSON.stringify({ method: request.method, type: request.headers["content-type"], custom: request.headers["x-custom"] ?? null, body }));
    }
    if (url.pathname === "/redirect") { response.writeHead(302, { location: "/json?q=redirected" }); return response.end(); }
    if (url.pathname === "/missing") { response.writeHead(404, { "content-type": "text/plain" }); return response.end("not here"); }
    const packed = { gzip: zlib.gzipSync, br: zlib.brotliCompressSync, deflate: zlib.deflateSync }[url.pathname.slice(1)];
    if (packed) {
      response.writeHead(200, { "content-encoding": url.pathname.slice(1), "content-type": "text/plain" });
      return response.end(packed("squeeze ".repeat(500)));
    }
    if (url.pathname === "/hops") {
      const left = Number(url.searchParams.get("n"));
      if (left > 0) { response.writeHead(301, { location: "/hops?n=" + (left - 1) }); return response.end(); }
      return response.end("landed");
    }
    if (url.pathname === "/cookie") { response.writeHead(200, { "set-cookie": ["a=1; Path=/", "b=2; HttpOnly"] }); return response.end("c"); }
    if (url.pathname === "/upload") {
      response.setHeader("content-type", "application/json");
      return response.end(JSON.stringify({ type: (request.headers["content-type"] ?? "").split(";")[0], length: Buffer.byteLength(body, "latin1"),
        chunked: request.headers["transfer-encoding"] ?? null, declared: request.headers["content-length"] ?? null }));
    }
    if (url.pathname === "/slow") return setTimeout(() => response.end("late"), 2000);
    if (url.pathname === "/stream") {
      response.setHeader("content-type", "application/octet-stream");
      let n = 0;
      const write = () => { response.write(Buffer.alloc(16384, n)); if (++n < 8) setImmediate(write); else response.end(); };
      return write();
    }
    response.end("?");
  });
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;
const line = (...parts) => console.log(parts.map((part) => typeof part === "string" ? part : JSON.stringify(part)).join(" "));
const failure = (error) => [error.name, error.code ?? null, error.response?.status ?? error.response?.statusCode ?? error.status ?? null];

// axios
{
  const client = axios.create({ baseURL: base, headers: { "x-custom": "axios" } });
  line("axios json", (await client.get("/json", { params: { q: "a b" } })).data);
  const posted = await client.post("/echo", { list: [1, 2] });
  line("axios post", posted.status, posted.data);
  line("axios form", (await client.post("/echo", new URLSearchParams({ k: "v" }))).data);
  line("axios redirect", (await client.get("/redirect")).data.q);
  await client.get("/missing").catch((error) => line("axios 404", failure(error), error.response.data));
  await client.get("/slow", { timeout: 100 }).catch((error) => line("axios timeout", error.code, error.message));
  const streamed = await client.get("/stream", { responseType: "stream" });
  let total = 0;
  for await (const chunk of streamed.data) total += chunk.length;
  line("axios stream", total);
}
// got
{
  const client = got.extend({ prefixUrl: base, headers: { "x-custom": "got" }, retry: { limit: 0 } });
  line("got json", await client("json", { searchParams: { q: "g" } }).json());
  line("got post", await client.post("echo", { json: { a: 1 } }).json());
  line("got form", await client.post("echo", { form: { f: "1" } }).json());
  line("got redirect", (await client("redirect").json()).q);
  await client("missing").catch((error) => line("got 404", failure(error), error.response.body));
  await client("slow", { timeout: { request: 100 } }).catch((error) => line("got timeout", error.name, error.code));
  let total = 0;
  for await (const chunk of client.stream("stream")) total += chunk.length;
  line("got stream", total);
}
// node-fetch
{
  const response = await nodeFetch(base + "/json?q=nf");
  // kiv serves node-fetch with its own fetch, whose user agent is the runtime's.
  const { agent, ...json } = await response.json();
  line("node-fetch json", response.status, response.headers.get("content-type"), json);
  line("node-fetch post", await (await nodeFetch(base + "/echo", { method: "PUT", body: "plain", headers: { "x-custom": "nf" } })).json());
  const redirected = await nodeFetch(base + "/redirect");
  line("node-fetch redirect", redirected.redirected, (await redirected.json()).q);
  const manual = await nodeFetch(base + "/redirect", { redirect: "manual" });
  line("node-fetch manual", manual.status, new URL(manual.headers.get("location"), base).pathname);
  const missing = await nodeFetch(base + "/missing");
  line("node-fetch 404", missing.ok, missing.status, await missing.text());
  await nodeFetch(base + "/slow", { signal: AbortSignal.timeout(100) }).catch((error) => line("node-fetch timeout", error.name));
  let total = 0;
  for await (const chunk of (await nodeFetch(base + "/stream")).body) total += chunk.length;
  line("node-fetch stream", total);
}
// undici
{
  const response = await undiciFetch(base + "/json?q=u", { headers: new UndiciHeaders({ "user-agent": "undici-test" }) });
  line("undici json", response.status, response.headers.get("content-type"), await response.json());
  const form = new UndiciFormData();
  form.append("field", "value");
  const posted = await undiciFetch(new UndiciRequest(base + "/echo", { method: "POST", body: form, headers: { "x-custom": "undici" } }));
  const echoed = await posted.json();
  line("undici form", echoed.type.startsWith("multipart/form-data; boundary="), echoed.custom, /name="field"\r\n\r\nvalue\r\n/.test(echoed.body));
  line("undici text", (await (await undiciFetch(base + "/echo", { method: "POST", body: "via fetch" })).json()));
  const manual = await undiciFetch(base + "/redirect", { redirect: "manual" });
  line("undici manual", manual.status, manual.headers.get("location"));
  const missing = await undiciFetch(base + "/missing");
  line("undici 404", missing.ok, missing.status, await missing.text());
  await undiciFetch(base + "/slow", { signal: AbortSignal.timeout(100) }).catch((error) => line("undici timeout", error.name));
  let total = 0;
  for await (const chunk of (await undiciFetch(base + "/stream")).body) total += chunk.length;
  line("undici stream", total);
}
// superagent
{
  const response = await superagent.get(base + "/json").query({ q: "s" });
  line("superagent json", response.status, response.type, response.body);
  line("superagent post", (await superagent.post(base + "/echo").set("x-custom", "sa").send({ s: [true] })).body);
  line("superagent form", (await superagent.post(base + "/echo").type("form").send({ a: "1", b: "2" })).body);
  line("superagent redirect", (await superagent.get(base + "/redirect")).body.q);
  await superagent.get(base + "/missing").catch((error) => line("superagent 404", error.status, error.response.text));
  await superagent.get(base + "/slow").timeout(100).catch((error) => line("superagent timeout", error.code, error.timeout));
  let total = 0;
  await new Promise((resolve) => superagent.get(base + "/stream")
    .pipe(new Writable({ write(chunk, encoding, done) { total += chunk.length; done(); } })).on("finish", resolve));
  line("superagent stream", total);
}
// Across the clients
for (const path of ["/gzip", "/br", "/deflate"]) {
  line("decoded", path, (await axios.get(base + path)).data.length, (await got(base + path)).body.length,
    (await (await nodeFetch(base + path)).text()).length, (await superagent.get(base + path)).text.length, (await (await undiciFetch(base + path)).text()).length);
}
await axios.get(base + "/hops?n=3", { maxRedirects: 2 }).catch((error) => line("axios hops", error.code, error.message));
await got(base + "/hops?n=3", { maxRedirects: 2, retry: { limit: 0 } }).catch((error) => line("got hops", error.code, error.name));
const hops = await got(base + "/hops?n=3");
line("got hops followed", hops.body, hops.redirectUrls.length);
line("set-cookie", (await axios.get(base + "/cookie")).headers["set-cookie"], (await got(base + "/cookie")).headers["set-cookie"],
  (await undiciFetch(base + "/cookie")).headers.getSetCookie());
const form = () => {
  const data = new FormData();
  data.append("a", "1");
  data.append("file", Buffer.alloc(1000, 1), { filename: "x.bin" });
  return data;
};
line("axios form-data", (await axios.post(base + "/upload", form())).data);
line("node-fetch form-data", await (await nodeFetch(base + "/upload", { method: "POST", body: form() })).json());
const chunks = () => Readable.from([Buffer.alloc(10), Buffer.alloc(20)]);
line("fetch stream", await (await undiciFetch(base + "/upload", { method: "POST", body: chunks(), duplex: "half" })).json());
line("node-fetch stream", await (await nodeFetch(base + "/upload", { method: "POST", body: chunks() })).json());
line("got stream", await got.post(base + "/upload", { body: chunks() }).json());
line("axios stream", (await axios.post(base + "/upload", chunks(), { headers: { "content-type": "application/octet-stream" } })).data);
line("superagent attach", (await superagent.post(base + "/upload").field("a", "1").attach("f", Buffer.alloc(100), "f.bin")).body);
server.closeAllConnections();
server.close(() => console.log("closed"));
