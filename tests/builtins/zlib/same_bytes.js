// Compressed bytes equal node's wherever node's libraries and ours run the same code: stored
// blocks in each framing, the Huffman-only and RLE strategies, brotli at qualities 0-1 and 5-11
// (with a size hint, text mode and a small window) and a brotli stream flushed after each chunk.
// The other deflate levels and brotli 2-4 differ by library version, not by format.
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
for (const [name, input] of Object.entries(inputs)) {
  const row = [];
  for (const method of ["deflateRawSync", "deflateSync", "gzipSync"])
    for (const options of [{ level: 0 }, { strategy: C.Z_HUFFMAN_ONLY }, { strategy: C.Z_RLE, level: 9 }])
      row.push(crc(zlib[method](input, options)));
  console.log(name, "deflate", row.join(" "));
  const qualities = [0, 1, 5, 6, 7, 8, 9, 10, 11];
  console.log(name, "brotli", qualities.map((q) => brotli(input, { [C.BROTLI_PARAM_QUALITY]: q, [C.BROTLI_PARAM_SIZE_HINT]: input.length })).join(" "));
  console.log(name, "brotli text lgwin 16", brotli(input, { [C.BROTLI_PARAM_MODE]: C.BROTLI_MODE_TEXT, [C.BROTLI_PARAM_LGWIN]: 16 }),
    "lgblock 16", brotli(input, { [C.BROTLI_PARAM_QUALITY]: 9, [C.BROTLI_PARAM_LGBLOCK]: 16 }));
}
// The bytes up to each flush, then the whole stream.
const z = zlib.createBrotliCompress();
const out = [], marks = [];
z.on("data", (d) => out.push(d));
let at = 0;
(function step() {
  if (at >= 50000) return z.end(() => console.log("brotli flushes", marks.join(" "), crc(Buffer.concat(out))));
  z.write(mixed.subarray(at, (at += 10000)));
  z.flush(C.BROTLI_OPERATION_FLUSH, () => { marks.push(crc(Buffer.concat(out))); step(); });
})();
