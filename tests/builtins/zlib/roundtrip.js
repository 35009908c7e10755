// Every format at every level on text and on random bytes, sync and callback forms; brotli output
// and zlib's stored level equal node's byte for byte (their crc32 is printed).
const zlib = require("zlib");
function noise(n, seed) {
  const b = Buffer.alloc(n);
  for (let i = 0, x = seed; i < n; i++) b[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
  return b;
}
const inputs = { text: Buffer.from("The quick brown fox jumps over the lazy dog. ".repeat(3000)), random: noise(70000, 7), empty: Buffer.alloc(0) };
const pairs = [["deflateSync", "inflateSync"], ["gzipSync", "gunzipSync"], ["deflateRawSync", "inflateRawSync"], ["gzipSync", "unzipSync"], ["deflateSync", "unzipSync"]];
for (const [name, input] of Object.entries(inputs)) {
  let ok = 0, total = 0;
  for (const [c, d] of pairs)
    for (let level = -1; level <= 9; level++, total++)
      if (zlib[d](zlib[c](input, { level })).equals(input)) ok++;
  const stored = zlib.crc32(zlib.deflateSync(input, { level: 0 }));
  const brotli = [];
  for (let q = 0; q <= 11; q++) {
    const z = zlib.brotliCompressSync(input, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: q } });
    if (zlib.brotliDecompressSync(z).equals(input)) ok++;
    total++;
    brotli.push(zlib.crc32(z));
  }
  for (let level = 1; level <= 22; level += 3, total++)
    if (zlib.zstdDecompressSync(zlib.zstdCompressSync(input, { params: { [zlib.constants.ZSTD_c_compressionLevel]: level } })).equals(input)) ok++;
  console.log(name, ok + "/" + total, stored, brotli.join(" "));
}
// Strings, typed arrays, DataViews and ArrayBuffers in; callbacks out.
const text = "h\u00e9llo ".repeat(50);
console.log(zlib.inflateSync(zlib.deflateSync(text)).toString() === text,
  zlib.gunzipSync(zlib.gzipSync(new Uint16Array([1, 2, 3]))).toString("hex"),
  zlib.inflateRawSync(zlib.deflateRawSync(new DataView(new Uint8Array([9, 8, 7]).buffer))).toString("hex"),
  zlib.brotliDecompressSync(zlib.brotliCompressSync(new Uint8Array([5, 6]).buffer)).toString("hex"));
let pending = 0;
const results = [];
for (const [c, d] of [["deflate", "inflate"], ["gzip", "gunzip"], ["deflateRaw", "inflateRaw"], ["gzip", "unzip"], ["brotliCompress", "brotliDecompress"], ["zstdCompress", "zstdDecompress"]]) {
  pending++;
  zlib[c](inputs.text, (err, z) => {
    zlib[d](z, { chunkSize: 1024 }, (err2, back) => {
      results.push([c, d, err, err2, back.equals(inputs.text)].join(" "));
      if (--pending === 0) console.log(results.sort().join("\n"));
    });
  });
}
