// The library state of a stream is made at its first write: streams reset or given params()
// before any write, or made and closed unwritten, give node's bytes and errors.
const zlib = require("zlib");
const crc = (b) => zlib.crc32(b).toString(16);
const text = Buffer.from("lazy state, made at the first write. ".repeat(2000));
const collect = (z, input, label) => new Promise((resolve) => {
  const out = [];
  z.on("data", (d) => out.push(d));
  z.on("error", (e) => { console.log(label, "error", e.code, e.errno, e.message); resolve(); });
  z.on("end", () => { console.log(label, crc(Buffer.concat(out)), Buffer.concat(out).length); resolve(); });
  z.end(input);
});
(async () => {
  for (const [label, make] of [
    ["gzip", () => zlib.createGzip()],
    ["deflate level 9 memLevel 9", () => zlib.createDeflate({ level: 9, memLevel: 9 })],
    ["deflateRaw windowBits 8", () => zlib.createDeflateRaw({ windowBits: 8 })],
    ["gzip windowBits 9", () => zlib.createGzip({ windowBits: 9 })],
    ["deflate dictionary", () => zlib.createDeflate({ dictionary: Buffer.from("made at the first") })],
    ["deflateRaw dictionary", () => zlib.createDeflateRaw({ dictionary: Buffer.from("made at the first") })],
  ]) {
    await collect(make(), text, label);
    const reset = make(); reset.reset(); await collect(reset, text, label + " reset first");
    const p = make(); p._handle.params(1, zlib.constants.Z_FILTERED); await collect(p, text, label + " handle params first");
    const q = make(); await new Promise((r) => q.params(2, zlib.constants.Z_RLE, r)); await collect(q, text, label + " params first");
  }
  const deflated = zlib.deflateSync(text, { dictionary: Buffer.from("made at the first") });
  await collect(zlib.createInflate({ dictionary: Buffer.from("made at the first") }), deflated, "inflate dictionary");
  await collect(zlib.createInflate(), deflated, "inflate missing dictionary");
  const r = zlib.createInflate({ dictionary: Buffer.from("made at the first") }); r.reset(); await collect(r, deflated, "inflate dictionary reset first");
  // Streams made and closed without a write, many of them.
  for (let i = 0; i < 2000; i++) zlib.createGzip().close();
  console.log("closed unwritten");
})();
