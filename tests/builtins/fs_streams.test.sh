# fs.createReadStream and fs.createWriteStream: ranges, water marks, positioned writes, the open,
# ready and close events, descriptors and FileHandles as sources, errors of opening and of bad
# options, a file removed while a stream reads it, FileHandle.readLines and fs.openAsBlob.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > streams.cjs <<'EOF2'
const fs = require("fs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-fss-");
const p = d + "/in.txt";
fs.writeFileSync(p, "0123456789abcdefghij");
const out = [];
const r = fs.createReadStream(p, { start: 2, end: 11, highWaterMark: 4 });
r.on("open", (fd) => out.push("open " + typeof fd));
r.on("ready", () => out.push("ready"));
r.on("data", (c) => out.push(c.toString()));
r.on("end", () => out.push("end"));
r.on("close", () => {
  console.log(out.join("|"), r.bytesRead, r.pending);
  const w = fs.createWriteStream(d + "/out.txt");
  w.write("hello ");
  w.write(Buffer.from("world"));
  w.end("!", () => {
    console.log(w.bytesWritten, fs.readFileSync(d + "/out.txt", "utf8"));
    const w2 = fs.createWriteStream(d + "/out.txt", { flags: "r+", start: 6 });
    w2.end("WORLD");
    w2.on("close", () => {
      console.log(fs.readFileSync(d + "/out.txt", "utf8"));
      const fd = fs.openSync(p, "r");
      const fromFd = fs.createReadStream(null, { fd, start: 15, autoClose: false });
      let text = "";
      fromFd.on("data", (c) => (text += c));
      fromFd.on("end", () => {
        // autoClose false: the descriptor is still open.
        console.log(text, fs.fstatSync(fd).size);
        fs.closeSync(fd);
        fs.createReadStream(p).pipe(fs.createWriteStream(d + "/copy.txt")).on("finish", () => {
          console.log(fs.readFileSync(d + "/copy.txt", "utf8"));
          fs.rmSync(d, { recursive: true });
        });
      });
    });
  });
});
EOF2
check_run streams 0 "open number|ready|2345|6789|ab|end 10 true
12 hello world!
hello WORLD!
fghij 20
0123456789abcdefghij" "" streams.cjs

cat > errors.cjs <<'EOF2'
const fs = require("fs");
const bad = fs.createReadStream("/nonexistent/kiv-file");
bad.on("error", (e) => console.log(e.code, e.syscall, e.message));
bad.on("close", () => console.log("closed", bad.destroyed));
const cases = [
  () => fs.createReadStream(__filename, { start: 5, end: 2 }),
  () => fs.createReadStream(__filename, { start: -1 }),
  () => fs.createReadStream(__filename, { fd: "x" }),
  () => fs.createWriteStream(__filename, { flush: 1 }),
  () => fs.createReadStream(__filename, { fs: { open: 1 } }),
  () => fs.createWriteStream(42),
];
for (const make of cases) {
  try { make(); console.log("no error"); } catch (e) { console.log(e.code, e.message); }
}
console.log(fs.ReadStream === fs.createReadStream(__filename).destroy().constructor, fs.FileReadStream === fs.ReadStream, fs.ReadStream(__filename).destroy() instanceof require("stream").Readable);
EOF2
check_run errors 0 "ERR_OUT_OF_RANGE The value of \"start\" is out of range. It must be <= \"end\" (here: 2). Received 5
ERR_OUT_OF_RANGE The value of \"start\" is out of range. It must be >= 0 && <= 9007199254740991. Received -1
ERR_INVALID_ARG_TYPE The \"options.fd\" property must be of type number or an instance of FileHandle. Received type string ('x')
ERR_INVALID_ARG_TYPE The \"options.flush\" property must be of type boolean. Received type number (1)
ERR_INVALID_ARG_TYPE The \"options.fs.open\" property must be of type function. Received type number (1)
ERR_INVALID_ARG_TYPE The \"path\" argument must be of type string or an instance of Buffer or URL. Received type number (42)
true true true
ENOENT open ENOENT: no such file or directory, open '/nonexistent/kiv-file'
closed true" "" errors.cjs

# FileHandle streams share the handle's descriptor; closing the handle ends them, and the descriptor
# closes when the last user lets go.
cat > handles.mjs <<'EOF2'
import fsp from "fs/promises";
import fs from "fs";
import os from "os";
const d = fs.mkdtempSync(os.tmpdir() + "/kiv-fsh-");
await fsp.writeFile(d + "/a.txt", "line one\nline two\n");
const h = await fsp.open(d + "/a.txt", "r");
let text = "";
const rs = h.createReadStream({ start: 5 });
for await (const chunk of rs) text += chunk;
console.log(JSON.stringify(text), h.fd, rs.closed);
const h2 = await fsp.open(d + "/b.txt", "w");
const ws = h2.createWriteStream();
ws.write("abc");
ws.end("def");
await new Promise((resolve) => ws.on("close", resolve));
console.log(fs.readFileSync(d + "/b.txt", "utf8"), h2.fd);
const h3 = await fsp.open(d + "/a.txt");
const closed = new Promise((resolve) => h3.createReadStream({ autoClose: false }).on("close", resolve));
h3.on("close", () => console.log("handle close event"));
await h3.close();
await closed;
console.log("closed", h3.fd);
try { fs.createReadStream(null, { fd: h3, fs: {} }); } catch (e) { console.log(e.code); }
// Web streams of a handle: ArrayBuffer chunks, or a byte stream for BYOB readers.
const h4 = await fsp.open(d + "/a.txt");
const chunks = [];
for await (const chunk of h4.readableWebStream()) chunks.push(chunk);
console.log(chunks.length, Object.prototype.toString.call(chunks[0]), chunks[0].byteLength);
try { h4.readableWebStream(); } catch (e) { console.log(e.message); }
await h4.close();
try { h4.readableWebStream(); } catch (e) { console.log(e.message); }
const h5 = await fsp.open(d + "/a.txt");
const reader = h5.readableWebStream({ type: "bytes" }).getReader({ mode: "byob" });
const { value } = await reader.read(new Uint8Array(4));
console.log(value.constructor.name, new TextDecoder().decode(value));
reader.releaseLock();
await h5.close();
fs.rmSync(d, { recursive: true });
EOF2
check_run handles 0 "\"one\\nline two\\n\" -1 true
abcdef -1
handle close event
closed -1
ERR_METHOD_NOT_IMPLEMENTED
1 [object ArrayBuffer] 18
Invalid state: The FileHandle is locked
Invalid state: The FileHandle is closed
Uint8Array line" "" handles.mjs

# A file removed while a stream reads it: the open descriptor still reads every byte.
cat > removed.cjs <<'EOF2'
const fs = require("fs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-fsr-");
fs.writeFileSync(d + "/big", Buffer.alloc(1 << 20, 7));
const r = fs.createReadStream(d + "/big", { highWaterMark: 65536 });
let total = 0;
r.once("data", (c) => { total += c.length; fs.unlinkSync(d + "/big"); r.on("data", (c) => (total += c.length)); });
r.on("end", () => { console.log(total, fs.existsSync(d + "/big")); fs.rmSync(d, { recursive: true }); });
EOF2
check_run removed 0 "1048576 false" "" removed.cjs
# FileHandle.readLines and fs.openAsBlob.
cat > lines.mjs <<'EOF2'
import fsp from "fs/promises";
import fs from "fs";
import os from "os";
const d = fs.mkdtempSync(os.tmpdir() + "/kiv-fsl-");
const p = d + "/l.txt";
fs.writeFileSync(p, "a\r\nb\n\n\u00e9c");
// readLines: CRLF is one break, an empty line stays, the last line needs no break; the handle closes.
const h = await fsp.open(p);
const rl = h.readLines();
const lines = [];
for await (const line of rl) lines.push(line);
console.log(JSON.stringify(lines), rl.crlfDelay, h.fd);
const h2 = await fsp.open(p);
const part = [];
for await (const line of h2.readLines({ start: 3, encoding: "latin1" })) part.push(line);
console.log(JSON.stringify(part));
try { h.readLines(); } catch (e) { console.log(e.code); }
// openAsBlob: the file's bytes with the given type; slices; bad arguments throw at once.
const blob = await fs.openAsBlob(p, { type: "text/plain" });
console.log(blob instanceof Blob, blob.size, blob.type, JSON.stringify(await blob.text()), JSON.stringify(await blob.slice(1, 4).text()));
console.log((await fs.openAsBlob(new URL("file://" + p))).size, (await fs.openAsBlob(Buffer.from(p))).type === "");
fs.writeFileSync(d + "/empty", "");
console.log((await fs.openAsBlob(d + "/empty")).size);
try { await (await fs.openAsBlob(d)).text(); } catch (e) { console.log(e.name, e.message); }
for (const args of [[1], [p, 1], [p, { type: 1 }], [p, null], [d + "/missing"]]) {
  try { fs.openAsBlob(...args); console.log("no throw"); } catch (e) { console.log(e.name, e.code, e.message); }
}
fs.rmSync(d, { recursive: true });
EOF2
check_run lines 0 "[\"a\",\"b\",\"\",\"éc\"] Infinity -1
[\"b\",\"\",\"Ã©c\"]
ERR_OUT_OF_RANGE
true 9 text/plain \"a\\r\\nb\\n\\néc\" \"\\r\\nb\"
9 true
0
NotReadableError The blob could not be read
TypeError ERR_INVALID_ARG_TYPE The \"path\" argument must be of type string or an instance of Buffer or URL. Received type number (1)
TypeError ERR_INVALID_ARG_TYPE The \"options\" argument must be of type object. Received type number (1)
TypeError ERR_INVALID_ARG_TYPE The \"options.type\" property must be of type string. Received type number (1)
TypeError ERR_INVALID_ARG_TYPE The \"options\" argument must be of type object. Received null
TypeError ERR_INVALID_ARG_VALUE Unable to open file as blob" "" lines.mjs
exit $((failures > 0))
