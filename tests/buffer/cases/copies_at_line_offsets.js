// Copies of 2 KB and more between Buffers and strings, with source and destination at several
// places in their 64-byte lines, and copies within one Buffer whose ranges overlap. Each line
// prints a label and whether every byte arrived (true), checked against a byte-by-byte copy.
const show = (label, f) => {
  let out;
  try { out = String(f()); } catch (e) { out = `${e.name} ${e.code} ${e.message}`; }
  console.log(label + ": " + out);
};
const pattern = (length, seed) => { const b = Buffer.alloc(length); for (let i = 0; i < length; i++) b[i] = (i * 7 + (i >> 8) + seed) & 255; return b; };
const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
const big = pattern(140000, 3);
const cases = [[0, 2048], [1, 2047], [8, 2049], [16, 4099], [21, 65536], [40, 65537], [48, 69937], [63, 10000], [5, 1500]];
for (const [at, length] of cases) {
  const part = big.subarray(at, at + length);
  const expected = Uint8Array.prototype.slice.call(part);
  show(`from(buffer) ${at} ${length}`, () => same(Buffer.from(part), expected));
  show(`copyBytesFrom ${at} ${length}`, () => same(Buffer.copyBytesFrom(part), expected));
  for (const to of [0, 8, 16, 40]) {
    show(`copy ${at} ${length} to ${to}`, () => {
      const target = Buffer.alloc(length + 80, 1);
      const n = big.copy(target, to, at, at + length);
      return n === length && same(target.subarray(to, to + length), expected) && target[to + length] === 1 && (to === 0 || target[to - 1] === 1);
    });
  }
  const text = part.toString("latin1");
  show(`toString latin1 ${at} ${length}`, () => text.length === length && [...expected].every((x, i) => text.charCodeAt(i) === x));
  show(`from latin1 ${at} ${length}`, () => same(Buffer.from(text, "latin1"), expected));
  const wide = part.subarray(0, length & ~1).toString("utf16le");
  show(`utf16le round trip ${at} ${length}`, () => same(Buffer.from(wide, "utf16le"), expected.subarray(0, length & ~1)));
  show(`from latin1 of 16-bit text ${at} ${length}`, () => same(Buffer.from("\u0100" + text, "latin1").subarray(1), expected));
  for (const to of [0, 8, 21, 40]) {
    show(`write latin1 ${at} ${length} to ${to}`, () => {
      const target = Buffer.alloc(length + 80, 1);
      return target.write(text, to, "latin1") === length && same(target.subarray(to, to + length), expected) && target[to + length] === 1;
    });
    show(`write utf16le ${at} ${length} to ${to}`, () => {
      const target = Buffer.alloc(length + 80, 1);
      const n = target.write(wide, to, "utf16le");
      return n === (length & ~1) && same(target.subarray(to, to + n), expected.subarray(0, n)) && target[to + n] === 1;
    });
  }
}
// Within one Buffer: the ranges overlap by a little and by a lot, either way, or lie apart.
for (const [from, to, length] of [[0, 1, 70000], [1, 0, 70000], [0, 40, 5000], [40, 0, 5000], [100, 8, 65536], [8, 100, 65536], [0, 70000, 70000], [70000, 0, 70000], [3, 70021, 4096]]) {
  show(`copy within ${from} to ${to} ${length}`, () => {
    const b = pattern(140100, 9);
    const expected = Uint8Array.prototype.slice.call(b);
    for (let i = 0; i < length; i++) expected[to + i] = b[from + i];
    return b.copy(b, to, from, from + length) === length && same(b, expected);
  });
}
// Fills repeat a pattern by copying what is filled so far, in doubling steps past 2 KB.
for (const [length, size, at] of [[3, 100000, 0], [65, 70000, 1], [1000, 9000, 17], [5000, 80000, 40]]) {
  const unit = pattern(length, 5);
  const check = (b, start) => { for (let i = start; i < b.length; i++) if (b[i] !== unit[(i - start) % length]) return false; return true; };
  show(`fill buffer ${length} ${size} ${at}`, () => check(Buffer.alloc(size, 0).fill(unit, at), at));
  show(`alloc fill buffer ${length} ${size}`, () => check(Buffer.alloc(size, unit), 0));
  show(`fill latin1 ${length} ${size} ${at}`, () => check(Buffer.alloc(size, 0).fill(unit.toString("latin1"), at, "latin1"), at));
  show(`fill with own bytes ${length} ${size}`, () => {
    const b = pattern(size, 1);
    const expected = Uint8Array.prototype.slice.call(b, 0, length);
    b.fill(b.subarray(0, length));
    for (let i = 0; i < size; i++) if (b[i] !== expected[i % length]) return false;
    return true;
  });
}
