# Kiv.serve request bodies on both roads: a body that arrives in the same read as its head is read
# whole, one that arrives later or in pieces streams. Each read method must give the same answer on
# either road, a body is used once, and a head that promises more bytes than the read holds waits
# for them. The client is raw node:net, so the split between head and body is the test's own.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > bodies.mjs <<'JS'
import net from "node:net";

async function describe(req) {
  switch (new URL(req.url).pathname) {
  case "/text": return await req.text();
  case "/json": return JSON.stringify(await req.json());
  case "/buffer": { const b = await req.arrayBuffer(); return b.constructor.name + " " + b.byteLength; }
  case "/bytes": { const b = await req.bytes(); return b.constructor.name + " " + b.length + " " + b[0] + " " + b[b.length - 1]; }
  case "/blob": { const b = await req.blob(); return b.size + " " + b.type; }
  case "/form": { const f = await req.formData(); return [...f].map(([k, v]) => k + "=" + v).join("&"); }
  case "/stream": {
    let n = 0;
    for await (const chunk of req.body) n += chunk.byteLength;
    return "streamed " + n + " " + req.bodyUsed;
  }
  case "/clone": { const c = req.clone(); return (await req.text()) + "|" + (await c.text()); }
  case "/twice": {
    await req.text();
    try { await req.text(); return "read twice"; } catch (e) { return e.constructor.name + " " + req.bodyUsed; }
  }
  case "/later": { await Kiv.sleep(30); return await req.text(); }
  case "/ignored": return "not read";
  }
  return "?";
}

const server = Kiv.serve({
  port: 0, hostname: "127.0.0.1", development: false,
  async fetch(req) { return new Response(await describe(req)); },
});

// Sends `parts` (strings; a number waits that many ms) on one connection, resolves with the bodies
// of the first `count` responses (or of those that came before the server closed it).
function exchange(parts, count = 1) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(server.port, "127.0.0.1");
    let data = "", bodies = [];
    socket.setEncoding("latin1");
    socket.on("close", () => resolve(bodies.join(" / ") + " (closed)"));
    socket.on("data", (chunk) => {
      data += chunk;
      bodies = [];
      let rest = data;
      while (true) {
        const end = rest.indexOf("\r\n\r\n");
        if (end < 0) break;
        const length = Number(/content-length: (\d+)/i.exec(rest.slice(0, end))?.[1] ?? 0);
        if (rest.length < end + 4 + length) break;
        bodies.push(rest.slice(end + 4, end + 4 + length));
        rest = rest.slice(end + 4 + length);
      }
      if (bodies.length >= count) {
        socket.destroy();
        resolve(bodies.join(" / "));
      }
    });
    socket.on("error", reject);
    (async () => {
      for (const part of parts) {
        if (typeof part === "number") await Kiv.sleep(part);
        else socket.write(Buffer.from(part, "latin1"));
      }
    })();
  });
}

const head = (path, length, type = "text/plain") =>
  `POST ${path} HTTP/1.1\r\nHost: x\r\nContent-Type: ${type}\r\nContent-Length: ${length}\r\n\r\n`;
const cases = [
  ["/text", "héllo wörld", "text/plain;charset=utf-8"],
  ["/json", '{"a":[1,2,{"b":null}]}', "application/json"],
  ["/buffer", "0123456789"],
  ["/bytes", "\x00\x01\xfe\xff"],
  ["/blob", "abc", "application/x-thing"],
  ["/form", "a=1&b=two+words", "application/x-www-form-urlencoded"],
  ["/stream", "x".repeat(5000)],
  ["/clone", "same"],
  ["/twice", "once"],
  ["/later", "kept"],
  ["/ignored", "unread"],
];
for (const [path, text, type] of cases) {
  const body = Buffer.from(text, path === "/bytes" ? "latin1" : "utf8").toString("latin1");
  const whole = await exchange([head(path, body.length, type) + body]);
  const split = await exchange([head(path, body.length, type), 40, body.slice(0, 2), 20, body.slice(2)]);
  console.log(path, whole === split ? "same" : "DIFFERENT " + JSON.stringify(split), JSON.stringify(Buffer.from(whole, "latin1").toString()));
}

// A body larger than one read, and a chunked one.
const big = "y".repeat(3 << 20);
console.log("big", await exchange([head("/buffer", big.length) + big]));
console.log("chunked", await exchange(["POST /text HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"]));
// The head promises more than the first read holds: the rest follows.
console.log("short", await exchange([head("/text", 10) + "01234", 50, "56789"]));
// Two requests with bodies in one write: each gets its own body.
console.log("pipelined", await exchange([head("/text", 3) + "one" + head("/json", 7) + '["two"]'], 2));
// Requests behind an answer that is still pending wait for it, in order.
console.log("pipelined behind a pending answer", await exchange([head("/later", 1) + "a" + head("/later", 1) + "b" + head("/text", 1) + "c"], 3));
server.stop(true);
JS
check_run bodies 0 '/text same "héllo wörld"
/json same "{\"a\":[1,2,{\"b\":null}]}"
/buffer same "ArrayBuffer 10"
/bytes same "Uint8Array 4 0 255"
/blob same "3 application/x-thing"
/form same "a=1&b=two words"
/stream same "streamed 5000 true"
/clone same "same|same"
/twice same "TypeError true"
/later same "kept"
/ignored same "not read"
big ArrayBuffer 3145728
chunked abcde
short 0123456789
pipelined one / ["two"]
pipelined behind a pending answer a / b / c' "" bodies.mjs

exit $((failures > 0))
