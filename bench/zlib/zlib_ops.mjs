// bench/zlib_vs_node.sh runs this with kiv and with node and prints the two side by side.
// Times each compression operation in-process: the median of 5 runs after one warm-up run.
import zlib from "node:zlib";
import { pipeline, Readable, Writable } from "node:stream";
const now = () => { const [s, ns] = process.hrtime(); return s * 1e9 + ns; };
function time(fn) {
  fn();
  const samples = [];
  for (let k = 0; k < 5; k++) { const t = now(); fn(); samples.push(now() - t); }
  samples.sort((a, b) => a - b);
  return samples[2];
}
function timeAsync(fn) {
  return new Promise((resolve) => {
    const samples = [];
    const run = (k) => {
      const t = now();
      fn(() => {
        if (k > 0) samples.push(now() - t);
        if (k === 5) { samples.sort((a, b) => a - b); resolve(samples[2]); } else run(k + 1);
      });
    };
    run(0);
  });
}
// 10 MB of text-like data (words from a small vocabulary, varied lines), compressible about 4:1.
const words = ["lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore", "magna", "aliqua", "0123", "4567", "{", "}", "=>"];
let x = 12345;
const parts = [];
let size = 0;
while (size < 10 << 20) {
  x = (x * 1103515245 + 12345) >>> 0;
  const w = words[x % words.length] + (x & 0x100 ? "\n" : " ");
  parts.push(w);
  size += w.length;
}
const input = Buffer.from(parts.join("").slice(0, 10 << 20));
const gz = zlib.gzipSync(input);
const df = zlib.deflateSync(input);
const raw = zlib.deflateRawSync(input);
const br = zlib.brotliCompressSync(input, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 4 } });
const rows = [];
let sink = 0;
rows.push(["gzipSync 10MB", time(() => { sink += zlib.gzipSync(input).length; })]);
rows.push(["gunzipSync 10MB", time(() => { sink += zlib.gunzipSync(gz).length; })]);
rows.push(["inflateSync 10MB", time(() => { sink += zlib.inflateSync(df).length; })]);
rows.push(["inflateRawSync 10MB", time(() => { sink += zlib.inflateRawSync(raw).length; })]);
rows.push(["deflateSync level 1 10MB", time(() => { sink += zlib.deflateSync(input, { level: 1 }).length; })]);
rows.push(["deflateSync level 6 10MB", time(() => { sink += zlib.deflateSync(input, { level: 6 }).length; })]);
rows.push(["brotliCompressSync q4 10MB", time(() => { sink += zlib.brotliCompressSync(input, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 4 } }).length; })]);
rows.push(["brotliDecompressSync 10MB", time(() => { sink += zlib.brotliDecompressSync(br).length; })]);
rows.push(["gzip (callback) 10MB", await timeAsync((done) => zlib.gzip(input, (e, r) => { sink += r.length; done(); }))]);
rows.push(["gunzip (callback) 10MB", await timeAsync((done) => zlib.gunzip(gz, (e, r) => { sink += r.length; done(); }))]);
const small = input.subarray(0, 1024);
const smallGz = zlib.gzipSync(small);
rows.push(["gzipSync 1KB", time(() => { for (let i = 0; i < 1000; i++) sink += zlib.gzipSync(small).length; }) / 1000]);
rows.push(["gunzipSync 1KB", time(() => { for (let i = 0; i < 1000; i++) sink += zlib.gunzipSync(smallGz).length; }) / 1000]);
// The stream classes and options the whole-buffer paths skip: the script layer's own driving.
const piece = input.subarray(0, 65536);
const through = (make, chunk, count) => (done) => {
  let sent = 0;
  const source = new Readable({ read() { this.push(sent++ < count ? chunk : null); } });
  pipeline(source, make(), new Writable({ write(c, _, cb) { sink += c.length; cb(); } }), done);
};
rows.push(["gzip stream 100MB / 64KiB", await timeAsync(through(() => zlib.createGzip(), piece, 1600))]);
rows.push(["gunzip stream 10MB", await timeAsync(through(() => zlib.createGunzip(), gz, 1))]);
rows.push(["gzipSync{memLevel} 1MB", time(() => { sink += zlib.gzipSync(input.subarray(0, 1 << 20), { memLevel: 8 }).length; })]);
rows.push(["gzip{memLevel} (callback) 1MB", await timeAsync((done) => zlib.gzip(input.subarray(0, 1 << 20), { memLevel: 8 }, (e, r) => { sink += r.length; done(); }))]);
rows.push(["crc32 10MB", time(() => { sink += zlib.crc32(input); })]);
console.log(JSON.stringify({ rows, sink: sink > 0 }));
