# Blob and File: parts of every kind (strings as UTF-8 with lone surrogates replaced, buffers, views,
# blobs), types and line endings, slice with negative, fractional (rounded to the nearest, as the
# standard's clamped offsets are; node aborts on them) and out-of-range offsets, the
# reads (text drops a BOM, json, arrayBuffer, bytes, stream with default and BYOB readers), File's
# name and lastModified, subclasses, the name setter, receiver and argument errors, and the
# node:buffer exports, object URLs (create, resolve, revoke); the output is node's where node follows the standard.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > blob.mjs <<'EOF2'
import { Blob as BufferBlob, File as BufferFile } from "node:buffer";
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const err = (e) => `${e.name}${e.code ? " " + e.code : ""}`;
log("globals", BufferBlob === Blob, BufferFile === File, Object.prototype.toString.call(new Blob([])), Object.prototype.toString.call(new File([], "f")));
const b = new Blob(["ab", new Uint8Array([99, 100]), new Blob(["e"]), new Uint16Array([0x6766]).buffer, new DataView(new Uint8Array([104, 105]).buffer, 1)], { type: "Text/Plain" });
log("parts", b.size, b.type, await b.text());
// Parts are copied when the blob is made: a lone buffer, several, a bare ArrayBuffer, a view.
const lone = new Uint8Array([1, 2, 3]), two = new Uint8Array([4]);
const copies = [new Blob([lone]), new Blob([lone, two]), new Blob([lone.buffer]), new Blob([lone.subarray(1)]), new Blob([lone, "\u00e9"])];
lone.fill(0); two.fill(0);
log("parts copied", ...await Promise.all(copies.map(async (c) => [...await c.bytes()])));
log("surrogates", Array.from(await new Blob(["\ud800x\udc00"]).bytes()));
log("endings", JSON.stringify(await new Blob(["a\r\nb\rc\n"], { endings: "native" }).text()), JSON.stringify(await new Blob(["a\r\n"]).text()));
try { new Blob(["x"], { endings: "bogus" }); } catch (e) { log("bad endings", err(e)); }
try { new Blob(5); } catch (e) { log("bad parts", err(e)); }
try { Blob(); } catch (e) { log("without new", e.name); }
log("types", JSON.stringify(new Blob([], { type: "a\u00e9" }).type), JSON.stringify(new Blob([], { type: "\u0001" }).type));
const s = new Blob(["0123456789"]);
for (const [start, end] of [[2, 5], [-3, undefined], [undefined, -8], [5, 2], [-100, 100], [20, 30], [1.7, 3.2], [NaN, 4]])
  log("slice", start === undefined ? "u" : start, end === undefined ? "u" : end, await s.slice(start, end).text());
log("slice type", s.slice(0, 1, "X/Y").type, s.slice(0, 1).type, await s.slice(2).slice(1, 3).text());
const ab = await s.arrayBuffer();
log("arrayBuffer", ab instanceof ArrayBuffer, ab.byteLength, (await s.bytes()) instanceof Uint8Array);
log("bom", JSON.stringify(await new Blob([new Uint8Array([0xef, 0xbb, 0xbf, 0x61, 0xff])]).text()));
const chunks = [];
for await (const c of new Blob(["x".repeat(100000)]).stream()) chunks.push(c.length);
log("stream", chunks.reduce((a, c) => a + c, 0), chunks.every((c) => c > 0));
const empties = [];
for (const b of [new Blob([]), new Blob(["abc"]).slice(1, 1)])
  empties.push(JSON.stringify(await b.stream().getReader().read()));
log("stream empty", empties.join(" "));
const reader = new Blob(["byob"]).stream().getReader({ mode: "byob" });
const r1 = await reader.read(new Uint8Array(3));
log("byob", new TextDecoder().decode(r1.value));
// Stream chunks are copies of the blob's window: changing one changes neither the blob nor the
// next chunk nor a tee's other branch; BYOB reads smaller than a chunk take the rest next.
const counted = new Blob([new Uint8Array(10).map((_, i) => i)]).slice(1);
const seen = [];
for await (const c of counted.stream(4)) { seen.push([...c], c.byteOffset, c.buffer.byteLength); c.fill(99); }
log("chunk copies", seen, [...await counted.bytes()]);
const small = counted.stream(4).getReader({ mode: "byob" });
const smallParts = [];
for (;;) { const { value, done } = await small.read(new Uint8Array(3)); if (done) break; smallParts.push([...value]); }
log("byob across chunks", smallParts);
const [teeA, teeB] = counted.stream(4).tee();
const readA = teeA.getReader(), readB = teeB.getReader();
(await readA.read()).value.fill(0);
log("tee", [...(await readB.read()).value], [...(await readA.read()).value]);
const f = new File(["hello"], "hi.txt", { type: "text/plain", lastModified: 42 });
log("file", f.name, f.size, f.type, f.lastModified, f instanceof Blob, f instanceof File, await f.text());
const now = Date.now(), f2 = new File([], "n");
log("file default time", Math.abs(f2.lastModified - now) < 5000);
try { new File(["x"]); } catch (e) { log("file args", err(e)); }
class MyFile extends File {}
const mf = new MyFile(["z"], "m");
log("subclass", mf instanceof MyFile, mf.name);
const jb = new Blob(['{"a":[1,2]}']);
log("json", await jb.json());
await new Blob(["{bad"]).json().catch((e) => log("bad json", e.name));
try { await Blob.prototype.text.call({}); } catch (e) { log("receiver", err(e)); }
const named = new Blob([]);
log("name", named.name, named.lastModified);
named.name = "x"; log("name set", named.name); named.name = 5; log("name kept", named.name); named.name = null; log("name null", named.name);
const { resolveObjectURL } = await import("node:buffer");
const url = URL.createObjectURL(new Blob(["obj"], { type: "a/b" }));
log("object url", /^blob:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(url), url === URL.createObjectURL(new Blob([])));
const back = resolveObjectURL(url);
log("resolved", back instanceof Blob, back.type, await back.text(), resolveObjectURL("blob:nope"), resolveObjectURL(url + "#frag") instanceof Blob);
URL.revokeObjectURL(url);
log("revoked", resolveObjectURL(url));
try { URL.createObjectURL("x"); } catch (e) { log("not a blob", err(e)); }
try { URL.revokeObjectURL(); } catch (e) { log("revoke nothing", err(e)); }
EOF2

check_run blob 0 "globals true true [object Blob] [object File]
parts 8 text/plain abcdefgi
parts copied [1,2,3] [1,2,3,4] [1,2,3] [2,3] [1,2,3,195,169]
surrogates [239,191,189,120,239,191,189]
endings \"a\\nb\\nc\\n\" \"a\\r\\n\"
bad endings TypeError ERR_INVALID_ARG_VALUE
bad parts TypeError ERR_INVALID_ARG_TYPE
without new TypeError
types \"\" \"\"
slice 2 5 234
slice -3 u 789
slice u -8 01
slice 5 2 
slice -100 100 0123456789
slice 20 30 
slice 1.7 3.2 2
slice null 4 0123
slice type x/y  34
arrayBuffer true 10 true
bom \"a�\"
stream 100000 true
stream empty {\"done\":true} {\"done\":true}
byob byo
chunk copies [[1,2,3,4],0,4,[5,6,7,8],0,4,[9],0,1] [1,2,3,4,5,6,7,8,9]
byob across chunks [[1,2,3],[4],[5,6,7],[8],[9]]
tee [1,2,3,4] [5,6,7,8]
file hi.txt 5 text/plain 42 true true hello
file default time true
file args TypeError ERR_MISSING_ARGS
subclass true m
json {\"a\":[1,2]}
bad json SyntaxError
receiver TypeError ERR_INVALID_THIS
name  4503599627370495
name set x
name kept x
name null null
object url true false
resolved true a/b obj  true
revoked 
not a blob TypeError ERR_INVALID_ARG_TYPE
revoke nothing TypeError ERR_MISSING_ARGS" "" blob.mjs

# Kiv.file: a Blob over a file, read when asked, measured as the file is now.
printf 'file body' > data.txt
cat > kiv_file.mjs <<'JS'
const f = Kiv.file("data.txt");
console.log(f instanceof Blob, f.size, f.type, f.name, await f.text(), await f.exists());
console.log(await f.slice(5).text(), f.slice(0, 4).size, (await f.bytes()).length, (await f.arrayBuffer()).byteLength);
require("fs").appendFileSync("data.txt", "!!");
console.log(f.size, await f.text(), await new Response(f.stream()).text());
console.log(Kiv.file(new URL("file://" + process.cwd() + "/data.txt")).size, Kiv.file("x.json").type, Kiv.file("x", { type: "A/B" }).type);
console.log(await structuredClone(Kiv.file("data.txt").slice(5)).text());
const missing = Kiv.file("missing.txt");
console.log(missing.size, await missing.exists(), await Kiv.file(".").exists());
await missing.text().catch((e) => console.log(e.code, e.syscall, e.message));
try { Kiv.file({}); } catch (e) { console.log(e.code, Kiv.file(42) instanceof Blob); }
JS
check_run kiv_file 0 "true 9 text/plain;charset=utf-8 data.txt file body true
body 4 9 9
11 file body!! file body!!
11 application/json;charset=utf-8 a/b
body!!
0 false false
ENOENT open ENOENT: no such file or directory, open 'missing.txt'
ERR_INVALID_ARG_TYPE true" "" kiv_file.mjs
# Kiv.file's type: the registered type of the last component's extension (exact case), else
# application/octet-stream, as for descriptors and the standard streams; a given type wins.
cat > kiv_file_types.mjs <<'JS'
const rows = ["a.html", "a.ts", "a.mtsx", "a.jsx", "a.css", "a.map", "a.wasm", "a.txt", "a.md", "a.ico", "a.bmp", "a.xml",
  "a.tar.gz", "a.webmanifest", "a.woff2", "a.wav", "a.vbox-e", "a.HTML", "a.node", "noext", "dir.d/file", "/srv/.env", "file.", "a.css/"];
for (const path of rows) console.log(path, Kiv.file(path).type);
console.log(Kiv.file(5).type, Kiv.stdout.type, Kiv.stdin.type, Kiv.file(5, { type: "A/B" }).type, Kiv.file("a.html", { type: "x/y" }).type);
JS
check_run kiv_file_types 0 "a.html text/html;charset=utf-8
a.ts text/javascript;charset=utf-8
a.mtsx text/javascript;charset=utf-8
a.jsx text/javascript;charset=utf-8
a.css text/css;charset=utf-8
a.map application/json;charset=utf-8
a.wasm application/wasm
a.txt text/plain;charset=utf-8
a.md text/markdown
a.ico image/x-icon
a.bmp image/x-ms-bmp
a.xml application/xml
a.tar.gz application/gzip
a.webmanifest application/manifest+json
a.woff2 font/woff2
a.wav audio/x-wav
a.vbox-e application/x-virtualbox-vbox-extpack
a.HTML application/octet-stream
a.node application/octet-stream
noext application/octet-stream
dir.d/file application/octet-stream
/srv/.env application/octet-stream
file. application/octet-stream
a.css/ text/css;charset=utf-8
application/octet-stream application/octet-stream application/octet-stream a/b x/y" "" kiv_file_types.mjs
# Kiv.file().stream() reads a chunk per pull: the first read of a 256 MiB file does not read it
# whole; chunk sizes, slices, BYOB reads, a file that shrinks or goes away while it streams.
head -c 3000000 /dev/urandom > three.bin
truncate -s 256M big.bin
cat > file_stream.mjs <<'JS'
const fs = require("fs");
const sizes = [];
let total = 0;
for await (const chunk of Kiv.file("three.bin").stream()) { sizes.push(chunk.length); total += chunk.length; }
console.log("chunks", total, sizes.length, Math.max(...sizes) <= 65536);
const whole = fs.readFileSync("three.bin");
const sliced = Buffer.from(await new Response(Kiv.file("three.bin").slice(1000, 200000).stream()).arrayBuffer());
console.log("slice", sliced.length, sliced.equals(whole.subarray(1000, 200000)));
const byob = Kiv.file("three.bin").stream().getReader({ mode: "byob" });
const { value } = await byob.read(new Uint8Array(10));
console.log("byob", value.length, Buffer.from(value).equals(whole.subarray(0, 10)));
gc();
const before = process.memoryUsage.rss();
const reader = Kiv.file("big.bin").stream().getReader();
const first = await reader.read();
console.log("first read", first.value.length, (process.memoryUsage.rss() - before) < 64 * 1048576);
await reader.cancel();
fs.writeFileSync("shrinks.bin", Buffer.alloc(200000, 1));
const shrinking = Kiv.file("shrinks.bin").stream().getReader();
let got = (await shrinking.read()).value.length;
fs.truncateSync("shrinks.bin", 70000);
for (let r = await shrinking.read(); !r.done; r = await shrinking.read()) got += r.value.length;
console.log("shrunk", got);
fs.writeFileSync("goes.bin", Buffer.alloc(200000, 2));
const going = Kiv.file("goes.bin").stream().getReader();
await going.read();
fs.unlinkSync("goes.bin");
await going.read().then(() => console.log("no error"), (e) => console.log("gone", e.code, e.syscall));
try { Kiv.file("missing.bin").stream(); } catch (e) { console.log("missing", e.code, e.syscall); }
try { Kiv.file(".").stream(); } catch (e) { console.log("directory", e.code); }
const empty = await Kiv.file("empty.bin").exists() ? null : (fs.writeFileSync("empty.bin", ""), await Kiv.file("empty.bin").stream().getReader().read());
console.log("empty", JSON.stringify(empty));
JS
check_kiv file_stream 0 "chunks 3000000 46 true
slice 199000 true
byob 10 true
first read 65536 true
shrunk 70000
gone ENOENT open
missing ENOENT open
directory EISDIR
empty {\"done\":true}" "" --expose-gc file_stream.mjs
# A File's name and lastModified are File's own enumerable getters (not a Blob's), and
# util.inspect shows a blob's size and type, a File's name and date too, as node.
cat > file_shape.js <<'JS'
const { inspect } = require("util");
const f = new File(["abc"], "a.txt", { lastModified: 5, type: "text/plain" });
const name = Object.getOwnPropertyDescriptor(File.prototype, "name");
console.log(Object.keys(File.prototype).sort().join(), name.get.name, name.enumerable, name.set);
for (const receiver of [File.prototype, new Blob([]), null]) {
  try { name.get.call(receiver); } catch (e) { console.log(e.name, e.code); }
}
console.log(inspect(f), inspect([new Blob(["xy"])]));
JS
check_run file_shape 0 "lastModified,name get name true undefined
TypeError ERR_INVALID_THIS
TypeError ERR_INVALID_THIS
TypeError ERR_INVALID_THIS
File { size: 3, type: 'text/plain', name: 'a.txt', lastModified: 5 } [ Blob { size: 2, type: '' } ]" "" file_shape.js
# A file blob given as a part is read into the new blob (its bytes were lost); a blob from
# fs.openAsBlob keeps the size it had and fails to read once the file changes.
cat > file_parts.mjs <<'JS'
import fs from "node:fs";
fs.writeFileSync("part.txt", "file");
const joined = new Blob(["<", Kiv.file("part.txt"), ">"]);
const opened = await fs.openAsBlob("part.txt");
console.log(joined.size, await joined.text(), (await new Blob([opened]).text()));
fs.writeFileSync("part.txt", "changed");
console.log(await joined.text(), opened.size);
for (const read of [() => opened.text(), () => opened.slice(1).arrayBuffer(), () => opened.stream().getReader().read()])
  await read().then((v) => console.log("read", v), (e) => console.log(e.name));
try { new Blob([opened]); } catch (e) { console.log("part", e.name); }
JS
check_run file_parts 0 "6 <file> file
<file> 4
NotReadableError
NotReadableError
NotReadableError
part NotReadableError" "" file_parts.mjs
# stat(), delete() and unlink() of file Blobs go through node:fs; a Blob of bytes has no file.
cat > blob_files.mjs <<'JS'
import { writeFileSync, existsSync, openSync, closeSync } from "node:fs";
const err = (e) => `${e.name} ${e.code ?? "-"}: ${e.message}`;
writeFileSync("victim.txt", "12345");
const file = Kiv.file("victim.txt");
const stats = await file.stat();
console.log("stat", stats.size, stats.isFile(), typeof stats.mtimeMs, stats.constructor.name);
const fd = openSync("victim.txt", "r");
const byFd = Kiv.file(fd);
console.log("fstat", (await byFd.stat()).size);
await byFd.delete().then(() => console.log("fd deleted?"), (e) => console.log("fd delete", err(e)));
closeSync(fd);
console.log("bytes stat", new Blob(["x"]).stat());
for (const method of ["delete", "unlink"]) {
  try { new Blob(["x"])[method](); } catch (e) { console.log("bytes", method, err(e)); }
}
console.log("unlink", await file.unlink(), existsSync("victim.txt"));
await file.delete().catch((e) => console.log("again", e.code, e.syscall));
await Kiv.file("missing.txt").stat().catch((e) => console.log("missing", e.code, e.syscall));
writeFileSync("other.txt", "x");
await Kiv.file("other.txt").delete();
console.log("delete", existsSync("other.txt"), Blob.prototype.delete.length, typeof File.prototype.unlink);
JS
want=$(cat <<'EOF2'
stat 5 true number Stats
fstat 5
fd delete TypeError ERR_INVALID_ARG_TYPE: Is not possible to unlink a file descriptor
bytes stat undefined
bytes delete TypeError ERR_INVALID_ARG_TYPE: Cannot write to a Blob backed by bytes, which are always read-only
bytes unlink TypeError ERR_INVALID_ARG_TYPE: Cannot write to a Blob backed by bytes, which are always read-only
unlink undefined false
again ENOENT unlink
missing ENOENT stat
delete false 0 function
EOF2
)
check_run blob_files 0 "$want" "" blob_files.mjs

exit $((failures > 0))
