// Corrupt and truncated input: node's error (message, code, errno) from the sync, callback and
// stream forms, never a hang; maxOutputLength stops a decompression bomb.
const zlib = require("zlib");
const text = Buffer.from("some text to squeeze, some text to squeeze. ".repeat(200));
const show = (e) => e ? [e.name, e.code, e.errno, e.message].join(" | ") : "no error";
const bad = {
  inflate: [Buffer.from("not zlib data at all"), zlib.deflateSync(text).subarray(0, 30)],
  gunzip: [Buffer.from([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0xff, 0xff, 0xff, 0xff]), zlib.gzipSync(text).subarray(0, 25)],
  inflateRaw: [Buffer.from([0xff, 0xff, 0xff]), zlib.deflateRawSync(text).subarray(0, 10)],
  unzip: [Buffer.from("plain"), zlib.gzipSync(text).subarray(0, 12)],
  brotliDecompress: [Buffer.from([0xff, 0xff, 0xff, 0xff, 0xff]), zlib.brotliCompressSync(text).subarray(0, 10)],
};
for (const [fn, inputs] of Object.entries(bad))
  for (const input of inputs) {
    try {
      zlib[fn + "Sync"](input);
      console.log(fn, "sync", "no error");
    } catch (e) {
      console.log(fn, "sync", show(e));
    }
  }
const asyncResults = [];
let pending = 0;
for (const [fn, inputs] of Object.entries(bad))
  for (const [i, input] of inputs.entries()) {
    pending++;
    zlib[fn](input, (e, r) => {
      asyncResults.push(fn + " " + i + " callback " + show(e));
      if (--pending === 0) streams();
    });
  }
function streams() {
  console.log(asyncResults.sort().join("\n"));
  const s = zlib.createGunzip();
  s.on("error", (e) => {
    console.log("stream", show(e), s.destroyed, s._closed);
    bomb();
  });
  s.on("data", () => {});
  s.end(zlib.gzipSync(text).subarray(0, 40));
}
function bomb() {
  const zeros = zlib.gzipSync(Buffer.alloc(10 * 1024 * 1024));
  try {
    zlib.gunzipSync(zeros, { maxOutputLength: 65536 });
  } catch (e) {
    console.log("bomb sync", show(e));
  }
  zlib.brotliDecompress(zlib.brotliCompressSync(Buffer.alloc(1 << 20)), { maxOutputLength: 1000 }, (e) => {
    console.log("bomb callback", show(e));
    try {
      zlib.gzipSync(text, { maxOutputLength: 1 });
    } catch (e) {
      console.log("tiny limit", show(e));
    }
    for (const opts of [{ maxOutputLength: 0 }, { chunkSize: 10 }, { windowBits: 16 }, { level: 10 }, { memLevel: 0 }, { strategy: 5 }, { flush: 6 }, { finishFlush: -1 }, { dictionary: "x" }])
      try {
        new zlib.Deflate(opts);
        console.log(JSON.stringify(opts), "accepted");
      } catch (e) {
        console.log(JSON.stringify(opts), show(e));
      }
    for (const [name, opts] of [["Gzip", { windowBits: 8 }], ["Inflate", { windowBits: 0 }], ["Unzip", { windowBits: null }], ["BrotliCompress", { params: { 10: 1 } }], ["BrotliCompress", { params: { 1: "9" } }], ["BrotliCompress", { params: { 1: 12 } }], ["BrotliDecompress", { params: { 2: 1 } }], ["Deflate", { chunkSize: NaN }]])
      try {
        const s = new zlib[name](opts);
        console.log(name, JSON.stringify(opts), "accepted", s._chunkSize);
      } catch (e) {
        console.log(name, JSON.stringify(opts), show(e));
      }
    for (const value of [undefined, null, 5, {}, [1]])
      try {
        zlib.deflateSync(value);
      } catch (e) {
        console.log("input", show(e));
      }
  });
}
