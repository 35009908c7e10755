// The whole-buffer decoders' outputs: brotli's one-shot decoder on a table of inputs, well-formed
// and not, as node gives each result (length and CRC) or error (code, errno, message), sync, through
// the stream and by callback; then large outputs of changing sizes, decoded over the memory of
// freed ones, each still whole after the later decodings. Error codes are the decoder's names
// (ERR_BROTLI_DECODER_ERROR_...), which node 20 prints shortened to ERR__ERROR_....
const zlib = require("zlib");
const { constants: C } = zlib;

let seed = 7;
const random = (n) => {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
  return b;
};
const text = Buffer.from("brotli decodes the whole buffer at once, then hands it over. ".repeat(4000));
const br = zlib.brotliCompressSync(text);
const flip = (buf, at, mask = 1) => {
  const copy = Buffer.from(buf);
  copy[at < 0 ? copy.length + at : at] ^= mask;
  return copy;
};
const inputs = {
  "empty": Buffer.alloc(0),
  "text": br,
  "text quality 4": zlib.brotliCompressSync(text, { params: { [C.BROTLI_PARAM_QUALITY]: 4 } }),
  "text window 10": zlib.brotliCompressSync(text, { params: { [C.BROTLI_PARAM_LGWIN]: 10 } }),
  "empty content": zlib.brotliCompressSync(""),
  "noise": zlib.brotliCompressSync(random(70000), { params: { [C.BROTLI_PARAM_QUALITY]: 5 } }),
  "3 MB": zlib.brotliCompressSync(Buffer.concat([random(1 << 20), text, random(2 << 20)]), { params: { [C.BROTLI_PARAM_QUALITY]: 1 } }),
  "bomb": zlib.brotliCompressSync(Buffer.alloc(24 << 20), { params: { [C.BROTLI_PARAM_QUALITY]: 1 } }),
  "two streams": Buffer.concat([br, br]),
  "trailing junk": Buffer.concat([br, Buffer.from("junk")]),
  "truncated": br.subarray(0, br.length - 2),
  "header only": br.subarray(0, 1),
  "corrupt": flip(br, 5, 0x40),
  "garbage": Buffer.from("this is not compressed"),
  "gzip": zlib.gzipSync(text),
};
const show = (e, r) => e ? `${e.code} ${e.errno} ${e.message}` : `${r.length} ${zlib.crc32(r)} ${Buffer.isBuffer(r)}`;
const run = (input, opts) => {
  try {
    return show(null, zlib.brotliDecompressSync(input, opts));
  } catch (e) {
    return show(e);
  }
};
for (const [name, input] of Object.entries(inputs)) {
  const fast = run(input);
  const stream = run(input, { chunkSize: 1024 });
  console.log(`${name} | ${fast}${fast === stream ? "" : ` | stream gives ${stream}`}`);
}
console.log("string |", run(br.toString("latin1")), "| ArrayBuffer |", run(new Uint8Array(br).buffer));
console.log("maxOutputLength |", run(br, { maxOutputLength: 100 }));

// Large outputs, one after another at sizes that grow and shrink, while earlier ones are dropped
// (their memory goes to the later ones) or kept (it must not).
const collect = typeof Kiv !== "undefined" ? () => Kiv.gc(true) : () => {};
const sizes = [3 << 20, 12 << 20, 1536 << 10, 12 << 20, 5 << 20, 2 << 20, 7 << 20];
const kept = [];
const decoders = [
  ["inflateSync", (b) => zlib.deflateSync(b, { level: 1 })],
  ["gunzipSync", (b) => zlib.gzipSync(b, { level: 1 })],
  ["inflateRawSync", (b) => zlib.deflateRawSync(b, { level: 1 })],
  ["brotliDecompressSync", (b) => zlib.brotliCompressSync(b, { params: { [C.BROTLI_PARAM_QUALITY]: 1 } })],
];
for (const [i, size] of sizes.entries()) {
  const original = Buffer.concat([random(size >> 2), Buffer.alloc(size >> 2, i), text.subarray(0, 1000), random(size - (size >> 1) - 1000)]);
  const expected = zlib.crc32(original);
  for (const [fn, encode] of decoders) {
    const encoded = encode(original);
    for (let round = 0; round < 3; round++) {
      const out = zlib[fn](encoded);
      if (out.length !== size || zlib.crc32(out) !== expected) console.log("wrong output", fn, size, round);
      if (round === 0) kept.push([fn, size, out, expected]);
      collect();
    }
  }
  console.log("decoded", size, "in four formats");
}
collect();
const spoiled = kept.filter(([, , out, expected]) => zlib.crc32(out) !== expected);
console.log("kept outputs:", kept.length, "spoiled:", spoiled.map(([fn, size]) => `${fn} ${size}`).join(", ") || "none");

// The callback forms, in the order of the table.
const names = Object.keys(inputs);
const results = new Array(names.length);
let pending = names.length;
names.forEach((name, index) =>
  zlib.brotliDecompress(inputs[name], (e, r) => {
    results[index] = `${name} | callback | ${show(e, r)}`;
    if (--pending === 0) console.log(results.join("\n"));
  }));
