# Byte views that native code copies at once (dgram send, a child's stdin, spawnSync input, TLS over
# script streams, Kiv.serve bodies) read in place: sizes around 1000 bytes, where a typed array
# stops living in the collected heap, and around 64 KiB, fresh arrays and views at an offset, each
# arrives byte for byte. node gives the same answer for the node:* part.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null || { echo "openssl failed"; exit 1; }

cat > copies.cjs <<'JS'
const dgram = require("dgram");
const tls = require("tls");
const fs = require("fs");
const { spawn, spawnSync } = require("child_process");
const { Duplex } = require("stream");

const sizes = [999, 1000, 1001, 65535, 65536, 65537];
function pattern(size, seed) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 7 + seed) & 0xff;
  return bytes;
}
// A fresh typed array (no ArrayBuffer of its own past 1000 bytes) and a view at an offset.
function forms(size, seed) {
  const fresh = pattern(size, seed);
  const backing = Buffer.alloc(size + 5, 9);
  backing.set(fresh, 5);
  return [["fresh", fresh], ["view", backing.subarray(5)]];
}
const equal = (a, b) => Buffer.compare(Buffer.from(a.buffer, a.byteOffset, a.byteLength), Buffer.from(b.buffer, b.byteOffset, b.byteLength)) === 0;
const failures = [];
let cases = 0;
function expect(name, got, want) {
  cases++;
  if (got.length !== want.length || !equal(got, want)) failures.push(`${name}: ${got.length} bytes of ${want.length}`);
}

function udp() {
  return new Promise((resolve) => {
    const list = [];
    for (const size of [999, 1000, 1001, 65507]) for (const [form, bytes] of forms(size, 1)) list.push([`udp ${size} ${form}`, bytes]);
    const server = dgram.createSocket("udp4");
    const client = dgram.createSocket("udp4");
    let next = 0;
    server.on("message", (msg) => {
      expect(list[next][0], msg, list[next][1]);
      if (++next === list.length) { client.close(); server.close(resolve); return; }
      client.send(list[next][1], server.address().port, "127.0.0.1");
    });
    server.bind(0, "127.0.0.1", () => client.send(list[0][1], server.address().port, "127.0.0.1"));
  });
}

function childStdin() {
  return new Promise((resolve) => {
    const parts = [];
    for (const size of sizes) for (const [form, bytes] of forms(size, 2)) parts.push(bytes);
    const child = spawn("cat", [], { timeout: 20000 });
    const out = [];
    child.stdout.on("data", (c) => out.push(c));
    child.on("close", () => {
      expect("child stdin", Buffer.concat(out), Buffer.concat(parts.map((p) => Buffer.from(p))));
      resolve();
    });
    for (const part of parts) child.stdin.write(part);
    child.stdin.end();
  });
}

function spawnInput() {
  for (const size of sizes)
    for (const [form, bytes] of forms(size, 3))
      expect(`spawnSync input ${size} ${form}`, spawnSync("cat", [], { input: bytes, timeout: 20000 }).stdout, bytes);
}

// TLS over a pair of script streams: what the client writes is encrypted from its bytes.
function tlsOverDuplex() {
  return new Promise((resolve) => {
    const pair = () => {
      const a = new Duplex({ read() {}, write(chunk, encoding, cb) { b.push(chunk); cb(); }, final(cb) { b.push(null); cb(); } });
      const b = new Duplex({ read() {}, write(chunk, encoding, cb) { a.push(chunk); cb(); }, final(cb) { a.push(null); cb(); } });
      return [a, b];
    };
    const [clientSide, serverSide] = pair();
    const cert = fs.readFileSync("cert.pem");
    const parts = [];
    for (const size of sizes) for (const [form, bytes] of forms(size, 4)) parts.push(bytes);
    const server = new tls.TLSSocket(serverSide, { isServer: true, key: fs.readFileSync("key.pem"), cert });
    const got = [];
    server.on("data", (d) => got.push(d));
    server.on("end", () => {
      expect("tls over a duplex", Buffer.concat(got), Buffer.concat(parts.map((p) => Buffer.from(p))));
      server.end();
      resolve();
    });
    const client = tls.connect({ socket: clientSide, host: "localhost", ca: cert }, () => {
      for (const part of parts) client.write(part);
      client.end();
    });
  });
}

(async () => {
  await udp();
  await childStdin();
  spawnInput();
  await tlsOverDuplex();
  console.log(failures.join("\n") || `all ${cases} equal`);
})();
JS
check_run copies 0 'all 22 equal' "" copies.cjs

cat > serve.mjs <<'JS'
const sizes = [999, 1000, 1001, 65535, 65536, 65537];
const bodies = [];
for (const size of sizes) {
  const fresh = new Uint8Array(size);
  for (let i = 0; i < size; i++) fresh[i] = (i * 5 + 1) & 0xff;
  const backing = new Uint8Array(size + 3);
  backing.set(fresh, 3);
  bodies.push([`${size} fresh`, fresh, fresh], [`${size} view`, backing.subarray(3), fresh], [`${size} arraybuffer`, fresh.slice().buffer, fresh]);
}
const routes = {};
bodies.forEach(([, body], i) => (routes[`/static/${i}`] = new Response(body)));
const server = Kiv.serve({
  port: 0,
  hostname: "127.0.0.1",
  routes,
  fetch(req) {
    return new Response(bodies[Number(new URL(req.url).pathname.slice(1))][1]);
  },
});
const failures = [];
for (const [i, [name, , want]] of bodies.entries()) {
  for (const path of [`/${i}`, `/static/${i}`]) {
    const got = new Uint8Array(await (await fetch(`http://127.0.0.1:${server.port}${path}`)).arrayBuffer());
    if (got.length !== want.length || !got.every((b, j) => b === want[j])) failures.push(`${path} ${name}: ${got.length} bytes`);
  }
}
console.log(failures.join("\n") || `all ${bodies.length * 2} equal`);
server.stop(true);
JS
check_run serve 0 'all 36 equal' "" serve.mjs
exit $((failures > 0))
