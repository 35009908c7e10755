# node:stream: the order of data, end, finish and close events, paused and flowing reads, back-pressure
# and drain, corked writev, object mode, destroy and its errors, write after end, Transform flush,
# pipeline (errors, generators, promises), finished, async iteration and operators, half-open
# Duplex, pipe, duplexPair, argument errors and the state fields packages read; the output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > order.cjs <<'EOF2'
const stream = require("stream");
const { Readable, Writable, Duplex, Transform, PassThrough, pipeline, finished } = stream;
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const steps = [];
function step(name, fn) { steps.push([name, fn]); }
function trace(s, name, events) {
  for (const ev of events) s.on(ev, (x) => log(name, ev, ev === "data" ? String(x) : ev === "error" ? x.code || x.message : ""));
}
step("readable order", (done) => {
  const r = new Readable({ read() {} });
  trace(r, "r", ["data", "end", "close"]);
  r.on("close", done);
  log("flowing", r.readableFlowing);
  r.push("a"); r.push("b"); r.push(null);
  r.resume(); log("flowing", r.readableFlowing);
});
step("paused read", (done) => {
  const r = new Readable({ read() {}, highWaterMark: 4 });
  log("push", r.push("abc"), r.push("def"), r.readableLength);
  r.on("readable", () => { let c; while ((c = r.read(2)) !== null) log("read", String(c)); });
  r.on("end", () => { log("end", r.readableEnded); done(); });
  r.push(null);
});
step("writable backpressure", (done) => {
  const w = new Writable({ highWaterMark: 3, write(c, e, cb) { log("write", String(c), e); setImmediate(cb); } });
  trace(w, "w", ["drain", "finish", "close"]);
  log("ret", w.write("ab"), w.write("cd"), w.writableLength, w.writableNeedDrain);
  w.on("close", done);
  w.end("ef", (err) => log("end cb", String(err)));
  log("ending", w.writableEnded, w.writableFinished);
});
step("writev cork", (done) => {
  const w = new Writable({ writev(chunks, cb) { log("writev", chunks.map((c) => String(c.chunk))); cb(); }, write(c, e, cb) { log("write", String(c)); cb(); } });
  w.cork(); w.write("1"); w.write("2"); process.nextTick(() => { w.uncork(); w.end(); });
  w.on("finish", () => { log("finish"); done(); });
});
step("objectMode", (done) => {
  const r = new Readable({ objectMode: true, read() {} });
  log("hwm", r.readableHighWaterMark, r.readableObjectMode, new Readable().readableHighWaterMark);
  r.push({ a: 1 }); r.push(0); r.push(null);
  const got = []; r.on("data", (d) => got.push(d)); r.on("end", () => { log("got", got); done(); });
});
step("destroy with error", (done) => {
  const r = new Readable({ read() {} });
  trace(r, "r", ["error", "close", "end"]);
  r.destroy(new Error("boom"));
  log("destroyed", r.destroyed, r.errored && r.errored.message, stream.isErrored(r), stream.isReadable(r));
  r.on("close", done);
});
step("write after end", (done) => {
  const w = new Writable({ write(c, e, cb) { cb(); } });
  trace(w, "w", ["error", "finish", "close"]);
  w.end();
  w.write("x", (err) => log("cb", err.code));
  w.on("close", done);
});
step("write error", (done) => {
  const w = new Writable({ write(c, e, cb) { cb(new Error("bad")); } });
  trace(w, "w", ["error", "finish", "close"]);
  w.write("x", (err) => log("cb", err.message));
  w.on("close", done);
});
step("transform flush", (done) => {
  const t = new Transform({ transform(c, e, cb) { cb(null, String(c).toUpperCase()); }, flush(cb) { this.push("!"); cb(); } });
  trace(t, "t", ["data", "end", "finish", "close"]);
  t.write("a"); t.end("b");
  t.on("close", done);
});
step("passthrough", (done) => {
  const p = new PassThrough();
  p.end("xyz");
  p.on("data", (d) => log("data", String(d), Buffer.isBuffer(d)));
  p.on("end", done);
});
step("pipeline error", (done) => {
  const r = new Readable({ read() { this.push("1"); this.destroy(new Error("src failed")); } });
  const w = new Writable({ write(c, e, cb) { cb(); } });
  w.on("close", () => log("dest closed", w.destroyed));
  pipeline(r, new PassThrough(), w, (err) => { log("pipeline", err.message); done(); });
});
step("pipeline ok", (done) => {
  const out = [];
  pipeline(Readable.from(["x", "y"]), new Transform({ transform(c, e, cb) { cb(null, c + c); } }),
    new Writable({ write(c, e, cb) { out.push(String(c)); cb(); } }), (err) => { log("pipeline", err, out); done(); });
});
step("pipeline generator", (done) => {
  pipeline(["a", "b"], async function* (src) { for await (const c of src) yield c.toUpperCase(); },
    async function (src) { let s = ""; for await (const c of src) s += c; return s; }, (err, v) => { log("gen", err, v); done(); });
});
step("finished premature", (done) => {
  const r = new Readable({ read() {} });
  finished(r, (err) => { log("finished", err.code); done(); });
  r.destroy();
});
step("promises", async (done) => {
  await stream.promises.pipeline(Readable.from([1, 2]), new Writable({ objectMode: true, write(c, e, cb) { log("obj", c); cb(); } }));
  const r = Readable.from(["q"]);
  r.resume();
  await stream.promises.finished(r);
  log("promises done");
  done();
});
step("async iterator", async (done) => {
  const r = new Readable({ objectMode: true, read() {} });
  r.push(1); r.push(2); r.push(null);
  for await (const v of r) log("iter", v);
  log("after iter", r.destroyed);
  log("promise", Readable.from([1]).toArray() instanceof Promise);
  log("toArray", await Readable.from([1, 2, 3]).map((x) => x * 2).filter((x) => x > 2).toArray());
  done();
});
step("duplex half open", (done) => {
  const d = new Duplex({ allowHalfOpen: false, read() {}, write(c, e, cb) { cb(); } });
  trace(d, "d", ["end", "finish", "close"]);
  d.resume();
  d.push(null);
  d.on("close", done);
});
step("pipe", (done) => {
  const r = new Readable({ read() {} });
  const w = new Writable({ highWaterMark: 1, write(c, e, cb) { log("w", String(c)); setImmediate(cb); } });
  trace(w, "w", ["pipe", "finish", "unpipe"]);
  r.pipe(w);
  r.push("1"); r.push("2"); r.push(null);
  w.on("finish", done);
});
step("misc", (done) => {
  log("hwm", stream.getDefaultHighWaterMark(false), stream.getDefaultHighWaterMark(true));
  for (const bad of [() => new Readable({ highWaterMark: -1 }), () => new Writable().write(null), () => new Writable().write(1), () => new Writable().setDefaultEncoding({}), () => new Writable().write("a", "nope"), () => new Readable({ defaultEncoding: "bogus" }), () => pipeline()]) {
    try { bad(); log("no error"); } catch (e) { log(e.code, e.message); }
  }
  const unread = new Readable();
  unread.on("error", (e) => log("read error", e.code, e.message));
  unread.read();
  const ac = new AbortController();
  const r = stream.addAbortSignal(ac.signal, new Readable({ read() {} }));
  r.on("error", (e) => { log("abort", e.name, e.code); done(); });
  ac.abort();
  log(typeof stream.Stream, stream.Readable === require("_stream_readable"), stream === require("stream").Stream, typeof stream.compose, typeof stream.duplexPair);
});
step("duplexPair", (done) => {
  const [a, b] = stream.duplexPair();
  b.on("data", (d) => log("b got", String(d)));
  b.on("end", () => { log("b end"); done(); });
  a.write("hi"); a.end();
  b.resume();
});
step("state fields", (done) => {
  const r = new Readable({ read() {} });
  const s = r._readableState;
  log("rs", s.flowing, s.ended, s.endEmitted, s.reading, s.length, s.objectMode, s.pipes.length, s.highWaterMark, s.defaultEncoding, s.needReadable, s.sync);
  const w = new Writable({ write(c, e, cb) { cb(); } });
  const ws = w._writableState;
  log("ws", ws.ended, ws.finished, ws.length, ws.writing, ws.corked, ws.highWaterMark, ws.objectMode, ws.needDrain, ws.decodeStrings);
  done();
});
step("sync write room", (done) => {
  const w = new Writable({ highWaterMark: 4, write(c, e, cb) { cb(); } });
  w.on("drain", () => log("sync drain"));
  log("sync", w.write("abcdef"), w.writableLength, w.writableNeedDrain);
  const a = new Writable({ highWaterMark: 4, write(c, e, cb) { setImmediate(cb); } });
  log("async", a.write("abcdef"), a.writableNeedDrain);
  a.on("drain", () => { log("async drain"); done(); });
});
(async () => {
  for (const [name, fn] of steps) {
    log("--", name);
    await new Promise((resolve) => fn(resolve));
    await new Promise((resolve) => setImmediate(resolve));
  }
})();
EOF2
check_run order 0 "-- readable order
flowing true
flowing true
r data a
r data b
r end 
r close 
-- paused read
push true false 6
read ab
read cd
read ef
end true
-- writable backpressure
write ab buffer
ret true false 4 true
ending true false
write cd buffer
write ef buffer
end cb null
w finish 
w close 
-- writev cork
writev [\"1\",\"2\"]
finish
-- objectMode
hwm 16 true 16384
got [{\"a\":1},0]
-- destroy with error
destroyed true boom false false
r error boom
r close 
-- write after end
cb ERR_STREAM_WRITE_AFTER_END
w error ERR_STREAM_WRITE_AFTER_END
w close 
-- write error
cb bad
w error bad
w close 
-- transform flush
t data A
t data B
t data !
t end 
t finish 
t close 
-- passthrough
data xyz true
-- pipeline error
dest closed true
pipeline src failed
-- pipeline ok
pipeline  [\"xx\",\"yy\"]
-- pipeline generator
gen  AB
-- finished premature
finished ERR_STREAM_PREMATURE_CLOSE
-- promises
obj 1
obj 2
promises done
-- async iterator
iter 1
iter 2
after iter true
promise true
toArray [4,6]
-- duplex half open
d end 
d finish 
d close 
-- pipe
w pipe 
w 1
w 2
w finish 
w unpipe 
-- misc
hwm 16384 16
ERR_INVALID_ARG_VALUE The property 'options.highWaterMark' is invalid. Received -1
ERR_STREAM_NULL_VALUES May not write null values to stream
ERR_INVALID_ARG_TYPE The \"chunk\" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (1)
ERR_UNKNOWN_ENCODING Unknown encoding: {}
ERR_UNKNOWN_ENCODING Unknown encoding: nope
ERR_UNKNOWN_ENCODING Unknown encoding: bogus
ERR_INVALID_ARG_TYPE The \"streams[stream.length - 1]\" property must be of type function. Received undefined
function true true function function
read error ERR_METHOD_NOT_IMPLEMENTED The _read() method is not implemented
abort AbortError ABORT_ERR
-- duplexPair
b got hi
b end
-- state fields
rs null false false false 0 false 0 16384 utf8 false true
ws false false 0 false 0 16384 false false true
-- sync write room
sync true 0 false
async false true
async drain" "" order.cjs
# node:stream/consumers reads Node streams, Web streams and iterables whole: a character split
# across chunks, JSON over several chunks, bytes, a Blob, and a JSON error.
cat > consumers.mjs <<'EOF2'
import { text, json, buffer, arrayBuffer, blob } from "node:stream/consumers";
import { Readable } from "node:stream";
const c = await import("node:stream/consumers");
console.log(Object.keys(c.default ?? c).sort().join());
const euro = Buffer.from("€uro");
console.log(await text(Readable.from([euro.subarray(0, 1), euro.subarray(1), "!"])));
console.log(JSON.stringify(await json(Readable.from(['{"a":', '[1,2]}']))));
console.log(await buffer(Readable.from([Buffer.from("ab"), Buffer.from("cd")])));
console.log((await arrayBuffer(Readable.from([new Uint8Array([1, 2, 3])]))).byteLength);
const b = await blob(new ReadableStream({ start(c) { c.enqueue(new Uint8Array([104, 105])); c.close(); } }));
console.log(b.size, await b.text());
try { await json(Readable.from(["{bad"])); } catch (e) { console.log(e.name); }
EOF2
check_run consumers 0 "arrayBuffer,blob,buffer,json,text
€uro!
{\"a\":[1,2]}
<Buffer 61 62 63 64>
3
2 hi
SyntaxError" "" consumers.mjs

# A write's callback gets null when the write succeeded; an object-mode stream passes the encoding
# it was given (none is undefined, a callback in its place is null), as node's does.
cat > write_callbacks.cjs <<'EOF2'
const { Writable } = require("stream");
const seen = [];
const bytes = new Writable({ write(chunk, encoding, cb) { seen.push(encoding); setImmediate(cb); } });
bytes.write("a", (err) => console.log("async", err));
const objects = new Writable({ objectMode: true, write(chunk, encoding, cb) { seen.push(String(encoding)); cb(); } });
objects.write({}, (err) => console.log("sync", err));
objects.write({}, "hex");
objects.end({});
objects.on("finish", () => console.log(seen.join(" ")));
EOF2
check_run write_callbacks 0 "sync null
buffer null hex undefined
async null" "" write_callbacks.cjs

# Corked writes go out through writev on a copy of the buffered list (every response of an HTTP
# server does this); the optimised code must stay in place there instead of leaving it at each call.
# Compiled on the script's thread, so the count does not depend on how soon a loaded machine runs
# the compiler threads (a handful of exits; leaving at each call gives about 10,000).
cat > writev_hot.cjs <<'EOF2'
const { Writable } = require("stream");
let n = 0;
const w = new Writable({ writev(chunks, cb) { n += chunks.length; cb(); } });
for (let i = 0; i < 20000; i++) { w.cork(); w.write("a", () => {}); w.write("b"); w.uncork(); }
w.end(() => console.log(n));
EOF2
KIV_JSC_useConcurrentJIT=false KIV_JSC_printEachOSRExit=true check_run writev_hot 0 "40000" "" writev_hot.cjs
exits=$(grep -c "Speculation failure" "$work/writev_hot.err")
if [ "$exits" -gt 2000 ]; then
  echo "writev_hot: the optimised code left $exits times (want at most 2000)"
  failures=$((failures + 1))
fi

# Transform callbacks: completions out of order, two _write calls pending at once, a full readable
# side holding the callback back, an error, a callback called twice, and a subclass in a pipeline.
cat > transform_callbacks.cjs <<'EOF2'
const { Transform, Writable, pipeline } = require("stream");
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const cases = [
  ["async callbacks", (done) => {
    const t = new Transform({ transform(c, e, cb) { setImmediate(() => cb(null, String(c) + "!")); } });
    t.on("data", (d) => log("data", String(d)));
    for (const s of ["a", "b", "c"]) t.write(s, (err) => log("written", s, err));
    t.end(() => { log("ended"); done(); });
  }],
  ["two direct writes pending at once", (done) => {
    const held = [];
    const t = new Transform({ transform(c, e, cb) { held.push(() => cb(null, c)); } });
    t.on("data", (d) => log("data", String(d)));
    t._write(Buffer.from("x"), "buffer", (err) => log("cb x", err));
    t._write(Buffer.from("y"), "buffer", (err) => log("cb y", err));
    held[1](); held[0]();
    setImmediate(done);
  }],
  ["readable side full", (done) => {
    const t = new Transform({ readableObjectMode: true, readableHighWaterMark: 1, transform(c, e, cb) { this.push(String(c)); cb(null, String(c) + "2"); } });
    for (const s of ["p", "q"]) t.write(s, () => log("written", s, t.readableLength));
    setImmediate(() => {
      log("buffered", t.readableLength, t.writableLength);
      t.on("data", (d) => log("data", d));
      t.end(() => { log("ended"); done(); });
    });
  }],
  ["error and then nothing", (done) => {
    const t = new Transform({ transform(c, e, cb) { cb(new Error("no " + c)); } });
    t.on("error", (err) => log("error", err.message));
    t.write("z", (err) => log("cb", err && err.message));
    t.on("close", done);
  }],
  ["callback called twice", (done) => {
    const t = new Transform({ transform(c, e, cb) { cb(null, c); cb(null, c); } });
    t.on("error", (err) => log("error", err.code));
    t.on("data", (d) => log("data", String(d)));
    t.write("w");
    t.on("close", done);
  }],
  ["subclass, many chunks through a pipeline", (done) => {
    class Upper extends Transform { _transform(c, e, cb) { cb(null, String(c).toUpperCase()); } }
    let n = 0, last = "";
    const src = new (require("stream").Readable)({ read() { this.push(n < 1000 ? "ab" + n++ : null); } });
    pipeline(src, new Upper(), new Writable({ write(c, e, cb) { last = String(c); n > 0 && cb(); } }), (err) => { log("pipeline", err, last); done(); });
  }],
  ["constructor run twice on one object", (done) => {
    function Twice() { Transform.call(this); Transform.call(this); }
    Object.setPrototypeOf(Twice.prototype, Transform.prototype);
    Twice.prototype._transform = function (c, e, cb) { cb(null, String(c) + "?"); };
    const t = new Twice();
    t.on("data", (d) => log("data", String(d)));
    t.end("t", () => { log("ended"); done(); });
  }],
];
(async () => {
  for (const [name, run] of cases) {
    log("--", name);
    await new Promise(run);
  }
})();
EOF2
check_run transform_callbacks 0 "-- async callbacks
data a!
written a null
data b!
written b null
data c!
written c null
ended
-- two direct writes pending at once
data y
cb y 
data x
cb x 
-- readable side full
buffered 2 2
data p
written p 3
data p2
data q
data q2
written q 0
ended
-- error and then nothing
cb no z
error no z
-- callback called twice
data w
data w
error ERR_MULTIPLE_CALLBACK
-- subclass, many chunks through a pipeline
pipeline  AB999
-- constructor run twice on one object
data t?
ended" "" transform_callbacks.cjs

# A Transform's own keys are a Duplex's and node's kCallback: the record a Transform keeps for its
# pending write is not one of them (Reflect.ownKeys and util.inspect with showHidden list every key).
cat > transform_keys.cjs <<'EOF2'
const { Duplex, Transform, PassThrough } = require("stream");
const keys = (o) => Reflect.ownKeys(o).map(String);
// A Transform listens to its own 'prefinish': the Duplex does too, so that its listener fields match.
const duplex = new Set(keys(new Duplex().on("prefinish", () => {})));
for (const [name, make] of [["Transform", () => new Transform()], ["PassThrough", () => new PassThrough()],
  ["Transform with options", () => new Transform({ objectMode: true, transform(c, e, cb) { cb(null, c); } })]]) {
  console.log(name, keys(make()).filter((k) => !duplex.has(k)).join(","));
}
EOF2
check_run transform_keys 0 "Transform Symbol(kCallback)
PassThrough Symbol(kCallback)
Transform with options _transform,Symbol(kCallback)" "" transform_keys.cjs

# Readable.from awaits what can be awaited (promises, thenable objects and functions) and passes
# every primitive and a non-callable then as it is, from an iterable and from an async generator.
cat > from_values.mjs <<'EOF2'
import { Readable } from "node:stream";
const fn = () => {}; fn.then = (resolve) => resolve("from a function's then");
const values = [1, 0, true, false, "s", 2n, Promise.resolve("promised"), { then(resolve) { resolve("thenable"); } }, { then: 1 }, fn];
const shown = (v) => typeof v === "object" ? JSON.stringify(v) : typeof v === "bigint" ? v + "n" : String(v);
for (const source of [values, (async function* () { yield* values; })()]) {
  console.log((await Readable.from(source).toArray()).map(shown).join(" | "));
}
try { await Readable.from([1, null]).toArray(); } catch (e) { console.log(e.code); }
EOF2
check_run from_values 0 "1 | 0 | true | false | s | 2n | promised | thenable | {\"then\":1} | from a function's then
1 | 0 | true | false | s | 2n | promised | thenable | {\"then\":1} | from a function's then
ERR_STREAM_NULL_VALUES" "" from_values.mjs

# Readable.from over generators as node's: an error mid-stream, destroy() calling the generator's
# return() (and throw() with an error), reading ahead only to the high-water mark, a slow writable,
# a rejected value; and a stream destroyed while its construct() is pending.
cat > from_generators.cjs <<'EOF2'
const { Readable, Writable, pipeline } = require("stream");
const log = (...a) => console.log(a.join(" "));
const cases = [
  ["error mid-stream", (done) => {
    async function* gen() { yield "a"; yield "b"; throw new Error("broke"); }
    const r = Readable.from(gen());
    r.on("data", (d) => log("data", d));
    r.on("error", (e) => log("error", e.message));
    r.on("end", () => log("end"));
    r.on("close", () => { log("close", r.destroyed); done(); });
  }],
  ["destroy calls return()", (done) => {
    async function* gen() { try { for (let i = 0; ; i++) { log("yield", i); yield i; } } finally { log("finally"); } }
    const r = Readable.from(gen());
    r.on("data", (d) => { log("data", d); if (d === 2) r.destroy(); });
    r.on("error", (e) => log("error", e.message));
    r.on("close", () => { log("close"); setImmediate(done); });
  }],
  ["destroy with an error throws it into the generator", (done) => {
    async function* gen() { try { yield 1; yield 2; } catch (e) { log("caught", e.message); } finally { log("finally"); } }
    const r = Readable.from(gen());
    r.once("data", (d) => { log("data", d); r.destroy(new Error("stop")); });
    r.on("error", (e) => log("error", e.message));
    r.on("close", () => { log("close"); setImmediate(done); });
  }],
  ["back-pressure: reads ahead by the high-water mark only", (done) => {
    let made = 0;
    async function* gen() { for (let i = 0; i < 100; i++) { made++; yield i; } }
    const r = Readable.from(gen(), { highWaterMark: 3 });
    r.on("readable", () => {});
    setTimeout(() => {
      log("made before reading", made, "buffered", r.readableLength);
      r.removeAllListeners("readable");
      let seen = 0;
      r.on("data", () => seen++);
      r.on("end", () => { log("seen", seen, "made", made); done(); });
    }, 20);
  }],
  ["slow writable through pipeline", (done) => {
    let made = 0;
    async function* gen() { for (let i = 0; i < 6; i++) { made++; yield i; } }
    const sink = new Writable({ objectMode: true, highWaterMark: 1, write(v, e, cb) { log("write", v, "made", made); setTimeout(cb, 1); } });
    pipeline(Readable.from(gen()), sink, (err) => { log("pipeline", err); done(); });
  }],
  ["a rejected value", (done) => {
    async function* gen() { yield Promise.resolve("ok"); yield Promise.reject(new Error("rejected")); yield "never"; }
    Readable.from(gen()).on("data", (d) => log("data", d)).on("error", (e) => { log("error", e.message); done(); });
  }],
  ["sync generator error", (done) => {
    function* gen() { yield "x"; throw new Error("sync broke"); }
    Readable.from(gen()).on("data", (d) => log("data", d)).on("error", (e) => log("error", e.message)).on("close", done);
  }],
  ["an async generator's null value", (done) => {
    async function* gen() { try { yield "a"; yield null; yield "never"; } finally { log("finally"); } }
    Readable.from(gen()).on("data", (d) => log("data", d)).on("error", (e) => log("error", e.code)).on("close", () => setImmediate(done));
  }],
  ["a throwing data listener destroys the stream", (done) => {
    async function* gen() { try { for (let i = 0; ; i++) yield i; } finally { log("finally"); } }
    const r = Readable.from(gen());
    r.on("data", (d) => { log("data", d); if (d === 1) throw new Error("listener broke"); });
    r.on("error", (e) => log("error", e.message));
    r.on("close", () => { log("close", r.destroyed); setImmediate(done); });
  }],
  ["paused after two values, then resumed", (done) => {
    let made = 0;
    async function* gen() { for (let i = 0; i < 5; i++) { made++; yield i; } }
    const r = Readable.from(gen());
    r.on("data", (d) => { log("data", d, "made", made); if (d === 1) { r.pause(); setTimeout(() => { log("resume, made", made); r.resume(); }, 10); } });
    r.on("end", () => { log("end", made); done(); });
  }],
  ["construct, then destroyed before it ends", (done) => {
    const r = new Readable({ construct(cb) { log("construct"); setImmediate(() => { log("constructed"); cb(); }); }, read() { log("read"); this.push(null); } });
    r.on("close", () => { log("close"); done(); });
    r.destroy();
    log("destroyed", r.destroyed);
  }],
];
(async () => {
  for (const [name, run] of cases) {
    log("--", name);
    await new Promise(run);
  }
})();
EOF2
check_run from_generators 0 "-- error mid-stream
data a
data b
error broke
close true
-- destroy calls return()
yield 0
data 0
yield 1
data 1
yield 2
data 2
finally
close
-- destroy with an error throws it into the generator
data 1
caught stop
finally
error stop
close
-- back-pressure: reads ahead by the high-water mark only
made before reading 3 buffered 3
seen 100 made 100
-- slow writable through pipeline
write 0 made 1
write 1 made 3
write 2 made 4
write 3 made 5
write 4 made 6
write 5 made 6
pipeline 
-- a rejected value
data ok
error rejected
-- sync generator error
data x
error sync broke
-- an async generator's null value
data a
finally
error ERR_STREAM_NULL_VALUES
-- a throwing data listener destroys the stream
data 0
data 1
finally
error listener broke
close true
-- paused after two values, then resumed
data 0 made 1
data 1 made 2
resume, made 3
data 2 made 4
data 3 made 4
data 4 made 5
end 5
-- construct, then destroyed before it ends
destroyed true
construct
constructed
close" "" from_generators.cjs

cat > buffer_reuse.cjs <<'EOF2'
const { Readable } = require("stream");
// Pushes and reads of every size interleaved, so entries taken off the list are filled again while
// others are still queued: the bytes must come out in order, none lost or repeated.
for (const encoding of [null, "utf8"]) {
  const r = new Readable({ read() {}, encoding, highWaterMark: 1 << 20 });
  let pushed = "", read = "", n = 0;
  for (let round = 0; round < 200; round++) {
    for (let i = 0; i < round % 7; i++) { const s = "c" + n++ + ";"; pushed += s; r.push(s); }
    if (round % 11 === 0) { r.unshift("u" + round); pushed = pushed.slice(0, read.length) + "u" + round + pushed.slice(read.length); }
    const size = [1, 3, 64, undefined][round % 4];
    let chunk;
    while ((chunk = r.read(size)) !== null) { read += String(chunk); if (size === undefined) break; }
  }
  r.push(null);
  let chunk;
  while ((chunk = r.read()) !== null) read += String(chunk);
  console.log(encoding, read === pushed, read.length, r._readableState.buffer.length);
}
const objects = new Readable({ objectMode: true, read() {} });
const out = [];
for (let i = 0; i < 100; i++) { objects.push({ i }); if (i % 3) out.push(objects.read().i); }
while (objects.readableLength) out.push(objects.read().i);
console.log(out.length, out.every((v, k) => k === 0 || v > out[k - 1]));
EOF2
check_run buffer_reuse 0 "null true 2925 0
utf8 true 2925 0
100 true" "" buffer_reuse.cjs

# push takes the common chunk (a Buffer, or a value in object mode) on a short path and every other
# value on the long one: the answers, the queue and the errors are node's (a refused chunk answers
# false).
cat > push_forms.cjs <<'EOF2'
const { Readable } = require("stream");
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
// push's answer, the buffered length and any error, for each kind of value and stream state.
const cases = [
  ["buffer", {}, (r) => r.push(Buffer.from("ab"))],
  ["empty buffer", {}, (r) => r.push(Buffer.alloc(0))],
  ["string", {}, (r) => r.push("cd")],
  ["string hex", {}, (r) => r.push("6566", "hex")],
  ["uint8array", {}, (r) => r.push(new Uint8Array([1, 2, 3]))],
  ["number", {}, (r) => r.push(5)],
  ["at the water mark", { highWaterMark: 2 }, (r) => r.push(Buffer.from("ab"))],
  ["after end", {}, (r) => { r.push(null); return r.push(Buffer.from("x")); }],
  ["after destroy", {}, (r) => { r.destroy(); return r.push(Buffer.from("x")); }],
  ["decoder", { encoding: "utf8" }, (r) => [r.push(Buffer.from([0xe2, 0x82])), r.push(Buffer.from([0xac]))]],
  ["unshift", {}, (r) => { r.push(Buffer.from("b")); return r.unshift(Buffer.from("a")); }],
  ["objects", { objectMode: true }, (r) => [r.push(undefined), r.push(0), r.push(""), r.push(false), r.push({})]],
  ["objects at the water mark", { objectMode: true, highWaterMark: 2 }, (r) => [r.push(1), r.push(2), r.push(3)]],
];
(async () => {
  for (const [name, options, run] of cases) {
    const r = new Readable({ read() {}, ...options });
    const errors = [];
    r.on("error", (e) => errors.push(e.code));
    const answer = run(r);
    await new Promise((resolve) => setImmediate(resolve));
    const queued = [];
    let c;
    while ((c = r.read()) !== null) queued.push(Buffer.isBuffer(c) ? c.toString("hex") : c);
    log(name, answer, r.readableLength, queued, errors);
  }
})();
EOF2
check_run push_forms 0 "buffer true 0 [\"6162\"] []
empty buffer true 0 [] []
string true 0 [\"6364\"] []
string hex true 0 [\"6566\"] []
uint8array true 0 [\"010203\"] []
number false 0 [] [\"ERR_INVALID_ARG_TYPE\"]
at the water mark false 0 [\"6162\"] []
after end false 0 [] [\"ERR_STREAM_PUSH_AFTER_EOF\"]
after destroy false 0 [] []
decoder [true,true] 0 [\"€\"] []
unshift true 0 [\"6162\"] []
objects [true,true,true,true,true] 0 [null,0,\"\",false,{}] []
objects at the water mark [true,false,false] 0 [1,2,3] []" "" push_forms.cjs

# The writable side's state fields and the stream's getters at each step of writes, drain, end,
# _final, cork, writev, destroy, write errors, options, async construction and Duplex setters; the
# fields are flags in one number, so a wrong bit shows here. The output is node's.
check_run writable_state 0 "$(cat "$KIV_TEST_DIR/stream/writable_state.out")" "" "$KIV_TEST_DIR/stream/writable_state.cjs"

# Readable.from over each of its loops: sync values, a sync source that turns to promises, nulls,
# rejections, a throwing iterator, an early stop (the iterator is returned), a paused reader. The
# output is node's.
check_run from_paths 0 "$(cat "$KIV_TEST_DIR/stream/from_paths.out")" "" "$KIV_TEST_DIR/stream/from_paths.mjs"

# The per-chunk steps of read(), push() and write() and their rare branches: an object-mode _read
# that unshifts, reads at the end, sized reads, writes after end() and destroy(), a _write failing
# with a synchronous and an asynchronous callback, a full object-mode Writable, a pipe held by its
# destination, Readable.from with a promise and a null. The output is node's.
check_run read_write_paths 0 "$(cat "$KIV_TEST_DIR/stream/read_write_paths.out")" "" "$KIV_TEST_DIR/stream/read_write_paths.cjs"

# NODE_DEBUG: with the stream section on (by name, in a list, by a wildcard) the lines are node's,
# pid aside; with it off, none.
for section in "" net stream "net,STREAM" "str*"; do
  want=$(cat "$KIV_TEST_DIR/stream/debug_lines.out")
  case $section in "" | net) want=$(grep -v "^STREAM" <<<"$want") ;; esac
  got=$(NODE_DEBUG=$section timeout 60 "$KIV" run "$KIV_TEST_DIR/stream/debug_lines.cjs" 2>&1 </dev/null | sed -E 's/^STREAM [0-9]+:/STREAM:/')
  if [ "$got" != "$want" ]; then
    echo "debug_lines with NODE_DEBUG=$section:"; diff <(echo "$want") <(echo "$got") | head -20
    failures=$((failures + 1))
  fi
done

# A chunk through write, a Transform and 'data', or pushed and read back, allocates nothing in the
# interpreter: a closure's scope made on each _write call, an arguments object on each emit or a
# list entry per queued chunk showed as 30-200 bytes.
cat > chunk_garbage.cjs <<'EOF2'
const { Readable, Transform } = require("stream");
const EventEmitter = require("events");
const n = 20000;
function bytesPer(fn) {
  const before = process.memoryUsage().heapUsed;
  for (let i = 0; i < n; i++) fn();
  return (process.memoryUsage().heapUsed - before) / n;
}
const e = new EventEmitter(); e.on("x", () => {});
const t = new Transform({ transform(c, enc, cb) { cb(null, c); } }); t.on("data", () => {});
// One chunk stays queued, so reading the next one queues no 'readable' tick.
const r = new Readable({ read() {} });
const chunk = Buffer.from("abc");
r.push(chunk);
for (const [name, fn] of [["emit", () => e.emit("x", 1)], ["emit, no value", () => e.emit("x")], ["transform", () => t.write(chunk)], ["push and read", () => { r.push(chunk); r.read(3); }]]) {
  const bytes = bytesPer(fn);
  console.log(name, bytes < 16 ? "ok" : bytes.toFixed(0) + " bytes each");
}
EOF2
KIV_JSC_useJIT=false check_run chunk_garbage 0 "emit ok
emit, no value ok
transform ok
push and read ok" "" chunk_garbage.cjs

exit $((failures > 0))
