// bench/buffer_copy_vs_node.sh runs this with kiv and with node and prints the two side by side.
// Copies of 64 KB between Buffers and strings with one side at several positions in its 64-byte
// cache line: some copy routines slow down many times when source and destination sit at
// different positions in their lines.
const now = () => { const [s, ns] = process.hrtime(); return s * 1e9 + ns; };
function time(fn) {
  let reps = 1;
  for (;;) { const t = now(); for (let i = 0; i < reps; i++) fn(); if (now() - t > 1e7) break; reps *= 2; }
  const samples = [];
  for (let k = 0; k < 7; k++) { const t = now(); for (let i = 0; i < reps; i++) fn(); samples.push((now() - t) / reps); }
  samples.sort((a, b) => a - b);
  return samples[3];
}
const size = 64 * 1024;
const big = Buffer.alloc(size + 128, "lorem ipsum dolor sit amet, ");
const target = Buffer.alloc(size + 128);
const text = big.toString("latin1", 0, size);
const rows = [];
let sink = 0;
for (const offset of [0, 8, 16, 21, 40, 48]) {
  const part = big.subarray(offset, offset + size);
  rows.push([`from(buffer) at ${offset}`, time(() => { sink += Buffer.from(part).length; })]);
  rows.push([`copyBytesFrom at ${offset}`, time(() => { sink += Buffer.copyBytesFrom(part).length; })]);
  rows.push([`copy to ${offset}`, time(() => { sink += big.copy(target, offset, 0, size); })]);
  rows.push([`copy from ${offset}`, time(() => { sink += big.copy(target, 0, offset, offset + size); })]);
  rows.push([`toString latin1 at ${offset}`, time(() => { sink += part.toString("latin1").length; })]);
  rows.push([`write latin1 to ${offset}`, time(() => { sink += target.write(text, offset, "latin1"); })]);
}
rows.push(["from latin1 string", time(() => { sink += Buffer.from(text, "latin1").length; })]);
console.log(JSON.stringify({ rows, sink: sink > 0 }));
