// %TypedArray%.prototype.set from an array of the same storage type, 2 KB and more, with source and
// target at several places in their 64-byte lines, and between views of one buffer that overlap.
// Each line prints a label and whether every element arrived (true), against an element-by-element copy.
const pattern = (bytes, seed) => { const b = new Uint8Array(bytes); for (let i = 0; i < bytes; i++) b[i] = (i * 7 + (i >> 8) + seed) & 255; return b; };
const same = (a, b) => a.length === b.length && a.every((x, i) => Object.is(x, b[i]));
const show = (label, f) => { let out; try { out = String(f()); } catch (e) { out = `${e.name} ${e.message}`; } console.log(`${label}: ${out}`); };
const types = [[Uint8Array, Uint8Array], [Int8Array, Uint8Array], [Uint8ClampedArray, Uint8Array], [Int16Array, Uint16Array], [Int32Array, Int32Array], [Float64Array, Float64Array]];
for (const [Target, Source] of types) {
  const size = Target.BYTES_PER_ELEMENT;
  for (const [from, to, bytes] of [[0, 8, 2048], [0, 16, 65536], [8, 40, 65536], [16, 0, 4104], [24, 56, 70000], [0, 0, 262144], [40, 8, 1000]]) {
    show(`${Target.name} from ${Source.name} ${from} to ${to} ${bytes}`, () => {
      const source = new Source(pattern(bytes + 128, 3).buffer, from, Math.floor(bytes / size));
      const target = new Target(new ArrayBuffer(bytes + 256), 64 + to, Math.floor(bytes / size) + 8).fill(1);
      const expected = Array.from(target);
      const raw = new Target(source.buffer, source.byteOffset, source.length);
      for (let i = 0; i < source.length; i++) expected[i + 4] = raw[i];
      target.set(source, 4);
      return same(target, expected);
    });
  }
}
// Views of one buffer: the ranges overlap by a little or a lot, either way, or lie apart.
for (const [from, to, bytes] of [[0, 1, 70000], [1, 0, 70000], [0, 40, 5000], [40, 0, 5000], [100, 8, 65536], [8, 100, 65536], [0, 70000, 70000], [70000, 0, 70000], [3, 70021, 4096]]) {
  show(`within one buffer ${from} to ${to} ${bytes}`, () => {
    const all = pattern(140100, 9);
    const expected = Array.from(all);
    for (let i = 0; i < bytes; i++) expected[to + i] = all[from + i];
    all.subarray(to).set(all.subarray(from, from + bytes));
    return same(all, expected);
  });
}
// Shared memory takes the same path.
show("shared 8 to 24 65536", () => {
  const shared = new Uint8Array(new SharedArrayBuffer(65536 + 64));
  shared.set(pattern(65536, 1));
  const target = new Uint8Array(new SharedArrayBuffer(65536 + 64), 24);
  target.set(shared.subarray(8, 8 + 65528));
  return same(target.subarray(0, 65528), shared.subarray(8, 8 + 65528));
});
