# Kiv.serve under bad input and faults, with raw sockets from node: malformed request lines and
# headers (cases of the llhttp fixtures), an oversized head, bodies over maxRequestBodySize (declared
# and chunked), a client that goes away mid-response (the request's signal aborts, the response
# stream is cancelled, nothing stays pending), a per-request timeout; the server keeps answering.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > server.mjs <<'JS'
const server = Kiv.serve({
  development: false,
  hostname: "127.0.0.1",
  port: 0,
  maxRequestBodySize: 1000,
  async fetch(req, srv) {
    const path = new URL(req.url).pathname;
    if (path === "/upload") return new Response("got " + (await req.text()).length);
    if (path === "/pending") return Response.json({ requests: srv.pendingRequests });
    if (path === "/hang") {
      req.signal.addEventListener("abort", () => console.log("signal aborted", req.signal.aborted));
      return new Response(new ReadableStream({
        async pull(c) { c.enqueue("tick\n"); await Kiv.sleep(20); },
        cancel() { console.log("stream cancelled"); },
      }));
    }
    if (path === "/timeout") {
      srv.timeout(req, 1);
      req.signal.addEventListener("abort", () => console.log("timed out request aborted"));
      return new Promise(() => {});
    }
    return new Response("ok");
  },
});
console.log(server.port);
JS
"$KIV" server.mjs > out.txt 2> server.err &
server_pid=$!
wait_for_lines out.txt 1 || { echo "server did not start"; cat server.err; exit 1; }
port=$(head -1 out.txt)

cat > client.js <<'JS'
const net = require("net");
const port = Number(process.argv[2]);
// Sends raw bytes, answers the first response line (or "closed" when none came).
function raw(bytes, { keep = false } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1", () => socket.write(bytes));
    let data = "";
    socket.on("data", (d) => { data += d; if (keep && data.includes("\r\n\r\n")) socket.destroy(); });
    socket.on("error", () => {});
    socket.on("close", () => resolve(data ? data.split("\r\n")[0] : "closed"));
    if (!keep) setTimeout(() => socket.end(), 300);
  });
}
(async () => {
  const cases = [
    ["ice protocol", "GET /music/sweet/music ICE/1.0\r\nHost: example.com\r\n\r\n"],
    ["not http", "GET /music/sweet/music IHTTP/1.0\r\nHost: example.com\r\n\r\n"],
    ["space in header name", "GET / HTTP/1.1\r\nHo st: a\r\n\r\n"],
    ["bad content-length", "POST /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 1x\r\n\r\n"],
    ["two lengths", "POST /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"],
    ["oversized head", "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + "a".repeat(70000) + "\r\n\r\n"],
    ["declared body too large", "POST /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 5000\r\n\r\n"],
    ["chunked body too large", "POST /upload HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" + ("3e8\r\n" + "x".repeat(1000) + "\r\n").repeat(2) + "0\r\n\r\n"],
    ["body at the limit", "POST /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + "y".repeat(1000)],
  ];
  for (const [name, bytes] of cases)
    console.log(name + ": " + await raw(bytes));
  // A client that reads the head of a streamed answer and goes away.
  console.log("hang: " + await raw("GET /hang HTTP/1.1\r\nHost: a\r\n\r\n", { keep: true }));
  await new Promise((r) => setTimeout(r, 300));
  const timed = Date.now();
  console.log("timeout: " + await raw("GET /timeout HTTP/1.1\r\nHost: a\r\n\r\n", { keep: true }));
  console.log("timeout within 10 s:", Date.now() - timed < 10000);
  const pending = await (await fetch(`http://127.0.0.1:${port}/pending`)).text();
  console.log("pending after faults: " + pending);
  console.log("still answers: " + await (await fetch(`http://127.0.0.1:${port}/`)).text());
})();
JS
got=$(timeout 60 node client.js "$port")
want='ice protocol: HTTP/1.1 505 HTTP Version Not Supported
not http: HTTP/1.1 505 HTTP Version Not Supported
space in header name: HTTP/1.1 400 Bad Request
bad content-length: HTTP/1.1 400 Bad Request
two lengths: HTTP/1.1 400 Bad Request
oversized head: HTTP/1.1 431 Request Header Fields Too Large
declared body too large: HTTP/1.1 413 Request Entity Too Large
chunked body too large: HTTP/1.1 413 Request Entity Too Large
body at the limit: HTTP/1.1 200 OK
hang: HTTP/1.1 200 OK
timeout: closed
timeout within 10 s: true
pending after faults: {"requests":1}
still answers: ok'
if [ "$got" != "$want" ]; then
  printf 'faults:\n--- got:\n%s\n--- wanted:\n%s\n' "$got" "$want"
  failures=$((failures + 1))
fi
kill "$server_pid"; wait "$server_pid" 2>/dev/null
server_log=$(tail -n +2 out.txt | sort)
[ "$server_log" = $'signal aborted true\nstream cancelled\ntimed out request aborted' ] || { printf 'server log:\n%s\n' "$server_log"; failures=$((failures + 1)); }
# A slow client reading a large streamed answer (the stream waits on back-pressure) and a large
# streamed upload read in chunks.
cat > slow.mjs <<'JS'
const chunk = new Uint8Array(1 << 16).fill(97);
let pulls = 0;
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  async fetch(req) {
    if (req.url.endsWith("/upload")) {
      let n = 0, chunks = 0;
      for await (const c of req.body) { n += c.byteLength; chunks++; }
      return new Response("received " + n + " " + (chunks > 1));
    }
    if (req.url.endsWith("/pulls")) return new Response(String(pulls));
    let sent = 0;
    return new Response(new ReadableStream({
      pull(c) { pulls++; if (sent >= 24 << 20) { c.close(); return; } sent += chunk.length; c.enqueue(chunk); },
    }));
  },
});
console.log(server.port);
JS
"$KIV" slow.mjs > slow.txt 2> slow.err &
server_pid=$!
wait_for_lines slow.txt 1 || { echo "server did not start"; cat slow.err; exit 1; }
port=$(head -1 slow.txt)
size=$(curl -s --limit-rate 16M "http://127.0.0.1:$port/" | wc -c)
[ "$size" = $((24 << 20)) ] || { echo "slow client got $size bytes"; failures=$((failures + 1)); }
pulls=$(curl -s "http://127.0.0.1:$port/pulls")
[ "$pulls" = 385 ] || { echo "the stream was pulled $pulls times"; failures=$((failures + 1)); }
head -c 30000000 /dev/zero > up.bin
got=$(curl -s --data-binary @up.bin "http://127.0.0.1:$port/upload")
[ "$got" = "received 30000000 true" ] || { echo "upload: $got"; failures=$((failures + 1)); }
kill "$server_pid"; wait "$server_pid" 2>/dev/null
exit $((failures > 0))
