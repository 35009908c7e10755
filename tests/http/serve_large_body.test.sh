# Large served bodies that outrun the socket (bytes, a Blob, a stream of large chunks, direct
# writes large and small, a written buffer reused at once) reach a slow reader whole and in order,
# and the server does not pile the unsent rest up in memory.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60

cat > server.mjs <<'JS'
import fs from "node:fs";
const size = 48 << 20;
// Each 4 KiB block starts with its index, so a lost, doubled or moved block shows.
const body = new Uint8Array(size);
const view = new DataView(body.buffer);
for (let at = 0; at < size; at += 4096) {
  body.fill((at >> 12) * 31 & 255, at, at + 4096);
  view.setUint32(at, at >> 12);
}
fs.writeFileSync("expected.bin", body);
const peak = () => Number(/VmHWM:\s*(\d+)/.exec(fs.readFileSync("/proc/self/status", "utf8"))[1]);
const odd = (3 << 20) + 5;
const routes = {
  bytes: () => body,
  blob: () => new Blob([body]),
  stream: () => {
    let sent = 0;
    return new ReadableStream({ pull(c) { if (sent >= size) return c.close(); c.enqueue(body.subarray(sent, sent + odd + (5 << 20))); sent += odd + (5 << 20); } });
  },
  direct: () => new ReadableStream({ type: "direct", async pull(c) { c.write(body); await c.end(); } }),
  // Large and small writes in turn, some flushed and waited for, ended while a part is still out.
  mixed: () => new ReadableStream({ type: "direct", async pull(c) {
    let at = 0, i = 0;
    while (at < size) {
      const n = Math.min(size - at, i % 3 === 0 ? odd : 100 + i);
      c.write(body.subarray(at, at + n));
      at += n;
      if (i++ % 7 === 6) await c.flush(true);
    }
    c.end();
  } }),
  // One buffer overwritten right after each write: what was written must go, not what is there now.
  reused: () => new ReadableStream({ type: "direct", pull(c) {
    const buffer = new Uint8Array(odd);
    for (let at = 0; at < size; at += odd) {
      const n = Math.min(odd, size - at);
      buffer.set(body.subarray(at, at + n));
      c.write(buffer.subarray(0, n));
      buffer.fill(0);
    }
    c.end();
  } }),
};
let start = peak();
const tls = process.argv[2] === "tls" ? { key: fs.readFileSync("key.pem", "utf8"), cert: fs.readFileSync("cert.pem") } : undefined;
const server = Kiv.serve({ hostname: "127.0.0.1", port: 0, tls, fetch(req) {
  const name = new URL(req.url).pathname.slice(1);
  if (name === "rss") return new Response(String(peak() - start));
  // The peak starts again from now (clear_refs 5 resets it).
  if (name === "reset") { Kiv.gc(true); fs.writeFileSync("/proc/self/clear_refs", "5"); start = peak(); return new Response("ok"); }
  return new Response(routes[name]());
} });
console.log(server.port);
JS
"$KIV" server.mjs > server.txt 2> server.err &
servers+=($!)
wait_for_lines server.txt 1 || { echo "server did not start"; cat server.err; exit 1; }
port=$(head -1 server.txt)
for name in bytes blob stream direct mixed reused; do
  curl -s --limit-rate 200M -o "$name.bin" "http://127.0.0.1:$port/$name"
  cmp -s "$name.bin" expected.bin || { echo "$name: $(wc -c < "$name.bin") bytes, not the body sent"; failures=$((failures + 1)); }
  rm -f "$name.bin"
done

# A fetch reader that pauses now and then, in another process.
cat > reader.mjs <<'JS'
import fs from "node:fs";
import crypto from "node:crypto";
const [port, name] = process.argv.slice(2);
const hash = crypto.createHash("sha256");
let chunks = 0;
for await (const chunk of (await fetch(`http://127.0.0.1:${port}/${name}`)).body) {
  hash.update(chunk);
  if (++chunks % 64 === 0) await new Promise((r) => setTimeout(r, 5));
}
console.log(hash.digest("hex") === crypto.createHash("sha256").update(fs.readFileSync("expected.bin")).digest("hex"));
JS
for name in bytes direct; do
  got=$("$KIV" reader.mjs "$port" "$name" 2>&1)
  [ "$got" = true ] || { echo "paused reader of $name: $got"; failures=$((failures + 1)); }
done

# 48 MiB to a slow reader: the server's peak must not grow by a copy of the unsent rest (it grew by
# about 43 MB when the rest waited in the socket's buffer; the copies a Response or a direct write
# makes reuse the pages the earlier requests freed).
for name in bytes direct stream; do
  curl -s "http://127.0.0.1:$port/reset" > /dev/null
  curl -s --limit-rate 100M -o /dev/null "http://127.0.0.1:$port/$name"
  grown=$(curl -s "http://127.0.0.1:$port/rss")
  [ "$grown" -lt 24000 ] || { echo "$name: server peak grew by $grown KB"; failures=$((failures + 1)); }
done

# The same over TLS, where a partial write is the TLS layer's.
if command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 -subj "/CN=localhost" \
    -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
  "$KIV" server.mjs tls > tls.txt 2> tls.err &
  servers+=($!)
  wait_for_lines tls.txt 1 || { echo "TLS server did not start"; cat tls.err; exit 1; }
  port=$(head -1 tls.txt)
  for name in bytes blob stream mixed reused; do
    curl -s --cacert cert.pem --limit-rate 200M -o "$name.bin" "https://127.0.0.1:$port/$name"
    cmp -s "$name.bin" expected.bin || { echo "TLS $name: $(wc -c < "$name.bin") bytes, not the body sent"; failures=$((failures + 1)); }
    rm -f "$name.bin"
  done
fi
exit $((failures > 0))
