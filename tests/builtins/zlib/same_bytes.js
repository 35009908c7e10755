// Compressed bytes equal node's, which builds Chromium's zlib and brotli 1.1.0: deflate, zlib and
// gzip at every level and strategy, with small windows and memory levels; brotli at every quality,
// with a size hint, text mode, a small window and block; streams flushed along the way, primed with
// a dictionary, or given new params() midway. One crc32 per case (the .out is node's output).
const zlib = require("zlib");
const { constants: C } = zlib;
function noise(n, seed) {
  const b = Buffer.alloc(n);
  for (let i = 0, x = seed; i < n; i++) b[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
  return b;
}
const words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu".split(" ");
let prose = "";
for (let i = 0, x = 3; prose.length < 200000; i++) prose += words[(x = (x * 69069 + 1) >>> 0) % words.length] + (i % 13 ? " " : ".\n");
const mixed = Buffer.concat(Array.from({ length: 40 }, (_, i) => (i % 2 ? noise(1500, i) : Buffer.from(prose.slice(i * 900, i * 900 + 3000)))));
const inputs = { text: Buffer.from(prose), random: noise(150000, 7), mixed, tiny: Buffer.from("a"), empty: Buffer.alloc(0) };
const crc = (b) => zlib.crc32(b).toString(16).padStart(8, "0");
const brotli = (input, params) => crc(zlib.brotliCompressSync(input, { params }));
const levels = [-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
const strategies = [C.Z_DEFAULT_STRATEGY, C.Z_FILTERED, C.Z_HUFFMAN_ONLY, C.Z_RLE, C.Z_FIXED];
for (const [name, input] of Object.entries(inputs)) {
  for (const method of ["deflateRawSync", "deflateSync", "gzipSync"])
    for (const strategy of strategies)
      console.log(name, method, "strategy", strategy, levels.map((level) => crc(zlib[method](input, { level, strategy }))).join(" "));
  for (const [windowBits, memLevel] of [[9, 1], [10, 8], [12, 5], [15, 9]])
    console.log(name, "deflateSync windowBits", windowBits, "memLevel", memLevel,
      levels.map((level) => crc(zlib.deflateSync(input, { level, windowBits, memLevel }))).join(" "));
  const qualities = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11];
  console.log(name, "brotli", qualities.map((q) => brotli(input, { [C.BROTLI_PARAM_QUALITY]: q })).join(" "));
  console.log(name, "brotli size hint", qualities.map((q) => brotli(input, { [C.BROTLI_PARAM_QUALITY]: q, [C.BROTLI_PARAM_SIZE_HINT]: input.length })).join(" "));
  console.log(name, "brotli text lgwin 16", [2, 4, 6, 11].map((q) => brotli(input, { [C.BROTLI_PARAM_QUALITY]: q, [C.BROTLI_PARAM_MODE]: C.BROTLI_MODE_TEXT, [C.BROTLI_PARAM_LGWIN]: 16 })).join(" "),
    "lgblock 16", brotli(input, { [C.BROTLI_PARAM_QUALITY]: 9, [C.BROTLI_PARAM_LGBLOCK]: 16 }));
}

// A stream's bytes up to each flush, then the whole stream: the writes of 10000 bytes cross the
// 16 KiB output chunks, so stored blocks and flush markers land where node's do.
const streams = [
  ["deflate sync flush level 1", () => zlib.createDeflate({ level: 1 }), C.Z_SYNC_FLUSH],
  ["deflate full flush level 6", () => zlib.createDeflate(), C.Z_FULL_FLUSH],
  ["raw partial flush level 9", () => zlib.createDeflateRaw({ level: 9 }), C.Z_PARTIAL_FLUSH],
  ["gzip block flush level 4", () => zlib.createGzip({ level: 4 }), C.Z_BLOCK],
  ["deflate sync flush level 0", () => zlib.createDeflate({ level: 0 }), C.Z_SYNC_FLUSH],
  ["deflate dictionary", () => zlib.createDeflate({ dictionary: Buffer.from(prose.slice(0, 30000)) }), C.Z_SYNC_FLUSH],
  ["deflate params midway", () => zlib.createDeflate({ level: 8 }), C.Z_SYNC_FLUSH, (z, then) => z.params(2, C.Z_FILTERED, then)],
  ["brotli", () => zlib.createBrotliCompress(), C.BROTLI_OPERATION_FLUSH],
];
(function next(i) {
  if (i === streams.length) return;
  let [label, make, flush, midway] = streams[i];
  const z = make();
  const out = [], marks = [];
  z.on("data", (d) => out.push(d));
  z.on("end", () => {
    console.log(label, marks.join(" "), crc(Buffer.concat(out)));
    next(i + 1);
  });
  let at = 0;
  (function step() {
    if (at >= 50000) return z.end();
    if (at === 20000 && midway) return midway(z, () => { midway = null; step(); });
    z.write(mixed.subarray(at, (at += 10000)));
    z.flush(flush, () => { marks.push(crc(Buffer.concat(out))); step(); });
  })();
})(0);
