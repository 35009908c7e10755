# Kiv.serve in development mode against its own fetch client: a handler that fails gets the HTML
# error page (its data decoded and drawn by the page's own scripts in a stub document; after the bytes
# a failed stream already sent, too, where production cuts the connection), a missing response the
# welcome page (gzip HTML for a browser navigation, a text line otherwise), while the
# error handler and production mode keep their answers. Also server.url for each kind of address
# and the argument errors of server.timeout and server.upgrade.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > pages.mjs <<'JS'
import vm from "node:vm";
import zlib from "node:zlib";
const handler = (req) => {
  const path = new URL(req.url).pathname;
  if (path === "/throw") throw new TypeError("boom");
  if (path === "/reject") return Promise.reject(new RangeError("late"));
  if (path === "/string") throw "plain";
  if (path === "/number") return 5;
  if (path === "/stream") {
    let sent = false;
    return new Response(new ReadableStream({ async pull(c) {
      if (!sent) { sent = true; c.enqueue(new TextEncoder().encode("hello")); return; }
      await Kiv.sleep(10);
      c.error(new Error("mid-stream"));
    } }));
  }
  return undefined;
};
const dev = Kiv.serve({ hostname: "127.0.0.1", port: 0, development: true, fetch: handler });
const handled = Kiv.serve({ hostname: "127.0.0.1", port: 0, development: true, fetch: handler, error: (e) => new Response("handled " + e.message, { status: 502 }) });
const prod = Kiv.serve({ hostname: "127.0.0.1", port: 0, development: false, fetch: handler });

// Runs the page's module script in a context whose document holds just enough to draw the overlay.
function drawPage(html) {
  const blob = html.match(/<script id="__kivfallback" type="binary\/mereth">\s*(\S*)\s*<\/script>/)[1];
  const script = html.match(/<script type="module" async>([\s\S]*)<\/script>/)[1];
  const texts = [];
  const element = (tag) => ({ tag, children: [], style: {}, set textContent(v) { texts.push(v); }, append(...c) { for (const x of c) typeof x === "string" ? texts.push(x) : this.children.push(x); }, appendChild(c) { this.children.push(c); }, attachShadow(o) { this.mode = o.mode; return this; } });
  const body = element("body");
  const style = element("style");
  const context = {
    atob, TextDecoder, Uint8Array, DataView, Symbol,
    document: { body, getElementById: (id) => (id === "__kivfallback" ? { textContent: blob } : null), createElement: element, querySelector: () => style },
  };
  context.globalThis = context;
  vm.runInNewContext(script, context);
  const host = body.children[0];
  return { data: context.__KIV_DATA__, shadow: host.mode, styled: host.children[0] === style, texts };
}

const cases = [
  [dev, "/throw", {}], [dev, "/reject?q=1", {}], [dev, "/string", {}],
  [dev, "/none", {}], [dev, "/none", { "sec-fetch-dest": "document" }], [dev, "/number", {}],
  [handled, "/throw", {}], [prod, "/throw", {}], [prod, "/none", { "sec-fetch-dest": "document" }],
  [dev, "/stream", {}], [prod, "/stream", {}],
];
for (const [server, path, headers] of cases) {
  const r = await fetch(new URL(path, server.url), { headers, decompress: false });
  const kind = server === dev ? "dev" : server === handled ? "handled" : "prod";
  let bytes;
  try {
    bytes = Buffer.from(await r.arrayBuffer());
  } catch (e) {
    console.log(kind, path, r.status, "cut short:", e.message.split(".")[0]);
    continue;
  }
  console.log(kind, path, r.status, r.headers.get("content-type"), r.headers.get("content-encoding"), (r.headers.get("content-length") ?? String(bytes.length)) == bytes.length);
  if (path === "/stream") {
    const text = bytes.toString();
    console.log(" ", JSON.stringify(text.slice(0, 20)));
    const { message, problems } = drawPage(text).data;
    console.log(" ", JSON.stringify({ message, code: problems.code, name: problems.name, exceptions: problems.exceptions.map((e) => [e.name, e.message]) }));
  } else if (r.headers.get("content-type") === "text/html;charset=utf-8" && r.status === 500) {
    const page = drawPage(bytes.toString());
    const { message, reason, cwd, problems } = page.data;
    console.log(" ", JSON.stringify({ message, reason, cwd: cwd === process.cwd(), name: problems.name, exceptions: problems.exceptions.map((e) => [e.name, e.message]), build: problems.build }));
    console.log(" ", page.shadow, page.styled, JSON.stringify(page.texts).split(process.cwd()).join("CWD"));
  } else if (r.headers.get("content-encoding") === "gzip") {
    console.log(" ", /<title>Welcome to Kiv!<\/title>/.test(zlib.gunzipSync(bytes).toString()));
  } else {
    console.log(" ", JSON.stringify(bytes.toString()));
  }
}
for (const server of [dev, handled, prod]) server.stop(true);
JS
check_run pages 0 'dev /throw 500 text/html;charset=utf-8 null true
  {"message":"GET - /throw failed","reason":8,"cwd":true,"name":"ExceptionOcurred","exceptions":[["TypeError","boom"]],"build":{"warnings":0,"errors":0,"msgs":[]}}
  closed true ["GET - /throw failed","1 error","TypeError",": boom","at handler (CWD/pages.mjs:5:32)"]
dev /reject?q=1 500 text/html;charset=utf-8 null true
  {"message":"GET - /reject?q=1 failed","reason":8,"cwd":true,"name":"ExceptionOcurred","exceptions":[["RangeError","late"]],"build":{"warnings":0,"errors":0,"msgs":[]}}
  closed true ["GET - /reject?q=1 failed","1 error","RangeError",": late","at handler (CWD/pages.mjs:6:49)"]
dev /string 500 text/html;charset=utf-8 null true
  {"message":"GET - /string failed","reason":8,"cwd":true,"name":"ExceptionOcurred","exceptions":[[null,"plain"]],"build":{"warnings":0,"errors":0,"msgs":[]}}
  closed true ["GET - /string failed","1 error","error",": plain"]
dev /none 200 text/plain;charset=utf-8 null true
  "Welcome to Kiv! To get started, return a Response object."
dev /none 200 text/html;charset=utf-8 gzip true
  true
dev /number 200 text/plain;charset=utf-8 null true
  "Welcome to Kiv! To get started, return a Response object."
handled /throw 502 text/plain;charset=utf-8 null true
  "handled boom"
prod /throw 500 text/plain null true
  "Something went wrong!"
prod /none 204 null null true
  ""
dev /stream 200 null null true
  "hello<!doctype html>"
  {"message":"Stream error during server-side rendering","code":500,"name":"StreamError","exceptions":[["Error","mid-stream"]]}
prod /stream 200 cut short: The socket connection was closed unexpectedly' "GET - /reject?q=1 failed" pages.mjs
# Standard error has each failure with the request line after it.
grep -q "boom" "$work/pages.err" && grep -qx "GET - /throw failed" "$work/pages.err" \
  || { echo "pages: standard error lacks the error or its request line:"; cat "$work/pages.err"; failures=$((failures + 1)); }

cat > url.mjs <<'JS'
const answer = () => new Response("");
for (const options of [{}, { hostname: "127.0.0.1" }, { hostname: "::1" }, { hostname: "0.0.0.0" }, { unix: "./url.sock" }]) {
  const server = Kiv.serve({ port: 0, ...options, fetch: answer });
  console.log(server.url.href.replace(/:\d+\/$/, ":PORT/").replace(process.cwd(), "CWD"));
  server.stop(true);
}
try { Kiv.serve({ port: 0, baseURI: "http://user:pass@example.com/", fetch: answer }); } catch (e) { console.log(e.message); }
const server = Kiv.serve({ port: 0, fetch: answer });
for (const args of [[], [new Request("http://a/")], [undefined, 5], [{}, 5], [new Request("http://a/"), "5"], [new Request("http://a/"), 5]]) {
  try { console.log(server.timeout(...args)); } catch (e) { console.log(e.name, e.code, e.message); }
}
server.stop(true);
// upgrade's option errors need a request that could be upgraded: a WebSocket handshake over a raw socket.
const sockets = Kiv.serve({ hostname: "127.0.0.1", port: 0, websocket: { message() {} }, fetch(request, srv) {
  for (const args of [[], [{}], [new Request("http://a/")], [request, 5], [request, { headers: 5 }]]) {
    try { console.log(srv.upgrade(...args)); } catch (e) { console.log(e.name, e.code, e.message); }
  }
  return new Response("no upgrade");
} });
const { connect } = await import("node:net");
await new Promise((resolve) => {
  const socket = connect(sockets.port, "127.0.0.1", () => socket.write("GET / HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
  socket.on("data", (d) => { console.log(String(d).split("\r\n")[0]); socket.destroy(); resolve(); });
});
try { server.upgrade(new Request("http://a/")); } catch (e) { console.log(e.message); }
sockets.stop(true);
const unix = Kiv.serve({ unix: "./timeout.sock", fetch: answer });
console.log(unix.timeout(new Request("http://a/"), 5));
unix.stop(true);
JS
check_run url 0 "http://localhost:PORT/
http://127.0.0.1:PORT/
http://[::1]:PORT/
http://0.0.0.0:PORT/
unix://./url.sock
baseURI can't have a username or password
TypeError ERR_MISSING_ARGS Not enough arguments to 'timeout'. Expected 2, got 0.
TypeError ERR_MISSING_ARGS Not enough arguments to 'timeout'. Expected 2, got 1.
TypeError ERR_MISSING_ARGS Not enough arguments to 'timeout'. Expected 2, got 2.
TypeError ERR_INVALID_ARG_TYPE timeout() requires a Request object
Error undefined timeout() requires a number
undefined
TypeError ERR_INVALID_ARG_TYPE Missing argument
TypeError ERR_INVALID_ARG_TYPE upgrade requires a Request object
false
TypeError ERR_INVALID_ARG_TYPE upgrade options must be an object
TypeError ERR_INVALID_ARG_TYPE upgrade options.headers must be a Headers or an object
HTTP/1.1 200 OK
To enable websocket support, set the \"websocket\" object in Kiv.serve({})
null" "" url.mjs

# A request nobody answers is cut off at the server's idle limit. A development server on the
# default limit then warns once (two hung requests, one line); one with its own idleTimeout and a
# production server stay quiet. Two runs at once, plain and with colours forced.
cat > idle.mjs <<'JS'
import { connect } from "node:net";
const never = () => new Promise(() => {});
const servers = [
  Kiv.serve({ hostname: "127.0.0.1", port: 0, development: true, fetch: never }),
  Kiv.serve({ hostname: "127.0.0.1", port: 0, development: true, idleTimeout: 1, fetch: never }),
  Kiv.serve({ hostname: "127.0.0.1", port: 0, development: false, fetch: never }),
];
const closed = (port) => new Promise((resolve) => {
  const socket = connect(port, "127.0.0.1", () => socket.write("GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
  socket.on("close", resolve);
  socket.on("error", () => {});
});
await Promise.all([closed(servers[0].port), closed(servers[0].port), closed(servers[1].port), closed(servers[2].port)]);
for (const server of servers) server.stop(true);
console.log("all closed");
JS
check_timeout=40
(failures=0; check_run idle 0 "all closed" "" idle.mjs; exit $failures) &
idle_plain=$!
(failures=0; FORCE_COLOR=1 check_run idle_color 0 "all closed" "" idle.mjs; exit $failures) &
idle_color=$!
wait $idle_plain || failures=$((failures + 1))
wait $idle_color || failures=$((failures + 1))
warning='Kiv.serve() timed out a request after 10 seconds. Pass `idleTimeout` to configure.'
[ "$(cat "$work/idle.err")" = "warn: $warning" ] || { echo "idle: standard error:"; cat "$work/idle.err"; failures=$((failures + 1)); }
[ "$(cat "$work/idle_color.err")" = $'\e[33mwarn\e[0m\e[2m:\e[0m '"$warning" ] || { echo "idle_color: standard error:"; cat -v "$work/idle_color.err"; failures=$((failures + 1)); }

exit $((failures > 0))
