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

// Event order of the stream classes (data, end, finish, close, error, drain...), their defaults and
// option checks, destroy, pipe and pipeline, finished, the operators, and the Web conversions.
const { finished, pipeline } = stream;
const attemptSt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const watchAll = (record, s, label, names = ["readable", "data", "end", "finish", "close", "error", "pause", "resume", "drain", "prefinish", "pipe", "unpipe"]) => { for (const n of names) s.on(n, (...a) => record(`${label}:${n}`, ...a.map((x) => (x instanceof stream.Stream ? "stream" : x)))); return s; };
const settleTick = () => new Promise((r) => setTimeout(r, 5));
rows["Readable push sync events"] = async (record) => { const r = watchAll(record, new Readable({ read() {} }), "r"); r.push("a"); r.push("b"); r.push(null); await settleTick(); return [r.readableEnded, r.destroyed, r.closed]; };
rows["Readable read() loop"] = async (record) => { let i = 0; const r = new Readable({ read() { this.push(i < 3 ? String(i++) : null); } }); r.setEncoding("utf8"); r.on("readable", () => { let c; while ((c = r.read()) !== null) record("chunk", c); }); r.on("end", () => record("end")); r.on("close", () => record("close")); await settleTick(); };
rows["Readable destroy with error"] = async (record) => { const r = watchAll(record, new Readable({ read() {} }), "r"); r.destroy(new Error("x")); await settleTick(); return [r.destroyed, r.errored?.message, r.readableAborted, r.closed]; };
rows["Readable destroy no error"] = async (record) => { const r = watchAll(record, new Readable({ read() {} }), "r"); r.destroy(); await settleTick(); return [r.destroyed, r.errored, r.readableAborted, r.closed]; };
rows["stream: Readable push after EOF"] = async (record) => { const r = watchAll(record, new Readable({ read() {} }), "r"); r.push(null); r.push("x"); await settleTick(); };
rows["Readable unshift after end"] = async (record) => { const r = watchAll(record, new Readable({ read() {} }), "r"); r.push(null); r.resume(); await settleTick(); r.unshift("x"); await settleTick(); };
rows["Readable push invalid"] = async (record) => { const r = watchAll(record, new Readable({ read() {} }), "r"); r.push(5); await settleTick(); };
rows["Readable objectMode"] = async (record) => { const r = Readable.from([1, { a: 2 }, "s"]); const out = []; for await (const x of r) out.push(x); return [out, r.readableObjectMode, r.readableHighWaterMark]; };
rows["Readable.from string"] = async () => { const out = []; for await (const x of Readable.from("abc")) out.push(x); return out; };
rows["Readable.from buffer"] = async () => { const out = []; for await (const x of Readable.from(Buffer.from("abc"))) out.push(x); return out; };
rows["Readable.from bad"] = () => [attemptSt(() => Readable.from(5)), attemptSt(() => Readable.from(null))];
rows["Readable.from objectMode false"] = async () => { const r = Readable.from(["a", "b"], { objectMode: false }); const out = []; for await (const x of r) out.push(x); return out; };
rows["Readable defaults"] = () => { const r = new Readable(); return [r.readableHighWaterMark, r.readableFlowing, r.readableLength, r.readableEncoding, r.readableObjectMode, r.readable, r.destroyed, r.readableDidRead, r.closed, r.errored, r.readableEnded, r.readableAborted]; };
rows["Writable defaults"] = () => { const w = new Writable(); return [w.writableHighWaterMark, w.writableLength, w.writableObjectMode, w.writable, w.writableEnded, w.writableFinished, w.writableCorked, w.writableNeedDrain, w.closed, w.errored, w.destroyed]; };
rows["Readable no _read"] = async (record) => { const r = watchAll(record, new Readable(), "r"); r.resume(); await settleTick(); };
rows["Writable no _write"] = async (record) => { const w = watchAll(record, new Writable(), "w"); w.write("x", (err) => record("cb", err)); await settleTick(); };
rows["stream: Writable write after end"] = async (record) => { const w = watchAll(record, new Writable({ write(c, e, cb) { cb(); } }), "w"); w.end(); w.write("x", (err) => record("cb", err)); await settleTick(); };
rows["Writable end twice"] = async (record) => { const w = watchAll(record, new Writable({ write(c, e, cb) { cb(); } }), "w"); w.end("a", () => record("end1")); w.end(() => record("end2")); await settleTick(); };
rows["Writable write null"] = () => attemptSt(() => new Writable({ write(c, e, cb) { cb(); } }).write(null));
rows["Writable write number"] = () => attemptSt(() => new Writable({ write(c, e, cb) { cb(); } }).write(1));
rows["Writable write bad encoding"] = () => attemptSt(() => new Writable({ write(c, e, cb) { cb(); } }).write("a", "bogus"));
rows["Writable setDefaultEncoding bad"] = () => attemptSt(() => new Writable().setDefaultEncoding("bogus"));
rows["Writable drain"] = async (record) => { const w = watchAll(record, new Writable({ highWaterMark: 2, write(c, e, cb) { setImmediate(cb); } }), "w"); record("ret", w.write("abc")); record("ret", w.write("d")); await settleTick(); };
rows["Writable error in write"] = async (record) => { const w = watchAll(record, new Writable({ write(c, e, cb) { cb(new Error("wfail")); } }), "w"); w.write("x", (err) => record("cb", err?.message)); await settleTick(); return [w.destroyed, w.errored?.message, w.writable]; };
rows["Writable final"] = async (record) => { const w = watchAll(record, new Writable({ write(c, e, cb) { record("write", String(c)); cb(); }, final(cb) { record("final"); cb(); } }), "w"); w.write("a"); w.end("b"); await settleTick(); };
rows["Writable final error"] = async (record) => { const w = watchAll(record, new Writable({ write(c, e, cb) { cb(); }, final(cb) { cb(new Error("ff")); } }), "w"); w.end(); await settleTick(); };
rows["Writable writev"] = async (record) => { const w = new Writable({ writev(chunks, cb) { record("writev", chunks.map((c) => [String(c.chunk), c.encoding])); cb(); } }); w.cork(); w.write("a"); w.write("b", "latin1"); w.uncork(); await settleTick(); };
rows["Writable cork end"] = async (record) => { const w = new Writable({ write(c, e, cb) { record("w", String(c)); cb(); } }); w.cork(); w.write("a"); w.cork(); w.write("b"); w.uncork(); record("after one uncork"); w.end(); await settleTick(); return w.writableCorked; };
rows["Writable decodeStrings false"] = async (record) => { const w = new Writable({ decodeStrings: false, write(c, e, cb) { record("w", typeof c, e); cb(); } }); w.write("a"); w.write(Buffer.from("b")); await settleTick(); };
rows["Writable construct"] = async (record) => { const w = watchAll(record, new Writable({ construct(cb) { record("construct"); setImmediate(cb); }, write(c, e, cb) { record("write"); cb(); } }), "w"); w.write("a"); w.end(); await settleTick(); };
rows["Writable construct error"] = async (record) => { const w = watchAll(record, new Writable({ construct(cb) { cb(new Error("ce")); } }), "w"); await settleTick(); };
rows["Writable destroy during write"] = async (record) => { const w = watchAll(record, new Writable({ write(c, e, cb) { setImmediate(cb); } }), "w"); w.write("a", (err) => record("cb", err?.code)); w.destroy(); await settleTick(); };
rows["Duplex allowHalfOpen false"] = async (record) => { const d = watchAll(record, new Duplex({ allowHalfOpen: false, read() {}, write(c, e, cb) { cb(); } }), "d"); d.push(null); d.resume(); await settleTick(); return [d.writableEnded, d.destroyed]; };
rows["Duplex options"] = () => { const d = new Duplex({ readableObjectMode: true, writableHighWaterMark: 5 }); return [d.readableObjectMode, d.writableObjectMode, d.readableHighWaterMark, d.writableHighWaterMark, d.allowHalfOpen]; };
rows["Transform flush"] = async (record) => { const t = watchAll(record, new Transform({ transform(c, e, cb) { cb(null, String(c).toUpperCase()); }, flush(cb) { this.push("!"); cb(); } }), "t"); t.write("a"); t.end("b"); await settleTick(); };
rows["Transform error cb"] = async (record) => { const t = watchAll(record, new Transform({ transform(c, e, cb) { cb(new Error("terr")); } }), "t"); t.write("a"); await settleTick(); };
rows["Transform no transform"] = async (record) => { const t = watchAll(record, new Transform(), "t"); t.write("a"); await settleTick(); };
rows["PassThrough"] = async (record) => { const p = watchAll(record, new PassThrough(), "p"); p.end("x"); await settleTick(); };
rows["pipe events"] = async (record) => { const r = new Readable({ read() {} }); const w = watchAll(record, new Writable({ write(c, e, cb) { record("write", String(c)); cb(); } }), "w"); r.pipe(w); r.push("a"); r.push(null); await settleTick(); };
rows["unpipe"] = async (record) => { const r = new Readable({ read() {} }); const w = watchAll(record, new Writable({ write(c, e, cb) { cb(); } }), "w"); r.pipe(w); r.unpipe(w); await settleTick(); return [r.readableFlowing, r._readableState.pipes.length]; };
rows["pipeline ok"] = () => new Promise((resolve) => pipeline(Readable.from(["a", "b"]), new PassThrough(), new Writable({ write(c, e, cb) { cb(); } }), (err) => resolve(["done", err]))).then((x) => x);
rows["pipeline error"] = () => new Promise((resolve) => pipeline(new Readable({ read() { this.destroy(new Error("src")); } }), new PassThrough(), (err) => resolve(["done", err?.message]))).then((x) => x);
rows["pipeline bad"] = () => [attemptSt(() => pipeline()), attemptSt(() => pipeline(new PassThrough())), attemptSt(() => pipeline(new PassThrough(), new PassThrough()))];
rows["pipeline promises"] = async () => { const r = await stream.promises.pipeline(Readable.from(["a"]), new Writable({ write(c, e, cb) { cb(); } })); return r; };
rows["pipeline generator"] = async () => { let out = ""; await stream.promises.pipeline(Readable.from(["a", "b"]), async function* (src) { for await (const c of src) yield String(c).toUpperCase(); }, new Writable({ write(c, e, cb) { out += c; cb(); } })); return out; };
rows["pipeline premature close"] = () => new Promise((resolve) => { const r = new Readable({ read() {} }); const w = new Writable({ write(c, e, cb) { cb(); } }); pipeline(r, w, (err) => resolve([err?.code, err?.message])); setImmediate(() => w.destroy()); });
rows["stream: finished ok"] = () => new Promise((resolve) => { const r = Readable.from(["a"]); finished(r, (err) => resolve(["fin", err])); r.resume(); });
rows["finished premature"] = () => new Promise((resolve) => { const r = new Readable({ read() {} }); finished(r, (err) => resolve([err?.code, err?.name, err?.message])); r.destroy(); });
rows["finished bad"] = () => [attemptSt(() => finished({}, () => {})), attemptSt(() => finished(new PassThrough(), 1))];
rows["finished returns cleanup"] = () => { const c = finished(new PassThrough(), () => {}); return typeof c; };
rows["finished already"] = () => new Promise((resolve) => { const r = Readable.from([]); r.resume(); r.on("close", () => finished(r, (err) => resolve(["late", err]))); });
rows["stream: addAbortSignal"] = async (record) => { const ac = new AbortController(); const r = watchAll(record, stream.addAbortSignal(ac.signal, new Readable({ read() {} })), "r"); ac.abort(); await settleTick(); return [r.destroyed]; };
rows["addAbortSignal bad"] = () => [attemptSt(() => stream.addAbortSignal(1, new PassThrough())), attemptSt(() => stream.addAbortSignal(new AbortController().signal, 1))];
rows["getDefaultHighWaterMark"] = () => [stream.getDefaultHighWaterMark(false), stream.getDefaultHighWaterMark(true), attemptSt(() => stream.setDefaultHighWaterMark(false, -1))];
rows["isErrored isReadable isDisturbed"] = () => { const r = new Readable({ read() {} }); const a = [stream.isErrored(r), stream.isReadable(r), stream.isDisturbed(r)]; r.on("error", () => {}); r.destroy(new Error("e")); return [a, stream.isErrored(r), stream.isReadable(r), stream.isDisturbed(r), stream.isErrored({}), stream.isReadable({})]; };
rows["operators map filter"] = async () => [await Readable.from([1, 2, 3, 4]).map((x) => x * 2).filter((x) => x > 2).toArray(), await Readable.from([1, 2, 3]).reduce((a, b) => a + b, 0), await Readable.from([1, 2, 3]).some((x) => x > 2), await Readable.from([1, 2, 3]).every((x) => x > 0), await Readable.from([1, 2, 3]).find((x) => x > 1)];
rows["operators take drop flatMap"] = async () => [await Readable.from([1, 2, 3, 4]).take(2).toArray(), await Readable.from([1, 2, 3, 4]).drop(2).toArray(), await Readable.from([1, 2]).flatMap((x) => [x, x]).toArray(), await Readable.from([1, 2]).asIndexedPairs?.().toArray?.()];
rows["operators bad"] = () => [attemptSt(() => Readable.from([1]).map(1)), attemptSt(() => Readable.from([1]).take(-1)), attemptSt(() => Readable.from([1]).map(() => {}, { concurrency: 0 })), attemptSt(() => typeof Readable.from([1]).drop("x"))];
rows["forEach"] = async () => { const s = []; await Readable.from([1, 2]).forEach((x) => s.push(x)); return s; };
rows["reduce no initial empty"] = () => Readable.from([]).reduce((a, b) => a + b).then(() => "ok", (e) => [e.name, e.code, e.message]);
rows["stream: compose"] = async () => typeof stream.compose === "function" ? await stream.compose(async function* (src) { for await (const c of src) yield String(c) + "!"; }).end("a").toArray() : "none";
rows["Duplex.from"] = async () => { const d = Duplex.from(async function* (src) { for await (const c of src) yield String(c).toUpperCase(); }); d.end("abc"); return (await d.toArray()).map(String); };
rows["stream: Duplex.from bad"] = () => attemptSt(() => Duplex.from(5));
rows["Readable.toWeb fromWeb"] = async () => { const rs = Readable.toWeb(Readable.from(["a", "b"])); const reader = rs.getReader(); const out = []; for (;;) { const { value, done } = await reader.read(); if (done) break; out.push(String(value)); } const back = Readable.fromWeb(new ReadableStream({ start(c) { c.enqueue("x"); c.close(); } }), { encoding: "utf8" }); const got = []; for await (const x of back) got.push(x); return [out, got]; };
rows["Readable iterator destroy on break"] = async () => { const r = Readable.from([1, 2, 3]); for await (const x of r) break; return [r.destroyed, r.readableEnded]; };
rows["Readable iterator error"] = async () => { const r = new Readable({ read() { this.destroy(new Error("it")); } }); try { for await (const x of r); } catch (e) { return e.message; } };
rows["Readable wrap"] = async () => { const old = new (require("events"))(); old.pause = () => {}; old.resume = () => {}; const r = new Readable().wrap(old); const out = []; r.on("data", (c) => out.push(String(c))); old.emit("data", "a"); old.emit("end"); await settleTick(); return out; };
rows["Readable setEncoding"] = async () => { const r = new Readable({ read() {} }); r.setEncoding("hex"); r.push(Buffer.from("ab")); r.push(null); const out = []; for await (const c of r) out.push(c); return [out, r.readableEncoding]; };
rows["Readable setEncoding bad"] = () => attemptSt(() => new Readable().setEncoding("bogus"));
rows["stream: Readable highWaterMark bad"] = () => [attemptSt(() => new Readable({ highWaterMark: -1 })), attemptSt(() => new Readable({ highWaterMark: "x" })), attemptSt(() => new Writable({ highWaterMark: NaN })), new Readable({ highWaterMark: 1.5 }).readableHighWaterMark];
rows["Stream legacy"] = () => { const s = new stream.Stream(); return [typeof s.pipe, s instanceof require("events"), Object.keys(stream).sort()]; };
rows["readable.read(n) sizes"] = async () => { const r = new Readable({ read() {} }); r.push("abcdef"); r.push(null); await settleTick(); return [String(r.read(2)), String(r.read(10)), r.read(), r.readableLength]; };
rows["pause resume flowing"] = async (record) => { const r = watchAll(record, new Readable({ read() {} }), "r"); r.on("data", () => {}); r.pause(); record("flowing", r.readableFlowing, r.isPaused()); r.resume(); record("flowing", r.readableFlowing, r.isPaused()); r.push("x"); await settleTick(); };
rows["emitClose false"] = async (record) => { const r = watchAll(record, new Readable({ emitClose: false, read() {} }), "r"); r.destroy(); await settleTick(); };
rows["autoDestroy false"] = async (record) => { const r = watchAll(record, new Readable({ autoDestroy: false, read() {} }), "r"); r.push(null); r.resume(); await settleTick(); return r.destroyed; };
rows["errored after end"] = async (record) => { const w = watchAll(record, new Writable({ write(c, e, cb) { cb(); } }), "w"); w.end(); w.destroy(new Error("late")); await settleTick(); };
rows["destroy callback"] = async (record) => { const r = new Readable({ read() {}, destroy(err, cb) { record("_destroy", err?.message); cb(err); } }); r.on("error", (e) => record("error", e.message)); r.on("close", () => record("close")); r.destroy(new Error("d")); r.destroy(new Error("d2")); await settleTick(); };

const differences = {
  "Readable state flags read back as booleans": "a readable state keeps flowing, errored, defaultEncoding, decoder and encoding as its own fields, where node 20.20 has accessors",
};
module.exports = { module: "stream", rows, differences };
