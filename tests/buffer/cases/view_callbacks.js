// A callback that reads .buffer moves a small view's elements out of the collector's heap; the
// method that called it must go on with the view's memory, not the old copy.
const sizes = [16, 999, 1000, 1024, 5000, 8000, 8001, 20000];
const ramp = (n, f) => { const a = new Uint8Array(n); for (let i = 0; i < n; i++) a[i] = f(i); return a; };
for (const n of sizes) {
  const row = [];
  let b = ramp(n, (i) => i & 255);
  const m = b.map((x, i) => { b.buffer; b[i + 1] = 0; return x; });
  row.push("map " + m[1] + "," + m[2]);
  b = ramp(n, (i) => i & 255);
  let seen = 0;
  b.forEach((x, i) => { if (i === 0) { b.buffer; b[1] = 77; } if (i === 1) seen = x; });
  row.push("forEach " + seen);
  b = ramp(n, (i) => 1);
  const f = b.filter((x, i) => { if (i === 0) { b.buffer; b.fill(0, 1); } return x === 1; });
  row.push("filter " + f.length);
  b = ramp(n, (i) => 1);
  const r = b.reduce((acc, x, i) => { if (i === 1) { b.buffer; b.fill(2, 2); } return acc + x; }, 0);
  row.push("reduce " + (r === 2 + 2 * (n - 2) ? "ok" : r));
  b = ramp(n, (i) => 1);
  const k = b.findIndex((x, i) => { if (i === 0) { b.buffer; b[n - 1] = 9; } return x === 9; });
  row.push("findIndex " + (k === n - 1 ? "ok" : k));
  b = ramp(n, (i) => 1);
  const e = b.every((x, i) => { if (i === 0) { b.buffer; b[n - 1] = 0; } return x === 1; });
  row.push("every " + e);
  const c = ramp(n, (i) => 255 - (i & 255));
  let first = true;
  c.sort((x, y) => { if (first) { first = false; c.buffer; } return x - y; });
  row.push("sort " + c[0] + "," + c[n - 1] + " " + c.buffer.byteLength);
  const d = ramp(n, (i) => i & 255);
  const copy = d.buffer;
  d.sort((x, y) => y - x);
  row.push("shared " + (new Uint8Array(copy)[0] === d[0]));
  console.log(n, row.join(" "));
}
