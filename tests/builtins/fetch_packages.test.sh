# The packages the runtime serves itself: node-fetch (the function as the default export, its classes
# and helpers, FetchError for a refused connection, AbortError for an abort, named exports for
# import), isomorphic-fetch and @vercel/fetch over it. Expected output is what the npm packages give
# under node, but for the refusal's code (node's own fetch reports the reset of a reused socket).
# undici: fetch and the Web classes, the same objects as the globals; the WebSocket and event classes
# are the global object's own even when a program replaced the globals before it loaded the module.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > fetch.cjs <<'JS'
const fetch = require("node-fetch");
const http = require("http");
console.log(typeof fetch, fetch.default === fetch, fetch.fetch === fetch, typeof fetch.Headers, fetch.isRedirect(301), fetch.isRedirect(200));
const server = http.createServer((req, res) => res.end("hi " + req.url)).listen(0, "127.0.0.1", async () => {
  const port = server.address().port;
  const r = await fetch(`http://127.0.0.1:${port}/x`, { headers: new fetch.Headers({ a: "1" }) });
  console.log(r.status, await r.text(), r instanceof fetch.Response);
  server.close();
  try { await fetch(`http://127.0.0.1:${port}/y`); } catch (e) { console.log(e.name, e.type, typeof e.code, e instanceof fetch.FetchError, e instanceof Error, e.message.startsWith(`request to http://127.0.0.1:${port}/y failed, reason: `)); }
  const c = new AbortController();
  c.abort();
  try { await fetch(`http://127.0.0.1:${port}/`, { signal: c.signal }); } catch (e) { console.log(e.name, e.type, e instanceof fetch.AbortError); }
  // A signal aborted with a reason of its own (AbortSignal.timeout's is a TimeoutError) still gives the package's AbortError.
  try { await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.abort(new Error("own reason")) }); } catch (e) { console.log(e.name, e.type, e.message); }
  const iso = require("isomorphic-fetch");
  const vercel = require("@vercel/fetch");
  console.log(typeof iso, typeof vercel(fetch), typeof vercel());
});
JS
check_kiv node_fetch 0 'function true true function true false
200 hi /x true
FetchError system string true true true
AbortError aborted true
AbortError aborted The operation was aborted.
function function function' "" fetch.cjs

cat > named.mjs <<'JS'
import fetch, { Headers, Request, Response, FetchError, AbortError, isRedirect } from "node-fetch";
console.log(typeof fetch, new Headers({ b: "2" }).get("b"), new Request("http://x/").url, new Response("r").status, new FetchError("m", "t").type, new AbortError("m").name, isRedirect(308));
JS
check_kiv named_exports 0 'function 2 http://x/ 200 t AbortError true' "" named.mjs

# Bodies node-fetch takes that fetch does not: a stream of the old interface, which flows only once
# piped (form-data's is one: its boundary names the type, its known length the Content-Length),
# and a Readable, sent chunked.
cat > stream_bodies.cjs <<'JS'
const fetch = require("node-fetch");
const http = require("http");
const { Stream, Readable } = require("stream");
const oldStream = (parts, formLike) => {
  const stream = new Stream();
  stream.pipe = function (destination) {
    Stream.prototype.pipe.call(this, destination);
    setImmediate(() => { for (const part of parts) this.emit("data", Buffer.from(part)); this.emit("end"); });
    return destination;
  };
  if (formLike) {
    stream.getBoundary = () => "XYZ";
    stream.hasKnownLength = () => true;
    stream.getLengthSync = () => parts.join("").length;
  }
  return stream;
};
const server = http.createServer((request, response) => {
  let body = "";
  request.on("data", (chunk) => { body += chunk; });
  request.on("end", () => response.end([request.headers["content-type"], request.headers["content-length"], request.headers["transfer-encoding"], body].join(" ")));
}).listen(0, "127.0.0.1", async () => {
  const url = `http://127.0.0.1:${server.address().port}/`;
  for (const [label, body] of [["form", oldStream(["--XYZ\n", "part\n--XYZ--"], true)], ["old", oldStream(["a", "b"], false)], ["readable", Readable.from(["r1", "r2"])]])
    console.log(label, await (await fetch(url, { method: "POST", body })).text());
  server.close();
});
JS
check_kiv stream_bodies 0 'form multipart/form-data;boundary=XYZ 18  --XYZ
part
--XYZ--
old   chunked ab
readable   chunked r1r2' "" stream_bodies.cjs

cat > undici.mjs <<'JS'
import { fetch, Response, Request, Headers, FormData, File, URL as U, AbortSignal as A, URLSearchParams as S,
  WebSocket, CloseEvent, ErrorEvent, MessageEvent } from "undici";
const table = { fetch, Response, Request, Headers, FormData, File, URL: U, AbortSignal: A, URLSearchParams: S, WebSocket, CloseEvent, ErrorEvent, MessageEvent };
for (const [name, value] of Object.entries(table))
  console.log(name, typeof value, value.name, value === globalThis[name]);
const m = new MessageEvent("message", { data: { a: 1 }, origin: "o", lastEventId: "7" });
const c = new CloseEvent("close", { code: 4000, reason: "bye", wasClean: true });
const e = new ErrorEvent("error", { message: "m", error: 5, filename: "f", lineno: 2, colno: 3 });
console.log(m.type, m.data.a, m.origin, m.lastEventId, m instanceof Event);
console.log(c.type, c.code, c.reason, c.wasClean, c instanceof Event);
console.log(e.type, e.message, e.error, e.filename, e.lineno, e.colno, e instanceof Event);
JS
check_kiv undici_exports 0 'fetch function fetch true
Response function Response true
Request function Request true
Headers function Headers true
FormData function FormData true
File function File true
URL function URL true
AbortSignal function AbortSignal true
URLSearchParams function URLSearchParams true
WebSocket function WebSocket true
CloseEvent function CloseEvent true
ErrorEvent function ErrorEvent true
MessageEvent function MessageEvent true
message 1 o 7 true
close 4000 bye true true
error m 5 f 2 3 true' "" undici.mjs

cat > undici_replaced.cjs <<'JS'
const saved = { WebSocket, CloseEvent, ErrorEvent, MessageEvent };
for (const name of Object.keys(saved)) globalThis[name] = undefined;
const undici = require("undici");
for (const name of Object.keys(saved)) {
  const value = undici[name];
  const own = Object.getOwnPropertyDescriptor(undici, name);
  console.log(name, value === saved[name], "value" in own, own.enumerable, undici[name] === value);
}
JS
check_kiv undici_replaced_globals 0 'WebSocket true true true true
CloseEvent true true true true
ErrorEvent true true true true
MessageEvent true true true true' "" undici_replaced.cjs
exit $((failures > 0))
