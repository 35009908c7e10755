// bench/buffer_vs_node.sh runs this with kiv and with node and prints the two side by side.
// Times each Buffer operation in-process: the median of several batches, each long enough to time.
const now = () => { const [s, ns] = process.hrtime(); return s * 1e9 + ns; };
function time(fn) {
  let reps = 1;
  for (;;) { const t = now(); for (let i = 0; i < reps; i++) fn(); if (now() - t > 2e7) break; reps *= 2; }
  const samples = [];
  for (let k = 0; k < 7; k++) { const t = now(); for (let i = 0; i < reps; i++) fn(); samples.push((now() - t) / reps); }
  samples.sort((a, b) => a - b);
  return samples[3];
}
const text = (n) => { let s = ""; const words = ["lorem ", "ipsum ", "dolor ", "sit ", "amet, ", "consectetur "]; for (let i = 0; s.length < n; i++) s += words[i % words.length]; return s.slice(0, n); };
const rows = [];
let sink = 0;
for (const [size, label] of [[1024, "1KB"], [1 << 20, "1MB"]]) {
  const ascii = text(size);
  const bytes = Buffer.from(ascii);
  const latin1 = Buffer.from(ascii, "latin1").toString("latin1");
  const b64 = bytes.toString("base64"), hex = bytes.toString("hex");
  rows.push([`from utf8 ${label}`, time(() => { sink += Buffer.from(ascii, "utf8").length; })]);
  rows.push([`from latin1 ${label}`, time(() => { sink += Buffer.from(latin1, "latin1").length; })]);
  rows.push([`from base64 ${label}`, time(() => { sink += Buffer.from(b64, "base64").length; })]);
  rows.push([`from hex ${label}`, time(() => { sink += Buffer.from(hex, "hex").length; })]);
  rows.push([`toString utf8 ${label}`, time(() => { sink += bytes.toString("utf8").length; })]);
  rows.push([`toString latin1 ${label}`, time(() => { sink += bytes.toString("latin1").length; })]);
  rows.push([`toString base64 ${label}`, time(() => { sink += bytes.toString("base64").length; })]);
  rows.push([`toString hex ${label}`, time(() => { sink += bytes.toString("hex").length; })]);
  const other = Buffer.from(bytes);
  rows.push([`compare ${label}`, time(() => { sink += Buffer.compare(bytes, other); })]);
  const needle = Buffer.from("zzz needle");
  const hay = Buffer.concat([bytes, needle]);
  rows.push([`indexOf ${label}`, time(() => { sink += hay.indexOf(needle); })]);
  rows.push([`indexOf byte ${label}`, time(() => { sink += hay.indexOf(0x7a); })]);
  const parts = Array.from({ length: 16 }, () => bytes.subarray(0, size / 16));
  rows.push([`concat 16 ${label}`, time(() => { sink += Buffer.concat(parts).length; })]);
}
const nonAscii = text(1 << 20).replace(/o/g, "\u00f6");
const nonAsciiBytes = Buffer.from(nonAscii);
rows.push(["from utf8 1MB non-ASCII", time(() => { sink += Buffer.from(nonAscii).length; })]);
rows.push(["toString utf8 1MB non-ASCII", time(() => { sink += nonAsciiBytes.toString().length; })]);
const small = Buffer.alloc(64);
const small16 = Buffer.alloc(16, 1);
rows.push(["readUInt32LE", time(() => { for (let i = 0; i < 60; i += 4) sink += small.readUInt32LE(i); })]);
rows.push(["writeUInt32LE", time(() => { for (let i = 0; i < 60; i += 4) small.writeUInt32LE(i, i); })]);
rows.push(["from utf8 16 bytes", time(() => { sink += Buffer.from("sixteen chars ok").length; })]);
rows.push(["from array 16", time(() => { sink += Buffer.from(small16).length; })]);
rows.push(["map 16 (species)", time(() => { sink += small16.map((x) => x).length; })]);
rows.push(["alloc 64", time(() => { sink += Buffer.alloc(64).length; })]);
rows.push(["allocUnsafe 64", time(() => { sink += Buffer.allocUnsafe(64).length; })]);
console.log(JSON.stringify({ rows, sink: sink > 0 }));
