const { Writable, Duplex, Transform } = require("stream");
const flags = ["objectMode", "finalCalled", "needDrain", "ending", "ended", "finished", "destroyed", "decodeStrings",
  "writing", "sync", "bufferProcessing", "constructed", "prefinished", "errorEmitted", "emitClose", "autoDestroy",
  "closed", "closeEmitted", "allBuffers", "allNoop"];
const getters = ["writable", "writableEnded", "writableFinished", "writableNeedDrain", "writableObjectMode",
  "destroyed", "closed", "writableAborted"];
function show(w, label) {
  const s = w._writableState;
  const on = flags.filter((f) => s[f] === true);
  const bad = flags.filter((f) => typeof s[f] !== "boolean");
  const g = getters.map((k) => k + "=" + w[k]).join(" ");
  console.log(`${label}: [${on.join(" ")}]${bad.length ? " not boolean: " + bad : ""} writable=${s.writable}` +
    ` length=${w.writableLength} corked=${w.writableCorked} buffered=${s.bufferedRequestCount}` +
    ` errored=${w.errored && w.errored.message} | ${g}`);
}
const steps = [];
function step(name, fn) { steps.push([name, fn]); }
const later = () => new Promise((r) => setImmediate(r));
step("async writes, drain, end, finish", async () => {
  let cbs = [];
  const w = new Writable({ highWaterMark: 2, write(c, e, cb) { show(w, "in _write"); cbs.push(cb); } });
  show(w, "new");
  w.write("ab"); show(w, "over the mark");
  w.write("c"); show(w, "second buffered");
  cbs.shift()(); show(w, "first done");
  w.once("drain", () => show(w, "drain"));
  await later(); cbs.shift()(); await later(); show(w, "all done");
  w.end(); show(w, "ended");
  await later(); show(w, "finished");
});
step("sync writes and _final", async () => {
  const w = new Writable({ write(c, e, cb) { cb(); }, final(cb) { show(w, "in _final"); setImmediate(cb); } });
  w.write(Buffer.from("x")); show(w, "sync write");
  w.end("y"); show(w, "end with a chunk");
  await new Promise((r) => w.on("close", r)); show(w, "closed");
});
step("cork, uncork, writev", async () => {
  const w = new Writable({ writev(chunks, cb) { show(w, "in _writev"); cb(); }, decodeStrings: false });
  w.cork(); w.cork(); w.write("a"); w.write(Buffer.from("b"), () => {}); show(w, "corked twice");
  w.uncork(); show(w, "uncorked once");
  w.uncork(); show(w, "uncorked");
  await later(); show(w, "after writev");
});
step("destroy with an error, pending writes", async () => {
  const w = new Writable({ write(c, e, cb) { setImmediate(cb); } });
  w.on("error", (e) => show(w, "error " + e.message));
  w.write("a"); w.write("b", (err) => show(w, "buffered cb " + (err && err.code)));
  w.destroy(new Error("boom")); show(w, "destroyed");
  await new Promise((r) => w.on("close", r)); show(w, "closed");
});
step("write error", async () => {
  const w = new Writable({ write(c, e, cb) { cb(new Error("bad")); } });
  w.on("error", () => show(w, "error"));
  w.write("a", () => show(w, "write cb")); show(w, "after write");
  await new Promise((r) => w.on("close", r)); show(w, "closed");
});
step("write after end, end twice", async () => {
  const w = new Writable({ write(c, e, cb) { cb(); } });
  w.on("error", (e) => show(w, "error " + e.code));
  w.end(); w.end((err) => show(w, "second end cb " + (err && err.code)));
  w.write("x", (err) => show(w, "write cb " + err.code));
  await new Promise((r) => w.on("close", r)); show(w, "closed");
});
step("options: objectMode, no close, no autoDestroy", async () => {
  const w = new Writable({ objectMode: true, emitClose: false, autoDestroy: false, write(o, e, cb) { cb(); } });
  w.write({}); w.end(); await later(); show(w, "finished, not destroyed");
  w.destroy(); await later(); show(w, "destroyed");
});
step("async construct", async () => {
  const w = new Writable({ construct(cb) { show(w, "constructing"); setImmediate(cb); }, write(c, e, cb) { show(w, "in _write"); cb(); } });
  w.write("a"); show(w, "written before constructed");
  await later(); await later(); show(w, "constructed");
});
step("Duplex sides and setters", async () => {
  const d = new Duplex({ writable: false, read() {} });
  show(d, "writable: false");
  const e = new Duplex({ writableObjectMode: true, read() {}, write(o, e, cb) { cb(); } });
  show(e, "writableObjectMode");
  const s = e._writableState;
  s.writable = false; show(e, "state.writable = false");
  s.writable = null; show(e, "state.writable = null");
  e.writable = true; show(e, "writable = true");
  s.needDrain = 1; s.sync = 0; show(e, "set needDrain 1, sync 0");
  e.destroyed = true; show(e, "destroyed = true");
  e.destroyed = false; show(e, "destroyed = false");
  const t = new Transform({ transform(c, e, cb) { cb(null, c); } });
  t.end("z"); show(t, "transform ended");
  t.resume(); await new Promise((r) => t.on("close", r)); show(t, "transform closed");
});
(async () => {
  for (const [name, fn] of steps) { console.log("--", name); await fn(); }
})();
