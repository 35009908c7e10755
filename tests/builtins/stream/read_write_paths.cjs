// The per-chunk paths of read(), push() and write() and their rare branches, one step at a time;
// read_write_paths.out is node's output.
const { Readable, Writable, PassThrough, pipeline } = require("stream");
const log = (...a) => console.log(a.map((v) => (typeof v === "string" ? v : JSON.stringify(v))).join(" "));
const steps = [];
const step = (name, fn) => steps.push([name, fn]);
const later = () => new Promise((r) => setImmediate(r));

step("object-mode _read that unshifts", async () => {
  let calls = 0;
  const r = new Readable({ objectMode: true, read() { calls++; if (calls === 1) this.unshift({ n: 1 }); } });
  log("read", r.read(), "calls", calls, "length", r.readableLength);
  log("read", r.read(), "calls", calls);
  r.push({ n: 2 });
  log("read", r.read(), "length", r.readableLength);
  r.push(null);
  r.on("end", () => log("end"));
  log("read at end", r.read(), r.read());
  await later();
  log("ended", r.readableEnded);
});
step("byte reads of sizes", async () => {
  const r = new Readable({ read() {}, highWaterMark: 4 });
  log("push", r.push("abc"), r.push("defg"), r.readableLength);
  log("read(0)", r.read(0), "read(2)", String(r.read(2)), "read()", String(r.read()), "length", r.readableLength);
  log("read(3)", String(r.read(3)), "length", r.readableLength);
  r.push(null);
  log("read(10)", String(r.read(10)), "then", r.read());
  r.on("end", () => log("end"));
  await later();
});
step("flowing object stream with empty and late pushes", async () => {
  const r = new Readable({ objectMode: true, read() {} });
  const seen = [];
  r.on("data", (v) => seen.push(v));
  r.push(1);
  r.push(2);
  await later();
  r.push(3);
  r.push(null);
  await new Promise((res) => r.on("end", res));
  log("seen", seen);
});
for (const objectMode of [true, false]) {
  step(`write after end and after destroy (objectMode ${objectMode})`, async () => {
    const w = new Writable({ objectMode, write(c, e, cb) { log("write", String(c)); cb(); } });
    w.on("error", (e) => log("error event", e.code));
    log("ret", w.write("a", (e) => log("cb a", e ? e.code : null)));
    w.end();
    log("ret after end", w.write("b", (e) => log("cb b", e && e.code)));
    await later();
    const d = new Writable({ objectMode, write(c, e, cb) { cb(); } });
    d.on("error", (e) => log("error event d", e.code));
    d.destroy();
    log("ret after destroy", d.write("c", (e) => log("cb c", e && e.code)));
    await later();
  });
}
for (const sync of [true, false]) {
  step(`failing _write (${sync ? "sync" : "async"} callback)`, async () => {
    const w = new Writable({
      objectMode: true,
      write(c, e, cb) {
        const fail = () => cb(c === "bad" ? new Error("no " + c) : null);
        if (sync) fail();
        else setImmediate(fail);
      },
    });
    w.on("error", (e) => log("error event", e.message, w.errored && w.errored.message));
    w.on("close", () => log("close", w.destroyed));
    log("ret", w.write("ok", (e) => log("cb ok", e && e.message)));
    log("ret", w.write("bad", (e) => log("cb bad", e && e.message)));
    log("ret", w.write("after", (e) => log("cb after", e && (e.code || e.message))));
    log("sync part done");
    await later();
    await later();
  });
}
step("object-mode write with no room left", async () => {
  const w = new Writable({ objectMode: true, highWaterMark: 2, write(c, e, cb) { setImmediate(cb); } });
  log("rets", w.write(1), w.write(2), w.write(3), w.writableLength, w.writableNeedDrain);
  await new Promise((r) => w.once("drain", r));
  log("drained", w.writableLength);
});
step("pipe held by a full destination", async () => {
  let i = 0;
  const src = new Readable({ objectMode: true, highWaterMark: 2, read() { this.push(i < 6 ? i++ : null); } });
  const got = [];
  const dst = new Writable({ objectMode: true, highWaterMark: 1, write(c, e, cb) { got.push(c); setImmediate(cb); } });
  await new Promise((res) => pipeline(src, dst, res));
  log("got", got);
});
step("Readable.from of a sync generator", async () => {
  const values = [];
  function* gen() { yield 1; yield Promise.resolve(2); yield 3; }
  for await (const v of Readable.from(gen())) values.push(v);
  log("values", values);
  function* withNull() { yield 1; yield null; yield 3; }
  const r = Readable.from(withNull());
  r.on("data", (v) => log("data", v));
  await new Promise((res) => r.on("error", (e) => { log("error", e.code); res(); }));
});
step("synchronous writes settled together", async () => {
  // Writes without a callback, with one and without again, all completing at once: each run of
  // the same callback settles on the next tick, and 'finish' waits for every one.
  for (const objectMode of [true, false]) {
    let written = 0;
    const w = new Writable({ objectMode, highWaterMark: 2, write(c, e, cb) { written++; cb(); } });
    w.on("drain", () => log("drain", w.writableLength));
    w.on("finish", () => log("finish", written, w.writableFinished));
    const rets = [];
    for (let k = 0; k < 5; k++) rets.push(w.write("a"));
    rets.push(w.write("b", () => log("cb b", w.writableFinished)));
    for (let k = 0; k < 3; k++) rets.push(w.write("c"));
    w.end(() => log("end cb", written));
    log("objectMode", objectMode, "rets", rets, "length", w.writableLength, "finished", w.writableFinished);
    await later();
    log("after a tick", w.writableFinished, w.writableEnded);
  }
});

(async () => {
  for (const [name, fn] of steps) {
    log("--", name);
    await fn();
  }
})();
