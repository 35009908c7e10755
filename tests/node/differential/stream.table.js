// node:stream: the classes' event order (readable, data, end, finish, close, error, drain,
// pause, resume, pipe, unpipe), back-pressure answers, state flags and queue fields, destroy
// and errors, the helpers (pipeline, finished, compose, addAbortSignal, duplexPair, Readable.from,
// Duplex.from), the operators, and the argument errors.
const stream = require("stream");
const { Readable, Writable, Duplex, Transform, PassThrough } = stream;
const rows = {};
const events = ["readable", "data", "end", "finish", "prefinish", "close", "error", "drain", "pause", "resume", "pipe", "unpipe"];
const watch = (record, label, s) => {
  for (const name of events) s.on(name, (...args) => record(`${label} ${name}`, ...args.filter((a) => !(a instanceof stream.Stream))));
  return s;
};
const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

rows["Readable#read Readable#readableEnded Readable#readableLength Readable#closed paused reads and end"] = async (record) => {
  const r = new Readable({ read() {} });
  r.on("readable", () => { let c; while ((c = r.read(2)) !== null) record("chunk", c); });
  r.on("end", () => record("end"));
  r.push("abc"); r.push("de"); r.push(null);
  await settle();
  return [r.readableEnded, r.readableLength, r.destroyed, r.closed];
};
rows["Readable#pause Readable#resume Readable#isPaused Readable#readableFlowing flowing with data"] = async (record) => {
  const r = watch(record, "r", new Readable({ read() {} }));
  r.push("a"); r.pause(); r.push("b"); r.resume(); r.push(null);
  await settle();
  return [r.readableFlowing, r.isPaused()];
};
rows["Readable#push Readable{highWaterMark} answers"] = () => {
  const r = new Readable({ highWaterMark: 4, read() {} });
  return [r.push("ab"), r.push("cd"), r.push("e"), r.readableLength, r._readableState.bufferIndex, r.readableBuffer.length];
};
rows["Readable{objectMode} queue"] = () => {
  const r = new Readable({ objectMode: true, read() {} });
  r.push(1); r.push(2); r.push(3); const first = r.read();
  return [first, r.readableBuffer, r._readableState.bufferIndex, r.readableLength];
};
rows["Readable#unshift Readable#setEncoding Readable#readableEncoding"] = () => {
  const r = new Readable({ read() {} });
  r.push(Buffer.from([0xe2, 0x82])); r.push(Buffer.from([0xac, 0x41])); r.setEncoding("utf8"); r.unshift("z");
  return [r.read(), r.readableEncoding];
};
rows["Readable state flags read back as booleans"] = () => {
  const s = new Readable({ read() {} })._readableState;
  s.ended = 1; s.sync = 0; s.needReadable = "yes";
  return [s.ended, s.sync, s.needReadable, Object.keys(s)];
};
rows["Readable push after EOF"] = (record) => {
  const r = new Readable({ read() {} });
  r.on("error", (e) => record("error", e));
  r.push(null); r.push("x");
};
rows["Readable invalid chunk"] = (record) => {
  const r = new Readable({ read() {} });
  r.on("error", (e) => record("error", e));
  r.push(5);
};
rows["Readable#destroy Readable#errored Readable#readableAborted with an error"] = async (record) => {
  const r = watch(record, "r", new Readable({ read() {} }));
  r.destroy(new Error("boom"));
  await settle();
  return [r.destroyed, r.errored && r.errored.message, r.readableAborted, r.closed];
};
rows["Readable{read} missing"] = (record) => {
  const r = new Readable();
  r.on("error", (e) => record("error", e));
  r.read();
};
rows["Readable highWaterMark bad"] = () => new Readable({ highWaterMark: -1 });
rows["Writable#write Writable#end Writable#writableNeedDrain Writable#writableLength Writable#writableFinished Writable#writableEnded drain and finish"] = async (record) => {
  const w = watch(record, "w", new Writable({ highWaterMark: 3, write(c, e, cb) { record("write", c.toString()); setImmediate(cb); } }));
  const answers = [w.write("ab"), w.write("cd"), w.writableNeedDrain, w.writableLength];
  w.end("e", () => record("end callback"));
  await settle();
  return [...answers, w.writableFinished, w.writableEnded];
};
rows["Writable#cork Writable#uncork Writable#writableCorked Writable{writev}"] = async (record) => {
  const w = new Writable({ writev(chunks, cb) { record("writev", chunks.map((c) => c.chunk.toString())); cb(); }, write(c, e, cb) { record("write", c.toString()); cb(); } });
  w.cork(); w.write("a"); w.write("b"); const corked = w.writableCorked; process.nextTick(() => w.uncork());
  await settle();
  return corked;
};
rows["Writable write after end"] = async (record) => {
  const w = new Writable({ write(c, e, cb) { cb(); } });
  w.on("error", (e) => record("error", e));
  w.end(); w.write("x", (e) => record("callback", e));
  await settle();
};
rows["Writable{write} error Writable#writableAborted"] = async (record) => {
  const w = watch(record, "w", new Writable({ write(c, e, cb) { cb(new Error("no")); } }));
  w.write("x", (e) => record("callback", e));
  await settle();
  return [w.destroyed, w.writableAborted];
};
rows["Writable null chunk"] = () => new Writable({ write(c, e, cb) { cb(); } }).write(null);
rows["Writable bad encoding"] = () => new Writable({ write(c, e, cb) { cb(); } }).write("x", "nope");
rows["Writable state flags"] = () => {
  const s = new Writable()._writableState;
  s.needDrain = 1; s.writable = null;
  return [s.needDrain, s.writable, s.objectMode, s.length, s.bufferedRequestCount];
};
rows["Transform{transform} Transform{flush} events"] = async (record) => {
  const t = watch(record, "t", new Transform({ transform(c, e, cb) { cb(null, c.toString().toUpperCase()); }, flush(cb) { this.push("!"); cb(); } }));
  t.write("a"); t.end("b");
  await settle();
};
rows["PassThrough in object mode"] = async () => {
  const p = new PassThrough({ objectMode: true });
  p.write({ a: 1 }); p.end(2);
  return p.toArray();
};
rows["Duplex{allowHalfOpen} sides off"] = () => {
  const d = new Duplex({ readable: false, read() {}, write(c, e, cb) { cb(); } });
  return [d.readable, d.writable, d.readableEnded, d.allowHalfOpen, new Duplex({ allowHalfOpen: false }).allowHalfOpen];
};
rows["Stream#pipe Readable#unpipe with back-pressure"] = async (record) => {
  const src = watch(record, "src", new Readable({ read() {} }));
  const dst = watch(record, "dst", new Writable({ highWaterMark: 1, write(c, e, cb) { record("wrote", c.toString()); setImmediate(cb); } }));
  src.pipe(dst); src.push("x"); src.push("y"); src.push(null);
  await settle();
};
rows["pipeline ok with a generator"] = () => new Promise((resolve) => {
  stream.pipeline(Readable.from(["a", "b"]), async function* (s) { for await (const c of s) yield c + c; }, new PassThrough({ objectMode: true }).resume(), (err, value) => resolve([err, value]));
});
rows["pipeline error in the middle"] = () => new Promise((resolve) => {
  stream.pipeline(Readable.from([1, 2]), new Transform({ objectMode: true, transform(c, e, cb) { cb(new Error("mid")); } }), new Writable({ objectMode: true, write(c, e, cb) { cb(); } }), (err) => resolve(err));
});
rows["pipeline missing callback"] = () => stream.pipeline(new Readable(), new Writable());
rows["pipeline too few streams"] = () => stream.pipeline(new Readable(), () => {});
rows["promises.pipeline value"] = () => stream.promises.pipeline(Readable.from([1, 2, 3]), async (s) => { let n = 0; for await (const v of s) n += v; return n; });
rows["finished premature close"] = () => new Promise((resolve) => {
  const r = new Readable({ read() {} });
  stream.finished(r, (err) => resolve(err));
  r.destroy();
});
rows["finished ok"] = () => new Promise((resolve) => {
  const r = new PassThrough();
  stream.finished(r, (err) => resolve(err === undefined));
  r.end("x"); r.resume();
});
rows["finished bad stream"] = () => stream.finished({}, () => {});
rows["compose"] = () => stream.compose(async function* (s) { for await (const c of s) yield c * 2; }, new PassThrough({ objectMode: true })).end(1).toArray();
rows["compose nothing"] = () => stream.compose();
rows["addAbortSignal"] = async (record) => {
  const c = new AbortController();
  const r = stream.addAbortSignal(c.signal, new Readable({ read() {} }));
  r.on("error", (e) => record("error", e));
  c.abort();
  await settle();
  return r.destroyed;
};
rows["addAbortSignal bad signal"] = () => stream.addAbortSignal({}, new Readable());
rows["duplexPair"] = async () => {
  const [a, b] = stream.duplexPair();
  a.end("hi");
  return [a.constructor.name, (await b.toArray()).map(String)];
};
rows["Readable.from values"] = async () => [await Readable.from([1, 2]).toArray(), await Readable.from("ab").toArray()];
rows["Readable.from null value"] = () => Readable.from([1, null]).toArray();
rows["Readable.from not iterable"] = () => Readable.from(5);
rows["Duplex.from kinds"] = async () => [
  await Duplex.from(Promise.resolve("p")).toArray(),
  await Duplex.from(["i"]).toArray(),
  await Readable.from(["x"]).pipe(Duplex.from(async function* (s) { for await (const c of s) yield c + "!"; })).toArray(),
];
rows["Duplex.from bad"] = () => Duplex.from(5);
rows["Readable#map{concurrency}"] = () => Readable.from([3, 1, 2]).map(async (n) => { await new Promise((r) => setTimeout(r, n)); return n; }, { concurrency: 3 }).toArray();
rows["Readable#filter Readable#flatMap Readable#drop Readable#take"] = async () => [
  await Readable.from([1, 2, 3, 4]).filter((n) => n % 2).toArray(),
  await Readable.from(["a b", "c"]).flatMap((s) => s.split(" ")).toArray(),
  await Readable.from([1, 2, 3]).drop(1).take(1).toArray(),
];
rows["Readable#reduce Readable#some Readable#every Readable#find"] = async () => [
  await Readable.from([1, 2, 3]).reduce((a, b) => a + b),
  await Readable.from([1, 2]).some((n) => n > 1),
  await Readable.from([1, 2]).every((n) => n > 1),
  await Readable.from([1, 2]).find((n) => n > 1),
];
rows["reduce of nothing"] = () => Readable.from([]).reduce((a, b) => a + b);
rows["map bad function"] = () => Readable.from([]).map(5);
rows["map bad concurrency"] = () => Readable.from([]).map((x) => x, { concurrency: 0 });
rows["take negative"] = () => Readable.from([]).take(-1);
rows["operator as constructor"] = () => new (Readable.prototype.map)();
rows["isReadable isErrored isDisturbed isWritable getDefaultHighWaterMark"] = () => {
  const r = new Readable({ read() {} });
  return [stream.isReadable(r), stream.isErrored(r), stream.isDisturbed(r), stream.isWritable(new Writable()), stream.getDefaultHighWaterMark(false), stream.getDefaultHighWaterMark(true)];
};
rows["setDefaultHighWaterMark bad"] = () => stream.setDefaultHighWaterMark(false, -1);
rows["instanceof Writable of a Duplex"] = () => [new Duplex() instanceof Writable, new Transform() instanceof Writable, new Readable() instanceof Writable];
rows["module keys"] = () => Object.keys(stream).sort();
const differences = {
  "Readable state flags read back as booleans": "a readable state keeps flowing, errored, defaultEncoding, decoder and encoding as its own fields, where node 20.20 has accessors",
};
module.exports = { module: "stream", rows, differences };
