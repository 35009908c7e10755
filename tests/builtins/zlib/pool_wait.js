// While the pool compresses, the loop sleeps instead of turning without a wait: most of the time
// of an asynchronous call counts as idle in eventLoopUtilization, for the one-shot road (gzip), the
// stream's writes (with a second option, brotli, createGzip) and the decoders.
const zlib = require("zlib");
const { performance } = require("perf_hooks");
const words = "one two three four five six seven eight nine ten".split(" ");
let prose = "";
for (let i = 0, x = 5; prose.length < 4 << 20; i++) prose += words[(x = (x * 69069 + 1) >>> 0) % words.length] + (i % 11 ? " " : "\n");
const text = Buffer.from(prose);
const gz = zlib.gzipSync(text);
const roads = [
  ["gzip", (done) => zlib.gzip(text, { level: 9 }, done)],
  ["deflateRaw level 1, 16 KiB writes", (done) => zlib.deflateRaw(text, { level: 1, chunkSize: 16384 }, done)],
  ["brotliCompress", (done) => zlib.brotliCompress(text, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 7 } }, done)],
  ["createGzip", (done) => zlib.createGzip({ level: 9 }).on("data", () => {}).on("end", done).end(text)],
  ["gunzip", (done) => zlib.gunzip(Buffer.concat(Array(20).fill(gz)), done)],
];
(function next(i) {
  if (i === roads.length) return;
  const [name, run] = roads[i];
  const before = performance.eventLoopUtilization();
  run((error) => {
    const used = performance.eventLoopUtilization(before);
    console.log(name, error ? error.code : "done", used.idle > used.active ? "mostly idle" : `busy: idle ${used.idle.toFixed(1)} ms, active ${used.active.toFixed(1)} ms`);
    next(i + 1);
  });
})(0);
