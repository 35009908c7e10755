import { Readable } from "node:stream";
const show = (v) => (typeof v === "object" && v !== null ? JSON.stringify(v) : String(v));
async function run(name, source, opts) {
  const got = [];
  try {
    for await (const v of Readable.from(source, opts)) got.push(show(v));
    console.log(name, got.join(","));
  } catch (e) {
    console.log(name, got.join(","), "error", e.code || e.message);
  }
}
function* sync(values, log) {
  try { for (const v of values) yield v; } finally { if (log) console.log("  returned"); }
}
function* throwing() { yield 1; throw new Error("boom"); }
await run("sync values", sync([1, 2, 3]));
await run("then a promise", sync([1, Promise.resolve(2), 3, 4]));
await run("null first", sync([null, 1]));
await run("null after a promise", sync([1, Promise.resolve(2), null, 5]));
await run("rejected promise", sync([1, Promise.reject(new Error("rejected")), 3]));
await run("iterator throws", throwing());
await run("array", [{ a: 1 }, "s", 0]);
await run("async", (async function* () { yield 1; yield Promise.resolve(2); yield 3; })());
// A consumer that stops early returns the iterator.
const r = Readable.from(sync([1, 2, 3, 4], true));
for await (const v of r) { console.log("first", v); break; }
// The flowing and paused reads of a sync source, with a small buffer and back-pressure.
const seen = [];
const p = Readable.from(sync([1, 2, 3, 4, 5]), { highWaterMark: 2 });
p.on("readable", () => { let v; while ((v = p.read()) !== null) seen.push(v); });
await new Promise((resolve) => p.on("end", resolve));
console.log("paused", seen.join(","));
