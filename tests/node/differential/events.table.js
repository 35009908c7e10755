// node:events: EventEmitter's methods in the order listeners run, its errors, and the module's
// helpers (once, on, getEventListeners, setMaxListeners...).
const events = require("events");
const { EventEmitter } = events;
const rows = {};
const emitter = (record, ...names) => {
  const e = new EventEmitter();
  for (const name of names) e.on(name, (...args) => record(name, ...args));
  return e;
};
rows["EventEmitter#emit listeners in order with arguments"] = (record) => {
  const e = new EventEmitter();
  e.on("x", (...a) => record("first", ...a));
  e.prependListener("x", () => record("prepended"));
  e.once("x", () => record("once"));
  e.prependOnceListener("x", () => record("prepended once"));
  return [e.emit("x", 1, "two"), e.emit("x"), e.emit("none")];
};
rows["EventEmitter#on returns this"] = () => { const e = new EventEmitter(); return e.on("a", () => {}) === e; };
rows["EventEmitter#addListener is on"] = () => EventEmitter.prototype.addListener === EventEmitter.prototype.on;
rows["EventEmitter#off is removeListener"] = () => EventEmitter.prototype.off === EventEmitter.prototype.removeListener;
rows["EventEmitter#on not a function"] = () => new EventEmitter().on("a", 1);
rows["EventEmitter#once not a function"] = () => new EventEmitter().once("a", {});
rows["EventEmitter#prependListener not a function"] = () => new EventEmitter().prependListener("a", null);
rows["EventEmitter#prependOnceListener not a function"] = () => new EventEmitter().prependOnceListener("a");
rows["EventEmitter#removeListener not a function"] = () => new EventEmitter().removeListener("a", 1);
rows["EventEmitter#emit error without listener"] = () => new EventEmitter().emit("error", new RangeError("boom"));
rows["EventEmitter#emit error with a non-error"] = () => new EventEmitter().emit("error", "text");
rows["EventEmitter#emit error with nothing"] = () => new EventEmitter().emit("error");
rows["EventEmitter#emit error with a listener"] = (record) => emitter(record, "error").emit("error", new Error("handled"));
rows["EventEmitter#emit errorMonitor first"] = (record) => {
  const e = emitter(record, "error");
  e.on(events.errorMonitor, (err) => record("monitor", err));
  return e.emit("error", new Error("x"));
};
rows["EventEmitter#removeListener during emit"] = (record) => {
  const e = new EventEmitter();
  const b = () => record("b");
  e.on("x", () => { record("a"); e.removeListener("x", b); });
  e.on("x", b);
  e.emit("x");
  e.emit("x");
  return e.listenerCount("x");
};
rows["EventEmitter#removeListener events"] = (record) => {
  const e = new EventEmitter();
  e.on("removeListener", (name, fn) => record("removeListener", name, typeof fn));
  e.on("newListener", (name) => record("newListener", name));
  const f = () => {};
  e.on("a", f);
  e.once("b", f);
  e.removeListener("a", f);
  e.removeAllListeners("b");
  e.emit("b");
  return e.eventNames();
};
rows["EventEmitter#removeAllListeners all"] = (record) => {
  const e = emitter(record, "a", "b");
  e.on("removeListener", (name) => record("removed", name));
  e.removeAllListeners();
  return [e.eventNames(), e.removeAllListeners() === e];
};
rows["EventEmitter#listeners and rawListeners"] = () => {
  const e = new EventEmitter();
  const f = () => {};
  e.once("a", f);
  e.on("a", f);
  const raw = e.rawListeners("a");
  return [e.listeners("a").map((l) => l === f), raw[0] === f, raw[0].listener === f, raw[1] === f, e.listeners("none")];
};
rows["EventEmitter#listenerCount with a listener"] = () => {
  const e = new EventEmitter(); const f = () => {};
  e.on("a", f); e.on("a", f); e.on("a", () => {});
  return [e.listenerCount("a"), e.listenerCount("a", f), e.listenerCount("b")];
};
rows["EventEmitter#eventNames symbols"] = () => { const e = new EventEmitter(); e.on(Symbol("s"), () => {}); e.on("n", () => {}); return e.eventNames(); };
rows["EventEmitter#setMaxListeners and getMaxListeners"] = () => { const e = new EventEmitter(); const r = e.setMaxListeners(3) === e; return [r, e.getMaxListeners()]; };
rows["EventEmitter#setMaxListeners bad values"] = () => [-1, NaN, "3"].map((n) => { try { new EventEmitter().setMaxListeners(n); return "ok"; } catch (e) { return [e.code, e.name, e.message]; } });
rows["EventEmitter#getMaxListeners default"] = () => new EventEmitter().getMaxListeners();
rows["EventEmitter#emit leak warning"] = (record) => new Promise((resolve) => {
  const e = new EventEmitter();
  e.setMaxListeners(1);
  const onWarning = (w) => { process.removeListener("warning", onWarning); record("warning", w.name, w.message, w.count, w.type); resolve(); };
  process.on("warning", onWarning);
  e.on("z", () => {}); e.on("z", () => {});
});
rows["EventEmitter{captureRejections}"] = (record) => new Promise((resolve) => {
  const e = new EventEmitter({ captureRejections: true });
  e.on("x", async () => { throw new Error("rejected"); });
  e.on("error", (err) => { record("error", err); resolve(); });
  e.emit("x");
});
rows["EventEmitter{captureRejections} bad"] = () => new EventEmitter({ captureRejections: 1 });
rows["EventEmitter.defaultMaxListeners"] = () => EventEmitter.defaultMaxListeners;
rows["defaultMaxListeners"] = () => events.defaultMaxListeners;
rows["errorMonitor"] = () => events.errorMonitor;
rows["captureRejectionSymbol"] = () => events.captureRejectionSymbol;
rows["captureRejections"] = () => events.captureRejections;
rows["EventEmitter is the module"] = () => [events === EventEmitter, events.EventEmitter === EventEmitter];
rows["once resolves with the arguments"] = (record) => {
  const e = new EventEmitter();
  const p = events.once(e, "x");
  e.emit("x", 1, 2);
  return p;
};
rows["once rejects on error"] = () => { const e = new EventEmitter(); const p = events.once(e, "x"); e.emit("error", new TypeError("bad")); return p; };
rows["once{signal} aborted"] = () => { const c = new AbortController(); const p = events.once(new EventEmitter(), "x", { signal: c.signal }); c.abort(); return p; };
rows["once{signal} already aborted"] = () => events.once(new EventEmitter(), "x", { signal: AbortSignal.abort() });
rows["once{signal} bad"] = () => events.once(new EventEmitter(), "x", { signal: 1 });
rows["once on an EventTarget"] = () => { const t = new EventTarget(); const p = events.once(t, "x"); t.dispatchEvent(new Event("x")); return p.then(([ev]) => ev.type); };
rows["once on a non-emitter"] = () => events.once({}, "x");
rows["on iterates events"] = async () => {
  const e = new EventEmitter();
  const seen = [];
  setImmediate(() => { e.emit("x", 1); e.emit("x", 2); e.emit("x", 3); });
  for await (const args of events.on(e, "x")) { seen.push(args); if (seen.length === 3) break; }
  return [seen, e.listenerCount("x"), e.listenerCount("error")];
};
rows["on rejects on error"] = async () => {
  const e = new EventEmitter();
  setImmediate(() => e.emit("error", new Error("stop")));
  for await (const args of events.on(e, "x")) return args;
};
rows["on{signal}"] = async () => {
  const c = new AbortController();
  setImmediate(() => c.abort());
  for await (const args of events.on(new EventEmitter(), "x", { signal: c.signal })) return args;
};
rows["on{close}"] = async () => {
  const e = new EventEmitter();
  setImmediate(() => { e.emit("x", 1); e.emit("end"); e.emit("x", 2); });
  const seen = [];
  for await (const args of events.on(e, "x", { close: ["end"] })) seen.push(args);
  return seen;
};
rows["on{highWaterMark}"] = async () => {
  const e = new EventEmitter();
  const it = events.on(e, "x", { highWaterMark: 1, lowWaterMark: 0 });
  e.emit("x", 1); e.emit("x", 2);
  const first = await it.next();
  await it.return();
  return first;
};
rows["on{lowWaterMark} bad"] = () => events.on(new EventEmitter(), "x", { lowWaterMark: -1 });
rows["getEventListeners"] = () => { const e = new EventEmitter(); const f = () => {}; e.on("a", f); return events.getEventListeners(e, "a").map((l) => l === f); };
rows["getEventListeners EventTarget"] = () => { const t = new EventTarget(); const f = () => {}; t.addEventListener("a", f); return events.getEventListeners(t, "a").map((l) => l === f); };
rows["getEventListeners bad"] = () => events.getEventListeners({}, "a");
rows["getMaxListeners"] = () => { const e = new EventEmitter(); e.setMaxListeners(4); return [events.getMaxListeners(e), events.getMaxListeners(new EventTarget())]; };
rows["setMaxListeners on emitters and targets"] = () => { const e = new EventEmitter(), t = new EventTarget(); events.setMaxListeners(2, e, t); return [e.getMaxListeners(), events.getMaxListeners(t)]; };
rows["setMaxListeners bad"] = () => events.setMaxListeners(-2);
rows["setMaxListeners bad target"] = () => events.setMaxListeners(1, {});
rows["listenerCount"] = () => { const e = new EventEmitter(); e.on("a", () => {}); return events.listenerCount(e, "a"); };
rows["addAbortListener"] = (record) => {
  const c = new AbortController();
  const disposable = events.addAbortListener(c.signal, (ev) => record("abort", ev.type));
  c.abort();
  return typeof disposable[Symbol.dispose];
};
rows["addAbortListener bad"] = () => events.addAbortListener({}, () => {});
rows["EventEmitter.once"] = () => EventEmitter.once === events.once;
rows["EventEmitter.on"] = () => EventEmitter.on === events.on;
rows["EventEmitter.getEventListeners"] = () => EventEmitter.getEventListeners === events.getEventListeners;
rows["EventEmitter.getMaxListeners"] = () => EventEmitter.getMaxListeners === events.getMaxListeners;
rows["EventEmitter.setMaxListeners"] = () => EventEmitter.setMaxListeners === events.setMaxListeners;
rows["EventEmitter.listenerCount"] = () => EventEmitter.listenerCount === events.listenerCount;
rows["EventEmitter.addAbortListener"] = () => EventEmitter.addAbortListener === events.addAbortListener;
rows["EventEmitter#rawListeners once wrapper removes itself"] = (record) => {
  const e = new EventEmitter();
  e.once("a", (v) => record("once", v));
  const [wrapper] = e.rawListeners("a");
  wrapper(1);
  return [e.listenerCount("a"), typeof wrapper.listener];
};
rows["EventEmitter.once{signal} aborted later"] = () => { const c = new AbortController(); const p = EventEmitter.once(new EventEmitter(), "x", { signal: c.signal }); c.abort("why"); return p; };
rows["EventEmitter.on{signal} already aborted"] = async () => { for await (const args of EventEmitter.on(new EventEmitter(), "x", { signal: AbortSignal.abort() })) return args; };
rows["EventEmitter.on{close} several names"] = async () => {
  const e = new EventEmitter();
  setImmediate(() => { e.emit("x", "a"); e.emit("finish"); });
  const seen = [];
  for await (const [v] of EventEmitter.on(e, "x", { close: ["end", "finish"] })) seen.push(v);
  return seen;
};
rows["EventEmitter.on{highWaterMark} bad"] = () => EventEmitter.on(new EventEmitter(), "x", { highWaterMark: "1" });
rows["EventEmitter.on{lowWaterMark} zero"] = async () => {
  const e = new EventEmitter();
  const it = EventEmitter.on(e, "x", { lowWaterMark: 0 });
  e.emit("x", 1);
  const first = await it.next();
  await it.return();
  return [first, await it.next()];
};
rows["EventEmitterAsyncResource"] = () => { const r = new events.EventEmitterAsyncResource({ name: "R" }); return [r instanceof EventEmitter, typeof r.asyncId, typeof r.triggerAsyncId, r.asyncResource.constructor.name]; };
rows["EventEmitterAsyncResource{name} missing"] = () => new events.EventEmitterAsyncResource().asyncResource.type;
rows["EventEmitterAsyncResource#emitDestroy"] = () => { const r = new events.EventEmitterAsyncResource({ name: "R", requireManualDestroy: true, triggerAsyncId: 1 }); r.emitDestroy(); return r.triggerAsyncId; };
rows["EventEmitterAsyncResource#emit"] = (record) => { const r = new events.EventEmitterAsyncResource("R"); r.on("x", (v) => record("x", v)); return r.emit("x", 5); };
// EventTarget, Event and CustomEvent as node's globals and exports, captureRejections and the
// leak warning's text.
const attemptEv = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
rows["EventTarget#dispatchEvent order and phases"] = (record) => {
  const t = new EventTarget();
  t.addEventListener("x", (e) => record("first", e.type, e.eventPhase, e.target === t, e.currentTarget === t, e.isTrusted));
  t.addEventListener("x", { handleEvent(e) { record("object", e.type, this !== t); } });
  t.addEventListener("x", () => record("once"), { once: true });
  return [t.dispatchEvent(new Event("x")), t.dispatchEvent(new Event("x"))];
};
rows["EventTarget#addEventListener same listener twice"] = (record) => { const t = new EventTarget(); const f = () => record("f"); t.addEventListener("x", f); t.addEventListener("x", f); t.addEventListener("x", f, { capture: true }); t.dispatchEvent(new Event("x")); };
rows["EventTarget#addEventListener null listener"] = () => [attemptEv(() => new EventTarget().addEventListener("x", null)), attemptEv(() => new EventTarget().addEventListener("x"))];
rows["EventTarget#addEventListener bad listener"] = () => attemptEv(() => new EventTarget().addEventListener("x", 5));
rows["EventTarget#addEventListener{signal}"] = (record) => {
  const t = new EventTarget(); const c = new AbortController();
  t.addEventListener("x", () => record("x"), { signal: c.signal });
  t.dispatchEvent(new Event("x")); c.abort(); t.dispatchEvent(new Event("x"));
  return [attemptEv(() => t.addEventListener("x", () => {}, { signal: 1 })), attemptEv(() => t.addEventListener("x", () => record("never"), { signal: AbortSignal.abort() }))];
};
rows["EventTarget#addEventListener{passive}"] = (record) => { const t = new EventTarget(); t.addEventListener("x", (e) => { e.preventDefault(); record("prevented", e.defaultPrevented); }, { passive: true }); return t.dispatchEvent(new Event("x", { cancelable: true })); };
rows["EventTarget#removeEventListener capture"] = (record) => { const t = new EventTarget(); const f = () => record("f"); t.addEventListener("x", f, true); t.removeEventListener("x", f); t.dispatchEvent(new Event("x")); t.removeEventListener("x", f, { capture: true }); t.dispatchEvent(new Event("x")); };
rows["EventTarget#dispatchEvent bad"] = () => [attemptEv(() => new EventTarget().dispatchEvent("x")), attemptEv(() => new EventTarget().dispatchEvent())];
rows["EventTarget#dispatchEvent twice at once"] = () => { const t = new EventTarget(); const e = new Event("x"); let inner; t.addEventListener("x", () => { inner = attemptEv(() => t.dispatchEvent(e)); }); t.dispatchEvent(e); return inner; };
rows["EventTarget listener throws"] = (record) => new Promise((resolve) => {
  const t = new EventTarget();
  process.once("uncaughtException", (error) => { record("uncaught", error.message); resolve(); });
  t.addEventListener("x", () => { throw new Error("from listener"); });
  t.addEventListener("x", () => record("second ran"));
  record("dispatch", t.dispatchEvent(new Event("x")));
});
rows["EventTarget stopImmediatePropagation"] = (record) => { const t = new EventTarget(); t.addEventListener("x", (e) => { record("a"); e.stopImmediatePropagation(); }); t.addEventListener("x", () => record("b")); t.dispatchEvent(new Event("x")); };
rows["Event"] = () => { const e = new Event("x", { bubbles: true, cancelable: true, composed: true }); return [e.type, e.bubbles, e.cancelable, e.composed, e.eventPhase, e.defaultPrevented, e.returnValue, e.cancelBubble, typeof e.timeStamp, e.isTrusted, e.target, e.srcElement, e.composedPath(), Event.NONE, Event.AT_TARGET, String(e)]; };
rows["Event no type"] = () => attemptEv(() => new Event());
rows["Event preventDefault"] = () => { const a = new Event("x"); a.preventDefault(); const b = new Event("x", { cancelable: true }); b.preventDefault(); const c = new Event("x", { cancelable: true }); c.returnValue = false; return [a.defaultPrevented, b.defaultPrevented, b.returnValue, c.defaultPrevented]; };
rows["Event called as function"] = () => attemptEv(() => Event("x"));
rows["Event keys"] = () => [Object.keys(new Event("x")), Object.keys(Event.prototype).sort()];
rows["CustomEvent"] = () => { const e = new CustomEvent("c", { detail: { a: 1 } }); return [e.type, e.detail, e instanceof Event, new CustomEvent("d").detail, attemptEv(() => new CustomEvent())]; };
rows["EventTarget subclass"] = (record) => { class T extends EventTarget {} const t = new T(); t.addEventListener("x", (e) => record("x", e.target instanceof T)); t.dispatchEvent(new CustomEvent("x", { detail: 1 })); };
rows["captureRejections async listener"] = (record) => new Promise((resolve) => {
  const e = new EventEmitter({ captureRejections: true });
  e.on("x", async () => { throw new Error("async fail"); });
  e.on("error", (err) => { record("error", err.message); resolve(); });
  e.emit("x");
});
rows["captureRejections Symbol.for(nodejs.rejection)"] = (record) => new Promise((resolve) => {
  const e = new EventEmitter({ captureRejections: true });
  e[events.captureRejectionSymbol] = (err, name, ...args) => { record("rejection", err.message, name, ...args); resolve(); };
  e.on("x", async () => { throw new Error("r"); });
  e.emit("x", 1, 2);
});
rows["captureRejections bad"] = () => attemptEv(() => new EventEmitter({ captureRejections: 1 }));
rows["captureRejectionSymbol"] = () => [String(events.captureRejectionSymbol), events.captureRejectionSymbol === Symbol.for("nodejs.rejection"), typeof events.captureRejections];
rows["errorMonitor"] = () => [String(events.errorMonitor), EventEmitter.errorMonitor === events.errorMonitor];
rows["setMaxListeners warning text"] = (record) => new Promise((resolve) => {
  process.once("warning", (w) => { record("warning", w.name, w.message, w.emitter !== undefined, w.type, w.count); resolve(); });
  const e = new EventEmitter(); e.setMaxListeners(1); e.on("x", () => {}); e.on("x", () => {});
});
rows["setMaxListeners EventTarget warning"] = (record) => new Promise((resolve) => {
  const onWarning = (w) => record("warning", w.name, w.message);
  process.once("warning", onWarning);
  const t = new EventTarget(); events.setMaxListeners(1, t); t.addEventListener("y", () => {}); t.addEventListener("y", () => {});
  setTimeout(() => { process.removeListener("warning", onWarning); resolve(); }, 20);
});
// Each case adds listeners to its own target; the warnings arrive on later ticks, tagged with the case.
rows["setMaxListeners EventTarget warning cases"] = (record) => new Promise((resolve) => {
  const onWarning = (w) => record("warning", w.target?.tag, w.name, w.message, w.type, w.count, w.target instanceof EventTarget);
  process.on("warning", onWarning);
  const target = (tag, make = () => new EventTarget()) => { const t = make(); Object.defineProperty(t, "tag", { value: tag }); return t; };
  const add = (t, type, n, options) => { for (let i = 0; i < n; i++) t.addEventListener(type, () => {}, options?.(i)); };
  add(target("default limit, capture and bubble counted together"), "c", 11, (i) => i % 2 === 0);
  add(target("ten is within the default"), "c", 10);
  const signal = target("abort signal", () => new AbortController().signal); events.setMaxListeners(1, signal); add(signal, "abort", 2);
  class Sub extends EventTarget {}
  const sub = target("subclass, once per target", () => new Sub()); events.setMaxListeners(1, sub); add(sub, "a", 2); add(sub, "b", 2);
  const off = target("limit 0 is no limit"); events.setMaxListeners(0, off); add(off, "c", 30);
  const same = target("a repeated registration adds nothing"); events.setMaxListeners(1, same); const f = () => {}; same.addEventListener("d", f); same.addEventListener("d", f);
  events.setMaxListeners(1.5, same); add(same, "d", 1);
  const saved = events.defaultMaxListeners;
  events.defaultMaxListeners = 2; add(target("changed default"), "e", 3);
  const kept = target("getMaxListeners keeps the default it answered"); const answered = events.getMaxListeners(kept);
  events.defaultMaxListeners = 1; add(kept, "e", 2); add(target("default 1"), "e", 2);
  events.defaultMaxListeners = saved;
  record("answered", answered);
  setTimeout(() => { process.removeListener("warning", onWarning); resolve(); }, 20);
});
rows["getMaxListeners EventTarget"] = () => { const t = new EventTarget(); const before = events.getMaxListeners(t); events.setMaxListeners(4, t); return [before, events.getMaxListeners(t), attemptEv(() => events.getMaxListeners({}))]; };
rows["getEventListeners EventTarget"] = () => { const t = new EventTarget(); const f = () => {}; t.addEventListener("x", f); t.addEventListener("x", { handleEvent() {} }); return [events.getEventListeners(t, "x").length, events.getEventListeners(t, "x")[0] === f, events.getEventListeners(t, "none")]; };
rows["once EventTarget"] = () => { const t = new EventTarget(); const p = events.once(t, "x"); t.dispatchEvent(new Event("x")); return p.then(([e]) => [e.type, e instanceof Event]); };
rows["on EventTarget"] = async () => { const t = new EventTarget(); const ac = new AbortController(); setImmediate(() => { t.dispatchEvent(new Event("x")); }); for await (const [e] of events.on(t, "x", { signal: ac.signal })) { ac.abort(); return e.type; } };
rows["EventEmitter.listenerCount static"] = () => { const e = new EventEmitter(); e.on("a", () => {}); return EventEmitter.listenerCount(e, "a"); };
rows["EventEmitter.defaultMaxListeners bad"] = () => [attemptEv(() => { EventEmitter.defaultMaxListeners = -1; }), attemptEv(() => { EventEmitter.defaultMaxListeners = "x"; }), EventEmitter.defaultMaxListeners];
rows["addAbortListener"] = (record) => { const c = new AbortController(); const d = events.addAbortListener(c.signal, (e) => record("aborted", e.type)); c.abort(); return [typeof d[Symbol.dispose], attemptEv(() => events.addAbortListener({}, () => {}))]; };
rows["EventEmitterAsyncResource#asyncId EventEmitterAsyncResource#triggerAsyncId"] = () => { const r = new events.EventEmitterAsyncResource({ name: "A" }); return [typeof r.asyncId, r.asyncId > 0, typeof r.triggerAsyncId]; };
rows["EventEmitterAsyncResource#asyncResource"] = () => { const r = new events.EventEmitterAsyncResource({ name: "A" }); return [r.asyncResource.eventEmitter === r, typeof r.asyncResource.runInAsyncScope]; };
rows["EventEmitterAsyncResource{captureRejections}{requireManualDestroy}{triggerAsyncId}"] = () => { const r = new events.EventEmitterAsyncResource({ name: "A", captureRejections: true, requireManualDestroy: true, triggerAsyncId: 7 }); return [r.triggerAsyncId, attemptEv(() => new events.EventEmitterAsyncResource({ name: 5 }))]; };
const webText = "EventTarget and Event are Web platform classes and keep the WebIDL texts of their argument errors";
const domRule = "EventTarget and Event follow the DOM standard here";

// The listener events around adding and removing, the shape of an emitter (what packages that read
// _events, or list an emitter's keys, see), and the helpers' reading of their options.
rows["EventEmitter#on newListener and removeListener order"] = () => { const e = new EventEmitter(); const seen = []; e.on("newListener", (n) => seen.push(["new", n, e.listenerCount(n)])); e.on("removeListener", (n) => seen.push(["rm", n, e.listenerCount(n)])); const f = () => {}; e.on("a", f); e.once("a", f); e.off("a", f); e.removeAllListeners("a"); return seen; };
rows["EventEmitter#removeAllListeners removeListener events"] = () => { const e = new EventEmitter(); const seen = []; e.on("a", function a1() {}); e.on("a", function a2() {}); e.on("b", function b1() {}); e.on("removeListener", (n, l) => seen.push([n, l.name])); e.removeAllListeners(); return [seen, e.eventNames()]; };
rows["EventEmitter#once wrapper"] = () => { const e = new EventEmitter(); const f = function f() {}; e.once("a", f); const raw = e.rawListeners("a")[0]; return [raw === f, raw.listener === f, raw.name, e.listeners("a")[0] === f]; };
rows["EventEmitter own keys and symbols"] = () => [new EventEmitter(), new EventEmitter({ captureRejections: true })]
  .map((e) => [Object.getOwnPropertyNames(e), Object.getOwnPropertySymbols(e).map(String)]);
rows["EventEmitter own keys of an emitter with _events"] = () => { function Own() { this._events = { a: 1 }; EventEmitter.call(this); } Object.setPrototypeOf(Own.prototype, EventEmitter.prototype); const o = new Own(); o.removeAllListeners(); return [Object.keys(o), Object.getOwnPropertySymbols(o).map(String), Object.getPrototypeOf(o._events)]; };
rows["EventEmitter#_events shape"] = () => { const e = new EventEmitter(); e.on("a", () => {}); e.on("b", () => {}); e.on("b", () => {}); return [Object.getPrototypeOf(e._events), Object.keys(e._events), typeof e._events.a, Array.isArray(e._events.b), e._eventsCount]; };
rows["EventEmitter.prototype names"] = () => [Object.getOwnPropertyNames(EventEmitter.prototype).sort(), Object.getOwnPropertyNames(EventEmitter).sort(), Object.keys(events).sort(),
  ["on", "off", "removeAllListeners", "emit", "once", "prependListener", "prependOnceListener", "listeners", "rawListeners", "listenerCount", "eventNames", "setMaxListeners", "getMaxListeners"].map((k) => [EventEmitter.prototype[k].name, EventEmitter.prototype[k].length])];
rows["EventEmitter#listenerCount once-wrapped listener"] = () => { const e = new EventEmitter(); const f = () => {}; e.once("a", f); e.on("a", f); e.on("a", () => {}); return [e.listenerCount("a", f), e.listenerCount("a"), e.listenerCount("b", f)]; };
rows["EventEmitter#emit while listeners change"] = () => { const e = new EventEmitter(); const s = []; const f = () => s.push("f"); e.on("a", () => { s.push(1); e.on("a", () => s.push(2)); e.off("a", f); }); e.on("a", f); e.emit("a"); e.emit("a"); return s; };
rows["EventEmitter#emit error thrown with errorMonitor"] = () => { const e = new EventEmitter(); const s = []; e.on(events.errorMonitor, (err) => s.push(err.message)); return [attemptEv(() => e.emit("error", new Error("m"))), attemptEv(() => e.emit("error", "text")), attemptEv(() => e.emit("error", { message: "m" })), s]; };
rows["once{} options not objects"] = () => Promise.all([1, { signal: 1 }, null, "x"].map((o) => { try { return Promise.race([events.once(new EventEmitter(), "x", o).then(() => "ok", (e) => ["rejected", e.code]), new Promise((r) => setImmediate(() => r("pending")))]); } catch (e) { return ["threw", e.code]; } }));
rows["on{} options not objects"] = () => [1, "x", true].map((o) => attemptEv(() => { const it = events.on(new EventEmitter(), "x", o); it.return(); return "ok"; }));
rows["on iterator methods"] = async () => { const e = new EventEmitter(); const it = events.on(e, "x"); const shape = [Object.keys(it), ["next", "return", "throw"].map((k) => [it[k].name, it[k].length])]; e.emit("x", 1); e.emit("x", 2); const a = await it.next(); const r = await it.return(); const b = await it.next(); return [shape, a, r, b, e.listenerCount("x"), e.listenerCount("error")]; };
rows["once listeners while pending"] = () => { const e = new EventEmitter(); const p = events.once(e, "x"); const counts = [e.listenerCount("x"), e.listenerCount("error")]; e.emit("x", 1, 2); return p.then((v) => [v, counts, e.listenerCount("x"), e.listenerCount("error")]); };
rows["addAbortListener disposable"] = () => { const ac = new AbortController(); const s = []; const d = events.addAbortListener(ac.signal, (e) => s.push(e.type)); const r = [typeof d[Symbol.dispose], Object.keys(d)]; ac.abort(); events.addAbortListener(AbortSignal.abort(), (e) => s.push(typeof e)); return new Promise((resolve) => setImmediate(() => resolve([r, s]))); };

const differences = {
  "EventTarget#addEventListener null listener": webText,
  "EventTarget#addEventListener bad listener": webText,
  "EventTarget#dispatchEvent bad": webText,
  "Event no type": webText,
  "CustomEvent": webText,
  "EventTarget#addEventListener{passive}": domRule + ": preventDefault in a passive listener is ignored (node 20 cancels)",
  "Event preventDefault": domRule + ": setting returnValue to false cancels a cancelable event (node 20 has no setter)",
  "EventTarget#addEventListener{signal}": "an options member of the wrong interface is refused with the WebIDL dictionary's plain TypeError 'Type error'",
  "Event keys": domRule + ": isTrusted is the instance's own property and the phase constants are on the prototype too",
  "getEventListeners bad": "an object neither emitter nor target is refused by the native event-target reader, " +
    "whose message is 'first argument must be of type EventEmitter'",
  "Event called as function": "a Web class called without new throws the TypeError ERR_ILLEGAL_CONSTRUCTOR " +
    "(\"Use `new Event(...)` instead of `Event(...)`\") of every Web constructor, where node's class throws the engine's TypeError",
};
const knownDifferences = {
};
module.exports = { module: "events", rows, differences, knownDifferences };
