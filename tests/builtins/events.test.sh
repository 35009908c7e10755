# node:events: listener order and removal during emission, the error rule and errorMonitor, limits
# and their argument errors, event targets, old-style construction, events.once and events.on (water
# marks, close events), captured rejections and addAbortListener, process as an EventEmitter; the
# output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > edge.cjs <<'EOF2'
const EventEmitter = require("events");
const { once, on, errorMonitor, getEventListeners, getMaxListeners, setMaxListeners, addAbortListener } = EventEmitter;
const log = (...a) => console.log(a.map(String).join(" "));
const e = new EventEmitter();
// newListener adding the same type: the inner listener lands first.
e.once("newListener", (type) => { if (type === "a") e.on("a", () => log("inner")); });
e.on("a", () => log("outer"));
e.emit("a");
// A listener removed during an emission is still called in it.
const second = () => log("second");
e.on("b", () => { log("first"); e.off("b", second); });
e.on("b", second);
e.emit("b"); e.emit("b");
// removeListener takes the later registration of a twice-added function.
const f = () => {}; const g = () => {};
e.on("c", f); e.on("c", g); e.on("c", f);
e.removeListener("c", f);
log(e.listeners("c")[0] === f, e.listeners("c")[1] === g, e.listenerCount("c"), e.listenerCount("c", f));
// removeAllListeners reports each removal before removeListener's own listeners go.
const r = new EventEmitter();
r.on("x", f); r.on("y", g); r.on("removeListener", (t) => log("removed", String(t)));
r.removeAllListeners();
log(r.eventNames().length, r._eventsCount);
// once wrappers: listeners() unwraps, rawListeners() keeps them.
const o = new EventEmitter(); o.once("z", f);
log(o.listeners("z")[0] === f, o.rawListeners("z")[0].listener === f, o.emit("z"), o.emit("z"));
// Errors.
const errs = new EventEmitter();
for (const args of [[], [new Error("boom")], [42]]) {
  try { errs.emit("error", ...args); } catch (x) { log(x instanceof Error ? x.code || x.message : typeof x, x.message); }
}
errs.on(errorMonitor, (x) => log("monitor", x.message));
try { errs.emit("error", new Error("m")); } catch (x) { log("still thrown", x.message); }
errs.on("error", (x) => log("handled", x.message));
log(errs.emit("error", new Error("h")));
// Limits.
log(e.getMaxListeners(), getMaxListeners(e), EventEmitter.defaultMaxListeners);
const t = new EventTarget(); setMaxListeners(3, t, e); log(getMaxListeners(t), e.getMaxListeners());
for (const bad of [() => e.setMaxListeners(-1), () => e.setMaxListeners("1"), () => e.on("x", 1), () => { EventEmitter.captureRejections = 1; }, () => { EventEmitter.defaultMaxListeners = -1; },
  () => new EventEmitter({ captureRejections: 1 }), () => addAbortListener(new AbortController().signal)]) {
  try { bad(); log("no error"); } catch (x) { log(x.code, x.message); }
}
// Event targets.
t.addEventListener("p", f); t.addEventListener("p", g);
log(getEventListeners(t, "p").length, getEventListeners(e, "c").length, EventEmitter.listenerCount(e, "c"));
// Old-style construction.
function Old() { EventEmitter.call(this); }
Object.setPrototypeOf(Old.prototype, EventEmitter.prototype);
const old = new Old(); old.on("q", (v) => log("old", v)); old.emit("q", 5);
class Sub extends EventEmitter {}
log(new Sub() instanceof EventEmitter, EventEmitter.prototype.on === EventEmitter.prototype.addListener, EventEmitter.init === EventEmitter.EventEmitter.init);
(async () => {
  setTimeout(() => e.emit("late", 1, 2), 1);
  log("once", (await once(e, "late")).join(), e.listenerCount("late"), e.listenerCount("error"));
  setTimeout(() => e.emit("error", new Error("first")), 1);
  try { await once(e, "never"); } catch (x) { log("once rejected", x.message, e.listenerCount("never")); }
  setTimeout(() => e.emit("error", new Error("awaited")), 1);
  log("once error", (await once(e, "error"))[0].message);
  const ac = new AbortController();
  const waiting = once(e, "never", { signal: ac.signal }); ac.abort("why");
  try { await waiting; } catch (x) { log(x.name, x.code, x.cause); }
  // Water marks pause and resume the emitter.
  const w = new EventEmitter(); w.pause = () => log("pause"); w.resume = () => log("resume");
  const it = on(w, "d", { highWaterMark: 2 });
  w.emit("d", 1); w.emit("d", 2); w.emit("d", 3);
  log("queued", it[Symbol.for("nodejs.watermarkData")].size, it[Symbol.for("nodejs.watermarkData")].isPaused);
  for (let i = 0; i < 3; i++) log("read", (await it.next()).value);
  await it.return();
  log("closed", w.listenerCount("d"), w.listenerCount("error"), (await it.next()).done);
  const it2 = on(w, "d", { close: ["end"] });
  setTimeout(() => { w.emit("d", 7); w.emit("end"); }, 1);
  for await (const [v] of it2) log("got", v);
  log("after close");
  // Rejections of async listeners reach "error", or the rejection symbol.
  const c = new EventEmitter({ captureRejections: true });
  c.on("ev", async () => { throw new Error("rej"); });
  c.on("error", (x) => log("captured", x.message));
  c.emit("ev");
  const d = new EventEmitter({ captureRejections: true });
  d[EventEmitter.captureRejectionSymbol] = (x, type, arg) => log("symbol", x.message, type, arg);
  d.on("ev", async () => { throw new Error("rej2"); });
  d.emit("ev", 9);
  await new Promise((r) => setTimeout(r, 5));
  let called = false;
  const signal = AbortSignal.abort();
  addAbortListener(signal, () => { called = true; log("abort listener"); });
  log("sync", called);
})();
EOF2
check_run edge 0 "inner
outer
first
second
first
true true 2 1
removed x
removed y
0 0
true true true false
ERR_UNHANDLED_ERROR Unhandled error. (undefined)
boom boom
ERR_UNHANDLED_ERROR Unhandled error. (42)
monitor m
still thrown m
monitor h
handled h
true
10 10 10
3 3
ERR_OUT_OF_RANGE The value of \"setMaxListeners\" is out of range. It must be >= 0. Received -1
ERR_INVALID_ARG_TYPE The \"setMaxListeners\" argument must be of type number. Received type string ('1')
ERR_INVALID_ARG_TYPE The \"listener\" argument must be of type function. Received type number (1)
ERR_INVALID_ARG_TYPE The \"EventEmitter.captureRejections\" property must be of type boolean. Received type number (1)
ERR_OUT_OF_RANGE The value of \"defaultMaxListeners\" is out of range. It must be >= 0. Received -1
ERR_INVALID_ARG_TYPE The \"options.captureRejections\" property must be of type boolean. Received type number (1)
ERR_INVALID_ARG_TYPE The \"listener\" argument must be of type function. Received undefined
2 2 2
old 5
true true true
once 1,2 0 0
once rejected first 0
once error awaited
AbortError ABORT_ERR why
pause
queued 3 true
read 1
read 2
resume
read 3
closed 0 0 true
got 7
after close
captured rej
symbol rej2 ev 9
sync false
abort listener" "" edge.cjs

# The leak warning: once per list, with the limit in effect and the emitter's class.
cat > leak.cjs <<'EOF2'
const EventEmitter = require("events");
class Emitter extends EventEmitter {}
const e = new Emitter();
process.on("warning", (w) => console.log(w.name, w.message, w.count, String(w.type), w.emitter === e));
for (let i = 0; i < 12; i++) e.on("x", () => {});
const s = Symbol("s"); e.setMaxListeners(1); e.on(s, () => {}); e.on(s, () => {}); e.on(s, () => {});
const quiet = new EventEmitter(); quiet.setMaxListeners(0);
for (let i = 0; i < 12; i++) quiet.on("x", () => {});
EOF2
check_run leak 0 "MaxListenersExceededWarning Possible EventEmitter memory leak detected. 11 x listeners added to [Emitter]. MaxListeners is 10. Use emitter.setMaxListeners() to increase limit 11 x true
MaxListenersExceededWarning Possible EventEmitter memory leak detected. 2 Symbol(s) listeners added to [Emitter]. MaxListeners is 1. Use emitter.setMaxListeners() to increase limit 2 Symbol(s) true" "" leak.cjs

# Rejection capture reaches an emitter whose constructor never ran (util.inherits alone) through the
# global switch; a `then` getter that throws is the emitter's error; EventEmitterAsyncResource's
# members refuse another receiver.
cat > capture.cjs <<'EOF2'
const { EventEmitter, EventEmitterAsyncResource } = require("events");
function Bare() {}
require("util").inherits(Bare, EventEmitter);
EventEmitter.captureRejections = true;
const bare = new Bare();
EventEmitter.captureRejections = false;
bare.on("go", async () => { throw new Error("from bare"); });
bare.on("error", (e) => console.log("bare", e.message));
EventEmitter.captureRejections = true;
bare.emit("go");
EventEmitter.captureRejections = false;
const e = new EventEmitter({ captureRejections: true });
e.on("go", () => ({ get then() { throw new Error("then getter"); } }));
e.on("error", (err) => console.log("getter", err.message));
e.emit("go");
for (const run of [() => EventEmitterAsyncResource.prototype.emit("x"), () => EventEmitterAsyncResource.prototype.asyncId]) {
  try { run(); } catch (err) { console.log(err.code, err.message); }
}
EOF2
check_run capture 0 "getter then getter
ERR_INVALID_THIS Value of \"this\" must be of type EventEmitterAsyncResource
ERR_INVALID_THIS Value of \"this\" must be of type EventEmitterAsyncResource
bare from bare" "" capture.cjs

# The listener store as node lays it out, since packages read and write `_events` directly: the
# listener itself while it is alone, an array from the second, back to the listener when one is left.
cat > store.cjs <<'EOF2'
const EventEmitter = require("events");
const log = (...a) => console.log(a.map(String).join(" "));
const shape = (e, type) => { const v = e._events[type]; return v === undefined ? "none" : typeof v === "function" ? "fn:" + v.name : "array:" + v.map((f) => f.name).join(","); };
function a() { log("a"); } function b() { log("b"); } function c() { log("c"); }
// Each step leaves the store of "x" as node lays it out: the listener itself while it is alone.
const e = new EventEmitter();
const steps = [
  ["on a", () => e.on("x", a)],
  ["on b", () => e.on("x", b)],
  ["prepend c", () => e.prependListener("x", c)],
  ["off c", () => e.off("x", c)],
  ["off a", () => e.off("x", a)],
  ["prepend a", () => e.prependListener("x", a)],
  ["removeAll x", () => e.removeAllListeners("x")],
  ["once a", () => e.once("x", a)],
  ["emit", () => e.emit("x")],
];
for (const [name, step] of steps) { step(); log(name, shape(e, "x"), e.listenerCount("x"), e._eventsCount); }
// Packages write and read the store directly.
const p = new EventEmitter();
p._events.y = b; p._eventsCount++;
log("emit written", p.emit("y", 1), p.listenerCount("y"), p.listenerCount("y", b), p.listeners("y").length, p.rawListeners("y")[0] === b);
p.on("y", c); log("after on", shape(p, "y"));
const o = new EventEmitter(); o.once("z", a);
log("once stored", typeof o._events.z, o._events.z.listener === a, o.listeners("z")[0] === a, o.listenerCount("z", a));
o.removeListener("z", a); log("once removed", shape(o, "z"), o._eventsCount);
// One error listener or monitor is a function too.
const errs = new EventEmitter();
errs.on(EventEmitter.errorMonitor, (x) => log("monitor", x.message)); errs.on("error", (x) => log("handled", x.message));
log(typeof errs._events.error, errs.emit("error", new Error("one")));
// Arguments reach a single listener whatever their count.
const args = new EventEmitter(); args.on("n", (...v) => log("args", v.length, v.join("")));
for (let n = 0; n <= 4; n++) args.emit("n", ...[1, 2, 3, 4].slice(0, n));
// A listener that removes itself during emit, alone and with company.
const self = new EventEmitter();
self.on("s", function gone() { self.off("s", gone); log("gone"); });
self.emit("s"); self.emit("s"); log("self", shape(self, "s"), self._eventsCount);
// Streams prepend through the store as node's do.
const { Readable, PassThrough } = require("stream");
const src = new Readable({ read() {} }); const dst = new PassThrough();
dst.on("error", () => {}); src.pipe(dst);
log("pipe error store", Array.isArray(dst._events.error), dst.listenerCount("error"));
const { getEventListeners } = EventEmitter;
log("getEventListeners", getEventListeners(e, "x").length, EventEmitter.listenerCount(p, "y"));
EOF2
check_run store 0 "on a fn:a 1 1
on b array:a,b 2 1
prepend c array:c,a,b 3 1
off c array:a,b 2 1
off a fn:b 1 1
prepend a array:a,b 2 1
removeAll x none 0 0
once a fn:bound onceWrapper 1 1
a
emit none 0 0
b
emit written true 1 1 1 true
after on array:b,c
once stored function true true 1
once removed none 0
monitor one
handled one
function true
args 0 
args 1 1
args 2 12
args 3 123
args 4 1234
gone
self none 0
pipe error store true 2
getEventListeners 0 2" "" store.cjs

# events.addAbortListener's listener runs even after an earlier one stopped the event's
# propagation; a plain listener after the stop does not.
cat > abort.cjs <<'EOF2'
const { addAbortListener } = require("events");
const controller = new AbortController();
const order = [];
controller.signal.addEventListener("abort", (e) => { order.push("first"); e.stopImmediatePropagation(); });
controller.signal.addEventListener("abort", () => order.push("plain listener"));
addAbortListener(controller.signal, (e) => order.push("abort listener " + (e.target === controller.signal)));
controller.abort();
console.log(order.join(", "));
EOF2
check_run abort 0 "first, abort listener true" "" abort.cjs

# Each count of values reaches each listener with its receiver, one listener and several, also
# once the optimising compilers have taken emit.
cat > counts.cjs <<'EOF2'
const EventEmitter = require("events");
// A listener removed by the first during an emission still runs in it.
function table() {
  const rows = [];
  for (const listeners of [1, 3]) {
    for (let count = 0; count <= 10; count++) {
      const e = new EventEmitter();
      const seen = [];
      const remove = [];
      for (let l = 0; l < listeners; l++) {
        const listener = function () { seen.push(`${l}:${this === e}:${arguments.length}:${[...arguments].join(",")}`); if (l === 0) for (const r of remove) e.off("v", r); };
        e.on("v", listener);
        if (l > 0) remove.push(listener);
      }
      // An undefined eighth value is still passed: arguments.length counts it.
      const values = Array.from({ length: count }, (_, i) => (i === 1 || i === 7 ? undefined : i + 1));
      const result = e.emit("v", ...values);
      rows.push(`${listeners}/${count} ${result} ${seen.join(" ")} left ${e.listenerCount("v")}`);
    }
  }
  return rows.join("\n");
}
// Repeated until the optimising compilers have taken emit: each run the same as the first.
const first = table();
for (let i = 0; i < 3000; i++) if (table() !== first) throw new Error("run " + i + " differs");
const rows = [first];
// The error rule and the error monitor with many values.
const e = new EventEmitter();
e.on(EventEmitter.errorMonitor, (...a) => rows.push(`monitor ${a.length} ${a.slice(1).join(",")}`));
e.on("error", function (...a) { rows.push(`error ${this === e} ${a.length} ${a.slice(1).join(",")}`); });
e.emit("error", new Error("x"), 2, 3, 4, 5, 6);
// emit() without a type reaches the listeners of undefined with no values.
const u = new EventEmitter();
for (let l = 0; l < 2; l++) {
  u.on(undefined, function () { rows.push(`untyped ${l} ${arguments.length}`); });
  rows.push(`emit() ${u.emit()}`);
}
console.log(rows.join("\n"));
EOF2
check_run counts 0 "1/0 true 0:true:0: left 1
1/1 true 0:true:1:1 left 1
1/2 true 0:true:2:1, left 1
1/3 true 0:true:3:1,,3 left 1
1/4 true 0:true:4:1,,3,4 left 1
1/5 true 0:true:5:1,,3,4,5 left 1
1/6 true 0:true:6:1,,3,4,5,6 left 1
1/7 true 0:true:7:1,,3,4,5,6,7 left 1
1/8 true 0:true:8:1,,3,4,5,6,7, left 1
1/9 true 0:true:9:1,,3,4,5,6,7,,9 left 1
1/10 true 0:true:10:1,,3,4,5,6,7,,9,10 left 1
3/0 true 0:true:0: 1:true:0: 2:true:0: left 1
3/1 true 0:true:1:1 1:true:1:1 2:true:1:1 left 1
3/2 true 0:true:2:1, 1:true:2:1, 2:true:2:1, left 1
3/3 true 0:true:3:1,,3 1:true:3:1,,3 2:true:3:1,,3 left 1
3/4 true 0:true:4:1,,3,4 1:true:4:1,,3,4 2:true:4:1,,3,4 left 1
3/5 true 0:true:5:1,,3,4,5 1:true:5:1,,3,4,5 2:true:5:1,,3,4,5 left 1
3/6 true 0:true:6:1,,3,4,5,6 1:true:6:1,,3,4,5,6 2:true:6:1,,3,4,5,6 left 1
3/7 true 0:true:7:1,,3,4,5,6,7 1:true:7:1,,3,4,5,6,7 2:true:7:1,,3,4,5,6,7 left 1
3/8 true 0:true:8:1,,3,4,5,6,7, 1:true:8:1,,3,4,5,6,7, 2:true:8:1,,3,4,5,6,7, left 1
3/9 true 0:true:9:1,,3,4,5,6,7,,9 1:true:9:1,,3,4,5,6,7,,9 2:true:9:1,,3,4,5,6,7,,9 left 1
3/10 true 0:true:10:1,,3,4,5,6,7,,9,10 1:true:10:1,,3,4,5,6,7,,9,10 2:true:10:1,,3,4,5,6,7,,9,10 left 1
monitor 6 2,3,4,5,6
error true 6 2,3,4,5,6
untyped 0 0
emit() true
untyped 0 0
untyped 1 0
emit() true" "" counts.cjs

# Each count of values from its own call site, hot enough for the optimising compilers to take the
# site together with emit: the listeners see the count and the values, never a padded list.
cat > sites.cjs <<'EOF2'
const EventEmitter = require("events");
const rows = [];
for (const listeners of [1, 3]) {
  for (let count = 0; count <= 10; count++) {
    const e = new EventEmitter();
    const seen = new Set();
    for (let l = 0; l < listeners; l++)
      e.on("v", function () { seen.add(`${l}:${this === e}:${arguments.length}:${[...arguments].join(",")}`); });
    const list = Array.from({ length: count }, (_, i) => (i === 1 ? "undefined" : String(i + 1))).join(", ");
    const site = new Function("e", "n", `let r = 0; for (let i = 0; i < n; i++) r += e.emit("v"${count ? ", " + list : ""}) ? 1 : 0; return r;`);
    rows.push(`${listeners}/${count} ${site(e, 30000)} ${[...seen].join(" ")}`);
  }
}
console.log(rows.join("\n"));
EOF2
check_run call_sites 0 "1/0 30000 0:true:0:
1/1 30000 0:true:1:1
1/2 30000 0:true:2:1,
1/3 30000 0:true:3:1,,3
1/4 30000 0:true:4:1,,3,4
1/5 30000 0:true:5:1,,3,4,5
1/6 30000 0:true:6:1,,3,4,5,6
1/7 30000 0:true:7:1,,3,4,5,6,7
1/8 30000 0:true:8:1,,3,4,5,6,7,8
1/9 30000 0:true:9:1,,3,4,5,6,7,8,9
1/10 30000 0:true:10:1,,3,4,5,6,7,8,9,10
3/0 30000 0:true:0: 1:true:0: 2:true:0:
3/1 30000 0:true:1:1 1:true:1:1 2:true:1:1
3/2 30000 0:true:2:1, 1:true:2:1, 2:true:2:1,
3/3 30000 0:true:3:1,,3 1:true:3:1,,3 2:true:3:1,,3
3/4 30000 0:true:4:1,,3,4 1:true:4:1,,3,4 2:true:4:1,,3,4
3/5 30000 0:true:5:1,,3,4,5 1:true:5:1,,3,4,5 2:true:5:1,,3,4,5
3/6 30000 0:true:6:1,,3,4,5,6 1:true:6:1,,3,4,5,6 2:true:6:1,,3,4,5,6
3/7 30000 0:true:7:1,,3,4,5,6,7 1:true:7:1,,3,4,5,6,7 2:true:7:1,,3,4,5,6,7
3/8 30000 0:true:8:1,,3,4,5,6,7,8 1:true:8:1,,3,4,5,6,7,8 2:true:8:1,,3,4,5,6,7,8
3/9 30000 0:true:9:1,,3,4,5,6,7,8,9 1:true:9:1,,3,4,5,6,7,8,9 2:true:9:1,,3,4,5,6,7,8,9
3/10 30000 0:true:10:1,,3,4,5,6,7,8,9,10 1:true:10:1,,3,4,5,6,7,8,9,10 2:true:10:1,,3,4,5,6,7,8,9,10" "" sites.cjs

# emit with every count of values (none, one, eight, nine, ten) to one listener and to two, the
# error rule with extra values, and captured rejections with ten values.
cat > emit_forms.cjs <<'EOF2'
const EventEmitter = require("events");
const log = (...a) => console.log(a.map(String).join(" "));
const e = new EventEmitter();
const args = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];
// Every count of values, to one listener and to two.
e.on("one", function (...v) { log("one", v.length, v.join(""), this === e); });
for (const n of [0, 1, 2, 8, 9, 10]) log(e.emit("one", ...args.slice(0, n)));
e.on("two", (...v) => log("two a", v.length)); e.on("two", (...v) => log("two b", v.join("")));
for (const n of [0, 1, 2, 9, 10]) e.emit("two", ...args.slice(0, n));
log(e.emit("none", ...args), new EventEmitter().emit("x", ...args));
// The error rule with and without a listener, with extra values.
e.on("error", (err, ...more) => log("error", err, more.join("")));
log(e.emit("error", "boom", 1, 2));
for (const value of [new Error("plain"), "text", undefined]) {
  try { new EventEmitter().emit("error", value, 1); } catch (err) { log("thrown", err.code, err.message); }
}
// captureRejections with many values: the async listener's rejection arrives as 'error'.
const c = new EventEmitter({ captureRejections: true });
c.on("async", async (...v) => { throw new Error("rejected " + v.length); });
c.on("error", (err) => log("captured", err.message));
log(c.emit("async", ...args));
// With captured rejections an 'error' emit still follows the error rule.
c.emit("error", new Error("direct"));
try { new EventEmitter({ captureRejections: true }).emit("error", "unheard"); } catch (err) { log("thrown", err.code); }
EOF2
check_run emit_forms 0 "one 0  true
true
one 1 1 true
true
one 2 12 true
true
one 8 12345678 true
true
one 9 123456789 true
true
one 10 12345678910 true
true
two a 0
two b 
two a 1
two b 1
two a 2
two b 12
two a 9
two b 123456789
two a 10
two b 12345678910
false false
error boom 12
true
thrown undefined plain
thrown ERR_UNHANDLED_ERROR Unhandled error. ('text')
thrown ERR_UNHANDLED_ERROR Unhandled error. (undefined)
true
captured direct
thrown ERR_UNHANDLED_ERROR
captured rejected 10" "" emit_forms.cjs

cat > process_emitter.cjs <<'EOF2'
// process is an EventEmitter as in node and prints as process; its own listener methods stay the
// ones called, its constructor can be called on another object, and events.once works on it.
const EventEmitter = require("events");
const util = require("util");
const proto = Object.getPrototypeOf(process);
console.log(process instanceof EventEmitter, EventEmitter.prototype.isPrototypeOf(process), Object.getPrototypeOf(proto) === EventEmitter.prototype,
  proto.constructor.name, util.inspect(process, { depth: -1 }), Object.prototype.toString.call(process));
console.log(process.on === proto.on, process.emit === proto.emit, Object.keys(proto).includes("constructor"));
// jest calls every constructor of the chain on its copy of process.
const copy = {};
console.log(proto.constructor.call(copy) === copy, Object.getPrototypeOf(proto).constructor === EventEmitter);
const seen = [];
process.on("custom", (v) => seen.push(v));
process.emit("custom", 1);
EventEmitter.once(process, "custom").then(([v]) => console.log("once", v, seen.join(), process.listenerCount("custom")));
process.emit("custom", 2);
EOF2
check_run process_emitter 0 'true true true process [process] [object process]
true true false
true true
once 2 1,2 1' "" process_emitter.cjs

# node:events makes the runtime's own process an EventEmitter, whatever the global name `process`
# holds when it loads: removed, it still loads; a program's object there keeps its class's chain.
cat > process_removed.mjs <<'EOF2'
const real = globalThis.process;
globalThis.process = undefined;
let loaded;
try { loaded = typeof (await import("node:events")).default; } catch (e) { loaded = "failed " + e.message; }
globalThis.process = real;
console.log(loaded, real instanceof (await import("node:events")).default);
EOF2
cat > process_replaced.mjs <<'EOF2'
const real = globalThis.process;
class Env { get() { return 1; } }
globalThis.process = new Env();
const { default: EventEmitter } = await import("node:events");
globalThis.process = real;
console.log(new Env() instanceof EventEmitter, Object.getPrototypeOf(Env.prototype) === Object.prototype, real instanceof EventEmitter);
EOF2
check_run process_removed 0 'function true' "" process_removed.mjs
check_run process_replaced 0 'false true true' "" process_replaced.mjs

exit $((failures > 0))
