# A Response of 1 MiB of bytes or more keeps them in a store that Responses of the same bytes share;
# every read of it, and what Kiv.serve sends for it, is as for the same Response of a few bytes:
# each script prints lines that do not depend on the size, for 16 bytes and for 2 MiB.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > consumers.mjs <<'JS'
// Every read of a Response (and Request) of n bytes, as lines that do not depend on n.
const n = Number(process.argv[2]);
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const err = (e) => `${e.name}: ${e.message}`;
const source = () => { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = 97 + (i * 7) % 26; return b; };
const same = (a, b) => a.length === b.length && Buffer.compare(Buffer.from(a.buffer, a.byteOffset, a.length), Buffer.from(b.buffer, b.byteOffset, b.length)) === 0;
const text = new TextDecoder().decode(source());
const rows = {
  async arrayBuffer(r, b) { const x = await r.arrayBuffer(); return [x.constructor.name, same(new Uint8Array(x), b)]; },
  async bytes(r, b) { const x = await r.bytes(); return [Object.getPrototypeOf(x) === Uint8Array.prototype, same(x, b)]; },
  async text(r) { return [(await r.text()) === text]; },
  async json() { const r = new Response(new TextEncoder().encode('{"a":1}' + " ".repeat(n - 7))); return [await r.json(), [...r.headers]]; },
  async blob(r, b) { const x = await r.blob(); return [x.constructor.name, x.type, same(await x.bytes(), b)]; },
  async formData(r) { try { await r.formData(); return ["read"]; } catch (e) { return [err(e), r.bodyUsed]; } },
  async formDataTyped(r) { const t = new Response(source(), { headers: { "content-type": "application/x-www-form-urlencoded" } }); const f = await t.formData(); return [[...f.keys()].length, [...f.keys()][0] === text]; },
  async stream(r, b) { const chunks = []; for await (const c of r.body) chunks.push(c); return [chunks.length, Object.getPrototypeOf(chunks[0]) === Uint8Array.prototype, same(chunks[0], b), r.bodyUsed]; },
  async clone(r, b) { const c = r.clone(); const x = await c.bytes(); x[0] = 0; const y = await r.bytes(); return [same(y, b), r.bodyUsed, c.bodyUsed]; },
  async bodyUsed(r) { const before = r.bodyUsed; await r.text(); let again; try { await r.text(); again = "read"; } catch (e) { again = err(e); } return [before, r.bodyUsed, again]; },
  async headers(r) { return [[...r.headers], r.status, r.type]; },
  // The bytes are the buffer's when the Response is made; a read gives its own copy.
  async snapshot(r, b, made) { const s = made; const first = new Response(s); s.fill(1); const second = new Response(s); const again = new Response(b); const x = await first.bytes(); const kept = same(x, b); x.fill(2); return [kept, (await second.bytes()).every((v) => v === 1), same(await again.bytes(), b)]; },
  async views() { const b = source(); const ab = b.buffer; const out = []; for (const v of [ab, new DataView(ab, 1), new Uint16Array(ab, 2, (n >> 1) - 1)]) { const x = await new Response(v).bytes(); out.push(same(x, new Uint8Array(v.buffer ?? v, v.byteOffset ?? 0, v.byteLength))); } return out; },
  // A buffer changed at one byte between two Responses: each keeps the bytes it was made with,
  // wherever the change is (its ends, its middle, between the words compared first).
  async changed() { const s = source(); const out = []; for (const at of [0, n - 1, n >> 1, (n * 5 / 7) | 0, Math.max(0, n - 65), 67 % n]) { const old = s.slice(); const before = new Response(s); s[at] ^= 0xff; const after = new Response(s); out.push(same(await before.bytes(), old) && same(await after.bytes(), s)); } return out; },
  async request(r, b) { const q = new Request("http://127.0.0.1/", { method: "POST", body: source() }); const c = q.clone(); return [same(await q.bytes(), b), same(new Uint8Array(await c.arrayBuffer()), b), [...q.headers]]; },
};
for (const [name, row] of Object.entries(rows)) {
  const made = source();
  log(name, await row(new Response(made), source(), made));
}
JS

cat > wire.mjs <<'JS'
// What Kiv.serve sends for a Response of n bytes (a handler's, a route's, typed or not), and a fetch
// upload of n bytes, as lines that do not depend on n.
const n = Number(process.argv[2]);
const source = () => { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = (i * 13) & 255; return b; };
const expected = source();
const same = (a) => a.length === n && Buffer.compare(Buffer.from(a.buffer, a.byteOffset, a.length), Buffer.from(expected.buffer, 0, n)) === 0;
const server = Kiv.serve({
  hostname: "127.0.0.1", port: 0,
  routes: { "/route": new Response(source()) },
  async fetch(req) {
    const path = new URL(req.url).pathname;
    if (path === "/echo") { const got = await req.bytes(); return Response.json({ same: same(got), type: req.headers.get("content-type") }); }
    if (path === "/typed") return new Response(source().buffer, { headers: { "content-type": "x/y" } });
    if (path === "/cloned") return new Response(source()).clone();
    if (path === "/cloned-text") return new Response(new Uint8Array(n).fill(97)).clone();
    return new Response(source());
  },
});
const base = `http://127.0.0.1:${server.port}`;
const shown = (h) => [...h].filter(([k]) => k !== "date").map(([k, v]) => k === "etag" ? [k, "present"] : k === "content-length" ? [k, Number(v) === n ? "n" : v] : [k, v]);
for (const path of ["/fresh", "/route", "/typed", "/cloned", "/cloned-text"]) {
  for (const method of ["GET", "HEAD"]) {
    const res = await fetch(base + path, { method });
    const body = await res.bytes();
    console.log(method, path, res.status, JSON.stringify(shown(res.headers)), method === "HEAD" ? body.length : path === "/cloned-text" ? body.length === n && body.every((v) => v === 97) : same(body));
  }
}
const up = await fetch(base + "/echo", { method: "POST", body: source() });
console.log("upload", JSON.stringify(await up.json()));
const upRequest = await fetch(new Request(base + "/echo", { method: "POST", body: source() }));
console.log("upload Request", JSON.stringify(await upRequest.json()));
server.stop(true);
JS

consumers_out=$(cat <<'OUT'
arrayBuffer ["ArrayBuffer",true]
bytes [true,true]
text [true]
json [{"a":1},[]]
blob ["Blob","text/plain;charset=utf-8",true]
formData ["TypeError: Can't decode form data from body because of incorrect MIME type/boundary",false]
formDataTyped [1,true]
stream [1,true,true,true]
clone [true,true,true]
bodyUsed [false,true,"TypeError: Body already used"]
headers [[],200,"default"]
snapshot [true,true,true]
views [true,true,true]
changed [true,true,true,true,true,true]
request [true,true,[]]
OUT
)
wire_out=$(cat <<'OUT'
GET /fresh 200 [["content-length","n"],["content-type","application/octet-stream"]] true
HEAD /fresh 200 [["content-length","n"],["content-type","application/octet-stream"]] 0
GET /route 200 [["content-length","n"],["content-type","application/octet-stream"],["etag","present"]] true
HEAD /route 200 [["content-length","n"],["content-type","application/octet-stream"],["etag","present"]] 0
GET /typed 200 [["content-length","n"],["content-type","x/y"]] true
HEAD /typed 200 [["content-length","n"],["content-type","x/y"]] 0
GET /cloned 200 [["content-length","n"],["content-type","application/octet-stream"]] true
HEAD /cloned 200 [["content-length","n"],["content-type","application/octet-stream"]] 0
GET /cloned-text 200 [["content-length","n"],["content-type","text/plain;charset=utf-8"]] true
HEAD /cloned-text 200 [["content-length","n"],["content-type","text/plain;charset=utf-8"]] 0
upload {"same":true,"type":null}
upload Request {"same":true,"type":null}
OUT
)
# Large Responses of a buffer changed between them, once collected, leave no store behind: the
# thread's table of recent stores lets go of a store with its last body.
cat > released.mjs <<'JS'
const rss = () => process.memoryUsage().rss / 1048576;
const s = new Uint8Array(50 << 20).fill(3);
Kiv.gc(true);
const base = rss();
for (let i = 0; i < 8; i++) { s[i * 4099] ^= 0xff; new Response(s); }
Kiv.gc(true);
const kept = rss() - base;
console.log(kept < 100 ? "released" : `kept ${Math.round(kept)} MB`);
JS
check_kiv released 0 "released" "" released.mjs

for size in 16 $((2 << 20)); do
  check_kiv "consumers_$size" 0 "$consumers_out" "" consumers.mjs "$size"
  check_kiv "wire_$size" 0 "$wire_out" "" wire.mjs "$size"
done
exit $((failures > 0))
