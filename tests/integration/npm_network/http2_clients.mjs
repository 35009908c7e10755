// got over HTTP/2 (http2-wrapper's agent: ALPN, the session's origin set) and over HTTP/1.1, and
// axios over https, against node:http2's secure server that also serves HTTP/1.1 clients; the
// certificate (key.pem, cert.pem) is the test's own, trusted by name.
import http2 from "node:http2";
import https from "node:https";
import fs from "node:fs";
import got from "got";
import axios from "axios";

const key = fs.readFileSync("key.pem");
const cert = fs.readFileSync("cert.pem");
const sessions = new Set();
const server = http2.createSecureServer({ key, cert, allowHTTP1: true }, (request, response) => {
  let body = "";
  request.setEncoding("utf8");
  request.on("data", (chunk) => { body += chunk; });
  request.on("end", () => {
    response.setHeader("content-type", "application/json");
    response.end(JSON.stringify({ version: request.httpVersion, path: request.url, method: request.method, body }));
  });
});
server.on("session", (session) => sessions.add(session));
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `https://localhost:${server.address().port}`;
const trusted = { certificateAuthority: cert };
console.log("got http2", JSON.stringify(await got(base + "/h2", { http2: true, https: trusted, retry: { limit: 0 } }).json()));
console.log("got http2 post", JSON.stringify(await got.post(base + "/post", { http2: true, json: { a: 1 }, https: trusted }).json()));
console.log("got http1", JSON.stringify(await got(base + "/h1", { https: trusted }).json()));
await got(base + "/untrusted", { retry: { limit: 0 } }).catch((error) => console.log("got untrusted", error.code));
console.log("axios https", JSON.stringify((await axios.get(base + "/ax", { httpsAgent: new https.Agent({ ca: cert, keepAlive: false }) })).data));
// The clients keep their sessions for later requests: the server ends them.
for (const session of sessions) session.destroy();
server.close(() => console.log("closed"));
