// A zstd stream flushed along the way (node 20 has no zstd): after each flush everything written so
// far decodes from the bytes out so far, and the whole stream decodes to the input. The same check of
// gzip and brotli streams gives "ok" at every flush under node.
const zlib = require("zlib");
const text = Buffer.from(Array.from({ length: 4000 }, (_, i) => "row " + i + " of the flushed text\n").join(""));
function decodedLength(bytes, done) {
  const d = zlib.createZstdDecompress();
  let n = 0;
  d.on("data", (b) => (n += b.length));
  d.write(bytes);
  d.flush(() => done(n));
}
(function run(chunks) {
  if (!chunks.length) return;
  const chunk = chunks[0];
  const c = zlib.createZstdCompress({ params: { [zlib.constants.ZSTD_c_compressionLevel]: chunk === 1000 ? 19 : 3 } });
  const out = [], marks = [];
  c.on("data", (b) => out.push(b));
  let at = 0;
  (function step() {
    if (at >= 40000) {
      c.end(text.subarray(at));
      return c.on("end", () => {
        console.log(chunk, marks.join(" "), zlib.zstdDecompressSync(Buffer.concat(out)).equals(text));
        run(chunks.slice(1));
      });
    }
    c.write(text.subarray(at, (at += chunk)));
    c.flush(zlib.constants.ZSTD_e_flush, () => decodedLength(Buffer.concat(out), (n) => { marks.push(n === at ? "ok" : n + "/" + at); step(); }));
  })();
})([17000, 1000]);
