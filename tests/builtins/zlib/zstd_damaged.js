// zstd input that is damaged or cut short fails in the sync, callback and stream forms, never
// hangs and never passes for a shorter result; frames written one byte at a time and frames one
// after another still decode whole; maxOutputLength stops a bomb.
const zlib = require("zlib");
const text = Buffer.from("some text to squeeze, some text to squeeze. ".repeat(200));
const show = (e) => (e ? [e.name, e.code, e.errno, e.message].join(" | ") : "no error");
const z = zlib.zstdCompressSync(text);
const cases = {
  garbage: Buffer.from("not zstd data at all"),
  "cut at the end": z.subarray(0, z.length - 5),
  "header only": z.subarray(0, 6),
  "second frame cut": Buffer.concat([z, z.subarray(0, 10)]),
  corrupt: Buffer.from(z).fill(0x55, 20, 40),
  empty: Buffer.alloc(0),
};
for (const [name, input] of Object.entries(cases)) {
  try {
    console.log(name, "sync", "length " + zlib.zstdDecompressSync(input).length);
  } catch (e) {
    console.log(name, "sync", show(e));
  }
}
const results = [];
let pending = Object.keys(cases).length;
for (const [name, input] of Object.entries(cases))
  zlib.zstdDecompress(input, (e, r) => {
    results.push(name + " callback " + (e ? show(e) : "length " + r.length));
    if (--pending === 0) streams();
  });
function streams() {
  console.log(results.sort().join("\n"));
  const cut = zlib.createZstdDecompress();
  cut.on("error", (e) => {
    console.log("stream cut", show(e));
    bytewise();
  });
  cut.on("data", () => {});
  cut.end(cases["cut at the end"]);
}
function bytewise() {
  const frames = Buffer.concat([z, zlib.zstdCompressSync("tail")]);
  console.log("frames sync", zlib.zstdDecompressSync(frames).length, zlib.zstdDecompressSync(frames, { chunkSize: 64 }).length);
  const s = zlib.createZstdDecompress();
  let n = 0;
  s.on("data", (d) => (n += d.length));
  s.on("error", (e) => console.log("bytewise", show(e)));
  s.on("end", () => {
    console.log("bytewise", n);
    bomb();
  });
  for (const b of frames) s.write(Buffer.from([b]));
  s.end();
}
function bomb() {
  const big = zlib.zstdCompressSync(Buffer.alloc(10 * 1024 * 1024));
  try {
    zlib.zstdDecompressSync(big, { maxOutputLength: 65536 });
  } catch (e) {
    console.log("bomb sync", show(e));
  }
  zlib.zstdDecompress(big, { maxOutputLength: 1000 }, (e) => console.log("bomb callback", show(e)));
}
