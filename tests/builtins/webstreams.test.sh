# Web streams (node:stream/web and the globals): reads, closes and errors, strategies and their
# RangeErrors, locks and releases, cancel, tee, async iteration and from, byte streams with BYOB
# readers, writable streams (close twice, abort during a write, size errors), transform streams
# (backpressure, terminate, cancel, flush errors; piped: sync, async and failing transforms),
# pipes (chunk order, writes never inside an enqueue, backpressure through a chain), and the
# whole-stream reads (text, bytes, json, blob, and Kiv.readableStreamTo*: the runtime's own);
# behaviour as node shows it.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > streams.mjs <<'EOF2'
import * as web from "node:stream/web";
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const err = (e) => `${e.name}${e.code ? " " + e.code : ""}`;
const steps = [];
const step = (name, fn) => steps.push([name, fn]);
const read = async (rs) => { const out = []; for await (const c of rs) out.push(c); return out; };

step("globals", async () => {
  for (const name of ["ReadableStream", "WritableStream", "TransformStream", "ByteLengthQueuingStrategy", "CountQueuingStrategy", "ReadableStreamDefaultReader", "ReadableStreamBYOBReader", "WritableStreamDefaultWriter"])
    log(name, globalThis[name] === web[name], typeof web[name]);
  log(Object.prototype.toString.call(new ReadableStream()), Object.keys(ReadableStream.prototype));
});
step("read close error", async () => {
  const rs = new ReadableStream({ start(c) { c.enqueue(1); c.enqueue(2); c.close(); } });
  const r = rs.getReader();
  log(await r.read(), await r.read(), await r.read(), await r.read());
  const bad = new ReadableStream({ start(c) { c.error(new Error("boom")); } });
  await bad.getReader().read().catch((e) => log("errored", e.message));
  const pullErr = new ReadableStream({ pull() { throw new TypeError("pull failed"); } });
  await pullErr.getReader().read().catch((e) => log("pull", err(e), e.message));
});
step("strategies", async () => {
  for (const hwm of ["abc", -1, NaN]) {
    try { new ReadableStream({}, { highWaterMark: hwm }); } catch (e) { log("hwm", String(hwm), err(e), e.message); }
  }
  let ctl;
  new ReadableStream({ start(c) { ctl = c; } }, { highWaterMark: "5" });
  log("desired", ctl.desiredSize);
  const rs = new ReadableStream({ start(c) { ctl = c; } }, { highWaterMark: 1, size: (c) => c });
  ctl.enqueue(0.7); ctl.enqueue(0.1);
  const r = rs.getReader(); await r.read(); await r.read();
  log("after fractional", ctl.desiredSize);
  for (const size of [Infinity, -1, NaN]) {
    let c2; new ReadableStream({ start(c) { c2 = c; } }, { size: () => size });
    try { c2.enqueue("x"); } catch (e) { log("size", String(size), err(e), e.message); }
  }
  const bl = new ByteLengthQueuingStrategy({ highWaterMark: 16 }), cq = new CountQueuingStrategy({ highWaterMark: 2 });
  log(bl.highWaterMark, bl.size(new Uint8Array(5)), cq.highWaterMark, cq.size(), bl.size === new ByteLengthQueuingStrategy({ highWaterMark: 1 }).size);
  try { new CountQueuingStrategy(); } catch (e) { log("init", err(e)); }
  try { new ReadableStream({}, { size: 5 }); } catch (e) { log("size fn", err(e)); }
  try { new ReadableStream({ type: "bytes" }, { size() { return 1; } }); } catch (e) { log("bytes size", err(e)); }
  try { new ReadableStream({ type: "other" }); } catch (e) { log("type", err(e)); }
  try { new ReadableStream({ pull: 5 }); } catch (e) { log("pull", err(e)); }
});
step("locks and release", async () => {
  const rs = new ReadableStream();
  const r = rs.getReader();
  log("locked", rs.locked);
  try { rs.getReader(); } catch (e) { log("second reader", err(e)); }
  await rs.cancel().catch((e) => log("cancel locked", err(e)));
  const pending = r.read();
  r.releaseLock();
  await pending.catch((e) => log("pending read", e.name, e.code, e.message));
  await r.closed.catch((e) => log("closed", e.name, e.code, e.message));
  log("locked after", rs.locked);
  try { ReadableStream.prototype.getReader.call({}); } catch (e) { log("receiver", err(e)); }
  try { Object.getOwnPropertyDescriptor(ReadableStream.prototype, "locked").get.call({}); } catch (e) { log("getter", err(e)); }
  try { new ReadableStreamDefaultController(); } catch (e) { log("controller", err(e)); }
});
step("cancel", async () => {
  let reason;
  const rs = new ReadableStream({ start(c) { c.enqueue("a"); }, cancel(r) { reason = r; } });
  await rs.cancel("why");
  log("cancelled", reason, await rs.getReader().read());
});
step("tee", async () => {
  const [a, b] = new ReadableStream({ start(c) { c.enqueue("x"); c.enqueue("y"); c.close(); } }).tee();
  log("branches", await read(a), await read(b));
  let reasons;
  const [c, d] = new ReadableStream({ cancel(r) { reasons = r; } }).tee();
  await Promise.all([c.cancel("one"), d.cancel("two")]);
  log("both cancelled", reasons);
});
step("async iteration", async () => {
  let cancelled = 0, n = 0;
  const rs = new ReadableStream({ pull(c) { c.enqueue(n++); }, cancel() { cancelled++; } });
  for await (const v of rs) if (v === 2) break;
  log("break cancels", cancelled, rs.locked);
  const rs2 = new ReadableStream({ pull(c) { c.enqueue(n++); }, cancel() { cancelled++; } });
  for await (const v of rs2.values({ preventCancel: true })) break;
  log("preventCancel", cancelled, rs2.locked);
  log("from", await read(ReadableStream.from([1, 2, 3])), await read(ReadableStream.from((async function* () { yield "a"; yield "b"; })())));
  try { ReadableStream.from(5); } catch (e) { log("from bad", err(e)); }
});
step("byte streams", async () => {
  const rs = new ReadableStream({ type: "bytes", pull(c) { const v = c.byobRequest.view; v[0] = 1; v[1] = 2; c.byobRequest.respond(2); c.close(); } });
  const r = rs.getReader({ mode: "byob" });
  const first = await r.read(new Uint8Array(8));
  log("byob", Array.from(first.value), first.done, first.value.buffer.byteLength);
  const done = await r.read(new Uint8Array(4));
  log("byob done", done.done, done.value.byteLength);
  const auto = new ReadableStream({ type: "bytes", autoAllocateChunkSize: 4, pull(c) { c.byobRequest.view.fill(9); c.byobRequest.respond(4); c.close(); } });
  log("auto", await read(auto));
  const enq = new ReadableStream({ type: "bytes", start(c) { c.enqueue(new Uint8Array([5, 6, 7])); c.close(); } });
  const br = enq.getReader({ mode: "byob" });
  const part = await br.read(new Uint8Array(2));
  log("partial", Array.from(part.value), Array.from((await br.read(new Uint8Array(2))).value));
  await br.read(new Uint8Array(0)).catch((e) => log("zero view", err(e)));
  try { new ReadableStream().getReader({ mode: "byob" }); } catch (e) { log("byob on default", err(e)); }
  const [t1, t2] = new ReadableStream({ type: "bytes", start(c) { c.enqueue(new Uint8Array([1, 2])); c.close(); } }).tee();
  log("byte tee", await read(t1), await read(t2));
});
step("writable", async () => {
  const chunks = [];
  const ws = new WritableStream({ write(c) { chunks.push(c); }, close() { chunks.push("closed"); } });
  const w = ws.getWriter();
  await w.write("a"); await w.write("b"); await w.close();
  log("written", chunks);
  await w.write("c").catch((e) => log("after close", err(e)));
  try { new WritableStream({ type: "bytes" }); } catch (e) { log("type", err(e)); }
  try { new WritableStream({ write: 5 }); } catch (e) { log("write fn", err(e)); }
  const ws2 = new WritableStream();
  const p1 = ws2.close(); const p2 = ws2.close();
  await p1; await p2.catch((e) => log("close twice", err(e)));
  const order = [];
  let finish;
  const ws3 = new WritableStream({ write() { order.push("write"); return new Promise((r) => { finish = r; }); }, abort(r) { order.push("abort " + r); } });
  const w3 = ws3.getWriter();
  w3.write("x").then(() => order.push("write done"));
  await null;
  const ab = w3.abort("stop");
  await null; order.push("before finish"); finish();
  await ab; log("abort order", order);
  const w4 = new WritableStream({}, { highWaterMark: 0 }).getWriter();
  const ready = w4.ready; w4.releaseLock();
  await ready.catch((e) => log("released ready", err(e), e.message));
  const ws5 = new WritableStream({}, { size() { throw new RangeError("bad size"); } });
  await ws5.getWriter().write("z").catch((e) => log("size throws", e.message));
  log("signal", typeof new WritableStream({ start(c) { log("aborted", c.signal.aborted); } }));
});
step("transform", async () => {
  const pass = new TransformStream();
  const w = pass.writable.getWriter(); w.write("p"); w.close();
  log("identity", await read(pass.readable));
  const upper = new TransformStream({ transform(c, ctl) { ctl.enqueue(c.toUpperCase()); }, flush(ctl) { ctl.enqueue("!"); } });
  const out = await read(ReadableStream.from(["a", "b"]).pipeThrough(upper));
  log("upper", out);
  const bp = new TransformStream();
  const bw = bp.writable.getWriter();
  let settled = false; bw.write(1).then(() => { settled = true; });
  await new Promise((r) => setTimeout(r, 5)); log("backpressure pending", settled);
  await bp.readable.getReader().read(); await new Promise((r) => setTimeout(r, 5)); log("after read", settled);
  const term = new TransformStream({ start(c) { c.terminate(); } });
  await term.writable.getWriter().write("x").catch((e) => log("terminated", err(e)));
  log("terminated readable", await read(term.readable));
  let called = false;
  const cancelled = new TransformStream({ transform() { called = true; } });
  await cancelled.readable.cancel("gone");
  await cancelled.writable.getWriter().closed.catch((e) => log("cancel errors writable", e, called));
  const failing = new TransformStream({ flush() { throw new Error("flush failed"); } });
  await failing.writable.getWriter().close().catch((e) => log("flush", e.message));
  await failing.readable.getReader().read().catch((e) => log("flush readable", e.message));
});
step("pipes", async () => {
  const got = [];
  await ReadableStream.from([1, 2, 3]).pipeTo(new WritableStream({ write(c) { got.push(c); } }));
  log("piped", got);
  const closed = new WritableStream(); await closed.close();
  let reason;
  await new ReadableStream({ cancel(r) { reason = r; } }).pipeTo(closed).catch((e) => log("dest closed", err(e), e.message, reason === e));
  const ac = new AbortController();
  const p = new ReadableStream().pipeTo(new WritableStream(), { signal: ac.signal });
  ac.abort();
  await p.catch((e) => log("aborted", e.name));
  await ReadableStream.from(["e"]).pipeTo(new WritableStream({ write() { throw new Error("sink failed"); } })).catch((e) => log("sink error", e.message));
  await new ReadableStream({ start(c) { c.error(new Error("src failed")); } }).pipeTo(new WritableStream()).catch((e) => log("source error", e.message));
  await ReadableStream.prototype.pipeTo.call(new ReadableStream(), {}).catch((e) => log("not writable", err(e)));
  await new ReadableStream().pipeTo(new WritableStream(), { signal: {} }).catch((e) => log("bad signal", err(e)));
});
step("pipe chunk delivery", async () => {
  const tick = () => new Promise((r) => setTimeout(r, 1));
  const sink = (events, { slow = false, hwm = 1 } = {}) => new WritableStream({
    async write(c) { events.push(c); if (slow) await tick(); },
    close() { events.push("close"); },
  }, { highWaterMark: hwm });
  let events = [];
  await new ReadableStream({ start(c) { for (let i = 0; i < 100; i++) c.enqueue(i); c.close(); } }).pipeTo(sink(events, { hwm: 1000 }));
  log("queued", events.length, events.every((v, i) => v === (i < 100 ? i : "close")));
  // An enqueue from outside is written later, not inside the enqueue; a close right behind it
  // still lets the chunk reach a slow sink first.
  events = [];
  let ctl;
  let done = new ReadableStream({ start(c) { ctl = c; } }, { highWaterMark: 0 }).pipeTo(sink(events, { slow: true }));
  await tick();
  ctl.enqueue("a");
  log("inside enqueue", events.length);
  ctl.close();
  await done;
  log("enqueue then close", events);
  // preventClose: the pipe settles only once the chunks it read are written.
  events = [];
  const ws = sink(events, { slow: true });
  done = new ReadableStream({ start(c) { ctl = c; } }, { highWaterMark: 0 }).pipeTo(ws, { preventClose: true });
  await tick();
  ctl.enqueue("b"); ctl.enqueue("c"); ctl.close();
  await done;
  log("preventClose", events, ws.locked);
  // An abort right behind an enqueue: the chunk read is written before the sink is aborted.
  events = [];
  const stop = new AbortController();
  done = new ReadableStream({ start(c) { ctl = c; } }, { highWaterMark: 0 })
    .pipeTo(new WritableStream({ async write(c) { events.push(c); await tick(); }, abort(r) { events.push("abort " + r); } }), { signal: stop.signal });
  await tick();
  ctl.enqueue("d"); stop.abort("now");
  await done.catch((e) => events.push("rejects " + e));
  log("enqueue then abort", events);
  // A pull that enqueues at once: the write does not run inside the pull.
  events = [];
  let inPull = false, n = 0, reentered = false;
  await new ReadableStream({ pull(c) { inPull = true; if (n < 5) c.enqueue(n++); else c.close(); inPull = false; } }, { highWaterMark: 0 })
    .pipeTo(new WritableStream({ write(c) { if (inPull) reentered = true; events.push(c); } }));
  log("pull enqueue", events, reentered);
  // A chain of transforms keeps the order, and the backpressure: the source stays a few chunks ahead.
  let pulled = 0, written = 0, ahead = 0;
  let rs = new ReadableStream({
    pull(c) { if (pulled === 2000) return c.close(); c.enqueue(pulled++); ahead = Math.max(ahead, pulled - written); },
  }, { highWaterMark: 2 });
  for (let i = 0; i < 3; i++) rs = rs.pipeThrough(new TransformStream({ transform(c, tc) { tc.enqueue(c + 1); } }));
  const got = [];
  await rs.pipeTo(new WritableStream({ write(c) { written++; got.push(c); } }));
  log("chain", got.length, got.every((v, i) => v === i + 3), ahead <= 8);
  rs = ReadableStream.from([1, 2, 3, 4]).pipeThrough(new TransformStream({ transform(c, tc) { tc.enqueue(c); tc.enqueue(-c); } }))
    .pipeThrough(new TransformStream({ transform(c, tc) { if (c > 0) tc.enqueue(c); } }));
  log("fan out, drop", await read(rs));
  // Aborted mid-flow: the sink saw the first chunks in order, then the abort.
  const ac = new AbortController();
  events = [];
  let i = 0;
  await new ReadableStream({ pull(c) { c.enqueue(i++); } })
    .pipeTo(new WritableStream({ write(c) { events.push(c); if (c === 10) ac.abort(new Error("stop")); }, abort(r) { events.push("abort " + r.message); } }), { signal: ac.signal })
    .catch((e) => log("abort rejects", e.message));
  log("abort", events.slice(-2), events.slice(0, -1).every((v, k) => v === k));
  let reason;
  i = 0;
  await new ReadableStream({ pull(c) { c.enqueue(i++); }, cancel(r) { reason = r.message; } })
    .pipeTo(new WritableStream({ write(c) { if (c === 3) throw new Error("full"); } }))
    .catch((e) => log("sink fails", e.message, reason));
});
step("piped transforms", async () => {
  // Each transformer through a pipe chain: what reaches the sink, and the source's cancel reason.
  const collect = async (rs) => { const got = []; try { await rs.pipeTo(new WritableStream({ write(c) { got.push(c); } })); } catch (e) { got.push("error " + e.message); } return got; };
  const numbers = (n, onCancel) => { let i = 0; return new ReadableStream({ pull(c) { if (i === n) c.close(); else c.enqueue(i++); }, cancel(r) { onCancel(r?.message ?? r); } }); };
  const cases = [
    ["sync", { transform(c, tc) { tc.enqueue(c * 2); } }],
    ["async", { async transform(c, tc) { await null; tc.enqueue(c); await new Promise((r) => setTimeout(r, 0)); tc.enqueue(-c); } }],
    ["thenable", { transform(c, tc) { tc.enqueue(c); return { then(r) { setTimeout(r, 0); } }; } }],
    ["object result", { transform(c, tc) { tc.enqueue(c); return [1]; } }],
    ["throws", { transform(c, tc) { if (c === 2) throw new Error("bad " + c); tc.enqueue(c); } }],
    ["rejects", { transform(c, tc) { if (c === 3) return Promise.reject(new Error("no " + c)); tc.enqueue(c); } }],
    ["terminate", { transform(c, tc) { tc.enqueue(c); if (c === 1) tc.terminate(); } }],
    ["error()", { transform(c, tc) { if (c === 2) tc.error(new Error("stopped")); else tc.enqueue(c); } }],
    ["flush", { transform(c, tc) { tc.enqueue(c); }, flush(tc) { tc.enqueue("end"); } }],
    ["identity", undefined],
    ["enqueue after error", { transform(c, tc) { if (c === 1) { tc.error(new Error("e1")); try { tc.enqueue(9); } catch (e) { log("enqueue throws", e.name); } } else tc.enqueue(c); } }],
  ];
  for (const [name, transformer] of cases) {
    let cancelled;
    const rs = numbers(5, (r) => { cancelled = r; }).pipeThrough(new TransformStream(transformer)).pipeThrough(new TransformStream());
    log(name, await collect(rs), String(cancelled));
  }
  const ts = new TransformStream({ transform(c, tc) { tc.enqueue(c + "!"); } }, { highWaterMark: 4 }, { highWaterMark: 8, size: (c) => c.length });
  log("strategies", await collect(ReadableStream.from(["a", "bb", "ccc"]).pipeThrough(ts)));
  const identity = new TransformStream();
  const piped = ReadableStream.from([1, 2]).pipeTo(identity.writable);
  log("locked", identity.writable.locked);
  const got = await collect(identity.readable);
  await piped;
  log("released", got, identity.writable.locked);
});
step("whole-stream reads", async () => {
  const many = () => new ReadableStream({ start(c) { for (let i = 0; i < 1000; i++) c.enqueue("ab"); c.close(); } });
  log("text", (await many().text()).length);
  log("mixed", await ReadableStream.from(["h", new Uint8Array([105]), new Uint8Array([0xe2, 0x82]).buffer, new Uint8Array([0xac])]).text());
  log("bytes", Array.from(await ReadableStream.from(["é", new Uint8Array([1])]).bytes()));
  log("json", await ReadableStream.from(['{"a":', "1}"]).json());
  const b = await ReadableStream.from(["x", "y"]).blob();
  log("blob", b instanceof Blob, await b.text());
  await ReadableStream.from([5]).text().catch((e) => log("bad chunk", e.message));
  const locked = new ReadableStream(); locked.getReader();
  await locked.text().catch((e) => log("locked", e.message));
  await new ReadableStream({ start(c) { c.error(new Error("failed")); } }).bytes().catch((e) => log("errored", e.message));
});
step("Kiv.readableStreamTo*", async () => {
  const from = (c) => ReadableStream.from(c);
  log("array", await Kiv.readableStreamToArray(from([1, "a", { b: 2 }])));
  log("text", await Kiv.readableStreamToText(from(["x", new Uint8Array([121])])));
  const ab = await Kiv.readableStreamToArrayBuffer(from([new Uint8Array([1, 2])]));
  log("arrayBuffer", ab instanceof ArrayBuffer, ab.byteLength);
  log("bytes", Array.from(await Kiv.readableStreamToBytes(from(["hi"]))));
  log("json", await Kiv.readableStreamToJSON(from(["[1,", "2]"])));
  log("blob", await (await Kiv.readableStreamToBlob(from(["b"]))).text());
  await Kiv.readableStreamToText(5).catch((e) => log("not a stream", e.code));
});
step("TextDecoderStream options", async () => {
  // Truthy and falsy settings count as booleans; null options are refused.
  const ds = new TextDecoderStream("utf-8", { fatal: 1, ignoreBOM: "" });
  log("settings", ds.fatal, ds.ignoreBOM);
  const w = ds.writable.getWriter();
  w.write(new Uint8Array([0xef, 0xbb, 0xbf, 0x61, 0xff])).catch(() => {});
  await ds.readable.getReader().read().catch((e) => log("fatal", e.name));
  log("undefined", new TextDecoderStream("utf-8", undefined).fatal);
  try { new TextDecoderStream("utf-8", null); } catch (e) { log("null", e.name); }
});
for (const [name, fn] of steps) { console.log("--", name); await fn(); }
EOF2

check_run streams 0 "-- globals
ReadableStream true function
WritableStream true function
TransformStream true function
ByteLengthQueuingStrategy true function
CountQueuingStrategy true function
ReadableStreamDefaultReader true function
ReadableStreamBYOBReader true function
WritableStreamDefaultWriter true function
[object ReadableStream] [\"locked\",\"cancel\",\"getReader\",\"pipeThrough\",\"pipeTo\",\"tee\",\"values\",\"text\",\"bytes\",\"json\",\"blob\"]
-- read close error
{\"value\":1,\"done\":false} {\"value\":2,\"done\":false} {\"done\":true} {\"done\":true}
errored boom
pull TypeError pull failed
-- strategies
hwm abc RangeError highWaterMark value is negative or not a number
hwm -1 RangeError highWaterMark value is negative or not a number
hwm NaN RangeError highWaterMark value is negative or not a number
desired 5
after fractional 1
size Infinity RangeError size has an incorrect value
size -1 RangeError size has an incorrect value
size NaN RangeError size has an incorrect value
16 5 2 1 true
init TypeError
size fn TypeError
bytes size RangeError
type TypeError
pull TypeError
-- locks and release
locked true
second reader TypeError
cancel locked TypeError
pending read TypeError ERR_INVALID_STATE Invalid state: Releasing reader
closed TypeError ERR_INVALID_STATE Invalid state: Reader released
locked after false
receiver TypeError ERR_INVALID_THIS
getter TypeError
controller TypeError
-- cancel
cancelled why {\"done\":true}
-- tee
branches [\"x\",\"y\"] [\"x\",\"y\"]
both cancelled [\"one\",\"two\"]
-- async iteration
break cancels 1 false
preventCancel 1 false
from [1,2,3] [\"a\",\"b\"]
from bad TypeError ERR_INVALID_ARG_TYPE
-- byte streams
byob [1,2] false 8
byob done true 0
auto [{\"0\":9,\"1\":9,\"2\":9,\"3\":9}]
partial [5,6] [7]
zero view TypeError ERR_INVALID_STATE
byob on default TypeError
byte tee [{\"0\":1,\"1\":2}] [{\"0\":1,\"1\":2}]
-- writable
written [\"a\",\"b\",\"closed\"]
after close TypeError
type RangeError
write fn TypeError
close twice TypeError
abort order [\"write\",\"before finish\",\"abort stop\",\"write done\"]
released ready TypeError writableStreamDefaultWriterRelease
size throws bad size
aborted false
signal object
-- transform
identity [\"p\"]
upper [\"A\",\"B\",\"!\"]
backpressure pending false
after read true
terminated TypeError
terminated readable []
cancel errors writable gone false
flush flush failed
flush readable flush failed
-- pipes
piped [1,2,3]
dest closed TypeError closing is propagated backward true
aborted AbortError
sink error sink failed
source error src failed
not writable TypeError
bad signal TypeError
-- pipe chunk delivery
queued 101 true
inside enqueue 0
enqueue then close [\"a\",\"close\"]
preventClose [\"b\",\"c\"] false
enqueue then abort [\"d\",\"abort now\",\"rejects now\"]
pull enqueue [0,1,2,3,4] false
chain 2000 true true
fan out, drop [1,2,3,4]
abort rejects stop
abort [10,\"abort stop\"] true
sink fails full full
-- piped transforms
sync [0,2,4,6,8] undefined
async [0,0,1,-1,2,-2,3,-3,4,-4] undefined
thenable [0,1,2,3,4] undefined
object result [0,1,2,3,4] undefined
throws [0,1,\"error bad 2\"] bad 2
rejects [0,1,2,\"error no 3\"] no 3
terminate [0,1] the stream has been terminated
error() [0,1,\"error stopped\"] stopped
flush [0,1,2,3,4,\"end\"] undefined
identity [0,1,2,3,4] undefined
enqueue throws TypeError
enqueue after error [0,\"error e1\"] e1
strategies [\"a!\",\"bb!\",\"ccc!\"]
locked true
released [1,2] false
-- whole-stream reads
text 2000
mixed hi€
bytes [195,169,1]
json {\"a\":1}
blob true xy
bad chunk Expected text, ArrayBuffer or ArrayBufferView
locked ReadableStream is locked
errored failed
-- Kiv.readableStreamTo*
array [1,\"a\",{\"b\":2}]
text xy
arrayBuffer true 2
bytes [104,105]
json [1,2]
blob b
not a stream ERR_INVALID_ARG_TYPE
-- TextDecoderStream options
settings true false
fatal TypeError
undefined false
null TypeError" "" streams.mjs

# node:stream's finished() and addAbortSignal() on Web streams, and util.inspect of the stream
# classes; expected output is node's.
cat > node_stream_helpers.cjs <<'EOF2'
const { finished, addAbortSignal } = require("stream");
const util = require("util");
const rs = new ReadableStream({ start(c) { c.enqueue("a"); c.close(); } });
finished(rs, (err) => console.log("finished", err));
rs.getReader().read();
const ac = new AbortController();
const rs2 = new ReadableStream({ pull() {} });
addAbortSignal(ac.signal, rs2);
rs2.getReader().closed.catch((e) => console.log("closed", e.name));
ac.abort();
console.log(util.inspect(new ReadableStream({ type: "bytes" })));
console.log(util.inspect(new TextDecoderStream(), { breakLength: Infinity }));
console.log(util.inspect({ a: { b: new WritableStream() } }, { depth: 0 }));
EOF2
check_run node_stream_helpers 0 "ReadableStream { locked: false, state: 'readable', supportsBYOB: true }
TextDecoderStream { encoding: 'utf-8', fatal: false, ignoreBOM: false, readable: ReadableStream { locked: false, state: 'readable', supportsBYOB: false }, writable: WritableStream { locked: false, state: 'writable' } }
{ a: [Object] }
closed AbortError
finished undefined" "" node_stream_helpers.cjs
exit $((failures > 0))
