// Results in kept memory go back to it when collected and are taken again by the next ones; what
// is kept stays within its bounds (32 mappings, 96 MiB). Needs KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING.
const { keptMemoryInternals } = require("kiv:internal-for-testing");
const kept = () => keptMemoryInternals.kept();
const MiB = 1 << 20;
const enc = new TextEncoder();
const text = "a".repeat(10 * MiB);
function make(count) {
  const held = [];
  for (let i = 0; i < count; i++) held.push(i % 2 ? Buffer.from(text, "latin1") : enc.encode(text));
  return held.reduce((sum, bytes) => sum + bytes.length, 0);
}
Kiv.gc(true);
const start = kept();
console.log("made", make(4));
Kiv.gc(true);
const after = kept();
// The calling frames may still hold one of them when the collection runs.
console.log("came back", after.count - start.count >= 3, after.bytes - start.bytes >= 30 * MiB);
const again = enc.encode("b".repeat(10 * MiB));
const taken = kept();
console.log("taken again", taken.count === after.count - 1, after.bytes - taken.bytes === 10 * MiB);
console.log("bytes", again.length, again.indexOf(0x61), again[0], again[again.length - 1]);
// Many small ones: held at once, then dropped together.
function many() {
  const held = [];
  for (let i = 0; i < 45; i++) held.push(Buffer.from(text.slice(0, 3 * MiB + i), "latin1"));
  return held.length;
}
console.log("many", many());
Kiv.gc(true);
const bounded = kept();
console.log("bounded", bounded.count <= 32, bounded.bytes <= 96 * MiB, bounded.bytes >= 64 * MiB);
// A small result after a large one leaves the large one's memory kept, not pinned by the small one.
function large() { return Buffer.allocUnsafe(64 * MiB).length; }
large();
Kiv.gc(true);
const withLarge = kept();
const small = Buffer.allocUnsafe(2 * MiB);
const afterSmall = kept();
console.log("small after large", small.length, withLarge.bytes - afterSmall.bytes <= 4 * MiB);
// A loop of 100 encodes of 10 MB keeps the process's memory bounded.
const rss = process.memoryUsage().rss;
let sink = 0;
for (let i = 0; i < 100; i++) sink += enc.encode(text).length;
const grown = (process.memoryUsage().rss - rss) / MiB;
console.log("loop", sink, grown < 300 ? "bounded" : `grew ${grown.toFixed(0)} MiB`);
