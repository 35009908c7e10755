// Streams through npm's stream helpers and node's own: through2 (its own readable-stream copy) and
// split2 piped with node:stream's classes, pipeline with generators, compose, the operators,
// Readable.from, Duplex.from, finished, back-pressure and errors; every event is printed in order.
import { Readable, Writable, Transform, PassThrough, Duplex, pipeline, compose, finished, addAbortSignal } from "node:stream";
import { pipeline as pipelinePromise, finished as finishedPromise } from "node:stream/promises";
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
const through2 = require("through2");
const split2 = require("split2");

const log: string[] = [];
const note = (...parts: unknown[]) => log.push(parts.map((p) => (typeof p === "string" ? p : JSON.stringify(p))).join(" "));
const collect = (tag: string) => new Writable({
  objectMode: true,
  write(chunk, encoding, callback) { note(tag, "write", Buffer.isBuffer(chunk) ? chunk.toString() : chunk); callback(); },
  final(callback) { note(tag, "final"); callback(); },
});

// split2 turns a byte stream into lines (with a mapper and JSON), through2 maps and filters them.
await pipelinePromise(
  Readable.from(["alpha\nbe", "ta\ngam", "ma\n\ndelta"]),
  split2(),
  through2.obj(function (line: string, enc: string, cb: (err?: Error | null, v?: unknown) => void) {
    if (line.length === 0) return cb();
    this.push(line.toUpperCase());
    cb(null, line.length);
  }),
  collect("lines"),
);
await pipelinePromise(
  Readable.from([Buffer.from('{"a":1}\n{"b":'), Buffer.from('[2,3]}\nnot json\n')]),
  split2((line: string) => { try { return JSON.parse(line); } catch { return { bad: line }; } }),
  collect("json"),
);

// through2's flush, its byte mode, and a node Transform after it; events of each side in order.
{
  const t = through2(function (chunk: Buffer, enc: string, cb: () => void) { this.push(chunk.toString().split("").reverse().join("")); cb(); },
    function (cb: () => void) { this.push("!"); cb(); });
  const upper = new Transform({ transform(chunk, enc, cb) { cb(null, chunk.toString().toUpperCase()); } });
  for (const ev of ["finish", "end", "close"]) { t.on(ev, () => note("through2", ev)); upper.on(ev, () => note("upper", ev)); }
  await new Promise<void>((resolve, reject) => pipeline(Readable.from(["abc", "def"]), t, upper, collect("reversed"), (err) => (err ? reject(err) : resolve())));
}

// Generators as stages, a value from the last one, and an error thrown in the middle.
const total = await pipelinePromise(Readable.from([1, 2, 3, 4]), async function* (source) {
  for await (const n of source) yield n * 10;
}, async function (source) {
  let sum = 0;
  for await (const n of source) sum += n;
  return sum;
});
note("sum", total);
try {
  await pipelinePromise(Readable.from([1, 2, 3]), async function* (source) {
    for await (const n of source) { if (n === 2) throw new Error("two"); yield n; }
  }, collect("broken"));
} catch (err) { note("pipeline error", (err as Error).message); }

// compose, Duplex.from and the operators.
const doubled = compose(async function* (source) { for await (const n of source) yield n * 2; }, new PassThrough({ objectMode: true }));
note("compose", await Readable.from([1, 2, 3]).pipe(doubled).toArray());
note("map", await Readable.from([1, 2, 3, 4]).map(async (n) => n * n, { concurrency: 2 }).toArray());
note("filter take drop", await Readable.from([1, 2, 3, 4, 5, 6]).filter((n) => n % 2 === 0).drop(1).take(1).toArray());
note("flatMap", await Readable.from(["a b", "c"]).flatMap((s) => s.split(" ")).toArray());
note("reduce", await Readable.from([1, 2, 3]).reduce((a, b) => a + b, 10));
note("some every find", await Readable.from([1, 2]).some((n) => n > 1), await Readable.from([1, 2]).every((n) => n > 1), await Readable.from([1, 2]).find((n) => n > 1));
note("Duplex.from", await Readable.from(["x"]).pipe(Duplex.from(async function* (src) { for await (const s of src) yield s + "!"; })).toArray());
note("Duplex.from promise", await Duplex.from(Promise.resolve("once")).toArray());

// Back-pressure: a slow writable with a small highWaterMark sees writes in order, with 'drain'.
{
  let drains = 0;
  const slow = new Writable({ highWaterMark: 2, write(chunk, enc, cb) { setImmediate(cb); } });
  slow.on("drain", () => drains++);
  const source = new Readable({ read() {} });
  for (let i = 0; i < 10; i++) source.push("x".repeat(3));
  source.push(null);
  await pipelinePromise(source, slow);
  note("drains", drains > 0, slow.writableFinished);
}

// finished, an abort signal, destroy with an error, unpipe.
{
  const r = new PassThrough();
  const done = finishedPromise(r);
  r.end("z"); r.resume();
  await done;
  note("finished ok");
  const controller = new AbortController();
  const aborted = addAbortSignal(controller.signal, new Readable({ read() {} }));
  aborted.on("error", (err) => note("abort", err.name));
  aborted.on("close", () => note("abort close"));
  controller.abort();
  await new Promise((resolve) => aborted.on("close", resolve));
  const w = new Writable({ write(c, e, cb) { cb(new Error("write failed")); } });
  w.on("error", (err) => note("write error", err.message));
  const over = new Promise<void>((resolve) => finished(w, (err) => { note("finished with", err && err.message); resolve(); }));
  w.write("a");
  await over;
  const src = new PassThrough(); const dst = new PassThrough();
  src.pipe(dst); dst.on("unpipe", () => note("unpiped")); src.unpipe(dst);
}
console.log(log.join("\n"));
