// Raw requests over a socket, one connection each: the status line of the final answer, what the
// handler saw (URL host, path and query, body) and whether the connection stays open: "open" when a
// second request on it is answered 200, "then <status>" for another answer, "silent" for none.
// Run as `kiv serve_raw_requests.js kiv` (Kiv.serve), `kiv ... http` (node:http's server under kiv;
// over the native HTTP core unless KIV_NODE_HTTP_NATIVE=0) or `node ... http` (node's own), each
// checked against its column.
const net = require("net");
const underKiv = typeof Kiv !== "undefined";
const serve = underKiv && process.argv[2] === "kiv";
const native = underKiv && !serve && process.env.KIV_NODE_HTTP_NATIVE !== "0";

// [name, bytes, Kiv.serve's answer, node's answer when it differs, why they differ, node:http's
// answer over kiv's native core when that differs from node's]; answers read "status | view |
// open"; node:http under kiv (node:net) answers as node. A request the native core refuses gets
// node's short answer for its error (node:http's client-error routine answers it on both roads).
const hostRule = "Kiv.serve makes the URL from Host: one valid authority (RFC 9110 7.2), else 400";
const cases = [
  ["plain", "GET /public?x HTTP/1.1\r\nHost: a\r\n\r\n", "200 OK | a /public?x | open"],
  ["Host with a path", "GET /public HTTP/1.1\r\nHost: a/admin?\r\n\r\n", "400 Bad Request | - | closed", "200 OK | a /public | open", hostRule],
  ["Host with a fragment", "GET /public HTTP/1.1\r\nHost: a/admin#\r\n\r\n", "400 Bad Request | - | closed", "200 OK | a /public | open", hostRule],
  ["Host with user", "GET /public HTTP/1.1\r\nHost: u@a\r\n\r\n", "400 Bad Request | - | closed", "200 OK | a /public | open", hostRule],
  ["Host with a space", "GET /public HTTP/1.1\r\nHost: a b\r\n\r\n", "400 Bad Request | - | closed", "200 OK | (no URL) /public | open", hostRule],
  ["Host percent-encoded", "GET /public HTTP/1.1\r\nHost: a%2fb\r\n\r\n", "400 Bad Request | - | closed", "200 OK | (no URL) /public | open", hostRule],
  ["Host with a bad port", "GET /public HTTP/1.1\r\nHost: a:80x\r\n\r\n", "400 Bad Request | - | closed", "200 OK | (no URL) /public | open", hostRule],
  ["empty Host", "GET /public HTTP/1.1\r\nHost: \r\n\r\n", "400 Bad Request | - | closed", "200 OK | (no URL) /public | open", hostRule],
  ["two Hosts", "GET /public HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "400 Bad Request | - | closed", "200 OK | a /public | open", "RFC 9112 3.2: more than one Host is 400"],
  ["Host and port", "GET /public HTTP/1.1\r\nHost: a:8080\r\n\r\n", "200 OK | a:8080 /public | open"],
  ["Host IPv6", "GET /public HTTP/1.1\r\nHost: [::1]:81\r\n\r\n", "200 OK | [::1]:81 /public | open"],
  ["no Host", "GET /public HTTP/1.1\r\n\r\n", "400 Bad Request | - | closed"],
  ["no Host, HTTP/1.0", "GET /public HTTP/1.0\r\n\r\n", "200 OK | 127.0.0.1:PORT /public | closed", "200 OK | none /public | closed", "the server's own address stands for the missing Host"],
  ["absolute target", "GET http://t/admin?x HTTP/1.1\r\nHost: a\r\n\r\n", "200 OK | t /admin?x | open"],
  ["absolute target, upper-case scheme", "GET HTTP://t/admin HTTP/1.1\r\nHost: a\r\n\r\n", "200 OK | t /admin | open"],
  ["absolute target with user", "GET http://u@t/admin HTTP/1.1\r\nHost: a\r\n\r\n", "400 Bad Request | - | closed", "200 OK | t /admin | open", "RFC 9110 4.2.4: user information in an http URI is an error"],
  ["fragment in the target", "GET /public#/../admin HTTP/1.1\r\nHost: a\r\n\r\n", "400 Bad Request | - | closed", "200 OK | a /public | open", "RFC 9112 3.2: no fragment in a target; the router would read another path than the URL has"],
  ["chunked body with trailer", "POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n", "200 OK | a /c hello | open"],
  ["CONNECT", "CONNECT evil.example:443 HTTP/1.1\r\nHost: evil.example:443\r\n\r\n", "200 OK | evil.example:443 / | silent", "no answer | - | closed", "Kiv.serve hands CONNECT to fetch() and the connection becomes a tunnel; node:http without a 'connect' listener closes"],
  ["OPTIONS *", "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n", "200 OK | a / | open", "200 OK | a /* | open", "the URL of OPTIONS * has the path / (RFC 9112 3.3); node hands on '*'"],
  ["lower-case method", "get / HTTP/1.1\r\nHost: a\r\n\r\n", "400 Bad Request | - | closed"],
  ["unknown method", "FOO / HTTP/1.1\r\nHost: a\r\n\r\n", "400 Bad Request | - | closed"],
  ["HTTP/0.9", "GET /\r\n", "400 Bad Request | - | closed", "no answer | - | silent", "no HTTP/0.9: refused at once, where node waits for its head timeout",
    "400 Bad Request | - | closed"],
  ["bare LF", "GET / HTTP/1.1\nHost: a\n\n", "400 Bad Request | - | closed"],
  ["HTTP/1.2", "GET /v HTTP/1.2\r\nHost: a\r\n\r\n", "200 OK | a /v | open", "400 Bad Request | - | closed", "RFC 9110 2.5: a later minor version is read as the latest the server has, 1.1; node refuses it"],
  ["HTTP/2.0 on HTTP/1", "GET /v HTTP/2.0\r\nHost: a\r\n\r\n", "505 HTTP Version Not Supported | - | closed", "200 OK | a /v | closed", "RFC 9110 15.6.6: 505 names a major version the server does not speak; node's parser reads HTTP/2.0 in HTTP/1's syntax, answers and closes"],
  ["Expect other than 100-continue", "GET / HTTP/1.1\r\nHost: a\r\nExpect: 42-fail\r\n\r\n", "417 Expectation Failed | - | open"],
  ["Expect: 100-continue", "POST / HTTP/1.1\r\nHost: a\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\nab", "200 OK | a / ab | open"],
  ["chunked twice", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", "400 Bad Request | - | closed"],
  ["gzip, chunked", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "200 OK | a / | open"],
  ["two equal Content-Length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", "400 Bad Request | - | closed"],
  ["pipelined", "GET /one HTTP/1.1\r\nHost: a\r\n\r\nGET /two HTTP/1.1\r\nHost: a\r\n\r\n", "200 OK | a /one | open"],
];

async function start() {
  if (serve) {
    const server = Kiv.serve({
      hostname: "127.0.0.1", port: 0, development: false,
      async fetch(req) {
        const url = new URL(req.url);
        return new Response(url.host + " " + url.pathname + url.search + " " + (req.body ? await req.text() : ""));
      },
    });
    return { port: server.port, stop: () => server.stop(true) };
  }
  const server = require("http").createServer((req, res) => {
    let body = "";
    req.setEncoding("latin1");
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      let seen;
      try {
        const url = new URL(req.url, "http://" + (req.headers.host ?? "none"));
        seen = url.host + " " + url.pathname + url.search;
      } catch {
        seen = "(no URL) " + req.url;
      }
      res.end(seen + " " + body);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { port: server.address().port, stop: () => { server.closeAllConnections(); server.close(); } };
}

// One final answer (1xx skipped) at the start of `text`: { status, body, rest }, or null while
// it is incomplete.
function answerOf(text) {
  for (;;) {
    const end = text.indexOf("\r\n\r\n");
    if (end < 0) return null;
    const head = text.slice(0, end);
    let rest = text.slice(end + 4);
    const status = head.split("\r\n")[0].replace(/^HTTP\/1\.[01] /, "");
    if (/^1\d\d/.test(status)) { text = rest; continue; }
    if (/\r\ntransfer-encoding: *chunked/i.test(head)) {
      let body = "";
      for (;;) {
        const line = rest.indexOf("\r\n");
        if (line < 0) return null;
        const size = parseInt(rest.slice(0, line), 16);
        if (rest.length < line + 2 + size + 2) return null;
        body += rest.slice(line + 2, line + 2 + size);
        rest = rest.slice(line + 2 + size + 2);
        if (size === 0) return { status, body, rest };
      }
    }
    const length = /\r\ncontent-length: *(\d+)/i.exec(head);
    // No framing (an HTTP/1.0 answer): the body runs to the close.
    if (!length) return { status, body: rest, rest: "", toClose: true };
    if (rest.length < Number(length[1])) return null;
    return { status, body: rest.slice(0, Number(length[1])), rest: rest.slice(Number(length[1])) };
  }
}

// A connection that neither answers nor closes within `quiet` ms is "silent".
function send(port, bytes, quiet) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1", () => socket.write(bytes, "latin1"));
    let text = "", first = null, done = false;
    // open: a second request on the connection is answered 200; else what came instead.
    const finish = (open) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      socket.destroy();
      const view = first ? first.body.replace(/ $/, "").replace(":" + port, ":PORT") : "";
      resolve((first ? first.status : "no answer") + " | " + (view || "-") + " | " + (open === true ? "open" : open || "closed"));
    };
    const timer = setTimeout(() => finish("silent"), quiet);
    socket.on("data", (data) => {
      text += data.toString("latin1");
      if (first && first.toClose) {
        first.body += text;
        text = "";
        return;
      }
      if (!first) {
        first = answerOf(text);
        if (!first) return;
        text = first.rest;
        if (first.toClose) return;
        // Whether the connection takes another request.
        socket.write("GET /again HTTP/1.1\r\nHost: a\r\n\r\n");
      }
      const second = answerOf(text);
      if (second) finish(second.status.startsWith("200") ? true : "then " + second.status);
    });
    socket.on("error", () => {});
    socket.on("close", () => finish(false));
  });
}

(async () => {
  const server = await start();
  let failed = 0;
  for (const [name, bytes, expected, nodeAnswer, why, nativeAnswer] of cases) {
    const want = serve ? expected : (native && nativeAnswer) || (nodeAnswer ?? expected);
    // Only a connection expected to stay silent waits the quiet time out.
    const got = await send(server.port, bytes, want.endsWith("silent") ? 1500 : 20000);
    if (got !== want) {
      failed++;
      console.log(`${name}: got "${got}", want "${want}"`);
    } else {
      console.log(`${name}: ${got}` + (serve && why ? `   (node: ${nodeAnswer}; ${why})` : ""));
    }
  }
  server.stop();
  process.exit(failed ? 1 : 0);
})();
